/*
 * Main for tests that create no Qt application; returns 1 without running any when source
 * selection fails.
 */
#include <gtest/gtest.h>

#include "tests/support/missing_tool.h"
#include "tests/support/test_selection.h"

int main(int argc, char** argv) {
    tavro::test::takeSourceSelection(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    tavro::test::recordMissingToolSkips();
    if (!tavro::test::applySourceSelection()) return 1;
    return RUN_ALL_TESTS();
}
