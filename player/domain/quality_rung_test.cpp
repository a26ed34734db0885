/*
 * Checks which rungs are offered for a source height, which rung a pair of caps maps to, and how
 * rungs turn into stored keys and back. The heights sit on, just under and between ladder steps,
 * where the strict and inclusive comparisons differ.
 */
#include "player/domain/quality_rung.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace tavro {
namespace {

// Reduces rungs to labels, so the rows compare choice and order but not the caps.
QStringList labels(const std::vector<QualityRung>& rungs) {
    QStringList out;
    for (const auto& r : rungs) out << r.label;
    return out;
}

TEST(QualityLadder, ManualAndAdaptiveLadders) {
    struct Row {
        std::optional<int> height;
        QStringList manual;
        QStringList adaptive;
    };
    // At 1080 the manual list omits 1080p while the adaptive one starts with it; 2160 is above
    // every rung, so both contain the whole ladder. 719 just misses 720p, and 0 must behave like
    // no height at all.
    const Row rows[] = {
        {1080, {"Original", "720p", "480p", "360p"}, {"1080p", "720p", "480p", "360p"}},
        {2160, {"Original", "1080p", "720p", "480p", "360p"}, {"1080p", "720p", "480p", "360p"}},
        {719, {"Original", "480p", "360p"}, {"480p", "360p"}},
        {400, {"Original", "360p"}, {"360p"}},
        {0, {"Original"}, {}},
        {std::nullopt, {"Original"}, {}},
    };
    for (const auto& row : rows) {
        // A missing height is printed as -1 in a failure message, which sets it apart from the 0
        // row.
        EXPECT_EQ(labels(deriveQualityLadder(row.height)), row.manual) << row.height.value_or(-1);
        EXPECT_EQ(labels(deriveAdaptiveLadder(row.height)), row.adaptive) << row.height.value_or(-1);
    }
}

TEST(QualityLadder, EffectiveRung) {
    EXPECT_EQ(effectiveRungLabel(std::nullopt, std::nullopt), QualityRung::original());
    EXPECT_EQ(effectiveRungLabel(5000, std::nullopt), std::nullopt);
    EXPECT_EQ(effectiveRungLabel(5000, 0), std::nullopt);
    // On a ladder height the ladder's bitrate replaces the given 3000; off the ladder, at 900, the
    // given 3000 is kept.
    EXPECT_EQ(effectiveRungLabel(3000, 720), (QualityRung{"720p", 720, 4000}));
    EXPECT_EQ(effectiveRungLabel(3000, 900), (QualityRung{"900p", 900, 3000}));
}

TEST(QualityLadder, StorageKeys) {
    EXPECT_EQ(QualityRung::autoRung().storageKey(), QStringLiteral("auto"));
    EXPECT_EQ(QualityRung::original().storageKey(), QStringLiteral("original"));
    EXPECT_EQ(QualityRung::ladder()[1].storageKey(), QStringLiteral("720p"));
    // Any uncapped rung that is not Auto counts as original.
    EXPECT_EQ((QualityRung{"Source", std::nullopt, 9000}).storageKey(), QStringLiteral("original"));
    EXPECT_TRUE(QualityRung::autoRung().isAuto());
    // Auto has no height cap either, so isOriginal has to exclude it explicitly.
    EXPECT_FALSE(QualityRung::autoRung().isOriginal());
    EXPECT_EQ(QualityRung::fromStorageKey("1080p"), (QualityRung{"1080p", 1080, 8000}));
    EXPECT_EQ(QualityRung::fromStorageKey("auto"), QualityRung::autoRung());
    EXPECT_EQ(QualityRung::fromStorageKey("original"), QualityRung::original());
    EXPECT_EQ(QualityRung::fromStorageKey("900p"), std::nullopt);
    // Lookup uses the lower-case key, not the label.
    EXPECT_EQ(QualityRung::fromStorageKey("Auto"), std::nullopt);
}

}  // namespace
}  // namespace tavro
