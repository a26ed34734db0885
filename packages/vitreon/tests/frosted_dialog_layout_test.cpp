#include "packages/vitreon/src/kit/frosted_dialog_layout.h"

#include <gtest/gtest.h>

namespace vitreon {
namespace {

LayoutChild box(double width, double height) { return {width, width, [height](double) { return height; }}; }

TEST(FrostedDialogBody, WidthFollowsTheWidestChildBetweenTheLimits) {
    const struct {
        double widest, maxWidth, expected;
    } rows[] = {{200, unbounded, 320}, {700, unbounded, 540}, {200, 300, 300}, {400, unbounded, 400}};
    for (const auto& row : rows) {
        const Placement p = frostedBodyLayout({box(row.widest, 50), box(100, 20)}, -1, 320, 540, 600,
                                              Limits{0, row.maxWidth, 0, unbounded});
        EXPECT_DOUBLE_EQ(p.width, row.expected);
        EXPECT_DOUBLE_EQ(p.children[1].width, row.expected);  // every child at exactly that width
    }
    EXPECT_DOUBLE_EQ(frostedBodyIntrinsicWidth({box(200, 1)}, 320, 540), 320);
}

TEST(FrostedDialogBody, TheContentTakesTheHeightLeft) {
    // Icon, title, content (scrolling), actions.
    const auto children = [](double contentHeight) {
        return std::vector<LayoutChild>{box(44, 100), box(200, 50), box(300, contentHeight), box(300, 100)};
    };
    Placement p = frostedBodyLayout(children(1000), 2, 320, 540, 600, Limits{});
    EXPECT_DOUBLE_EQ(p.children[2].height, 350);
    EXPECT_DOUBLE_EQ(p.height, 600);
    EXPECT_DOUBLE_EQ(p.children[3].y, 100 + 50 + 350);
    // A short content keeps its own height.
    p = frostedBodyLayout(children(80), 2, 320, 540, 600, Limits{});
    EXPECT_DOUBLE_EQ(p.children[2].height, 80);
    // With 700 of fixed height the content may use the whole 600: the body
    // grows to 1300 and the dialog's own scroll view scrolls it.
    p = frostedBodyLayout({box(44, 300), box(200, 300), box(300, 1000), box(300, 100)}, 2, 320, 540, 600, Limits{});
    EXPECT_DOUBLE_EQ(p.children[2].height, 600);
    EXPECT_DOUBLE_EQ(p.height, 1300);
    // A bounded parent height replaces the viewport height.
    p = frostedBodyLayout(children(1000), 2, 320, 540, 600, Limits{0, unbounded, 0, 400});
    EXPECT_DOUBLE_EQ(p.children[2].height, 150);
}

TEST(FrostedDialogActions, TwoThatFitShareARowElseTheyStackPrimaryFirst) {
    const std::vector<LayoutChild> two{box(150, 44), box(180, 44)};
    Placement p = frostedActionsLayout(two, 400, false, Limits{0, 540, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.height, 44);
    EXPECT_DOUBLE_EQ(p.children[1].x, 540 - 180);
    EXPECT_DOUBLE_EQ(p.children[0].x, 540 - 180 - 8 - 150);
    // Right to left: the primary (second) action at the left edge.
    p = frostedActionsLayout(two, 400, true, Limits{0, 540, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[1].x, 0);
    EXPECT_DOUBLE_EQ(p.children[0].x, 188);
    // At 400 or less they stack, the primary on top, full width.
    p = frostedActionsLayout(two, 400, false, Limits{0, 400, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[1].y, 0);
    EXPECT_DOUBLE_EQ(p.children[0].y, 52);
    EXPECT_DOUBLE_EQ(p.children[0].width, 400);
    EXPECT_DOUBLE_EQ(p.height, 96);
    // Too wide together: stacked too.
    p = frostedActionsLayout({box(300, 44), box(300, 44)}, 400, false, Limits{0, 540, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[0].y, 52);
    // Three always stack in reverse order, 8 apart.
    p = frostedActionsLayout({box(50, 40), box(50, 40), box(50, 40)}, 400, false, Limits{0, 540, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[2].y, 0);
    EXPECT_DOUBLE_EQ(p.children[1].y, 48);
    EXPECT_DOUBLE_EQ(p.children[0].y, 96);
    EXPECT_DOUBLE_EQ(p.height, 136);
    // None: the smallest size allowed.
    p = frostedActionsLayout({}, 400, false, Limits{10, 540, 5, unbounded});
    EXPECT_DOUBLE_EQ(p.width, 10);
    EXPECT_DOUBLE_EQ(p.height, 5);
}

TEST(LiquidDialogActions, InTheirOrderAtTheEndElseStackedInOrderAtTheStart) {
    // Close, then Retry: on one line Retry is the rightmost.
    const std::vector<LayoutChild> two{box(90, 44), box(80, 44)};
    Placement p = liquidActionsLayout(two, false, Limits{0, 300, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[1].x, 300 - 80);
    EXPECT_DOUBLE_EQ(p.children[0].x, 300 - 80 - 8 - 90);
    EXPECT_DOUBLE_EQ(p.children[0].y, 0);
    EXPECT_DOUBLE_EQ(p.height, 44);
    // Right to left: the line ends at the left edge, the first on its right.
    p = liquidActionsLayout(two, true, Limits{0, 300, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[1].x, 0);
    EXPECT_DOUBLE_EQ(p.children[0].x, 88);
    // Exactly as wide as the bar still fits on one line.
    p = liquidActionsLayout(two, false, Limits{0, 178, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[0].x, 0);
    EXPECT_DOUBLE_EQ(p.height, 44);
    // Narrower: top-down in the given order, at the start, no gap, each at
    // its own width (at most the bar's).
    p = liquidActionsLayout({box(90, 44), box(200, 40), box(60, 44)}, false, Limits{0, 150, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[0].y, 0);
    EXPECT_DOUBLE_EQ(p.children[1].y, 44);
    EXPECT_DOUBLE_EQ(p.children[2].y, 84);
    EXPECT_DOUBLE_EQ(p.height, 128);
    for (const PlacedChild& c : p.children) EXPECT_DOUBLE_EQ(c.x, 0);
    EXPECT_DOUBLE_EQ(p.children[0].width, 90);
    EXPECT_DOUBLE_EQ(p.children[1].width, 150);
    // Different heights on one line share its middle.
    p = liquidActionsLayout({box(50, 40), box(50, 44)}, false, Limits{0, 300, 0, unbounded});
    EXPECT_DOUBLE_EQ(p.children[0].y, 2);
    EXPECT_DOUBLE_EQ(p.height, 44);
}

}  // namespace
}  // namespace vitreon
