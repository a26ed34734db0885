/*
 * Checks the target lists, the staleness limit and the resume gate at their exact edges. Fixed
 * instants are passed in as the current time, so no clock is needed.
 */
#include "player/core/queries/source_rules.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

const SourceId kRulesSource{QStringLiteral("a:b:c")};

TEST(SourceRules, FamiliesInOrder) {
    const auto reconnected = SourceRules::reconnected(kRulesSource);
    ASSERT_EQ(reconnected.size(), 13u);
    EXPECT_EQ(toString(reconnected.front()), QStringLiteral("FamilyTarget(a:b:c/collections)"));
    // Compares the whole list, so the order counts as well as the members.
    EXPECT_EQ(SourceRules::favoriteChanged(kRulesSource),
              (InvalidationTargets{FamilyTarget{QStringLiteral("a:b:c/item")}, FamilyTarget{QStringLiteral("a:b:c/browse")},
                                   FamilyTarget{QStringLiteral("a:b:c/favorites")}}));
    EXPECT_EQ(SourceRules::watchedChanged(kRulesSource).size(), 10u);
    EXPECT_EQ(SourceRules::continueWatchingRemoved(kRulesSource).size(), 1u);
}

TEST(Freshness, StaleAfterExactlyThreeHundredSecondsAndCombine) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    EXPECT_FALSE(Freshness::staleAt(at, at.addSecs(300)));
    EXPECT_TRUE(Freshness::staleAt(at, at.addMSecs(300'001)));
    EXPECT_TRUE(Freshness::staleAt(std::nullopt, at));

    // The older part comes second, so taking the first time found would fail. Only that part is
    // refreshing, which is enough to mark the result.
    Freshness ten{at.addSecs(3600), false, false, false, true};
    Freshness nine{at, true, false, false, true};
    const auto both = Freshness::combine({ten, nine});
    EXPECT_EQ(both.fetchedAt, at);
    EXPECT_TRUE(both.isRefreshing);
    EXPECT_EQ(Freshness::combine({}), Freshness{});
    EXPECT_EQ(Freshness{}.toString(),
              QStringLiteral("Freshness(fetchedAt: null, isRefreshing: false, refreshFailed: false, isStale: false, hasData: false)"));
}

TEST(ResumeGate, InvalidatesAfterThirtySecondsAway) {
    ResumeGate gate(std::chrono::seconds(30));
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    // Nothing has been left yet, so there is no absence to measure.
    EXPECT_FALSE(applyAppLifecycleState(gate, AppLifecycleState::resumed, t0));
    applyAppLifecycleState(gate, AppLifecycleState::hidden, t0);
    // Being inactive returns false even 40 s after leaving and keeps the leave time. The next
    // resume is therefore still measured from t0 and, at 29 s, falls short of the 30 s threshold.
    EXPECT_FALSE(applyAppLifecycleState(gate, AppLifecycleState::inactive, t0.addSecs(40)));
    EXPECT_FALSE(applyAppLifecycleState(gate, AppLifecycleState::resumed, t0.addSecs(29)));
    // The short resume used up the leave time, so the application has to leave again before the 30
    // s edge can be tested; exactly 30 s is enough.
    applyAppLifecycleState(gate, AppLifecycleState::paused, t0);
    EXPECT_TRUE(applyAppLifecycleState(gate, AppLifecycleState::resumed, t0.addSecs(30)));
    EXPECT_FALSE(applyAppLifecycleState(gate, AppLifecycleState::resumed, t0.addSecs(90)));  // leave time consumed
}

}  // namespace
}  // namespace tavro
