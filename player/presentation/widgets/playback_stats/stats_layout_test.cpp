// Placement of the statistics panel and its sparkline geometry.
#include "player/presentation/widgets/playback_stats/stats_layout.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(StatsMetrics, DensityByAvailableHeight) {
    // At 1280 wide the chrome keeps 172 (160 + 12) at the bottom: a window
    // 540 high leaves 540 - 68 - 172 = 300.
    struct Row {
        double available;
        std::optional<StatsDensity> density;
    };
    // Each limit is tested on both sides: 300 and 299 for full, 140 and 139 for having a panel at
    // all.
    const Row rows[] = {{300, StatsDensity::full}, {299, StatsDensity::compact}, {140, StatsDensity::compact},
                        {139, std::nullopt}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.available);
        // The 20 added to the height is also passed as insets, so the two cancel: the first row
        // gives a window 560 high with 300 available.
        const auto m = StatsMetrics::resolve(QSizeF(1280, r.available + 68 + 172 + 20), 20);
        ASSERT_EQ(m.has_value(), r.density.has_value());
        // The row without a density ends here, since there are no metrics to read.
        if (!m) continue;
        EXPECT_EQ(m->density, *r.density);
        EXPECT_EQ(m->maxHeight, r.available);
        EXPECT_EQ(m->topInset, 68);
        const bool full = *r.density == StatsDensity::full;
        EXPECT_EQ(m->panelWidth, full ? 352 : 292);
        EXPECT_EQ(m->labelFontSize, full ? 11.5 : 10.5);
        EXPECT_EQ(m->valueFontSize, full ? 12 : 11);
        EXPECT_EQ(m->rowGap, full ? 7 : 4);
        EXPECT_EQ(m->showSparkline, full);
    }
    // Narrow windows keep more room for the taller chrome (184).
    EXPECT_EQ(StatsMetrics::resolve(QSizeF(500, 300 + 68 + 184), 0)->density, StatsDensity::full);
}

TEST(StatsSparkline, GapsSplitTheLineAndFlatSeriesSitMidHeight) {
    // Six points over a width of 100 are 20 apart. The two missing ones in the middle leave a pair
    // on each side, and both pairs are scaled to the common maximum of 200.
    const std::vector<std::optional<double>> throughput{100, 200, std::nullopt, std::nullopt, 50, 100};
    const auto segments = sparklineSegments(throughput, 100, 50);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].size(), 2);
    EXPECT_EQ(segments[1].size(), 2);
    EXPECT_DOUBLE_EQ(segments[0][1].y(), 50 - 50 * 0.9 - 2.5) << "the maximum sits 5 % below the top";
    // A point keeps the x of its index in the whole series, so the last one reaches the right edge
    // despite the gap.
    EXPECT_DOUBLE_EQ(segments[1][1].x(), 100);

    // A maximum of 0 cannot scale anything, so each point takes the share 0.5 and lands at y = 25.
    const auto zeros = sparklineSegments({0, 0, 0, 0, 0}, 40, 50);
    ASSERT_EQ(zeros.size(), 1u);
    for (const auto& p : zeros[0]) EXPECT_DOUBLE_EQ(p.y(), 50 - 0.5 * 50 * 0.9 - 2.5);

    EXPECT_TRUE(sparklineSegments({std::nullopt, std::nullopt}, 10, 10).empty());
    EXPECT_FALSE(sparklineShown(4));
    EXPECT_TRUE(sparklineShown(5));
}

}  // namespace
}  // namespace tavro
