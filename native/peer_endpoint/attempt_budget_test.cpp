#include "native/peer_endpoint/attempt_budget.h"

#include <gtest/gtest.h>

namespace tavro_p2p::detail {
namespace {

using namespace std::chrono_literals;
using Clock = AttemptBudget::Clock;

// How many attempts `sender` may make at `now`, charging each.
int spend(AttemptBudget& budget, const std::string& sender, Clock::time_point now) {
  int made = 0;
  while (budget.allows(sender, now) && made < 1000) {
    budget.charge(sender, now);
    ++made;
  }
  return made;
}

TEST(AttemptBudgetTest, AFailingSenderIsHeldToItsRateAndOthersAreNot) {
  AttemptBudget budget;
  const auto t0 = Clock::time_point{} + 1h;
  EXPECT_EQ(spend(budget, "10.0.0.1", t0), int(AttemptBudget::kBurst));
  EXPECT_FALSE(budget.allows("10.0.0.1", t0 + 10ms));
  // Another sender has its whole budget.
  EXPECT_TRUE(budget.allows("10.0.0.2", t0));
  // A quarter of a second later: a quarter of a second's attempts.
  EXPECT_EQ(spend(budget, "10.0.0.1", t0 + 250ms), int(AttemptBudget::kPerSecond / 4));
  // Left alone long enough, the sender is forgotten.
  EXPECT_TRUE(budget.allows("10.0.0.1", t0 + 10s));
  EXPECT_EQ(budget.senders(), 0u);
}

TEST(AttemptBudgetTest, TheTableStaysBoundedWhateverTheSenders) {
  AttemptBudget budget;
  const auto t0 = Clock::time_point{} + 1h;
  for (std::size_t i = 0; i < AttemptBudget::kMaxSenders + 100; ++i)
    budget.charge("sender-" + std::to_string(i), t0 + std::chrono::microseconds(i));
  EXPECT_EQ(budget.senders(), AttemptBudget::kMaxSenders);
  // The newest are still held to their budget.
  const std::string newest = "sender-" + std::to_string(AttemptBudget::kMaxSenders + 99);
  EXPECT_EQ(spend(budget, newest, t0 + std::chrono::microseconds(AttemptBudget::kMaxSenders + 99)), int(AttemptBudget::kBurst) - 1);
}

} // namespace
} // namespace tavro_p2p::detail
