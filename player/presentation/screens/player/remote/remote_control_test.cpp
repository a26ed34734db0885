/*
 * Checks the remote control path from its small mappings up to the controller that hands intents
 * to a player. The snapshot tests start from the description made by playing(), change a few
 * fields and compare what describePlayback returns. The controller test attaches fake targets in
 * turn and reads their recorded calls and the log, waiting for the event loop because intents are
 * carried out asynchronously.
 */
#include "player/core/remote/remote_target.h"
#include "player/presentation/screens/player/remote/remote_control.h"
#include "tests/fakes/fake_remote_target.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavro {
namespace {

using namespace std::chrono_literals;

TEST(RemoteControlMapping, VolumesAreClampedAndScaled) {
    // Covers values on both sides of the range, its two ends, the middle and NaN.
    const std::vector<std::pair<double, double>> cases = {
        {1.7, 100}, {-0.2, 0}, {0.5, 50}, {1.0, 100}, {0.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& [remote, engine] : cases) EXPECT_DOUBLE_EQ(remoteControlVolumeToPlayerVolume(remote), engine) << remote;
    EXPECT_TRUE(isPlayerVolumeMuted(0.0));
    EXPECT_FALSE(isPlayerVolumeMuted(0.1));
    EXPECT_FALSE(isPlayerVolumeMuted(std::nullopt));
}

TEST(RemoteControlMapping, FindsTheFirstTrackWithTheId) {
    const QList<BridgeTrackInfo> tracks = {{"1", "English", "eng"}, {"2", "Spanish", "spa"}, {"2", "Dup", {}}};
    const auto id = [](const BridgeTrackInfo& t) { return t.id; };
    EXPECT_EQ(findTrackById(tracks, id, QStringLiteral("2"))->label, QStringLiteral("Spanish"));
    EXPECT_FALSE(findTrackById(tracks, id, QStringLiteral("9")));
}

TEST(RemoteControlMapping, AFailedStartNeverReachesTheSecondStep) {
    bool paused = false;
    // The coroutine reaches the flag through the lambda's reference capture, so both the flag and
    // the lambda are locals that outlive the two runs below.
    const auto pause = [&]() -> QCoro::Task<void> {
        paused = true;
        co_return;
    };
    EXPECT_THROW(test::runTask(pushToRemoteTarget([]() -> QCoro::Task<void> {
        throw std::runtime_error("receiver refused");
        // Never reached, but its presence makes the lambda a coroutine. The exception is therefore
        // kept in the task and rethrown where the task is awaited, before the second step is
        // called.
        co_return;
    }, pause)),
                 std::runtime_error);
    EXPECT_FALSE(paused);
    test::runTask(pushToRemoteTarget([]() -> QCoro::Task<void> { co_return; }, pause));
    EXPECT_TRUE(paused);
}

// The baseline is a film playing with no neighbours in a queue, so a test needs to set only what
// it is about.
PlaybackDescription playing() {
    PlaybackDescription p;
    p.hasPlayer = true;
    p.playing = true;
    p.itemId = QStringLiteral("m1");
    p.title = QStringLiteral("Film");
    // Just under 12,346 milliseconds, so that rounding instead of cutting would show up in the
    // snapshot.
    p.realPosition = 12'345'999us;
    p.realDuration = 60s;
    p.engineVolume = 40;
    return p;
}

TEST(RemoteControlSnapshot, StatesInTheirOrder) {
    struct Case {
        const char* name;
        std::function<void(PlaybackDescription&)> change;
        BridgePlaybackState state;
    };
    // The changes leave the other flags of the baseline set. The completed case still has playing
    // on, for example, so it proves the order and not just the mapping.
    const std::vector<Case> cases = {
        {"playing", [](auto&) {}, BridgePlaybackState::playing},
        {"paused", [](auto& p) { p.playing = false; }, BridgePlaybackState::paused},
        {"ended beats playing", [](auto& p) { p.completed = true; }, BridgePlaybackState::ended},
        {"buffering beats ended", [](auto& p) { p.completed = p.buffering = true; }, BridgePlaybackState::buffering},
        {"no player is loading", [](auto& p) { p.hasPlayer = false; }, BridgePlaybackState::loading},
        {"loading view", [](auto& p) { p.isLoading = true; }, BridgePlaybackState::loading},
        {"an error with a player present", [](auto& p) { p.showsError = true; }, BridgePlaybackState::error},
    };
    for (const auto& c : cases) {
        auto p = playing();
        c.change(p);
        EXPECT_EQ(describePlayback(p, 1).state, c.state) << c.name;
    }
}

TEST(RemoteControlSnapshot, FilmsAndEpisodes) {
    auto film = describePlayback(playing(), 3);
    EXPECT_EQ(film.mediaItemId, QStringLiteral("m1"));
    EXPECT_FALSE(film.episodeId);
    EXPECT_EQ(film.positionMs, 12345u);
    EXPECT_EQ(film.durationMs, 60000u);
    EXPECT_FLOAT_EQ(*film.volume, 0.4f);
    EXPECT_FALSE(film.muted);
    EXPECT_EQ(film.sequence, 3u);
    EXPECT_EQ(film.capabilities, (BridgeTargetCapabilities{true, true, false}));

    auto p = playing();
    p.isEpisode = true;
    p.showId = QStringLiteral("show");
    p.hasPrevious = true;
    auto episode = describePlayback(p, 1);
    EXPECT_EQ(episode.mediaItemId, QStringLiteral("show"));
    // For an episode the item's own id moves here and the show's id takes the place of the media
    // item id.
    EXPECT_EQ(episode.episodeId, QStringLiteral("m1"));
    // One neighbour is enough to offer next and previous.
    EXPECT_TRUE(episode.capabilities.nextPrevious);
    p.showId.reset();
    EXPECT_FALSE(describePlayback(p, 1).mediaItemId) << "no show id, no media item id";
}

TEST(RemoteControlSnapshot, WithoutAPlayer) {
    // Without a player the position of 5 seconds is ignored and reported as 0, while the duration
    // is kept. The volume is absent, and an absent volume does not count as muted.
    PlaybackDescription p;
    p.itemId = QStringLiteral("m1");
    p.realPosition = 5s;
    p.realDuration = 90s;  // the timeline's total
    const auto snapshot = describePlayback(p, 1);
    EXPECT_EQ(snapshot.state, BridgePlaybackState::loading);
    EXPECT_EQ(snapshot.positionMs, 0u);
    EXPECT_EQ(snapshot.durationMs, 90000u);
    EXPECT_FALSE(snapshot.volume);
    EXPECT_FALSE(snapshot.muted);
    auto muted = playing();
    muted.engineVolume = 0;
    EXPECT_TRUE(describePlayback(muted, 1).muted);
}

TEST(RemoteTargetControllerTest, AttachSnapshotAndDispatch) {
    RemoteTargetController controller;
    int changes = 0;
    QObject::connect(&controller, &RemoteTargetController::changes, [&] { ++changes; });
    test::LogCapture log;
    // With nobody attached an intent is dropped with a log line, not kept for the next player.
    controller.submit(TransportIntent{TransportAction::play});
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[RemoteControl] dropping TransportIntent(play), no player attached")));
    EXPECT_FALSE(controller.snapshot());

    test::FakeRemoteTarget first, second;
    controller.attachPlayer(&first);
    controller.attachPlayer(&first);
    // Attaching the target that is already attached announces no second change.
    EXPECT_EQ(changes, 1);
    // Reading a snapshot raises the sequence number, so two reads in a row give 1 and 2.
    EXPECT_EQ(controller.snapshot()->sequence, 1u);
    EXPECT_EQ(controller.snapshot()->sequence, 2u);

    controller.submit(TransportIntent{TransportAction::seek, 90s});
    controller.submit(VolumeIntent{0.5, true});
    controller.submit(TrackSelectionIntent{TrackKind::subtitle, std::nullopt});
    controller.submit(EpisodeStepIntent{EpisodeStep::previous});
    // Four intents make five calls, because the volume intent carries a level and a mute flag. The
    // seek of 90 seconds arrives as 90,000,000 microseconds.
    test::spinUntil([&] { return first.calls.size() == 5; });
    EXPECT_EQ(first.calls, (QStringList{"seek 90000000", "volume 0.5", "muted 1", "track 1 off", "previous"}));

    controller.attachPlayer(&second);
    controller.detachPlayer(&first);
    EXPECT_EQ(controller.attached(), &second) << "a screen that is not the target detaches nothing";
    // The target's error ends up in the log and does not come out of submit.
    second.fail = true;
    controller.submit(TransportIntent{TransportAction::stop});
    test::spinUntil([&] { return log.joined().contains(QStringLiteral("dispatch failed")); });
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[RemoteControl] dispatch failed: engine gone")));
    controller.detachPlayer(&second);
    // The three changes are the two attachments and the last detachment; the refused one adds
    // none.
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace tavro
