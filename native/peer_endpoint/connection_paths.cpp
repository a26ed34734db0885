// Connection paths: datagram intake, candidates, path checks and path events.
#include "native/peer_endpoint/connection_common.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <sodium.h>

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavro_p2p {

using namespace detail;

namespace detail {

void ConnectionImpl::on_datagram(const std::uint8_t* data, std::size_t len, const Source& from) {
  if (state == State::Closed) return;
  if (state == State::Closing) {
    // Repeat our close for a peer that has not seen it yet, on a path the
    // close already took: a packet resent from another address gets nothing.
    if (!close_packet_.empty()) {
      if (from.via_relay)
        ep->relay_send(*from.relay, from.node, close_packet_.data(), close_packet_.size());
      else if (std::find(close_route_.begin(), close_route_.end(), PathTarget{false, from.addr}) != close_route_.end())
        ep->send_to(from.addr, close_packet_.data(), close_packet_.size());
    }
    return;
  }
  // The acceptor's handshake flights (or its refusal) go back where the
  // first Initial came from; QUIC limits them to three times what arrived.
  if (server && state == State::Handshaking && !from.via_relay && paths_.handshake_addrs().empty())
    paths_.add_handshake_addr(from.addr);
  ngtcp2_pkt_info pi{};
  int rv = ngtcp2_conn_read_pkt(conn_, &path_, &pi, data, len, now_ts());
  if (rv != 0) {
    handle_read_error(rv);
    return;
  }
  if (state == State::Closing || state == State::Closed) return;
  // A packet that decrypted under this connection's keys can still have
  // been resent from a forged source address: a direct address that is
  // not validated yet only gets challenges.
  auto now = PathSet::Clock::now();
  if (from.via_relay) {
    // The peer is reachable through the relay its datagrams come through.
    if (paths_.relay() != from.relay) paths_.set_relay(from.relay, now);
    paths_.on_rx_relay(now);
  } else {
    if (!paths_.on_rx_direct(from.addr, len, now)) run_checks(now);
  }
  ngtcp2_conn_stat st;
  ngtcp2_conn_get_conn_stat(conn_, &st);
  {
    std::lock_guard lock(mu);
    rtt = std::chrono::microseconds(st.smoothed_rtt / 1000);
  }
  publish_paths();
}

void ConnectionImpl::add_path_candidates(const EndpointAddr& addr) {
  for (const auto& d : addr.direct_addrs()) {
    if (!ep->can_reach(unmapped(d)) || !paths_.add_direct_candidate(unmapped(d))) continue;
    paths_.add_handshake_addr(unmapped(d));
  }
  if (!ep->relays_enabled()) return;
  // The peer's home relay: ours when it names it, else the first it
  // names, which we then link to as well.
  std::optional<RelayUrl> relay;
  for (const auto& a : addr.addrs)
    if (a.relay() && (!relay || (ep->home_relay_ && *a.relay() == *ep->home_relay_))) relay = *a.relay();
  if (!relay) return;
  ep->use_relay(*relay);
  paths_.set_relay(relay, PathSet::Clock::now());
  // The relay carries the handshake from now on: readers of paths() see it
  // before the first answer comes back.
  publish_paths();
}

void ConnectionImpl::send_candidates() {
  if (state != State::Open || !peer || !tag_ || !ep->online_) return;
  auto addrs = ep->addr().direct_addrs();
  if (addrs.empty() || addrs == candidates_last_sent_) return;
  auto m = seal_candidates(ep->cfg_.secret_key, *peer, *tag_, ++candidates_sent_, addrs);
  if (m.empty()) return;
  if (!paths_.relay()) return;
  ep->relay_send(*paths_.relay(), *peer, m.data(), m.size());
  candidates_last_sent_ = std::move(addrs);
}

bool ConnectionImpl::on_candidates(const std::uint8_t* data, std::size_t len) {
  if (state == State::Handshaking && len <= kMaxCandidatesMessage) {
    candidates_pending_.assign(data, data + len);
    return false;
  }
  if (state != State::Open || !peer || !tag_) return false;
  auto opened = open_candidates(ep->cfg_.secret_key, *peer, *tag_, candidates_seen_, data, len);
  if (!opened) return false;
  candidates_seen_ = opened->counter;
  for (const auto& c : opened->addrs) {
    auto a = unmapped(c);
    if (ep->can_reach(a) && a.port() != 0 && !a.address().is_unspecified()) paths_.add_direct_candidate(a);
  }
  // The peer challenges our candidates now; challenging back at once opens
  // both sides' NAT mappings.
  run_checks(PathSet::Clock::now());
  return true;
}

void ConnectionImpl::probe_schedule(PathSet::Clock::time_point now) {
  // A candidate list that changed while only the relay carries us (the
  // reflected address arrived, an interface came up) goes out again.
  if (!paths_.direct_open(now) && paths_.relay()) send_candidates();
  run_checks(now);
}

void ConnectionImpl::run_checks(PathSet::Clock::time_point now) {
  if (state != State::Open || !checks_) return;
  for (const auto& to : paths_.due_checks(now)) {
    auto packet = checks_->challenge(to, now);
    if (!packet) break; // this second's allowance is spent
    ep->send_to(to, packet->data(), packet->size());
    paths_.checked(to, packet->size(), now);
  }
}

bool ConnectionImpl::on_path_check(const std::uint8_t* data, std::size_t len, const udp::endpoint& from) {
  if (state == State::Handshaking) {
    if (len == kPathCheckLen && early_checks_.size() < kMaxEarlyChecks) {
      early_checks_.emplace_back(from, PathCheckPacket{});
      std::copy_n(data, kPathCheckLen, early_checks_.back().second.begin());
    }
    return false;
  }
  if (state != State::Open || !checks_) return false;
  auto now = PathSet::Clock::now();
  auto outcome = checks_->on_datagram(from, data, len, now);
  switch (outcome.kind) {
    case PathValidator::Outcome::Kind::Ignored: return false;
    case PathValidator::Outcome::Kind::Answer:
      // The answer goes where the challenge came from: the same size, and
      // at most once per challenge.
      ep->send_to(from, outcome.answer.data(), outcome.answer.size());
      if (!paths_.on_rx_direct(from, len, now, false)) run_checks(now);
      break;
    case PathValidator::Outcome::Kind::Validated:
      paths_.on_validated(from, now);
      schedule_write();
      maybe_ready(now);
      break;
  }
  publish_paths();
  return true;
}

void ConnectionImpl::relay_peer_gone(const RelayUrl& relay) {
  if (paths_.relay() != relay) return;
  paths_.set_relay(std::nullopt, PathSet::Clock::now());
  publish_paths();
}

bool ConnectionImpl::uses_relay(const RelayUrl& relay) const {
  return state != State::Closed && paths_.relay() == relay;
}

void ConnectionImpl::publish_paths() {
  auto events = paths_.take_events();
  std::optional<std::chrono::microseconds> r;
  {
    std::lock_guard lock(mu);
    if (rtt.count() > 0) r = rtt;
    path_snapshot = paths_.snapshot(r);
  }
  if (events.empty()) return;
  for (auto& e : events) {
    if (e.kind == PathEvent::Kind::Closed) e.stats.rtt = r;
    for (auto& sub : subs_) {
      if (sub->ended) continue;
      if (sub->queue.size() >= PathSubscription::kCapacity) {
        ++sub->missed;
        continue;
      }
      sub->queue.push_back(e);
    }
  }
  for (auto& sub : subs_)
    if (sub->waiter) next_path_event(sub, std::move(*std::exchange(sub->waiter, std::nullopt)));
}

void ConnectionImpl::subscribe(const std::shared_ptr<PathSubscription>& sub) {
  if (state == State::Closing || state == State::Closed) {
    sub->ended = true;
    return;
  }
  subs_.push_back(sub);
}

void ConnectionImpl::next_path_event(const std::shared_ptr<PathSubscription>& sub,
                                     Handler<std::optional<PathEvent>> h) {
  if (sub->missed > 0) {
    PathEvent lag{PathEvent::Kind::Lagged, TransportAddr(udp::endpoint{})};
    lag.missed = std::exchange(sub->missed, 0);
    ep->complete(std::move(h), std::exception_ptr{}, std::optional<PathEvent>(lag));
  } else if (!sub->queue.empty()) {
    auto e = std::move(sub->queue.front());
    sub->queue.pop_front();
    ep->complete(std::move(h), std::exception_ptr{}, std::optional<PathEvent>(std::move(e)));
  } else if (sub->ended) {
    ep->complete(std::move(h), std::exception_ptr{}, std::optional<PathEvent>{});
  } else {
    sub->waiter = std::move(h);
  }
}

void ConnectionImpl::end_subscriptions() {
  for (auto& sub : subs_) {
    sub->ended = true;
    if (sub->waiter) next_path_event(sub, std::move(*std::exchange(sub->waiter, std::nullopt)));
  }
  subs_.clear();
}

void ConnectionImpl::arm_path_timer() {
  path_timer_.expires_after(std::chrono::seconds(1));
  path_timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || self->state == State::Closing || self->state == State::Closed) return;
    auto now = PathSet::Clock::now();
    self->paths_.tick(now);
    self->probe_schedule(now);
    self->publish_paths();
    self->maybe_ready(now);
    // A path that opened or closed changes where waiting packets go.
    self->schedule_write();
    self->arm_path_timer();
  });
}

} // namespace detail

} // namespace tavro_p2p
