#pragma once
// Validation of a direct address before it carries a connection. QUIC sees
// one fixed address per connection (the real one is chosen below it), so
// its own path validation never runs; this does that job below QUIC. A
// challenge goes to the address, and the address counts only once the
// matching response comes back from that same address in time.
//
//   [0xc0][kPathVersion 4][type 1][connection tag 16][challenge 16][MAC 16]
//   type 0x04: challenge (16 fresh random bytes)
//   type 0x05: response (the challenge echoed)
//
// The MAC is BLAKE2b-128 keyed with the sender-to-recipient key over the
// 38 bytes before it. The keys come from SecretKey::directional_key with
// the label "tavro path check v1", one per direction: only the two node key
// holders can make or answer a challenge, a challenge sent back to its
// sender does not verify, and neither does a response taken for a
// challenge. The connection tag (the client's first destination
// connection id) ties a check to one connection.

#include "native/peer_endpoint/candidates.h"
#include "native/peer_endpoint/keys.h"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace tavro_p2p::detail {

constexpr std::size_t kChallengeLen = 16;
constexpr std::size_t kPathCheckMacLen = 16;
constexpr std::size_t kPathCheckLen = 6 + kConnTagLen + kChallengeLen + kPathCheckMacLen;
using PathCheckPacket = std::array<std::uint8_t, kPathCheckLen>;
using ChallengeValue = std::array<std::uint8_t, kChallengeLen>;
using PathKey = std::array<std::uint8_t, 32>;

struct PathKeys {
  PathKey out; // this side to the peer
  PathKey in;  // the peer to this side
};
// Empty for a peer key with no usable agreement (a low-order point).
std::optional<PathKeys> path_keys(const SecretKey& self, const NodeId& peer);

PathCheckPacket encode_path_check(std::uint8_t type, const PathKey& key, const ConnTag& tag,
                                  const ChallengeValue& value);
struct PathCheck {
  std::uint8_t type = 0;
  ChallengeValue value{};
};
// Empty unless `d` is exactly one path check for the connection `tag`
// whose MAC verifies under `key`. The size is checked first.
std::optional<PathCheck> decode_path_check(const PathKey& key, const ConnTag& tag, const std::uint8_t* d,
                                           std::size_t n);
// The connection tag a path check names (to find its connection), or empty
// when `d` does not have the size and header of one.
std::optional<ConnTag> path_check_tag(const std::uint8_t* d, std::size_t n);

// The challenges of one connection: what was sent where, and what the
// peer's checks get as an answer. Pure state on injected time.
class PathValidator {
public:
  using Clock = std::chrono::steady_clock;
  using udp = boost::asio::ip::udp;
  // A response counts only this long after its challenge left.
  static constexpr auto kTimeout = std::chrono::seconds(3);
  // Per connection and second: challenges sent, challenges answered.
  static constexpr std::size_t kMaxChallengesPerSecond = 48;
  static constexpr std::size_t kMaxAnswersPerSecond = 64;
  // Challenges awaiting a response (the oldest is dropped beyond this), and
  // answered challenges remembered so that a replayed one is not answered.
  static constexpr std::size_t kMaxPending = 64;
  static constexpr std::size_t kRemembered = 64;

  PathValidator(const PathKeys& keys, const ConnTag& tag) : keys_(keys), tag_(tag) {}

  // A fresh challenge for `to`; empty when this second's allowance is spent.
  std::optional<PathCheckPacket> challenge(const udp::endpoint& to, Clock::time_point now);

  struct Outcome {
    enum class Kind { Ignored, Answer, Validated } kind = Kind::Ignored;
    PathCheckPacket answer{}; // Answer: the response, for the check's source
  };
  // A path check that arrived from `from`: the peer's challenge gets an
  // answer; a response validates `from` when it answers a challenge sent
  // to exactly `from` less than kTimeout ago, once. Anything else is ignored.
  Outcome on_datagram(const udp::endpoint& from, const std::uint8_t* d, std::size_t n, Clock::time_point now);

private:
  struct Pending {
    ChallengeValue value;
    udp::endpoint to;
    Clock::time_point sent;
  };
  struct Allowance {
    Clock::time_point start{};
    std::size_t used = 0;
    bool take(Clock::time_point now, std::size_t max);
  };
  void expire(Clock::time_point now);

  PathKeys keys_;
  ConnTag tag_;
  std::deque<Pending> pending_;
  std::deque<ChallengeValue> answered_;
  Allowance sent_, answers_;
};

} // namespace tavro_p2p::detail
