/*
 * Runs a table of answers and current relays through choose_home_relay against one fixed list of
 * three, covering both the measured choice and the fallback when no listed relay answered.
 */
#include "native/peer_endpoint/relay_choice.h"

#include <gtest/gtest.h>

namespace tavro_p2p::detail {
namespace {

using std::chrono::microseconds;

RelayUrl url(int n) { return *RelayUrl::parse("https://relay" + std::to_string(n) + ".example/"); }

TEST(HomeRelayChoice, LowestRoundTripWinsAndFailingHomeGivesWay) {
  struct Case {
    const char* what;
    std::map<RelayUrl, microseconds> answered;
    std::optional<RelayUrl> current;
    RelayUrl expected;
  };
  const std::vector<RelayUrl> configured{url(1), url(2), url(3)};
  // In the tie row url(1) has no answer and is skipped, url(2) sets 400 and url(3) at 400 is not
  // lower, so url(2) stays.
  const Case cases[] = {
      {"lowest of all answers", {{url(1), microseconds(900)}, {url(2), microseconds(300)}, {url(3), microseconds(500)}},
       std::nullopt, url(2)},
      {"a tie goes to the one listed first", {{url(3), microseconds(400)}, {url(2), microseconds(400)}}, std::nullopt,
       url(2)},
      {"only one answered", {{url(3), microseconds(80'000)}}, url(1), url(3)},
      {"an answer for a relay not configured counts for nothing", {{url(9), microseconds(1)}}, std::nullopt, url(1)},
      {"no answer at start: the first", {}, std::nullopt, url(1)},
      {"no answer while home fails: the next", {}, url(2), url(3)},
      {"no answer, last one failing: back to the first", {}, url(3), url(1)},
  };
  // The row's text is streamed so that a failure names its case, as all rows share this check.
  for (const auto& c : cases) EXPECT_EQ(choose_home_relay(configured, c.answered, c.current), c.expected) << c.what;
}

} // namespace
} // namespace tavro_p2p::detail
