/*
 * Pins down the planner's decisions, mostly by comparing the text of describePlan, which shows
 * strategy, rung, adaptivity and reason together. The first tests vary the choice, the candidates
 * and the remembered failures and stalls one against another. The later ones cover the helpers by
 * their boundary values: starting rungs, fallback plans, stall ceilings, height buckets and
 * bitrate rounding. Expected rungs depend on the bitrates in QualityRung::ladder, so a change
 * there shows up here as well.
 */
#include "player/core/playback/playback_planner.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Throws for an unknown label, so a misspelt rung ends the test instead of comparing against some
// other one.
const QualityRung& rung(const char* label) {
    for (const auto& r : QualityRung::ladder())
        if (r.label == QLatin1String(label)) return r;
    throw std::invalid_argument(label);
}

// The default codec matches the "h264" failure keys used below; another codec would turn those
// known failures off.
CandidateStrategy candidate(const char* strategy, const char* codec = "h264") {
    return CandidateStrategy{QString::fromLatin1(strategy), QStringLiteral("video/mp4"), QString::fromLatin1(codec)};
}

std::vector<CandidateStrategy> candidates(std::initializer_list<const char*> strategies) {
    std::vector<CandidateStrategy> out;
    for (const char* s : strategies) out.push_back(candidate(s));
    return out;
}

QString describe(const PlaybackPlan& plan) {
    return describePlan(plan);
}

// The outcomes for the auto choice on a 1080-line h264 file of 6000 kbit/s;
// a remembered ceiling of 2000 kbit/s caps it (6000 × 1.3 > 2000) and starts
// at 480p (1500 × 1.3 fits 2000, 4000 × 1.3 does not).
TEST(PlanPlayback, AutoChoiceOutcomes) {
    struct Row {
        bool direct, copy, known, stall;
        const char* expected;
    };
    // Reason and rung are settled separately. With both a known failure and a stall, the stall
    // still brings the rung down to 480p while the failure is named as the reason. With neither
    // direct play nor a copy on offer, the reason is noDirectPlayCandidate whatever is remembered.
    const std::vector<Row> rows = {
        {true, false, false, false, "directPlay (directPlayAccepted)"},
        {true, true, false, false, "directPlay (directPlayAccepted)"},
        {true, true, true, false, "transcode Original adaptive (shapeKnownToFail)"},
        {true, false, true, true, "transcode 480p adaptive (shapeKnownToFail)"},
        {true, true, false, true, "transcode 480p adaptive (recentStallOnPath)"},
        {false, true, false, false, "copy Original (copyAccepted)"},
        {false, false, false, false, "transcode Original adaptive (noDirectPlayCandidate)"},
        {false, true, true, false, "transcode Original adaptive (shapeKnownToFail)"},
        {false, true, true, true, "transcode 480p adaptive (shapeKnownToFail)"},
        {false, false, true, false, "transcode Original adaptive (noDirectPlayCandidate)"},
        {false, false, true, true, "transcode 480p adaptive (noDirectPlayCandidate)"},
        {false, true, false, true, "transcode 480p adaptive (recentStallOnPath)"},
        {false, false, false, true, "transcode 480p adaptive (noDirectPlayCandidate)"},
    };
    for (const auto& row : rows) {
        PlanInputs inputs;
        // Without direct play a transcode leads the list, so that the copy added next is never
        // first and can be accepted.
        inputs.candidates = row.direct ? candidates({"DIRECT_PLAY"}) : candidates({"TRANSCODE"});
        if (row.copy) inputs.candidates.push_back(candidate("HLS_COPY"));
        inputs.videoHeight = 1080;
        inputs.bitrateKbps = 6000;
        if (row.known) inputs.knownFailures.insert(FailureKey{QStringLiteral("h264"), 1080});
        // The planner reads only the ceiling. The time is not checked there, so the current clock
        // does not make the outcome vary.
        if (row.stall) inputs.recentStall = StallRecord{2000, QDateTime::currentDateTimeUtc()};
        EXPECT_EQ(describe(planPlayback(inputs)), QString::fromLatin1(row.expected))
            << row.direct << row.copy << row.known << row.stall;
    }
}

TEST(PlanPlayback, ChoicesOtherThanAuto) {
    PlanInputs inputs;
    // A remux in the lead also covers the second name that counts as direct play.
    inputs.candidates = candidates({"REMUX", "HLS_COPY"});
    inputs.videoHeight = 1080;
    inputs.bitrateKbps = 6000;
    // The failure and the stall would each turn an auto choice into a transcode, so the results
    // below show that the other choices pass them by.
    inputs.knownFailures.insert(FailureKey{QStringLiteral("h264"), 1080});
    inputs.recentStall = StallRecord{1000, QDateTime::currentDateTimeUtc()};

    // A fixed rung is a transcode at exactly that rung, whatever else holds.
    inputs.choice = QualityChoice::fixed(rung("720p"));
    EXPECT_EQ(planPlayback(inputs), PlaybackPlan(HlsPlan{PlanReason::fixedRungRequested, HlsStrategy::transcode,
                                                         rung("720p"), false}));
    // Original ignores the memory entirely.
    inputs.choice = QualityChoice::original();
    EXPECT_EQ(describe(planPlayback(inputs)), QStringLiteral("directPlay (directPlayAccepted)"));
    inputs.candidates = candidates({"TRANSCODE", "HLS_COPY"});
    EXPECT_EQ(describe(planPlayback(inputs)), QStringLiteral("copy Original (copyAccepted)"));
    // With the copy moved to the front neither route is left. The text lacks "adaptive" because
    // only the auto choice lets the player change rungs.
    inputs.candidates = candidates({"HLS_COPY", "TRANSCODE"});
    EXPECT_EQ(describe(planPlayback(inputs)), QStringLiteral("transcode Original (noDirectPlayCandidate)"));
}

TEST(PlanPlayback, CandidateAndMemoryEdges) {
    PlanInputs empty;
    // With no candidates at all there is still a plan, an adaptive transcode at Original.
    EXPECT_EQ(planPlayback(empty), PlaybackPlan(HlsPlan{PlanReason::noDirectPlayCandidate, HlsStrategy::transcode,
                                                        QualityRung::original(), true}));
    EXPECT_EQ(empty.shape(), (FileShape{QStringLiteral("unknown"), 0}));
    // The height is bucketed even when the codec is unknown, so such files can still be remembered
    // by size.
    empty.videoHeight = 700;
    EXPECT_EQ(empty.shape(), (FileShape{QStringLiteral("unknown"), 720}));

    // A copy the server lists first is never used as one.
    PlanInputs leadingCopy;
    leadingCopy.candidates = candidates({"HLS_COPY", "TRANSCODE"});
    EXPECT_EQ(describe(planPlayback(leadingCopy)), QStringLiteral("transcode Original adaptive (noDirectPlayCandidate)"));

    // 6000 × 1.3 = 7800: capped by a ceiling of 5000, not by one of 7800.
    PlanInputs capped;
    capped.candidates = candidates({"DIRECT_PLAY"});
    capped.bitrateKbps = 6000;
    // The null time is enough, since the planner does not look at when the stall happened.
    capped.recentStall = StallRecord{5000, {}};
    EXPECT_TRUE(std::holds_alternative<HlsPlan>(planPlayback(capped)));
    capped.recentStall = StallRecord{7800, {}};
    EXPECT_TRUE(std::holds_alternative<DirectPlayPlan>(planPlayback(capped)));
    // An unknown bitrate is never capped.
    capped.bitrateKbps.reset();
    capped.recentStall = StallRecord{1, {}};
    EXPECT_TRUE(std::holds_alternative<DirectPlayPlan>(planPlayback(capped)));

    // An unknown strategy never enables direct play.
    PlanInputs unknown;
    unknown.candidates = {candidate("$unknown"), candidate("DIRECT_PLAY")};
    EXPECT_EQ(describe(planPlayback(unknown)), QStringLiteral("transcode Original adaptive (noDirectPlayCandidate)"));

    // copyWith changes only the choice.
    PlanInputs original = capped;
    // The source still has the default auto choice, so the comparison proves that the argument was
    // taken over.
    auto copy = original.copyWith(QualityChoice::original());
    EXPECT_EQ(copy.choice, QualityChoice::original());
    EXPECT_EQ(copy.bitrateKbps, original.bitrateKbps);
    EXPECT_EQ(copy.candidates, original.candidates);
}

TEST(PlaybackPlanner, StartingRungAndFallback) {
    const auto ladder = QualityRung::ladder();
    // The edge for 720p is 4000 × 1.3 = 5200, which still fits. One kbit/s less falls to 480p,
    // which needs 1950.
    EXPECT_EQ(startingRung(ladder, 5200).label, QStringLiteral("720p"));
    EXPECT_EQ(startingRung(ladder, 5199).label, QStringLiteral("480p"));
    // Nothing fits 100 kbit/s, so the lowest rung is used rather than none.
    EXPECT_EQ(startingRung(ladder, 100).label, QStringLiteral("360p"));
    EXPECT_EQ(startingRung(ladder, std::nullopt).label, QStringLiteral("1080p"));
    EXPECT_EQ(startingRung({}, 5000), QualityRung::original());

    // No rate was measured, so the full ladder starts at its second rung, 720p below 1080p.
    EXPECT_EQ(fallbackPlan(QualityChoice::autoChoice(), 2160, std::nullopt).describe(),
              QStringLiteral("transcode 720p adaptive (fallbackFromFailure)"));
    // The fixed 480p is not kept. The fallback starts from the file's height, and its shorter
    // ladder begins at the top.
    EXPECT_EQ(fallbackPlan(QualityChoice::fixed(rung("480p")), 720, std::nullopt).describe(),
              QStringLiteral("transcode 720p adaptive (fallbackFromFailure)"));
    EXPECT_EQ(fallbackPlan(QualityChoice::autoChoice(), std::nullopt, std::nullopt).describe(),
              QStringLiteral("transcode Original adaptive (fallbackFromFailure)"));
    // 480p needs 1950 kbit/s and fits 2000; 720p would need 5200.
    EXPECT_EQ(fallbackPlan(QualityChoice::autoChoice(), 1080, 2000).describe(),
              QStringLiteral("transcode 480p adaptive (fallbackFromFailure)"));
    // The same rate has no effect here: an Original choice is never lowered and does not become
    // adaptive.
    EXPECT_EQ(fallbackPlan(QualityChoice::original(), 1080, 2000).describe(),
              QStringLiteral("transcode Original (fallbackFromFailure)"));
}

TEST(PlaybackPlanner, StallCeiling) {
    EXPECT_EQ(stallCeilingKbps(1000, std::nullopt), 900);
    // 90 % of the file's rate is 900. The measured 850 is below that and wins, while 950 in the
    // next line is above it and loses.
    EXPECT_EQ(stallCeilingKbps(1000, 850), 850);
    EXPECT_EQ(stallCeilingKbps(1000, 950), 900);
    // A measured 0 counts as unknown; taken as a number it would become a ceiling that no capped
    // rung could fit.
    EXPECT_EQ(stallCeilingKbps(std::nullopt, 0), std::nullopt);
    EXPECT_EQ(stallCeilingKbps(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(stallCeilingKbps(std::nullopt, 700), 700);
    EXPECT_EQ(stallCeilingKbps(1005, std::nullopt), 905);  // 904.5 rounds away from zero
}

TEST(PlaybackPlanner, ShapesKeysAndChoices) {
    // Holds both sides of an edge, 720 staying and 721 moving up, and a height above the largest
    // bucket, which is held at 2160.
    const std::vector<std::pair<std::optional<int>, int>> buckets = {
        {std::nullopt, 0}, {0, 0}, {1, 480}, {720, 720}, {721, 1080}, {4320, 2160}};
    for (const auto& [height, bucket] : buckets) EXPECT_EQ(FileShape::bucketHeight(height), bucket);

    // Follows the whole path from candidate to key: 2000 lines round up to the 2160 bucket.
    EXPECT_EQ(FailureKey::fromShape(FileShape::fromCandidates({candidate("DIRECT_PLAY", "hevc")}, 2000)).toString(),
              QStringLiteral("FailureKey(hevc|2160)"));
    // An empty codec string is treated like a missing one.
    EXPECT_EQ(FileShape::fromCandidates({candidate("DIRECT_PLAY", "")}, 1).label, QStringLiteral("unknown"));

    EXPECT_EQ(QualityChoice::fromRung(QualityRung::autoRung()), QualityChoice::autoChoice());
    EXPECT_EQ(QualityChoice::fromRung(QualityRung::original()), QualityChoice::original());
    EXPECT_EQ(QualityChoice::fromRung(rung("360p")), QualityChoice::fixed(rung("360p")));
    EXPECT_EQ(QualityChoice::autoChoice().toString(), QStringLiteral("QualityChoice(auto)"));
    EXPECT_EQ(QualityChoice::fixed(rung("720p")).toString(), QStringLiteral("QualityChoice(720p)"));

    // Around the rounding edge 1499 bit/s gives 1 and 1500 gives 2. The last row does the same at
    // a larger size, 4499.5 becoming 4500.
    const std::vector<std::pair<std::optional<qint64>, std::optional<int>>> kbps = {
        {std::nullopt, std::nullopt}, {0, std::nullopt}, {-5, std::nullopt}, {999, 1},
        {1499, 1},                    {1500, 2},         {4'499'500, 4500}};
    for (const auto& [bits, expected] : kbps) EXPECT_EQ(kbpsFromBitsPerSecond(bits), expected);
}

}  // namespace
}  // namespace tavro
