/*
 * Walks the configured list rather than the answers, so list order settles ties and an answer from
 * an unlisted relay is never considered.
 */
#include "native/peer_endpoint/relay_choice.h"

#include <algorithm>

namespace tavro_p2p::detail {

RelayUrl choose_home_relay(const std::vector<RelayUrl>& configured,
                           const std::map<RelayUrl, std::chrono::microseconds>& answered,
                           const std::optional<RelayUrl>& current) {
  const RelayUrl* best = nullptr;
  std::chrono::microseconds best_rtt{};
  for (const auto& url : configured) {
    auto it = answered.find(url);
    if (it == answered.end()) continue;
    if (!best || it->second < best_rtt) {
      best = &url;
      best_rtt = it->second;
    }
  }
  if (best) return *best;
  if (current) {
    auto it = std::find(configured.begin(), configured.end(), *current);
    // The increment runs only once `current` was found; a current relay that is last or not in the
    // list falls through to the first.
    if (it != configured.end() && ++it != configured.end()) return *it;
  }
  return configured.front();
}

} // namespace tavro_p2p::detail
