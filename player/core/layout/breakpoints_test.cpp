/*
 * Pins the layout numbers as exact values: the sizes at and just below the width thresholds, then
 * the dock and title-band arithmetic. The expected values are whole numbers, so plain equality on
 * doubles is enough.
 */
#include "player/core/layout/breakpoints.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace breakpoints;

TEST(Breakpoints, WidthThresholds) {
    struct Row {
        double width;
        bool mobile, desktop, rail;
        double padding, spacing;
        CardSize card;
        double rail1, rail2;
    };
    // 599 and 899.9 sit just under a threshold while 600, 900 and 1200 sit on one, which shows
    // that the lower bounds are inclusive. The last two columns are the card height plus 64 and
    // plus 84, so 113 gives 177 and 197.
    const Row rows[] = {
        {599, true, false, false, 20, 16, {200, 113}, 177, 197},
        {600, false, false, true, 20, 16, {200, 113}, 177, 197},
        {899.9, false, false, true, 20, 16, {200, 113}, 177, 197},
        {900, false, true, true, 24, 20, {240, 135}, 199, 219},
        {1200, false, true, true, 32, 24, {300, 169}, 233, 253},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(isMobile(r.width), r.mobile) << r.width;
        EXPECT_EQ(isDesktop(r.width), r.desktop) << r.width;
        EXPECT_EQ(showsRail(r.width, false), r.rail) << r.width;
        // A host tab bar rules out the rail at every width in the table.
        EXPECT_FALSE(showsRail(r.width, true)) << r.width;
        EXPECT_EQ(horizontalPadding(r.width), r.padding) << r.width;
        EXPECT_EQ(cardSpacing(r.width), r.spacing) << r.width;
        EXPECT_EQ(episodeCardSize(r.width), r.card) << r.width;
        EXPECT_EQ(episodeRailHeight(r.width), r.rail1) << r.width;
        EXPECT_EQ(downloadedEpisodeRailHeight(r.width), r.rail2) << r.width;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(isMobile(nan));
    EXPECT_FALSE(isDesktop(nan));
    EXPECT_FALSE(showsRail(nan, false));
    // NaN fails both threshold tests and lands on the smallest padding.
    EXPECT_EQ(horizontalPadding(nan), 20);
}

TEST(Breakpoints, DockAndTitleBand) {
    // 32 for the rail, plus 64 and a gap of 8 for the cast bar.
    EXPECT_EQ(dockBottomInset(true, 0, 64), 104);
    EXPECT_EQ(dockBottomInset(false, 10, 0), 26);
    EXPECT_EQ(dockBottomInset(true, 50, 0), 32);

    EXPECT_EQ(windowChromeInsetsFor({}, true, false), WindowChromeInsets{});
    EXPECT_EQ(windowChromeInsetsFor({}, false, false), (WindowChromeInsets{40, 80, 0}));
    // Only the text direction moves the 80 to the trailing side; the decoration string is ignored.
    EXPECT_EQ(windowChromeInsetsFor(QStringLiteral("close,minimize:"), false, true), (WindowChromeInsets{40, 0, 80}));
    EXPECT_EQ(topPaddingWithoutBand(60, {40, 80, 0}), 20);
    EXPECT_EQ(topPaddingWithoutBand(20, {40, 80, 0}), 0);
    EXPECT_EQ(topPaddingWithoutBand(20, {}), 20);
    EXPECT_EQ((WindowChromeInsets{40, 80, 0}).toString(), QStringLiteral("WindowChromeInsets(height: 40, leading: 80, trailing: 0)"));
    EXPECT_EQ((WindowChromeInsets{40, 80, 0}).copyWith(10, std::nullopt), (WindowChromeInsets{40, 10, 0}));
    EXPECT_EQ(tvCanvasScale({}), 1.0);
    EXPECT_EQ(reducedMotionDuration(true, std::chrono::milliseconds(200)).count(), 0);
    EXPECT_EQ(reducedMotionDuration(false, std::chrono::milliseconds(200)).count(), 200);
}

}  // namespace
}  // namespace tavro
