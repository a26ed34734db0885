#pragma once
// Candidate addresses of one connection, sent to the peer through the relay
// sealed to the peer's node key.
//
//   [0xc0][kPathVersion 4][0x03][sender node id 32][connection tag 16][nonce 24][sealed body][AEAD tag 16]
//   body: [counter 8][count 1] count × ([4][address 4][port 2] | [6][address 16][port 2])
//
// The key is derived from the X25519 agreement of the two node keys and
// the two node ids in sending order, so only the sender or the recipient
// can make a message, and a message cannot be turned back to its sender.
// XChaCha20-Poly1305 with a random nonce per message; the clear header and
// the recipient's node id are the associated data. The connection tag
// (the client's first destination connection id) ties a message to one
// connection; the counter rises with every message of a connection, so a
// replayed message is refused.

#include "native/peer_endpoint/keys.h"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavro_p2p::detail {

constexpr std::size_t kConnTagLen = 16;
using ConnTag = std::array<std::uint8_t, kConnTagLen>;
// Most addresses one message carries.
constexpr std::size_t kMaxCandidatesPerMessage = 16;
// Largest message: header, nonce, counter, count, sixteen IPv6 entries, tag.
constexpr std::size_t kMaxCandidatesMessage = 6 + 32 + kConnTagLen + 24 + 8 + 1 + kMaxCandidatesPerMessage * 19 + 16;

std::vector<std::uint8_t> seal_candidates(const SecretKey& self, const NodeId& peer, const ConnTag& tag,
                                          std::uint64_t counter,
                                          const std::vector<boost::asio::ip::udp::endpoint>& addrs);

struct OpenedCandidates {
  std::uint64_t counter = 0;
  std::vector<boost::asio::ip::udp::endpoint> addrs;
};

// Opens a message the relay delivered from `sender` (the node the relay
// authenticated) for the connection `tag`. Empty unless the message was
// sealed by `sender` to `self` for that connection, is intact, and its
// counter is above `last_counter`.
std::optional<OpenedCandidates> open_candidates(const SecretKey& self, const NodeId& sender, const ConnTag& tag,
                                                std::uint64_t last_counter, const std::uint8_t* data,
                                                std::size_t len);

} // namespace tavro_p2p::detail
