/*
 * Drives the updater plugin from App's end of an in-process messenger, with its settings in a
 * temporary directory. Two tests cover the track: which channels it allows, which values are
 * refused and how many checks a change starts. The last test joins a feed controller, the plugin
 * and App's update backend around a local HTTP server, and follows a release from the feed to
 * App's listener. Checks started by the plugin are merely counted, so that test runs the feed
 * checks itself.
 */
#include "player/runner/platform/linux/updater_plugin.h"

#include "player/core/update/host_update_backend.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// Members are built in the order they are declared, and the order matters: the delegate needs the
// directory's path, and the plugin needs the messenger, the delegate and the counter.
struct Updater {
    Updater() : delegate(dir.filePath(QStringLiteral("host.conf"))) {}
    MethodResult call(const char* method, ChannelValue argument = {}) {
        return test::runTask(channel.invokeMethod(QString::fromLatin1(method), std::move(argument)));
    }
    // The condition never holds, so the event loop runs for the whole 20 ms. That gives a queued
    // check or a repeated message time to show up before a test claims there was none.
    void settle() { test::spinUntil([] { return false; }, std::chrono::milliseconds(20)); }

    QTemporaryDir dir;
    ChannelMessenger messenger;
    host::UpdaterDelegate delegate;
    int checks = 0;
    host::UpdaterPlugin plugin{messenger.host(), delegate, [this] { ++checks; }};
    MethodChannel channel{host::UpdaterPlugin::channelName, messenger.app()};
};

TEST(LinuxUpdater, TheTrackDecidesTheOfferedChannels) {
    Updater u;
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("stable")}));
    EXPECT_TRUE(u.delegate.allowedChannels().isEmpty());

    // No track is stored yet, so the older flag decides.
    host::openHostSettings(u.dir.filePath(QStringLiteral("host.conf")))->setValue(QStringLiteral("TavroBetaChannel"), true);
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("beta")}));
    EXPECT_EQ(u.delegate.allowedChannels(), QSet<QString>{QStringLiteral("beta")});

    // The older flag is still true here; the stored track takes precedence over it.
    EXPECT_EQ(u.call("setTrack", QStringLiteral("dev")), MethodResult(MethodSuccess{}));
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("dev")}));
    EXPECT_EQ(u.delegate.allowedChannels(), (QSet<QString>{QStringLiteral("beta"), QStringLiteral("dev")}));
    // The plugin queues this check behind its answer, so it may not have run when the call
    // returns.
    ASSERT_TRUE(test::spinUntil([&] { return u.checks == 1; }));

    // Something else wrote a track of its own: answered as it is, offered as stable.
    host::openHostSettings(u.dir.filePath(QStringLiteral("host.conf")))->setValue(QStringLiteral("TavroUpdateTrack"), QStringLiteral("nightly"));
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("nightly")}));
    EXPECT_TRUE(u.delegate.allowedChannels().isEmpty());
}

TEST(LinuxUpdater, StableStartsNoCheckAndBadTracksChangeNothing) {
    Updater u;
    EXPECT_EQ(u.call("setTrack", QStringLiteral("beta")), MethodResult(MethodSuccess{}));
    EXPECT_EQ(u.call("setTrack", QStringLiteral("stable")), MethodResult(MethodSuccess{}));
    u.settle();
    // The one check comes from beta; stable queued none.
    EXPECT_EQ(u.checks, 1);
    const MethodResult bad{MethodError{QStringLiteral("bad-arguments"),
                                       QStringLiteral("setTrack expects one of stable, beta, dev"), {}}};
    // In turn: null, the wrong case, a number, and a map around a name that would be valid by
    // itself.
    for (const ChannelValue& argument : {ChannelValue(), ChannelValue(QStringLiteral("Dev")), ChannelValue(2),
                                         ChannelValue(ChannelValue::Map{{QStringLiteral("track"), "dev"}})}) {
        EXPECT_EQ(u.call("setTrack", argument), bad);
    }
    u.settle();
    EXPECT_EQ(u.checks, 1);
    // The refused calls left the last accepted track in place.
    EXPECT_EQ(u.call("getTrack"), MethodResult(MethodSuccess{QStringLiteral("stable")}));
    EXPECT_EQ(u.call("checkForUpdates"), MethodResult(MethodSuccess{}));
    // No waiting is needed: checkForUpdates calls the starter before it answers, which takes the
    // count from 1 to 2.
    EXPECT_EQ(u.checks, 2);
    EXPECT_EQ(u.call("install"), MethodResult(MethodNotImplemented{}));
}

// Takes the place of the desktop notices and keeps their summaries for the test to read.
struct SilentNotices : UpdateNoticeSink {
    void notify(const QString& summary, const QString&, const QUrl&) override { summaries << summary; }
    QStringList summaries;
};

// The host's feed checks, told to App's update backend over the same channel.
TEST(LinuxUpdater, WhatTheLastCheckFoundReachesApp) {
    test::FakeHttpServer feed;
    ASSERT_TRUE(feed.start());
    // Both releases are newer than the 1.4.0 the controller is given below. With beta allowed the
    // finding is 1.5.0-beta.1; on stable alone it would be 1.4.2.
    feed.on("GET", "/feed.json", test::FakeResponse::text(R"({"releases": [
        {"version": "1.4.2", "channel": "stable", "url": "https://example.test/releases/1.4.2"},
        {"version": "1.5.0-beta.1", "channel": "beta", "url": "https://example.test/releases/1.5.0-beta.1"}]})"));
    SilentNotices notices;
    Updater u;
    FeedUpdateController checks(QUrl(feed.origin() + QStringLiteral("/feed.json")), QStringLiteral("1.4.0"),
                                [&u] { return u.delegate.allowedChannels(); }, notices);
    // The same link the host needs: without it a finding would stay in the controller and never
    // reach the channel.
    checks.onFinding([&u](const std::optional<FeedRelease>& release) { u.plugin.setAvailableRelease(release); });
    // Neither the host nor App asked yet: nothing found.
    EXPECT_EQ(u.call("getAvailableUpdate"), MethodResult(MethodSuccess{}));

    std::vector<std::optional<AvailableUpdate>> heard;
    auto backend = std::make_unique<HostUpdateBackend>(u.messenger.app());
    test::runTask(backend->start());
    backend->onAvailability([&heard](std::optional<AvailableUpdate> update) { heard.push_back(std::move(update)); });
    // Starting with nothing found is not reported to the listener as a finding.
    EXPECT_TRUE(heard.empty());

    // App's check goes to the host, which checks the feed on the track.
    u.delegate.setTrack(QStringLiteral("beta"));
    test::runTask(backend->requestUpdate({}));
    // App's request ends at the counter, so the feed check is started by hand on the next line.
    ASSERT_EQ(u.checks, 1);
    checks.startCheck();
    ASSERT_TRUE(test::spinUntil([&] { return !heard.empty(); }));
    const AvailableUpdate beta{QStringLiteral("1.5.0-beta.1"), QStringLiteral("https://example.test/releases/1.5.0-beta.1"),
                               QStringLiteral("https://example.test/releases/1.5.0-beta.1"), false};
    EXPECT_EQ(heard, (std::vector<std::optional<AvailableUpdate>>{beta}));
    EXPECT_EQ(notices.summaries.value(0), QStringLiteral("Tavro Player 1.5.0-beta.1 is available"));

    // An App that starts later hears it at once; the same finding again is
    // not told twice.
    backend.reset();
    // Emptied so that the entry expected below can come only from the new backend.
    heard.clear();
    backend = std::make_unique<HostUpdateBackend>(u.messenger.app());
    test::runTask(backend->start());
    backend->onAvailability([&heard](std::optional<AvailableUpdate> update) { heard.push_back(std::move(update)); });
    test::runTask(checks.checkForUpdates());
    u.settle();
    // One entry, not two: the new backend learned of the beta when it started, and the repeated
    // check brought an equal finding, which the plugin does not send again.
    EXPECT_EQ(heard, (std::vector<std::optional<AvailableUpdate>>{beta}));

    // A failed check keeps what was found; back on stable, 1.4.2 is offered,
    // and once that is installed nothing is.
    feed.on("GET", "/feed.json", test::FakeResponse::text("<html>", 502));
    test::runTask(checks.checkForUpdates());
    u.settle();
    // Still the one entry: the 502 neither cleared the finding nor sent a new one.
    EXPECT_EQ(heard.size(), 1u);
    feed.on("GET", "/feed.json", test::FakeResponse::text(R"({"releases": [
        {"version": "1.4.2", "channel": "stable", "url": "https://example.test/releases/1.4.2"}]})"));
    // The controller asks for the allowed channels through its lambda, so the same controller
    // follows the new track.
    u.delegate.setTrack(QStringLiteral("stable"));
    test::runTask(checks.checkForUpdates());
    // 1.4.2 differs from the stored beta, so it goes out as the second message.
    ASSERT_TRUE(test::spinUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back()->version, QStringLiteral("1.4.2"));
    // A second controller with 1.4.2 as its own version plays the updated program. It reports to
    // the same plugin, where finding nothing now replaces 1.4.2 and is sent as the third message.
    FeedUpdateController installed(QUrl(feed.origin() + QStringLiteral("/feed.json")), QStringLiteral("1.4.2"),
                                   [&u] { return u.delegate.allowedChannels(); }, notices);
    installed.onFinding([&u](const std::optional<FeedRelease>& release) { u.plugin.setAvailableRelease(release); });
    test::runTask(installed.checkForUpdates());
    ASSERT_TRUE(test::spinUntil([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard.back(), std::nullopt);
    // The stored finding is cleared as well, so a late query gets null rather than the old
    // release.
    EXPECT_EQ(u.call("getAvailableUpdate"), MethodResult(MethodSuccess{}));
}

}  // namespace
