/*
 * Feeds an AdaptationPolicy hand-made samples, mostly one second apart, and checks at which sample
 * it answers with a fallback and with what detail text. playing() and stalled() build the samples,
 * and fallback() turns the answer into an optional that can be tested and read. The policy keeps
 * its history between observe() calls, so the cases build their own policies and feed them in time
 * order. The expected texts repeat the limits, so a changed threshold shows up here as well.
 */
#include "player/core/playback/adaptation_policy.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// A steady playing sample at `second` with a growing buffer.
HealthSample playing(int second, std::optional<int> dropped = 0) {
    HealthSample s;
    // The position runs along with the clock from 100 s, so a later sample shows movement. The
    // buffer stays at 30 s, above the 10 s drainLevel, and 5000 is the rate a bandwidth fallback
    // is expected to report.
    s.at = std::chrono::seconds(second);
    s.position = std::chrono::seconds(100 + second);
    s.ahead = 30s;
    s.playing = true;
    s.dropped = dropped;
    s.kbps = 5000;
    return s;
}

HealthSample stalled(int second) {
    // Differs from a playing sample in the buffering flag alone: playing stays true and the
    // position still advances.
    HealthSample s = playing(second);
    s.buffering = true;
    return s;
}

std::optional<FallbackToTranscode> fallback(const AdaptationAction& action) {
    // Copied out, because the action is often a temporary that is gone by the time the caller
    // reads the result.
    if (const auto* f = std::get_if<FallbackToTranscode>(&action)) return *f;
    return std::nullopt;
}

TEST(AdaptationPolicy, AFaultBeforePlaybackMovesIsADecodeFailure) {
    AdaptationPolicy policy(true, DeliveryKind::direct);
    // Position 0 and not playing, so nothing has moved when the fault arrives.
    HealthSample first;
    first.at = 1s;
    first.fault = true;
    const auto action = fallback(policy.observe(first));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->reason, FailureReason::decodeFailed);
    EXPECT_EQ(action->detail, QStringLiteral("decodeFailed: fault before first frame"));
    // Decided once: nothing afterwards.
    EXPECT_TRUE(std::holds_alternative<NoAction>(policy.observe(first)));

    // Here the position went from 101 s to 102 s before the fault was seen, so the same flag no
    // longer causes a fallback.
    AdaptationPolicy later(true, DeliveryKind::direct);
    later.observe(playing(1));
    HealthSample moved = playing(2);
    moved.fault = true;
    EXPECT_TRUE(std::holds_alternative<NoAction>(later.observe(moved)));
}

TEST(AdaptationPolicy, DroppedFramesWhileVerifying) {
    struct Row {
        int spread;
        bool decides;
    };
    // Spread 11 gives 2 drops in second 1 and 1 in each of the other nine: 2 + 9 = 11, over the
    // limit. Spread 10 gives 1 in each second, and exactly 10 does not decide.
    for (const auto& row : std::vector<Row>{{11, true}, {10, false}}) {
        // Bandwidth checks are off, so a fallback here shows that the drop rule does not depend on
        // them.
        AdaptationPolicy policy(false, DeliveryKind::copy);
        std::optional<FallbackToTranscode> action;
        for (int second = 1; second <= 10 && !action; ++second)
            action = fallback(policy.observe(playing(second, second <= row.spread - 10 ? 2 : 1)));
        EXPECT_EQ(action.has_value(), row.decides) << row.spread;
        if (action)
            EXPECT_EQ(action->detail, QStringLiteral("decodeTooSlow: 11 drops in last 10s (limit 10)"));
    }
}

TEST(AdaptationPolicy, ASampleLateSpreadsItsDropsOverItsSeconds) {
    AdaptationPolicy policy(false, DeliveryKind::direct);
    for (int second = 1; second <= 7; ++second) policy.observe(playing(second, 0));
    // 3 s later, 30 frames: three buckets of 10; the last ten then sum to 30.
    const auto action = fallback(policy.observe(playing(10, 30)));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->detail, QStringLiteral("decodeTooSlow: 30 drops in last 10s (limit 10)"));
}

TEST(AdaptationPolicy, StallsWhileVerifying) {
    for (bool bandwidthChecks : {true, false}) {
        AdaptationPolicy policy(bandwidthChecks, DeliveryKind::direct);
        policy.observe(playing(1));
        // The playing sample at 3 s ends the first stall; the one at 4 s is therefore a second
        // stall and reaches verifyStalls. With bandwidth checks off the same samples decide
        // nothing.
        policy.observe(stalled(2));
        policy.observe(playing(3));
        const auto action = fallback(policy.observe(stalled(4)));
        EXPECT_EQ(action.has_value(), bandwidthChecks);
        if (action) {
            EXPECT_EQ(action->reason, FailureReason::bandwidth);
            EXPECT_EQ(action->detail, QStringLiteral("bandwidth: 2 stalls at 2s, 4s; last interruption none"));
            EXPECT_EQ(action->kbps, 5000);
        }
    }
}

TEST(AdaptationPolicy, AStallSoonAfterAnInterruptionIsNotCounted) {
    // The seek is at 3 s. Gap 8 puts the next stall at 11 s, inside the 10 s interruptionGrace;
    // gap 11 puts it at 14 s, where it counts as the second after the one at 2 s.
    for (const auto& [gap, counted] : std::vector<std::pair<int, bool>>{{8, false}, {11, true}}) {
        AdaptationPolicy policy(true, DeliveryKind::direct);
        policy.observe(playing(1));
        policy.observe(stalled(2));
        HealthSample seek = playing(3);
        seek.interrupted = true;
        policy.observe(seek);
        for (int second = 4; second < 3 + gap; ++second) policy.observe(playing(second));
        const auto action = fallback(policy.observe(stalled(3 + gap)));
        EXPECT_EQ(action.has_value(), counted) << gap;
    }
}

TEST(AdaptationPolicy, AfterVerificationStallsCountWithinTwoMinutes) {
    AdaptationPolicy policy(true, DeliveryKind::direct);
    int second = 1;
    // Feeds healthy samples up to, but not including, the given second, and leaves the shared
    // counter there. ASSERT_TRUE needs a function returning void, and a failure leaves just this
    // lambda, not the test.
    auto play = [&](int until) {
        for (; second < until; ++second) ASSERT_TRUE(std::holds_alternative<NoAction>(policy.observe(playing(second))));
    };
    // A stall during verification is forgotten when verification ends.
    play(5);
    policy.observe(stalled(second++));
    play(30);
    EXPECT_FALSE(policy.verifying());
    // Stalls 135, 55 and 5 s before the last sample: two within 120 s.
    play(100);
    policy.observe(stalled(second++));  // at 100
    play(180);
    policy.observe(stalled(second++));  // at 180
    play(230);
    EXPECT_TRUE(std::holds_alternative<NoAction>(policy.observe(stalled(second++))));  // at 230
    play(235);
    EXPECT_TRUE(std::holds_alternative<NoAction>(policy.observe(playing(second++))));
    // A stall exactly 120 s after the one at 180 still counts it.
    play(300);
    // Of the stalls at 100, 180, 230 and 300 s, the first lies 200 s back and is dropped; the
    // other three reach windowStalls.
    const auto action = fallback(policy.observe(stalled(300)));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->detail, QStringLiteral("bandwidth: 3 stalls at 180s, 230s, 300s; last interruption none"));
}

TEST(AdaptationPolicy, ADrainingBuffer) {
    AdaptationPolicy policy(true, DeliveryKind::direct);
    policy.observe(playing(1));
    auto draining = [](int second, int ahead) {
        HealthSample s = playing(second);
        s.ahead = std::chrono::milliseconds(ahead);
        return s;
    };
    int ahead = 9500;
    // Fourteen falling samples, from 9.4 s down to 8.1 s, all under the 10 s drainLevel and one
    // short of the 15 that decide.
    for (int second = 2; second <= 15; ++second)
        ASSERT_TRUE(std::holds_alternative<NoAction>(policy.observe(draining(second, ahead -= 100))));
    // A growing buffer starts the count again.
    policy.observe(draining(16, 9900));
    // Again fourteen, from 8.0 s to 6.7 s; the sample at 31 s is the fifteenth in a row since the
    // buffer grew.
    for (int second = 17; second <= 30; ++second)
        ASSERT_TRUE(std::holds_alternative<NoAction>(policy.observe(draining(second, ahead -= 100))));
    const auto action = fallback(policy.observe(draining(31, ahead -= 100)));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->detail, QStringLiteral("bandwidth: buffer drained for 15 samples"));
}

TEST(AdaptationPolicy, TranscodesAreNeverActedOn) {
    AdaptationPolicy policy(true, DeliveryKind::transcode);
    HealthSample bad = stalled(1);
    bad.fault = true;
    bad.dropped = 100;
    // For 59 seconds each sample carries a fault, buffering and 100 drops at once. The position
    // stays at 101 s, since only the clock is moved on.
    for (int second = 1; second < 60; ++second) {
        bad.at = std::chrono::seconds(second);
        EXPECT_TRUE(std::holds_alternative<NoAction>(policy.observe(bad)));
    }
    EXPECT_EQ(deliveryKindOf(HlsPlan{}), DeliveryKind::transcode);
    EXPECT_EQ(deliveryKindOf(DirectPlayPlan{}), DeliveryKind::direct);
    EXPECT_EQ(playing(3).toString(),
              QStringLiteral("HealthSample(at: 3s, pos: 103s, ahead: 30s, buffering: false, playing: true, dropped: 0, "
                             "kbps: 5000, fault: false, interrupted: false)"));
}

}  // namespace
}  // namespace tavro
