#include "native/peer_endpoint/path_set.h"

#include <algorithm>

namespace tavro_p2p::detail {

using udp = boost::asio::ip::udp;

bool PathSet::add_direct_candidate(const udp::endpoint& ep) {
  if (std::find(candidates_.begin(), candidates_.end(), ep) != candidates_.end() ||
      candidates_.size() >= kMaxCandidates)
    return false;
  candidates_.push_back(ep);
  if (!direct_) direct_ = ep;
  return true;
}

void PathSet::set_relay(std::optional<RelayUrl> url, Clock::time_point now) {
  relay_ = std::move(url);
  update(now);
}

void PathSet::on_rx_direct(const udp::endpoint& from, Clock::time_point now) {
  // Only authenticated datagrams get here, so the sender's address is the
  // peer's current direct address.
  direct_ = from;
  if (!direct_rx_ || !direct_open(now)) direct_since_ = now;
  direct_rx_ = now;
  update(now);
}

void PathSet::on_rx_relay(Clock::time_point now) { update(now); }

void PathSet::tick(Clock::time_point now) { update(now); }

bool PathSet::direct_open(Clock::time_point now) const {
  return direct_rx_ && now - *direct_rx_ < kDirectStale;
}

std::vector<PathTarget> PathSet::targets(Clock::time_point now, bool eager) {
  std::vector<PathTarget> out;
  bool direct_ok = direct_open(now);
  bool relay_in_use = relay_ && (!direct_ok || relay_reported_);
  if (direct_ok) out.push_back({false, *direct_});
  if (relay_in_use) out.push_back({true, {}});
  if (!direct_ok && direct_) {
    if (!relay_ || eager || now - last_probe_ >= kProbeInterval) {
      for (const auto& c : candidates_) out.push_back({false, c});
      if (std::find(candidates_.begin(), candidates_.end(), *direct_) == candidates_.end())
        out.push_back({false, *direct_});
      last_probe_ = now;
    }
  }
  return out;
}

void PathSet::update(Clock::time_point now) {
  bool direct_now = direct_open(now);
  bool direct_stable = direct_now && direct_since_ && now - *direct_since_ >= kDirectStable;
  bool relay_now = relay_.has_value() && !direct_stable;
  if (direct_now && !direct_reported_) events_.push_back({PathEvent::Kind::Opened, TransportAddr(*direct_)});
  if (!direct_now && direct_reported_) events_.push_back({PathEvent::Kind::Closed, TransportAddr(*direct_)});
  if (reported_relay_ && (!relay_now || *reported_relay_ != *relay_)) {
    events_.push_back({PathEvent::Kind::Closed, TransportAddr(*reported_relay_)});
    reported_relay_.reset();
  }
  if (relay_now && !reported_relay_) {
    events_.push_back({PathEvent::Kind::Opened, TransportAddr(*relay_)});
    reported_relay_ = relay_;
  }
  direct_reported_ = direct_now;
  relay_reported_ = relay_now;
  auto relay_addr = [&] { return TransportAddr(*relay_); };
  std::optional<bool> selected;
  if (direct_now) selected = true;
  else if (relay_now) selected = false;
  if (selected && selected != selected_direct_)
    events_.push_back({PathEvent::Kind::Selected, *selected ? TransportAddr(*direct_) : relay_addr()});
  selected_direct_ = selected;
}

std::vector<PathInfo> PathSet::snapshot(std::optional<std::chrono::microseconds> rtt) const {
  std::vector<PathInfo> out;
  if (reported_relay_) out.push_back({TransportAddr(*reported_relay_), selected_direct_ == false ? rtt : std::nullopt, selected_direct_ == false});
  if (direct_reported_ && direct_) out.push_back({TransportAddr(*direct_), selected_direct_ == true ? rtt : std::nullopt, selected_direct_ == true});
  return out;
}

std::vector<PathEvent> PathSet::take_events() { return std::exchange(events_, {}); }

} // namespace tavro_p2p::detail
