// The health monitor on a fake clock over a scripted sampler and a fake
// player: what each sample carries, ticks that skip while a reading is slow,
// a reading outrun by dispose, a failing sampler, and the samples of a
// stream that faults before its first frame reaching the policy's fallback.
#include "player/core/playback/stats/playback_monitor.h"

#include "player/core/playback/stats/frame_stats_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/spawn.h"
#include "tests/fakes/fake_video_player.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeVideoPlayer;
using test::reading;
using test::ScriptedSampler;

struct MonitorRig {
    FakeClock clock;
    FakeVideoPlayer player;
    std::shared_ptr<ScriptedSampler> sampler = std::make_shared<ScriptedSampler>();
    PlaybackMonitor monitor{sampler, PlayerSignals::of(player), clock};
    std::vector<HealthSample> samples;
    MonitorRig() {
        QObject::connect(&monitor, &PlaybackMonitor::sampled, [this](const HealthSample& s) { samples.push_back(s); });
        monitor.start();
    }
    const HealthSample& tick() {
        const auto before = samples.size();
        clock.advance(1s);
        EXPECT_EQ(samples.size(), before + 1);
        return samples.back();
    }
};

TEST(PlaybackMonitor, EachSampleCarriesTheEngineStateSinceThePrevious) {
    MonitorRig rig;
    rig.sampler->next = {reading(5, 4000), reading(9), std::nullopt, reading(12, 3000), reading(12)};
    rig.player.publishPosition(10s);
    rig.player.publishBuffer(40s);
    rig.player.publishPlaying(true);
    rig.player.publishError(QStringLiteral("audio device -> no sound"));  // not a playback fault
    const HealthSample first = rig.tick();
    EXPECT_EQ(first.at, 1s);
    EXPECT_EQ(first.position, 10s);
    EXPECT_EQ(first.ahead, 30s);
    EXPECT_TRUE(first.playing);
    EXPECT_FALSE(first.buffering);
    EXPECT_EQ(first.dropped, std::nullopt);  // no earlier count to compare with
    EXPECT_EQ(first.kbps, 4000);
    EXPECT_FALSE(first.fault);
    EXPECT_FALSE(first.interrupted);

    rig.player.publishError(QStringLiteral("decoder failed"));
    rig.player.publishBuffering(true);
    rig.player.publishPosition(50s);  // a seek beyond the buffer
    rig.monitor.noteInterruption();
    const HealthSample second = rig.tick();
    EXPECT_EQ(second.at, 2s);
    EXPECT_EQ(second.dropped, 4);
    EXPECT_EQ(second.kbps, std::nullopt);
    EXPECT_EQ(second.ahead, 0s);
    EXPECT_TRUE(second.buffering);
    EXPECT_TRUE(second.fault);
    EXPECT_TRUE(second.interrupted);

    // Faults and interruptions are reported once; a reading without
    // statistics has no drops and starts the count again.
    const HealthSample third = rig.tick();
    EXPECT_FALSE(third.fault);
    EXPECT_FALSE(third.interrupted);
    EXPECT_EQ(third.dropped, std::nullopt);
    EXPECT_EQ(rig.tick().dropped, std::nullopt);
    EngineCurrentTracks spanish;
    spanish.audio.id = QStringLiteral("2");
    rig.player.publishTrack(spanish);  // the engine changed tracks
    const HealthSample fifth = rig.tick();
    EXPECT_EQ(fifth.dropped, 0);
    EXPECT_TRUE(fifth.interrupted);
    EXPECT_EQ(fifth.at, 5s);
}

TEST(PlaybackMonitor, SlowReadingsSkipTicksAndDisposeDropsTheOneInFlight) {
    MonitorRig rig;
    rig.sampler->next = {reading(0), reading(7)};
    rig.tick();
    rig.sampler->hold = true;
    rig.clock.advance(1s);
    rig.clock.advance(1s);
    rig.clock.advance(1s);
    EXPECT_EQ(rig.sampler->calls, 2);  // the held reading blocks the next ticks
    rig.sampler->release();
    ASSERT_EQ(rig.samples.size(), 2u);
    EXPECT_EQ(rig.samples.back().at, 4s);  // the sample clock counts skipped ticks
    EXPECT_EQ(rig.samples.back().dropped, 7);

    rig.sampler->hold = true;
    rig.clock.advance(1s);
    auto disposed = rig.monitor.dispose();
    rig.sampler->release();
    EXPECT_EQ(rig.samples.size(), 2u);
    rig.clock.advance(5s);
    EXPECT_EQ(rig.sampler->calls, 3);
    EXPECT_EQ(rig.clock.pendingTimers(), 0u);
    rig.monitor.start();  // a disposed monitor stays stopped
    EXPECT_EQ(rig.clock.pendingTimers(), 0u);
}

TEST(PlaybackMonitor, AFailingSamplerGoesToTheReporterAndTheNextTickSamples) {
    QStringList reported;
    setAsyncErrorReporter([&](const QString& what, std::exception_ptr) { reported << what; });
    MonitorRig rig;
    rig.sampler->fail = true;
    rig.clock.advance(1s);
    rig.clock.advance(1s);
    EXPECT_EQ(reported, (QStringList{"health sample", "health sample"}));
    EXPECT_TRUE(rig.samples.empty());
    rig.sampler->fail = false;
    EXPECT_EQ(rig.tick().at, 3s);
    setAsyncErrorReporter({});
}

TEST(PlaybackMonitor, AFaultBeforeTheFirstFrameMakesThePolicyFallBack) {
    MonitorRig rig;
    AdaptationPolicy policy(true, DeliveryKind::direct);
    std::vector<AdaptationAction> actions;
    QObject::connect(&rig.monitor, &PlaybackMonitor::sampled,
                     [&](const HealthSample& s) { actions.push_back(policy.observe(s)); });
    rig.player.publishBuffering(true);
    rig.tick();
    rig.player.publishError(QStringLiteral("Failed to initialize a decoder"));
    rig.tick();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0], AdaptationAction(NoAction{}));
    EXPECT_EQ(actions[1],
              AdaptationAction(FallbackToTranscode{FailureReason::decodeFailed,
                                                   QStringLiteral("decodeFailed: fault before first frame"),
                                                   std::nullopt}));
}

}  // namespace
}  // namespace tavro
