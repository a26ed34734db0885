/*
 * Drives PeerRemoteControlReceiver with a fixed allow list, two made-up sources and a recording
 * controller, and checks both the answer sent back and what got through to the controller. The ask
 * helper sends one request and returns its single answer. Player intents are then read from the
 * controller's list, while LoadContent intents arrive through the signal connected in SetUp.
 */
#include "player/core/remote/remote_control_receiver.h"

#include "tests/fakes/fake_remote_target.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QSet>

namespace tavro {
namespace {

using test::runTask;
using R = BridgeRemoteControlRequest;
using A = BridgeRemoteControlResponse;

// Stands in for the rosters with a fixed set of ids. The lists of entries stay empty because the
// receiver decides by allows alone.
class AllowList : public DeviceRoster {
public:
    explicit AllowList(QSet<QString> ids, bool fails = false) : ids_(std::move(ids)), fails_(fails) {}
    QCoro::Task<std::vector<RemoteDeviceEntry>> entries() override { co_return {}; }
    QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() override { co_return {}; }
    QCoro::Task<bool> allows(QString nodeId) override {
        // Throws inside the coroutine, so the error appears when the receiver awaits the answer,
        // as a failed server read would.
        if (fails_) throw std::runtime_error("server down");
        co_return ids_.contains(nodeId);
    }

private:
    QSet<QString> ids_;
    bool fails_;
};

// Each test gets its own controller, player and receiver; the player is not attached until a test
// does so.
class ReceiverTest : public ::testing::Test {
protected:
    std::shared_ptr<test::RecordingTargetController> controller = std::make_shared<test::RecordingTargetController>();
    // A player that only describes itself (a title, play alone offered); the
    // intents meant for it stop at the recording controller.
    test::FakeRemoteTarget player;
    std::vector<std::pair<QString, A>> answers;
    std::vector<LoadContentIntent> loads;
    // Members are initialised in declaration order, and deps() reads `controller`, so this member
    // has to stay below it.
    PeerRemoteControlReceiver receiver{deps()};

    ReceiverTest() {
        player.snapshot.title = QStringLiteral("Heat");
        // Differs from the {true, true, true} reported without a player, so a Welcome shows which
        // of the two it was built from.
        player.snapshot.capabilities = {true, false, false};
    }

    // Returns a new set at each call, so a test can replace one field and build a second receiver;
    // its answers still land in this fixture's list.
    RemoteControlReceiverDeps deps() {
        RemoteControlReceiverDeps d;
        d.deviceName = QStringLiteral("Living room");
        d.controller = controller;
        // "group-only" is a member of the peer group that no own server lists.
        d.roster = std::make_shared<AllowList>(QSet<QString>{QStringLiteral("friend"), QStringLiteral("group-only")});
        d.respond = [this](const QString& id, const A& answer) { answers.emplace_back(id, answer); };
        // Only "friend" is listed by own servers, by both and with tavro:one first, which makes
        // tavro:one the fallback.
        d.instancesOf = [](QString node) -> QCoro::Task<std::vector<SourceId>> {
            if (node != QStringLiteral("friend")) co_return {};
            co_return std::vector<SourceId>{SourceId{QStringLiteral("tavro:one")}, SourceId{QStringLiteral("tavro:two")}};
        };
        // Only the second source has an instance id, so a request naming inst-2 has to get past
        // the first one.
        d.instanceIdOf = [](const SourceId& id) -> std::optional<QString> {
            return id.value == QStringLiteral("tavro:two") ? std::optional(QStringLiteral("inst-2")) : std::nullopt;
        };
        return d;
    }

    void SetUp() override {
        QObject::connect(controller.get(), &RemoteTargetController::loadContent,
                         [this](const LoadContentIntent& i) { loads.push_back(i); });
    }

    // Checks for every request that exactly one answer came and that it carries the request's own
    // id.
    A ask(R request, const QString& from = QStringLiteral("friend")) {
        answers.clear();
        runTask(receiver.handle(BridgeInboundControlRequest{from, QStringLiteral("req-1"), std::move(request)}));
        EXPECT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers.front().first, QStringLiteral("req-1"));
        return answers.front().second;
    }
};

// With nothing attached, Hello still gets a Welcome, GetState and player commands get NotPlaying,
// and a LoadContent is accepted.
TEST_F(ReceiverTest, WithoutAPlayer) {
    const A hello = ask(R::Hello{QStringLiteral("phone"), 1});
    ASSERT_TRUE(std::holds_alternative<A::Welcome>(hello.value));
    EXPECT_EQ(std::get<A::Welcome>(hello.value),
              (A::Welcome{QStringLiteral("Living room"), 1, BridgeTargetCapabilities{true, true, true}}));
    for (const R& command : {R(R::GetState{}), R(R::Seek{5000}), R(R::Play{}), R(R::SetVolume{0.5f})})
        EXPECT_TRUE(std::holds_alternative<A::NotPlaying>(ask(command).value)) << toString(command).toStdString();
    // The commands were turned down before reaching the controller, not handed on and then
    // reported as NotPlaying.
    EXPECT_TRUE(controller->intents.isEmpty());

    BridgeLoadContentRequest load{QStringLiteral("603"), std::nullopt, 90'500, std::nullopt, std::nullopt, true,
                                  QStringLiteral("inst-2")};
    EXPECT_TRUE(std::holds_alternative<A::Accepted>(ask(R::LoadContent{load}).value)) << "needs no player";
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].request, load);
    // The sources are tried in order: tavro:one has no id, tavro:two has inst-2 and matches.
    EXPECT_EQ(loads[0].instanceSourceId, QStringLiteral("tavro:two"));
}

TEST_F(ReceiverTest, WithAPlayer) {
    controller->attachPlayer(&player);
    const A hello = ask(R::Hello{QStringLiteral("phone"), 1});
    EXPECT_EQ(std::get<A::Welcome>(hello.value).capabilities, (BridgeTargetCapabilities{true, false, false}));
    const A state = ask(R::GetState{});
    ASSERT_TRUE(std::holds_alternative<A::State>(state.value));
    EXPECT_EQ(std::get<A::State>(state.value).value.title, QStringLiteral("Heat"));
    // The Hello above took snapshot 1 for its capabilities, so GetState gets number 2. One more
    // snapshot taken in handle would change this figure.
    EXPECT_EQ(std::get<A::State>(state.value).value.sequence, 2u) << "every snapshot takes a number";

    // One row for each command that goes to the player. The volume 0.25 is exact in binary, so the
    // float widened to double still compares equal; 0.1 would not.
    const std::pair<R, RemoteIntent> table[] = {
        {R::Play{}, TransportIntent{TransportAction::play, std::nullopt}},
        {R::Pause{}, TransportIntent{TransportAction::pause, std::nullopt}},
        {R::Stop{}, TransportIntent{TransportAction::stop, std::nullopt}},
        {R::Seek{90'500}, TransportIntent{TransportAction::seek, std::chrono::milliseconds(90'500)}},
        {R::SetVolume{0.25f}, VolumeIntent{0.25, std::nullopt}},
        {R::SetMute{true}, VolumeIntent{std::nullopt, true}},
        {R::SelectAudioTrack{QStringLiteral("a2")}, TrackSelectionIntent{TrackKind::audio, QStringLiteral("a2")}},
        {R::SelectSubtitleTrack{std::nullopt}, TrackSelectionIntent{TrackKind::subtitle, std::nullopt}},
        {R::NextEpisode{}, EpisodeStepIntent{EpisodeStep::next}},
        {R::PreviousEpisode{}, EpisodeStepIntent{EpisodeStep::previous}},
    };
    for (const auto& [command, intent] : table) {
        // The controller keeps adding to this list, so it is emptied for the size check to count
        // this command alone.
        controller->intents.clear();
        EXPECT_TRUE(std::holds_alternative<A::Accepted>(ask(command).value));
        ASSERT_EQ(controller->intents.size(), 1);
        EXPECT_EQ(controller->intents[0], intent) << remoteIntentText(intent).toStdString();
    }
    // Detached while both objects exist: `player` is declared after `controller` and is therefore
    // destroyed before it.
    controller->detachPlayer(&player);
}

// Covers the ways a request is turned down or redirected: an unknown sender, a roster that throws,
// an unknown server name, and a sender no own server lists.
TEST_F(ReceiverTest, RefusedSendersAndLoads) {
    test::LogCapture log;
    EXPECT_TRUE(std::holds_alternative<A::NotAuthorized>(ask(R::Hello{}, QStringLiteral("stranger")).value));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[RemoteControl] refused stranger")));

    RemoteControlReceiverDeps failing = deps();
    // "friend" is on the fixture's usual list, so the change of roster is what makes the
    // difference for the same sender.
    failing.roster = std::make_shared<AllowList>(QSet<QString>{}, true);
    PeerRemoteControlReceiver guarded(failing);
    // This request does not go through ask, which would have emptied the list, and the answer to
    // "stranger" is still in it.
    answers.clear();
    runTask(guarded.handle(BridgeInboundControlRequest{QStringLiteral("friend"), QStringLiteral("r"), R::GetState{}}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<A::NotAuthorized>(answers[0].second.value)) << "a failing roster refuses";

    // A named instance this device lacks falls back to the first source.
    BridgeLoadContentRequest load{QStringLiteral("603"), QStringLiteral("e1"), 0, std::nullopt, std::nullopt, false,
                                  QStringLiteral("elsewhere")};
    ask(R::LoadContent{load});
    ASSERT_EQ(loads.size(), 1u);
    // Neither source has the id "elsewhere" (one has none, the other inst-2), so the first is
    // taken and the fallback is logged.
    EXPECT_EQ(loads[0].instanceSourceId, QStringLiteral("tavro:one"));
    EXPECT_TRUE(log.joined().contains(
        QStringLiteral("No local instance matches the named server elsewhere, using tavro:one")));

    // A sender no own server of this device lists: nothing to open the item
    // with, so the request is refused, not accepted and then dropped.
    loads.clear();
    // The allow list knows "group-only", so the request passes the permission check and fails only
    // at the search for a source: Unsupported, not NotAuthorized.
    EXPECT_TRUE(std::holds_alternative<A::Unsupported>(ask(R::LoadContent{load}, QStringLiteral("group-only")).value));
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[LoadContentNavigation] No instance lists group-only, dropping LoadContent")));
}

}  // namespace
}  // namespace tavro
