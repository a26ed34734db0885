// The statistics collector on a fake clock over a scripted sampler: drop
// counts per second, the throughput grace, buffer ahead, the bounded series,
// rebinding during a reading, readings that never overlap and a failing
// sampler.
#include "player/core/playback/stats/playback_stats_collector.h"

#include "player/core/playback/stats/frame_stats_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/spawn.h"
#include "tests/fakes/fake_video_player.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeVideoPlayer;
using test::reading;
using test::ScriptedSampler;

struct Rig {
    FakeClock clock;
    FakeVideoPlayer player;
    std::shared_ptr<ScriptedSampler> sampler = std::make_shared<ScriptedSampler>();
    PlaybackStatsCollector collector{sampler, PlayerSignals::of(player), clock};
    std::vector<std::optional<StatsSample>> published;
    Rig() {
        QObject::connect(&collector, &PlaybackStatsCollector::latestChanged,
                         [this] { published.push_back(collector.latest()); });
        collector.start();
    }
    const StatsSample& tick() {
        clock.advance(1s);
        EXPECT_FALSE(published.empty());
        EXPECT_TRUE(published.back());
        return *published.back();
    }
};

TEST(PlaybackStatsCollector, DropsPerSecondAndThroughputGrace) {
    Rig rig;
    rig.sampler->next = {reading(4, 800), reading(6), std::nullopt, reading(9), reading(9), reading(9),
                         reading(9), reading(12, 900)};
    std::vector<std::optional<qint64>> thisSecond, total, kbps;
    for (int i = 0; i < 8; ++i) {
        const StatsSample& s = rig.tick();
        thisSecond.push_back(s.droppedThisSecond);
        total.push_back(s.droppedTotal);
        kbps.push_back(s.throughputKbps);
    }
    using O = std::optional<qint64>;
    // No count for the first reading nor right after a reading without
    // counters; the last known total stays.
    EXPECT_EQ(thisSecond, (std::vector<O>{std::nullopt, 2, std::nullopt, std::nullopt, 0, 0, 0, 3}));
    EXPECT_EQ(total, (std::vector<O>{4, 6, 6, 9, 9, 9, 9, 12}));
    // 800 then five readings of grace, then none, then the new value.
    EXPECT_EQ(kbps, (std::vector<O>{800, 800, 800, 800, 800, 800, std::nullopt, 900}));
}

TEST(PlaybackStatsCollector, BufferAheadAndTheMinuteOfPoints) {
    Rig rig;
    rig.player.publishPosition(10s);
    rig.player.publishBuffer(25s);
    EXPECT_EQ(rig.tick().bufferAhead, 15s);
    EXPECT_EQ(rig.published.back()->position, 10s);
    rig.player.publishPosition(40s);  // a seek past the buffer
    EXPECT_EQ(rig.tick().bufferAhead, 0ms);

    for (int i = 0; i < 58; ++i) rig.tick();
    const StatsSample& last = rig.tick();
    ASSERT_EQ(last.points.size(), 60u);
    // 61 readings: the first (15 s ahead) is gone.
    EXPECT_TRUE(std::none_of(last.points.begin(), last.points.end(),
                             [](const StatsPoint& p) { return p.bufferAheadMs == 15000; }));
    EXPECT_EQ(rig.published[1]->points.size(), 2u);  // earlier samples keep their own copy
}

TEST(PlaybackStatsCollector, ReadingsNeverOverlapAndRebindDropsOne) {
    Rig rig;
    rig.sampler->next = {reading(1, 500), reading(50, 100), reading(2)};
    rig.tick();
    rig.sampler->hold = true;
    rig.clock.advance(1s);
    rig.clock.advance(1s);
    rig.clock.advance(1s);
    EXPECT_EQ(rig.sampler->calls, 2);  // the held reading blocks the next ticks

    const auto before = rig.published.size();
    rig.collector.rebind();
    EXPECT_EQ(rig.published.size(), before + 1);
    EXPECT_FALSE(rig.collector.latest());
    rig.sampler->release();
    EXPECT_EQ(rig.published.size(), before + 1);  // the outrun reading is not published

    const StatsSample& fresh = rig.tick();
    EXPECT_EQ(fresh.points.size(), 1u);
    EXPECT_EQ(fresh.droppedThisSecond, std::nullopt);
    EXPECT_EQ(fresh.droppedTotal, 2);
    EXPECT_EQ(fresh.throughputKbps, std::nullopt);
}

TEST(PlaybackStatsCollector, FailuresGoToTheReporterAndTicksGoOn) {
    QStringList reported;
    setAsyncErrorReporter([&](const QString& what, std::exception_ptr) { reported << what; });
    Rig rig;
    rig.sampler->fail = true;
    rig.clock.advance(1s);
    rig.clock.advance(1s);
    EXPECT_EQ(reported, (QStringList{"statistics reading", "statistics reading"}));
    rig.sampler->fail = false;
    rig.sampler->next = {reading(3)};
    EXPECT_EQ(rig.tick().droppedTotal, 3);
    setAsyncErrorReporter({});

    // After dispose nothing more is read or published.
    auto disposed = rig.collector.dispose();
    const int calls = rig.sampler->calls;
    const auto count = rig.published.size();
    rig.clock.advance(5s);
    EXPECT_EQ(rig.sampler->calls, calls);
    EXPECT_EQ(rig.published.size(), count);
    EXPECT_EQ(rig.clock.pendingTimers(), 0u);
}

// Started over a player that stands still (paused), the first reading has
// the position and buffer the player had already reported.
TEST(PlaybackStatsCollector, StartsFromWhereAPausedPlayerStands) {
    FakeClock clock;
    FakeVideoPlayer player;
    player.publishPosition(42s);
    player.publishBuffer(50s);
    PlaybackStatsCollector collector(std::make_shared<ScriptedSampler>(), PlayerSignals::of(player), clock);
    collector.start();
    clock.advance(1s);
    ASSERT_TRUE(collector.latest());
    EXPECT_EQ(collector.latest()->position, 42s);
    EXPECT_EQ(collector.latest()->bufferAhead, 8s);
}

TEST(PlaybackStatsCollector, APlayerWithoutTheEngineStillGivesBufferAndPosition) {
    FakeClock clock;
    FakeVideoPlayer player(false);
    PlaybackStatsCollector collector(std::shared_ptr<FrameStatsSampler>(samplerFor(player, true)),
                                     PlayerSignals::of(player), clock);
    collector.start();
    player.publishPosition(3s);
    player.publishBuffer(8s);
    clock.advance(1s);
    ASSERT_TRUE(collector.latest());
    EXPECT_EQ(collector.latest()->bufferAhead, 5s);
    EXPECT_EQ(collector.latest()->droppedTotal, std::nullopt);
    EXPECT_EQ(collector.latest()->softwareRendering, std::nullopt);
}

}  // namespace
}  // namespace tavro
