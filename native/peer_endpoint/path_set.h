#pragma once
// The paths of one connection below QUIC: a direct UDP address and a
// relay. QUIC sees one fixed address per connection; this decides where
// each datagram goes and reports paths opening, closing and being
// selected. A direct address carries the connection only once it is
// validated (a challenge answered from it, path_check.h); until then it
// gets challenges and nothing else. Pure state: time comes in as
// arguments.

#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/path_check.h"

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
  using udp = boost::asio::ip::udp;
  // A validated address with no authenticated datagram for this long is
  // closed, and must be validated again before it carries anything.
  static constexpr auto kDirectStale = std::chrono::seconds(15);
  // Once direct has carried datagrams this long, the relay path is dropped.
  static constexpr auto kDirectStable = std::chrono::seconds(3);
  // An address not yet validated gets at most one challenge per interval.
  static constexpr auto kCheckInterval = std::chrono::seconds(1);
  // Direct candidates (dialled and learned) kept per connection; further
  // ones are ignored.
  static constexpr std::size_t kMaxCandidates = 32;
  // Addresses known only as the source of authenticated datagrams (the
  // peer moved, or someone resent its datagram from elsewhere).
  static constexpr std::size_t kMaxSeen = 16;
  // Such an address gets at most kSeenTries challenges per attempt, each
  // paid from a budget of kAmplification times the bytes that arrived from
  // it; after a failed attempt it is left alone for kSeenHoldoff.
  static constexpr unsigned kSeenTries = 3;
  static constexpr std::size_t kAmplification = 3;
  static constexpr auto kSeenHoldoff = std::chrono::seconds(10);

  // Handshake: the QUIC handshake runs. Unconfirmed: done on this side,
  // not yet confirmed by the peer (the dialler's last flight may still be
  // in transit). Established: confirmed.
  enum class Phase { Handshake, Unconfirmed, Established };
  struct Route {
    std::vector<PathTarget> to;
    bool streams = false; // false: only handshake and control frames may go
  };

  // False when the address was a candidate already or the list is full.
  bool add_direct_candidate(const udp::endpoint& ep);
  // Where this side's handshake flights go besides the relay: the dialled
  // addresses, or the address the first Initial came from.
  void add_handshake_addr(const udp::endpoint& ep);
  const std::vector<udp::endpoint>& handshake_addrs() const { return handshake_; }
  // The relay through which the peer is reachable, or none.
  void set_relay(std::optional<RelayUrl> url, Clock::time_point now);
  const std::optional<RelayUrl>& relay() const { return relay_; }
  // No candidate and no relay: nowhere to dial.
  bool empty() const;

  // An authenticated datagram of `bytes` arrived from `from`: a QUIC packet
  // that decrypted under the connection's keys (`quic`), or a verified
  // path check. True when `from` is validated; it then keeps its path open
  // (and a QUIC packet makes it the selected address). Otherwise it only
  // earns challenge budget and the caller should run the due checks.
  bool on_rx_direct(const udp::endpoint& from, std::size_t bytes, Clock::time_point now, bool quic = true);
  // The matching response to a challenge came back from `ep` in time.
  void on_validated(const udp::endpoint& ep, Clock::time_point now);
  bool validated(const udp::endpoint& ep) const;
  // Addresses that should get a challenge now, and the record of one sent.
  std::vector<udp::endpoint> due_checks(Clock::time_point now) const;
  void checked(const udp::endpoint& to, std::size_t bytes, Clock::time_point now);

  bool direct_open(Clock::time_point now) const;
  void on_rx_relay(Clock::time_point now);
  void tick(Clock::time_point now);

  // Where the next datagrams go.
  Route route(Clock::time_point now, Phase phase) const;

  std::vector<PathInfo> snapshot(std::optional<std::chrono::microseconds> rtt) const;
  std::vector<PathEvent> take_events();
  // The selected direct address, if any (for log lines).
  std::optional<udp::endpoint> direct() const { return active_; }

private:
  struct Direct {
    udp::endpoint ep;
    bool candidate = false; // dialled or learned; else only seen
    bool validated = false;
    std::optional<Clock::time_point> last_rx, last_check, failed_at;
    std::size_t budget = 0; // bytes of challenges still allowed (seen addresses)
    unsigned tries = 0;     // challenges paid from the budget in this attempt
  };
  Direct* find(const udp::endpoint& ep);
  const Direct* find(const udp::endpoint& ep) const;
  Direct* insert_seen(const udp::endpoint& ep);
  bool open(const Direct& d, Clock::time_point now) const;
  bool resting(const Direct& d, Clock::time_point now) const;
  void update(Clock::time_point now);

  std::vector<Direct> addrs_;
  std::vector<udp::endpoint> handshake_;
  std::optional<udp::endpoint> active_, latest_quic_from_;
  std::optional<Clock::time_point> active_since_;
  std::optional<RelayUrl> relay_;
  // Reported state.
  std::optional<udp::endpoint> reported_direct_;
  std::optional<RelayUrl> reported_relay_;
  std::optional<TransportAddr> selected_;
  std::vector<PathEvent> events_;
};

} // namespace tavro_p2p::detail
