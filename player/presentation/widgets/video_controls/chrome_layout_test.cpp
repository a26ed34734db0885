// Layout rules of the playback chrome: metrics by width, the scrim's fade,
// relative seeks, the volume memory, the skip button window, the progress
// bar's fractions and the two title lines.
#include "player/core/playback/playback_time.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/video_controls/chrome_controls.h"
#include "player/presentation/widgets/video_controls/chrome_math.h"
#include "player/presentation/widgets/video_controls/chrome_metrics.h"
#include "player/presentation/widgets/video_controls/chrome_scrim.h"
#include "player/presentation/widgets/video_controls/playback_title.h"

#include "packages/vitreon/src/core/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// The rows sit on both sides of the breakpoints: 599.9 and 600, then 899.9 and 900. A breakpoint
// width itself already belongs to the wider layout.
TEST(ChromeMetrics, SwitchesAtTheTwoBreakpoints) {
    struct Row {
        double width;
        bool volume, tall, compactTransport, alwaysOnTop;
        double gap, gutter, bar;
    };
    const Row rows[] = {
        {320, false, true, true, false, 0, 16, 172},
        {599.9, false, true, true, false, 0, 16, 172},
        {600, true, false, false, false, 6, 24, 160},
        {899.9, true, false, false, false, 6, 24, 160},
        {900, true, false, false, true, 8, 24, 160},
        {2560, true, false, false, true, 8, 24, 160},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.width);
        const auto m = ChromeMetrics::resolve(r.width);
        EXPECT_EQ(m.showVolume, r.volume);
        EXPECT_EQ(m.tallScrubber, r.tall);
        EXPECT_EQ(m.compactTransport, r.compactTransport);
        EXPECT_EQ(m.showAlwaysOnTop, r.alwaysOnTop);
        EXPECT_EQ(m.clusterGap, r.gap);
        EXPECT_EQ(m.gutter, r.gutter);
        EXPECT_FALSE(m.compact);
        EXPECT_EQ(m.barHeight(), r.bar);
        // The corner inset is always 12 above the bar, so 184 for the narrow layout and 172 for
        // the others.
        EXPECT_EQ(m.cornerInsetBottom(), r.bar + 12);
        EXPECT_EQ(m.titleBlockExtent(), 52);
    }
}

TEST(ChromeMetrics, CompactVariantAndCornerPadding) {
    auto m = ChromeMetrics::resolve(1000);
    // Resolving by width leaves this flag off, as the rows above check, so the caller sets it
    // afterwards. At the same width it lowers the bar from 160 to 94 and the title block from 52
    // to 38.
    m.compact = true;
    EXPECT_EQ(m.barHeight(), 94);
    EXPECT_EQ(m.titleBlockExtent(), 38);
    EXPECT_EQ(compactChromeBottomBarHeight(), 94);

    const auto wide = ChromeMetrics::resolve(1000);
    const QMarginsF padding = wide.cornerPadding(QMarginsF(5, 7, 10, 20));
    // The right side is the gutter of 24 plus the given margin of 10, and the bottom adds the bar,
    // the 12 above it and the margin of 20. The left and top margins of 5 and 7 are dropped.
    EXPECT_EQ(padding.right(), 34);
    EXPECT_EQ(padding.bottom(), 160 + 12 + 20);
    EXPECT_EQ(padding.left(), 0);
    EXPECT_EQ(padding.top(), 0);
}

TEST(ChromeScrim, FadeRisesAboveThePlateau) {
    EXPECT_NEAR(ChromeScrimMath::titleEaseFraction(), 0.327, 0.001);
    // At this fraction the curve has reached 57/255, about 0.224, which leaves 198/255 of the
    // range.
    EXPECT_NEAR(1 - easeInOutCurve(ChromeScrimMath::titleEaseFraction()), 198.0 / 255.0, 1e-9);
    // The standard curve, not a cubic polynomial: 0.25 maps to about 0.129.
    EXPECT_NEAR(easeInOutCurve(0.25), 0.1291, 0.001);
    EXPECT_NEAR(easeInOutCurve(0.5), 0.5, 1e-9);

    EXPECT_DOUBLE_EQ(ChromeScrimMath::extentAbovePlateau(1000, 0), 120);
    // A title block of 52 adds its whole height to the 120 here. At 600 the result is instead
    // close to 52 divided by the fraction of 0.327 checked above, which is about 159.
    EXPECT_DOUBLE_EQ(ChromeScrimMath::extentAbovePlateau(1000, 52), 172);
    EXPECT_NEAR(ChromeScrimMath::extentAbovePlateau(600, 52), 158.9, 0.1);
    EXPECT_DOUBLE_EQ(ChromeScrimMath::extentAbovePlateau(5000, 0), 160);
}

TEST(ChromeScrim, StopsRunFromClearToThePlateauOpacity) {
    // The two lengths add up to 280, so the fade of 172 ends at 172/280, about 0.614 of the way.
    // Stops 0 to 16 cover the fade and the last one closes the plateau at 1.
    const auto stops = ChromeScrimMath::stops(108, 172);
    ASSERT_EQ(stops.size(), 18u);
    EXPECT_DOUBLE_EQ(stops.front().position, 0);
    EXPECT_DOUBLE_EQ(stops.front().opacity, 0);
    EXPECT_NEAR(stops[16].position, 172.0 / 280.0, 1e-12);
    EXPECT_DOUBLE_EQ(stops[16].opacity, 0.85);
    EXPECT_DOUBLE_EQ(stops.back().position, 1);
    // Opacity may stay level between neighbouring stops but must not fall, which would show as a
    // band in the fade.
    for (std::size_t i = 1; i < stops.size(); ++i) EXPECT_GE(stops[i].opacity, stops[i - 1].opacity);
}

TEST(ChromeControls, RelativeSeeksStayInsideTheItem) {
    struct Row {
        const char* name;
        std::chrono::seconds position, duration, delta, expected;
    };
    // The first two rows would overshoot to 3605 s and -6 s and are held at the ends. With a
    // duration of 0 s only the lower limit applies, so 110 s stands.
    const Row rows[] = {
        {"forward near the end", 3595s, 3600s, 10s, 3600s},
        {"back at 0:04", 4s, 3600s, -10s, 0s},
        {"forward before the duration is known", 100s, 0s, 10s, 110s},
        {"plain forward", 60s, 3600s, 10s, 70s},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(seekTarget(r.position, r.duration, r.delta), Micros(r.expected));
    }
}

TEST(ChromeControls, TimeCodesPadEveryField) {
    EXPECT_EQ(formatPlaybackTime(59s), "00:59");
    EXPECT_EQ(formatPlaybackTime(60s), "01:00");
    EXPECT_EQ(formatPlaybackTime(3600s), "01:00:00");
    // The hours field appears from one hour on and grows past two digits instead of wrapping; the
    // negative time below is shown as zero.
    EXPECT_EQ(formatPlaybackTime(std::chrono::hours(100)), "100:00:00");
    EXPECT_EQ(formatPlaybackTime(-5s), "00:00");
}

TEST(ChromeControls, VolumeRemembersTheLastAudibleLevel) {
    EXPECT_EQ(volumeGlyph(30), VolumeGlyph::down);
    EXPECT_EQ(volumeGlyph(50), VolumeGlyph::up);
    EXPECT_EQ(volumeGlyph(0), VolumeGlyph::off);

    VolumeMemory memory(70);
    // Muting stores the level passed in and returns 0. The next call, made with 0, gives the
    // stored 70 back.
    EXPECT_EQ(memory.toggleMute(70), 0);
    EXPECT_EQ(memory.toggleMute(0), 70);

    VolumeMemory dragged(70);
    dragged.changed(40);
    // Zero is not remembered, so the last audible level stays 40 and unmuting does not return to
    // silence.
    dragged.changed(0);  // slid down to silence
    EXPECT_EQ(dragged.toggleMute(0), 40);

    // With no earlier level to go back to, unmuting goes to 100.
    VolumeMemory startsMuted(0);
    EXPECT_EQ(startsMuted.toggleMute(0), 100);
}

TEST(ChromeControls, SkipButtonShowsFromStartUntilJustBeforeEnd) {
    // The segment's bounds are in milliseconds while positions are compared in microseconds, so
    // the interval can be probed closely: 84,999,999 µs is the last microsecond inside, and 85,000
    // ms is already outside.
    const MediaSegment intro{SegmentType::intro, 5000, 85000};
    EXPECT_FALSE(skipSegmentShown(intro, 4999ms));
    EXPECT_TRUE(skipSegmentShown(intro, 5000ms));
    EXPECT_TRUE(skipSegmentShown(intro, Micros(84'999'999)));
    EXPECT_FALSE(skipSegmentShown(intro, 85000ms));
    // The position lies inside this segment, so only its unknown type hides the button.
    EXPECT_FALSE(skipSegmentShown(MediaSegment{SegmentType::unknown, 0, 1000}, 10ms));
    // With equal start and end nothing lies inside, not even the start itself.
    EXPECT_FALSE(skipSegmentShown(MediaSegment{SegmentType::credits, 1000, 1000}, 1000ms));
}

TEST(ProgressBar, FractionsAndSeekTargetsInWholeMilliseconds) {
    const auto twoHours = ProgressFractions::compute(0s, 7200s, 0s);
    // Half of 7200 s is 3600 s, expressed in microseconds; the ends of the bar map exactly to zero
    // and to the full duration.
    EXPECT_EQ(twoHours.timeAt(0.5), Micros(3'600'000'000));
    EXPECT_EQ(twoHours.timeAt(0), Micros(0));
    EXPECT_EQ(twoHours.timeAt(1), Micros(7'200'000'000));

    const auto unknown = ProgressFractions::compute(10s, 0s, 20s);
    // Position and buffer are known here, but without a duration there is nothing to divide by, so
    // both fractions are 0 and any point on the bar seeks to zero.
    EXPECT_EQ(unknown.played, 0);
    EXPECT_EQ(unknown.buffered, 0);
    EXPECT_EQ(unknown.timeAt(0.5), Micros(0));

    const auto overBuffered = ProgressFractions::compute(30s, 60s, 90s);
    EXPECT_DOUBLE_EQ(overBuffered.played, 0.5);
    // The buffer runs to 90 s of a 60 s item, a ratio of 1.5 that is limited to 1.
    EXPECT_DOUBLE_EQ(overBuffered.buffered, 1);

    // A sub-millisecond tail of the duration does not count.
    const auto truncated = ProgressFractions::compute(Micros(500), Micros(1999), 0s);
    // 1999 µs is cut to 1 ms and the position of 500 µs to 0 ms. Without that cut the bar would
    // show about a quarter played.
    EXPECT_EQ(truncated.durationMs, 1);
    EXPECT_EQ(truncated.played, 0);

    EXPECT_EQ(pointerFraction(-5, 200), 0);
    EXPECT_EQ(pointerFraction(250, 200), 1);
    EXPECT_EQ(pointerFraction(100, 200), 0.5);
    // A bar that has no width yet gives 0 instead of dividing by zero.
    EXPECT_EQ(pointerFraction(10, 0), 0);
    EXPECT_EQ(pointerFraction(std::numeric_limits<double>::quiet_NaN(), 100), 0);
}

class PlaybackTitleTest : public ::testing::Test {
protected:
    // A new fixture object is made for each test, and it keeps the strings alive while the title
    // functions use them by reference.
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
};

TEST_F(PlaybackTitleTest, EpisodesShowTheShowWithCodeAndTitleAbove) {
    struct Row {
        const char* name;
        PlaybackTitleFields detail;
        bool episode;
        PlaybackTitle expected;
    };
    const QString route = QStringLiteral("Route title");
    // A season without an episode number, or the reverse, gives no code, as the row with only a 2
    // shows. A blank show name falls back to the route title and drops the code and episode title
    // as well. When the item is not an episode, the show and its numbers are ignored and only the
    // year can fill the second line.
    const Row rows[] = {
        {"code and title", {QStringLiteral(" Show "), 1, 2, QStringLiteral("Pilot"), {}}, true,
         {QStringLiteral("Show"), QStringLiteral("S1, E2 · Pilot")}},
        {"code alone", {QStringLiteral("Show"), 1, 2, QStringLiteral("  "), {}}, true,
         {QStringLiteral("Show"), QStringLiteral("S1, E2")}},
        {"no numbers, no title", {QStringLiteral("Show"), {}, 2, {}, {}}, true, {QStringLiteral("Show"), {}}},
        {"title without numbers", {QStringLiteral("Show"), {}, {}, QStringLiteral("Pilot"), {}}, true,
         {QStringLiteral("Show"), QStringLiteral("Pilot")}},
        {"blank show", {QStringLiteral("  "), 1, 2, QStringLiteral("Pilot"), {}}, true, {route, {}}},
        {"film with year", {{}, {}, {}, {}, 1999}, false, {route, QStringLiteral("1999")}},
        {"film without year", {QStringLiteral("Show"), 1, 2, {}, {}}, false, {route, {}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(PlaybackTitle::resolve(r.detail, r.episode, *l10n, route), r.expected);
    }
}

TEST_F(PlaybackTitleTest, ChromeFallsBackToTheRouteTitle) {
    const QString route = QStringLiteral("Route");
    EXPECT_EQ(chromeTitleLines(std::nullopt, route), (ChromeTitleLines{route, {}}));
    // An empty title discards the second line too, so 1999 does not end up beside a route title it
    // was not resolved with.
    EXPECT_EQ(chromeTitleLines(PlaybackTitle{QString(), QStringLiteral("1999")}, route), (ChromeTitleLines{route, {}}));
    EXPECT_EQ(chromeTitleLines(PlaybackTitle{QStringLiteral("Show"), QStringLiteral("S1, E2")}, route),
              (ChromeTitleLines{QStringLiteral("Show"), QStringLiteral("S1, E2")}));
}

}  // namespace

TEST(ChromeMotion, FollowsTheInterfacesReducedMotion) {
    registerVideoControlsQmlTypes();
    const ChromeMath math;
    // The same object is asked after each change, so it must read the setting at the time of the
    // call and not keep the value it was built with.
    vitreon::Motion::setReduced(true);
    EXPECT_TRUE(math.reducedMotion());
    // The setting is static and outlives the test, so ending on false also keeps reduced motion
    // from leaking into tests that run later.
    vitreon::Motion::setReduced(false);
    EXPECT_FALSE(math.reducedMotion());
}

}  // namespace tavro
