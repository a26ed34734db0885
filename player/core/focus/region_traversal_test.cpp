/*
 * Checks the two geometry rules behind arrow-key moves on bare rectangles, with no window or
 * items: when a row ends, and which candidate a move picks.
 */
#include "player/core/focus/region_traversal.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(RegionTraversalRules, WhereARowEnds) {
    const QRectF focused(100, 0, 100, 100);
    using D = TraversalDirection;
    struct Row {
        const char* name;
        std::vector<QRectF> candidates;
        D direction;
        bool ends;
    };
    // The focused right edge is at x 200. A candidate at x 140 has its centre at 190 and does not
    // count; one at x 150 has it at exactly 200 and does.
    const Row rows[] = {
        {"a neighbour to the right", {QRectF(220, 10, 100, 100)}, D::right, false},
        {"only below-left", {QRectF(0, 200, 100, 100)}, D::left, true},
        {"touching the row at an edge", {QRectF(220, 100, 100, 50)}, D::right, true},
        {"zero width", {QRectF(220, 10, 0, 100)}, D::right, true},
        {"centre short of the edge", {QRectF(140, 0, 100, 100)}, D::right, true},
        {"centre exactly on the edge", {QRectF(150, 0, 100, 100)}, D::right, false},
        {"the focused item itself", {focused}, D::right, true},
        {"up never ends a row", {}, D::up, false},
    };
    for (const Row& row : rows) EXPECT_EQ(rowEndsIn(focused, row.candidates, row.direction), row.ends) << row.name;
}

TEST(RegionTraversalRules, TheNearestInTheRowComesFirst) {
    const QRectF focused(100, 100, 100, 100);
    // Index 0 is nearer on the right than index 1, but at y 300 it misses the focused row of y 100
    // to 200.
    const std::vector<QRectF> candidates{QRectF(220, 300, 10, 10), QRectF(500, 120, 100, 100), QRectF(100, 300, 100, 100)};
    EXPECT_EQ(nearestInDirection(focused, candidates, TraversalDirection::right), 1u);
    EXPECT_EQ(nearestInDirection(focused, candidates, TraversalDirection::down), 2u);
    EXPECT_EQ(nearestInDirection(focused, candidates, TraversalDirection::left), std::nullopt);
}

}  // namespace
}  // namespace tavro
