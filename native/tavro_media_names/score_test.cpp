/*
 * Checks title similarity on its own first and then whole scores, where the title is held fixed so
 * that the year adjustment shows. The last test covers alternative titles, ties and an empty list.
 */
#include "native/tavro_media_names/score.h"

#include <gtest/gtest.h>

namespace tavro_p2p::media_names::score {
namespace {

TEST(TitleSim, KeysAndDiceCoefficient) {
    EXPECT_DOUBLE_EQ(title_sim("The Matrix", "the matrix"), 1.0);
    EXPECT_DOUBLE_EQ(title_sim("Heat", "Heat: The Movie"), 0.5);
    // Neither text has a letter or digit, so there is nothing to compare and the result is 0
    // instead of a match.
    EXPECT_DOUBLE_EQ(title_sim("?!", "..."), 0.0);
    EXPECT_DOUBLE_EQ(title_sim("Amélie", "AMÉLIE"), 1.0);
    // Repeated words collapse, since the tokens form a lower-case set.
    EXPECT_EQ(tokens("The Matrix: the MATRIX!"), (std::set<std::string>{"matrix", "the"}));
    // With a space in the text, dots stay inside words.
    EXPECT_EQ(tokens("The.Matrix Reloaded"), (std::set<std::string>{"thematrix", "reloaded"}));
}

TEST(Score, YearAdjustments) {
    struct Row {
        bool is_show;
        std::optional<int32_t> wanted_year;
        std::optional<int32_t> candidate_year;
        std::optional<double> expected;
    };
    // The titles are identical, so each score is 1.0 plus the adjustment. Two years apart costs a
    // film 0.4 and leaves 0.6, but costs a show only 0.2, and ten years apart costs it no more
    // than that.
    const Row rows[] = {
        {false, 1995, 1995, 1.0},
        {false, 1995, 1996, 0.9},
        {false, 1995, 1993, std::nullopt},  // 0.6 is below the threshold
        {false, 1995, std::nullopt, 0.95},
        {true, 1995, 1993, 0.8},
        {true, 1995, 2005, 0.8},
        {false, std::nullopt, 1995, 0.95},
        {false, std::nullopt, std::nullopt, 0.95},
    };
    for (const Row& row : rows) {
        auto match = score(Wanted{"Heat", row.wanted_year, row.is_show}, {Candidate{7, "Heat", std::nullopt, row.candidate_year}});
        if (!row.expected) {
            EXPECT_FALSE(match);
            continue;
        }
        ASSERT_TRUE(match);
        EXPECT_EQ(match->id, 7);
        EXPECT_NEAR(match->score, *row.expected, 1e-12);
    }
}

TEST(Score, AltTitleTiesAndEmptyList) {
    Wanted wanted{"Le Fabuleux Destin", 2001, false};
    auto alt = score(wanted, {Candidate{1, "Amélie", std::string("Le Fabuleux Destin"), 2001}});
    ASSERT_TRUE(alt);
    EXPECT_DOUBLE_EQ(alt->score, 1.0);

    // Candidate 1 shares no word and scores 0; 2 and 3 both score 1.0, and the earlier one is
    // kept.
    auto tie = score(Wanted{"Heat", 1995, false},
                     {Candidate{1, "Unrelated", std::nullopt, 1995}, Candidate{2, "Heat", std::nullopt, 1995},
                      Candidate{3, "HEAT", std::nullopt, 1995}});
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->id, 2);

    EXPECT_FALSE(score(wanted, {}));
    EXPECT_DOUBLE_EQ(kAcceptanceThreshold, 0.75);
}

}  // namespace
}  // namespace tavro_p2p::media_names::score
