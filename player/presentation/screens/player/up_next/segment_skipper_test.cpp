/*
 * Checks the skipper through a fixture that feeds it positions and records the seeks it asks for.
 * The tests cover the choice between overlapping segments, the wait for preferences, the default
 * settings and the forgetting of skipped segments on a new file. Order matters within each test,
 * since a skipped segment stays skipped until the media key changes.
 */
#include "player/presentation/screens/player/up_next/segment_skipper.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

MediaSegment seg(SegmentType type, qint64 start, qint64 end) { return MediaSegment{type, start, end}; }

struct SkipperFixture : ::testing::Test {
    SegmentSkipper skipper;
    std::vector<ms> seeks;
    void tick(std::chrono::microseconds at) {
        skipper.maybeAutoSkip(at, [this](ms to) { seeks.push_back(to); });
    }
};

TEST_F(SkipperFixture, SegmentAtUsesWholeMillisecondsAndTheLatestStart) {
    // The overlaps are deliberate: at 65 s three segments contain the position, and two of them
    // start at 60 s.
    skipper.fileSegments = {seg(SegmentType::intro, 0, 90'000), seg(SegmentType::commercial, 60'000, 120'000),
                            seg(SegmentType::credits, 60'000, 70'000), seg(SegmentType::unknown, 5'000, 5'000)};
    // The position counts as 89,999 ms, the last millisecond of the intro; the commercial that
    // starts at 60,000 also holds it and wins.
    EXPECT_EQ(skipper.segmentAt(89'999'999us)->type, SegmentType::commercial) << "overlap: the later start";
    EXPECT_EQ(skipper.segmentAt(65s)->type, SegmentType::commercial) << "equal starts: the first listed";
    EXPECT_EQ(skipper.segmentAt(10s)->type, SegmentType::intro);
    // The product is 119,999,000 microseconds, or 119.999 s.
    EXPECT_EQ(skipper.segmentAt(119'999us * 1000)->type, SegmentType::commercial) << "1 ms before the end is inside";
    EXPECT_FALSE(skipper.segmentAt(120s)) << "the end is outside";
    EXPECT_EQ(skipper.segmentAt(5s)->type, SegmentType::intro) << "an empty segment is never returned";
}

TEST_F(SkipperFixture, DefaultsSkipCommercialsOnlyAndOnlyOncePreferencesAreRead) {
    skipper.fileSegments = {seg(SegmentType::intro, 0, 90'000), seg(SegmentType::commercial, 200'000, 230'000)};
    // This position lies inside the commercial, yet the early call must not use the segment up:
    // the same position skips it further down.
    tick(210s);
    EXPECT_TRUE(seeks.empty()) << "nothing before the settings were read";
    skipper.preferencesLoaded();
    tick(10s);
    EXPECT_TRUE(seeks.empty()) << "intros are not skipped by default";
    // The capture has to exist before the tick that writes the line.
    test::LogCapture log;
    tick(210s);
    EXPECT_EQ(seeks, std::vector<ms>{230'000ms});
    EXPECT_EQ(log.lines(), QStringList{"[PlayerScreen] Auto-skipping to 0:03:50.000000"});
    tick(215s);
    EXPECT_EQ(seeks.size(), 1u) << "a segment is skipped by itself once";
}

TEST_F(SkipperFixture, IntroAndCreditsFollowTheirSettingAndANewFileSkipsAgain) {
    skipper.preferencesLoaded();
    skipper.autoSkipIntroCredits = true;
    skipper.autoSkipCommercials = false;
    EXPECT_TRUE(skipper.resetIfMediaChanged(QStringLiteral("episode:e1:f1")));
    // One segment of each type; the unknown one has no setting that could skip it.
    skipper.fileSegments = {seg(SegmentType::intro, 0, 90'000), seg(SegmentType::commercial, 100'000, 110'000),
                            seg(SegmentType::unknown, 120'000, 130'000), seg(SegmentType::credits, 140'000, 150'000)};
    tick(1s);
    tick(2s);  // seeking back into the intro watches it
    tick(105s);
    tick(125s);
    // The position is exactly the start of the credits, which belongs to the segment.
    tick(140s);
    // The commercial is left alone because its setting is off, which leaves the ends of the intro
    // and the credits.
    EXPECT_EQ(seeks, (std::vector<ms>{90'000ms, 150'000ms}));

    EXPECT_FALSE(skipper.resetIfMediaChanged(QStringLiteral("episode:e1:f1"))) << "a reload keeps what was skipped";
    EXPECT_FALSE(skipper.fileSegments.empty());
    EXPECT_TRUE(skipper.resetIfMediaChanged(QStringLiteral("episode:e2:f2")));
    EXPECT_TRUE(skipper.fileSegments.empty());
    skipper.fileSegments = {seg(SegmentType::intro, 0, 90'000)};
    tick(1s);
    // The last recorded seek was 150,000, so finding 90,000 here proves that the intro was skipped
    // anew.
    EXPECT_EQ(seeks.back(), 90'000ms);
}

}  // namespace
}  // namespace tavro
