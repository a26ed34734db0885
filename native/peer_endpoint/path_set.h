#pragma once
// The paths of one connection below QUIC: a direct UDP address and the
// home relay. QUIC sees one fixed address per connection; this decides
// where each datagram goes and reports paths opening, closing and being
// selected. Pure state: time comes in as arguments.

#include "native/peer_endpoint/endpoint.h"

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace tavro_p2p::detail {

struct PathTarget {
  bool via_relay = false;
  boost::asio::ip::udp::endpoint udp; // when !via_relay
  friend bool operator==(const PathTarget&, const PathTarget&) = default;
};

class PathSet {
public:
  using Clock = std::chrono::steady_clock;
  // A direct path with no authenticated datagram for this long is closed.
  static constexpr auto kDirectStale = std::chrono::seconds(15);
  // Once direct has carried datagrams this long, the relay path is dropped.
  static constexpr auto kDirectStable = std::chrono::seconds(3);
  // While direct is unproven and the relay carries the connection, one
  // datagram per interval is also tried directly.
  static constexpr auto kProbeInterval = std::chrono::seconds(1);
  // Direct candidates kept per connection; further ones are ignored.
  static constexpr std::size_t kMaxCandidates = 32;

  // False when the address was known already or the list is full.
  bool add_direct_candidate(const boost::asio::ip::udp::endpoint& ep);
  // The next datagram also goes to every candidate.
  void probe_soon() { last_probe_ = {}; }
  bool direct_open(Clock::time_point now) const;
  // The relay through which the peer is reachable, or none.
  void set_relay(std::optional<RelayUrl> url, Clock::time_point now);
  const std::optional<RelayUrl>& relay() const { return relay_; }
  bool empty() const { return !direct_ && !relay_; }

  // An authenticated datagram arrived on a path.
  void on_rx_direct(const boost::asio::ip::udp::endpoint& from, Clock::time_point now);
  void on_rx_relay(Clock::time_point now);
  void tick(Clock::time_point now);

  // Where the next datagram goes. `eager` (handshake) sends on every path.
  std::vector<PathTarget> targets(Clock::time_point now, bool eager);

  std::vector<PathInfo> snapshot(std::optional<std::chrono::microseconds> rtt) const;
  std::vector<PathEvent> take_events();
  // First known direct address (for log lines).
  std::optional<boost::asio::ip::udp::endpoint> direct() const { return direct_; }

private:
  void update(Clock::time_point now);

  std::optional<boost::asio::ip::udp::endpoint> direct_;
  std::vector<boost::asio::ip::udp::endpoint> candidates_;
  std::optional<Clock::time_point> direct_rx_, direct_since_;
  std::optional<RelayUrl> relay_;
  Clock::time_point last_probe_{};
  // Reported state.
  bool direct_reported_ = false, relay_reported_ = false;
  std::optional<RelayUrl> reported_relay_;
  std::optional<bool> selected_direct_;
  std::vector<PathEvent> events_;
};

} // namespace tavro_p2p::detail
