/*
 * Drives both directions of the app-menu channel without a real desktop host. The publisher gets a
 * plain recording function, so its claim and lock rules show up as a growing list of records. The
 * sending function is then run against a fake host to check the map on the wire and the log texts.
 * Host commands enter through the host end of a messenger and are observed as captured routes, a
 * counter and recorded intents. These lists and counts accumulate within a test, so the order of
 * its steps matters.
 */
#include "player/core/app_menu/app_menu.h"

#include "tests/fakes/fake_channel_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// The function from send() captures this object's address, so the object has to outlive the
// publisher that holds the function.
struct Sent {
    std::vector<std::optional<NowPlaying>> records;
    NowPlayingPublisher::Send send() {
        return [this](std::optional<NowPlaying> r) { records.push_back(std::move(r)); };
    }
};

TEST(NowPlayingPublisher, OnePlayerPublishesChangesOnlyAndTheLockHidesTitles) {
    Sent sent;
    bool locked = false;
    NowPlayingPublisher publisher(sent.send(), [&] { return locked; });
    int first = 0, second = 0;
    const NowPlaying episode{QStringLiteral("Pilot"), true, true};

    publisher.publish(&first, episode);
    EXPECT_TRUE(sent.records.empty()) << "not claimed";
    publisher.claim(&first);
    EXPECT_TRUE(sent.records.empty()) << "nothing shown: nothing to clear";
    publisher.publish(&first, episode);
    // The same record twice in a row reaches the sender once: the size stays at 1.
    publisher.publish(&first, episode);
    ASSERT_EQ(sent.records.size(), 1u);

    locked = true;
    // The caller passes the same record, but the lock replaces its title, so it differs from the
    // last one sent and goes out as a second record. The two flags pass through unchanged.
    publisher.publish(&first, episode);
    ASSERT_EQ(sent.records.size(), 2u);
    EXPECT_EQ(sent.records[1], (NowPlaying{QStringLiteral("Tavro"), true, true}));
    locked = false;

    // The claim itself sends the empty record, without waiting for the second player to publish
    // something.
    publisher.claim(&second);
    ASSERT_EQ(sent.records.size(), 3u);
    EXPECT_EQ(sent.records[2], std::nullopt);
    publisher.publish(&first, episode);
    publisher.clear(&first);
    EXPECT_EQ(sent.records.size(), 3u) << "the first player no longer counts";
    // The film is record 4 and the clear that follows is record 5, hence the jump from 3 to 5.
    publisher.publish(&second, NowPlaying{QStringLiteral("Film"), false, false});
    publisher.clear(&second);
    EXPECT_EQ(sent.records.size(), 5u);
    EXPECT_EQ(publisher.last(), std::nullopt);
}

TEST(NowPlayingPublisher, SendsTheWireFormAndLogsAMissingHost) {
    ChannelMessenger messenger;
    test::FakeChannelHost host(messenger.host());
    // Only "setNowPlaying" gets an answer, so the "clearNowPlaying" sent further down takes the
    // host-unavailable path.
    host.answer(appMenuChannelName, QStringLiteral("setNowPlaying"));
    test::runTask(sendNowPlaying(NowPlaying{QStringLiteral("Pilot"), true, false}, messenger.app()));
    ASSERT_EQ(host.calls(appMenuChannelName).size(), 1u);
    EXPECT_EQ(host.calls(appMenuChannelName)[0].arguments,
              ChannelValue(ChannelValue::Map{{QStringLiteral("title"), QStringLiteral("Pilot")},
                                             {QStringLiteral("isPlaying"), true},
                                             {QStringLiteral("hasNext"), false}}));
    test::LogCapture log;
    test::runTask(sendNowPlaying(std::nullopt, messenger.app()));
    EXPECT_TRUE(log.joined().startsWith(QStringLiteral("[AppMenu] Now Playing host unavailable: ")));
    host.fail(appMenuChannelName, QStringLiteral("setNowPlaying"), QStringLiteral("bad-arguments"),
              QStringLiteral("setNowPlaying expects {title, isPlaying, hasNext}"));
    // A host that is present but refuses gives a different log text. In both cases the task ends
    // normally, so the failure does not reach the caller.
    test::runTask(sendNowPlaying(NowPlaying{}, messenger.app()));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("[AppMenu] Now Playing update failed: ")));
}

struct RecordingRemote : RemoteTargetController {
    std::vector<RemoteIntent> intents;
    void submit(const RemoteIntent& intent) override { intents.push_back(intent); }
};

TEST(AppMenuCommands, HostCommandsBecomeNavigationAndIntents) {
    ChannelMessenger messenger;
    QStringList routes;
    int backs = 0;
    // Captured by reference below, so each later assignment changes what the command handler sees.
    std::optional<NowPlaying> nowPlaying;
    auto remote = std::make_shared<RecordingRemote>();
    AppMenuCommands commands(messenger.app(), [&](QString r) { routes << r; }, [&] { ++backs; }, remote,
                             [&] { return nowPlaying; });
    commands.attach();
    MethodChannel host(appMenuChannelName, messenger.host());
    auto call = [&](const char* method, ChannelValue argument = {}) {
        return test::runTask(host.invokeMethod(QString::fromLatin1(method), std::move(argument)));
    };
    test::LogCapture log;
    call("navigate", QStringLiteral("/downloads"));
    call("navigate", QStringLiteral("downloads"));
    // Of the three arguments only the text with a leading "/" becomes a route; the other two leave
    // one log line each, hence the count of 2.
    call("navigate", 7);
    EXPECT_EQ(routes, QStringList{"/downloads"});
    EXPECT_EQ(log.lines().count(), 2);
    EXPECT_TRUE(log.lines().value(0).startsWith(QStringLiteral("[AppMenu] Ignoring navigate to downloads")));

    call("back");
    EXPECT_EQ(backs, 1);
    call("togglePlayPause");
    EXPECT_TRUE(remote->intents.empty()) << "nothing published: nothing to toggle";
    nowPlaying = NowPlaying{QStringLiteral("Pilot"), true, true};
    call("togglePlayPause");
    // The intent is chosen from the published record at the time of the command: playing gives
    // pause, and after this change the same command gives play.
    nowPlaying->isPlaying = false;
    call("togglePlayPause");
    call("nextEpisode");
    EXPECT_EQ(remote->intents, (std::vector<RemoteIntent>{TransportIntent{TransportAction::pause},
                                                          TransportIntent{TransportAction::play},
                                                          EpisodeStepIntent{EpisodeStep::next}}));
    // While attached, an unknown method is answered as not implemented; after detach() even a
    // known one finds no handler.
    EXPECT_EQ(call("dance"), MethodResult(MethodNotImplemented{}));

    commands.detach();
    EXPECT_EQ(call("back"), MethodResult(MethodNoHandler{}));
}

}  // namespace
