#include "native/peer_endpoint/path_set.h"

#include <algorithm>

namespace tavro_p2p::detail {

namespace {
// Timer ticks may come a little early; a check is due this close to its interval.
constexpr auto kCheckSlack = std::chrono::milliseconds(100);
// Budget kept at most, so a busy address cannot bank challenges for later.
constexpr std::size_t kMaxBudget = PathSet::kSeenTries * kPathCheckLen;
} // namespace

PathSet::Direct* PathSet::find(const udp::endpoint& ep) {
  auto it = std::find_if(addrs_.begin(), addrs_.end(), [&](const Direct& d) { return d.ep == ep; });
  return it == addrs_.end() ? nullptr : &*it;
}

const PathSet::Direct* PathSet::find(const udp::endpoint& ep) const {
  return const_cast<PathSet*>(this)->find(ep);
}

PathSet::Direct* PathSet::insert_seen(const udp::endpoint& ep) {
  auto seen = std::count_if(addrs_.begin(), addrs_.end(), [](const Direct& d) { return !d.candidate; });
  if (static_cast<std::size_t>(seen) >= kMaxSeen) {
    // Make room by forgetting the oldest seen address that is neither
    // validated nor in the middle of an attempt; if there is none, the
    // new address is not tried.
    auto old = std::find_if(addrs_.begin(), addrs_.end(),
                            [](const Direct& d) { return !d.candidate && !d.validated && d.tries == 0; });
    if (old == addrs_.end()) return nullptr;
    addrs_.erase(old);
  }
  addrs_.push_back({ep});
  return &addrs_.back();
}

bool PathSet::add_direct_candidate(const udp::endpoint& ep) {
  auto candidates = std::count_if(addrs_.begin(), addrs_.end(), [](const Direct& d) { return d.candidate; });
  if (static_cast<std::size_t>(candidates) >= kMaxCandidates) return false;
  if (auto* d = find(ep)) {
    if (d->candidate) return false;
    d->candidate = true;
    return true;
  }
  addrs_.push_back({ep, true});
  return true;
}

void PathSet::add_handshake_addr(const udp::endpoint& ep) {
  if (std::find(handshake_.begin(), handshake_.end(), ep) == handshake_.end()) handshake_.push_back(ep);
}

bool PathSet::empty() const {
  return !relay_ && std::none_of(addrs_.begin(), addrs_.end(), [](const Direct& d) { return d.candidate; });
}

void PathSet::set_relay(std::optional<RelayUrl> url, Clock::time_point now) {
  relay_ = std::move(url);
  update(now);
}

bool PathSet::open(const Direct& d, Clock::time_point now) const {
  return d.validated && d.last_rx && now - *d.last_rx < kDirectStale;
}

bool PathSet::resting(const Direct& d, Clock::time_point now) const {
  return d.failed_at && now - *d.failed_at < kSeenHoldoff;
}

bool PathSet::validated(const udp::endpoint& ep) const {
  const auto* d = find(ep);
  return d && d->validated;
}

bool PathSet::direct_open(Clock::time_point now) const {
  const auto* d = active_ ? find(*active_) : nullptr;
  return d && open(*d, now);
}

bool PathSet::on_rx_direct(const udp::endpoint& from, std::size_t bytes, Clock::time_point now, bool quic) {
  if (quic) latest_quic_from_ = from;
  auto* d = find(from);
  if (!d) d = insert_seen(from);
  if (!d) return false;
  if (!d->validated) {
    // Not proven: the datagram may have been resent from a forged source,
    // so it buys challenges (bounded by what arrived), never a path.
    if (!resting(*d, now)) d->budget = std::min(kMaxBudget, d->budget + kAmplification * bytes);
    return false;
  }
  d->last_rx = now;
  // The common case, a packet on the settled direct path, changes nothing
  // else (time-driven changes come with tick).
  if (active_ == from && reported_direct_ == from && !reported_relay_) return true;
  // The peer's packets come from another proven address: it moved there.
  if (quic && active_ != from) {
    if (!direct_open(now)) active_since_ = now;
    active_ = from;
  }
  update(now);
  return true;
}

void PathSet::on_validated(const udp::endpoint& ep, Clock::time_point now) {
  auto* d = find(ep);
  if (!d) d = insert_seen(ep);
  if (!d) return;
  d->validated = true;
  d->last_rx = now;
  d->tries = 0;
  d->budget = 0;
  d->failed_at.reset();
  // A newly proven address is selected when nothing direct is open, or
  // when the peer's packets already come from it.
  bool was_open = direct_open(now);
  if (!was_open || latest_quic_from_ == ep) {
    if (!was_open) active_since_ = now;
    active_ = ep;
  }
  update(now);
}

std::vector<PathSet::udp::endpoint> PathSet::due_checks(Clock::time_point now) const {
  std::vector<udp::endpoint> out;
  bool direct_now = direct_open(now);
  for (const auto& d : addrs_) {
    if (d.validated) continue;
    if (d.last_check && now - *d.last_check < kCheckInterval - kCheckSlack) continue;
    // Candidates are tried while nothing direct is open; a seen address
    // while its attempt has tries and budget left.
    bool as_candidate = d.candidate && !direct_now;
    bool as_seen = !resting(d, now) && d.tries < kSeenTries && d.budget >= kPathCheckLen;
    if (as_candidate || as_seen) out.push_back(d.ep);
  }
  return out;
}

void PathSet::checked(const udp::endpoint& to, std::size_t bytes, Clock::time_point now) {
  auto* d = find(to);
  if (!d) return;
  d->last_check = now;
  if (d->candidate && !direct_open(now)) return;
  d->budget -= std::min(d->budget, bytes);
  ++d->tries;
}

void PathSet::on_rx_relay(Clock::time_point now) { update(now); }

void PathSet::tick(Clock::time_point now) { update(now); }

PathSet::Route PathSet::route(Clock::time_point now, Phase phase) const {
  Route r;
  bool direct_ok = direct_open(now);
  bool relay_in_use = relay_ && (!direct_ok || reported_relay_);
  if (direct_ok) r.to.push_back({false, *active_});
  if (relay_in_use) r.to.push_back({true, {}});
  r.streams = !r.to.empty();
  // Handshake flights go where the handshake was started or came from;
  // after it, only while nothing else reaches the peer and until the
  // peer confirms it, and then without stream data.
  if (phase == Phase::Handshake || (phase == Phase::Unconfirmed && r.to.empty()))
    for (const auto& h : handshake_)
      if (!direct_ok || h != *active_) r.to.push_back({false, h});
  return r;
}

void PathSet::update(Clock::time_point now) {
  for (auto& d : addrs_) {
    if (d.validated && !open(d, now)) {
      // Silent too long: proven again before it carries anything.
      d.validated = false;
      d.last_check.reset();
    } else if (!d.validated && d.tries >= kSeenTries && d.last_check && now - *d.last_check > PathValidator::kTimeout) {
      d.failed_at = now;
      d.tries = 0;
      d.budget = 0;
    }
  }
  if (active_ && !validated(*active_)) {
    // Another open proven address takes over, the most recently heard.
    const Direct* best = nullptr;
    for (const auto& d : addrs_)
      if (open(d, now) && (!best || *d.last_rx > *best->last_rx)) best = &d;
    if (best) {
      active_ = best->ep;
    } else {
      active_.reset();
      active_since_.reset();
    }
  }
  bool direct_now = direct_open(now);
  bool direct_stable = direct_now && active_since_ && now - *active_since_ >= kDirectStable;
  bool relay_now = relay_.has_value() && !direct_stable;
  if (reported_direct_ && (!direct_now || *reported_direct_ != *active_)) {
    events_.push_back({PathEvent::Kind::Closed, TransportAddr(*reported_direct_)});
    reported_direct_.reset();
  }
  if (direct_now && !reported_direct_) {
    events_.push_back({PathEvent::Kind::Opened, TransportAddr(*active_)});
    reported_direct_ = active_;
  }
  if (reported_relay_ && (!relay_now || *reported_relay_ != *relay_)) {
    events_.push_back({PathEvent::Kind::Closed, TransportAddr(*reported_relay_)});
    reported_relay_.reset();
  }
  if (relay_now && !reported_relay_) {
    events_.push_back({PathEvent::Kind::Opened, TransportAddr(*relay_)});
    reported_relay_ = relay_;
  }
  std::optional<TransportAddr> selected;
  if (direct_now) selected = TransportAddr(*active_);
  else if (relay_now) selected = TransportAddr(*relay_);
  if (selected && selected != selected_) events_.push_back({PathEvent::Kind::Selected, *selected});
  selected_ = selected;
}

std::vector<PathInfo> PathSet::snapshot(std::optional<std::chrono::microseconds> rtt) const {
  std::vector<PathInfo> out;
  auto add = [&](TransportAddr a) {
    bool sel = selected_ == a;
    out.push_back({std::move(a), sel ? rtt : std::nullopt, sel});
  };
  if (reported_relay_) add(TransportAddr(*reported_relay_));
  if (reported_direct_) add(TransportAddr(*reported_direct_));
  return out;
}

std::vector<PathEvent> PathSet::take_events() { return std::exchange(events_, {}); }

} // namespace tavro_p2p::detail
