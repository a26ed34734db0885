/*
 * Covers segment names, keys and bounds, the reading of a nested server answer, and the once-only
 * automatic skip. The JSON case mixes good and bad entries in one document, so that each filter
 * step has something to reject. The tracker case calls takeAutoSkip repeatedly on one tracker,
 * since its memory of earlier calls is what is tested.
 */
#include "player/domain/media_segment.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using std::chrono::microseconds;

TEST(MediaSegment, TypeNamesAndKeys) {
    EXPECT_EQ(segmentTypeFromName(QStringLiteral("INTRO")), SegmentType::intro);
    EXPECT_EQ(segmentTypeFromName(QStringLiteral("credits")), SegmentType::credits);
    EXPECT_EQ(segmentTypeFromName(QStringLiteral("Commercial")), SegmentType::unknown);
    EXPECT_EQ(segmentTypeFromName(std::nullopt), SegmentType::unknown);
    const MediaSegment s{SegmentType::intro, 0, 90000};
    EXPECT_EQ(s.key(), QStringLiteral("intro:0:90000"));
    EXPECT_EQ(s.toString(), QStringLiteral("MediaSegment(intro:0:90000)"));
    EXPECT_TRUE(s.containsPosition(microseconds(0)));
    EXPECT_TRUE(s.containsPosition(microseconds(89'999'999)));
    EXPECT_FALSE(s.containsPosition(microseconds(90'000'000)));
}

TEST(MediaSegment, ReadsTheServersSegmentAnswer) {
    // Of the five entries under the first "f1", two survive. RECAP is an unknown type, CREDITS
    // starts where it ends, and "junk" is not an object. The commercial lacks startMs, which reads
    // as 0, and so runs from 0 to 10. The second "f1" is empty and would give no segments if the
    // last match won.
    const Json data = Json::parse(R"({"episode": {"files": [
        {"id": "other", "segments": [{"type": "INTRO", "startMs": 1, "endMs": 2}]},
        {"id": "f1", "segments": [
            {"type": "INTRO", "startMs": 0, "endMs": 90000.9},
            {"type": "RECAP", "startMs": 0, "endMs": 5},
            {"type": "CREDITS", "startMs": 50, "endMs": 50},
            "junk",
            {"type": "commercial", "endMs": 10}]},
        {"id": "f1", "segments": []}]}})");
    const auto segments = MediaSegment::forFile(data, QStringLiteral("f1"), QStringLiteral("episode"));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (MediaSegment{SegmentType::intro, 0, 90000}));
    EXPECT_EQ(segments[1], (MediaSegment{SegmentType::commercial, 0, 10}));
    EXPECT_TRUE(MediaSegment::forFile(data, QStringLiteral("f1"), QStringLiteral("movie")).empty());
    EXPECT_TRUE(MediaSegment::forFile(data, QStringLiteral("nope"), QStringLiteral("episode")).empty());
    EXPECT_TRUE(MediaSegment::forFile(Json::parse(R"({"episode": {"files": {}}})"), "f1", "episode").empty());
    EXPECT_TRUE(MediaSegment::listFromJson(Json::object()).empty());
}

TEST(SegmentSkipTracker, SkipsEachUsableSegmentOnce) {
    SegmentSkipTracker tracker;
    // The unknown segment covers both positions and comes first, so it must be passed over for the
    // intro to be found. At 500,000 µs, which is 500 ms, the intro has not begun; at 2000 ms it
    // has.
    const std::vector<MediaSegment> segments{{SegmentType::unknown, 0, 100000}, {SegmentType::intro, 1000, 60000}};
    EXPECT_EQ(tracker.takeAutoSkip(segments, microseconds(500'000)), std::nullopt);  // only the unknown one
    EXPECT_EQ(tracker.takeAutoSkip(segments, microseconds(2'000'000)), segments[1]);
    EXPECT_EQ(tracker.takeAutoSkip(segments, microseconds(2'000'000)), std::nullopt);
    EXPECT_TRUE(tracker.wasSkipped(segments[1]));
}

}  // namespace
}  // namespace tavro
