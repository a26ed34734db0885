/*
 * Keeps a token bucket for each sender, refilled from the elapsed time when it is looked at rather
 * than by a timer. allows() spends nothing, so the caller has to report a failed attempt through
 * charge(). A sender without a bucket counts as having a full budget, which is why a full bucket
 * can be erased without changing any answer.
 */
#include "native/peer_endpoint/attempt_budget.h"

#include <algorithm>

namespace tavro_p2p::detail {

void AttemptBudget::refill(Bucket& b, Clock::time_point now) {
  if (now <= b.at) return;
  const double seconds = std::chrono::duration<double>(now - b.at).count();
  b.left = std::min(kBurst, b.left + seconds * kPerSecond);
  b.at = now;
}

bool AttemptBudget::allows(const std::string& sender, Clock::time_point now) {
  auto it = buckets_.find(sender);
  if (it == buckets_.end()) return true;
  refill(it->second, now);
  if (it->second.left >= kBurst) {
    // Back to a full budget: nothing left to remember.
    buckets_.erase(it);
    return true;
  }
  // Fractions count but do not suffice: 50 ms after running dry 0.8 is left, which is refused.
  return it->second.left >= 1;
}

void AttemptBudget::charge(const std::string& sender, Clock::time_point now) {
  auto it = buckets_.find(sender);
  if (it == buckets_.end()) {
    if (buckets_.size() >= kMaxSenders) make_room(now);
    it = buckets_.emplace(sender, Bucket{kBurst, now}).first;
  }
  refill(it->second, now);
  it->second.left = std::max(0.0, it->second.left - 1);
}

void AttemptBudget::make_room(Clock::time_point now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    refill(it->second, now);
    it = it->second.left >= kBurst ? buckets_.erase(it) : std::next(it);
  }
  if (buckets_.size() < kMaxSenders) return;
  auto oldest = std::min_element(buckets_.begin(), buckets_.end(),
                                 [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
  buckets_.erase(oldest);
}

} // namespace tavro_p2p::detail
