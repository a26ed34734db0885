/*
 * Builds and opens candidate messages, with both directions sharing the same offsets, key
 * derivation and associated data, so a change to any of these must suit both. Sealing writes the
 * plain body, then the clear header, and encrypts last because the encryption also covers the
 * header. Opening makes the cheap comparisons first and parses addresses only after decryption has
 * verified them. No state is kept here: the caller supplies the counter to send and the last one
 * accepted.
 */
#include "native/peer_endpoint/candidates.h"

#include "native/peer_endpoint/relay_protocol.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tavro_p2p::detail {

namespace {

using udp = boost::asio::ip::udp;

constexpr std::string_view kKeyContext = "tavro candidates v1";
constexpr std::size_t kSenderAt = 6;
constexpr std::size_t kTagAt = kSenderAt + 32;
constexpr std::size_t kNonceAt = kTagAt + kConnTagLen;
constexpr std::size_t kBodyAt = kNonceAt + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kAeadTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kMaxEntry = 1 + 16 + 2;
// The offsets above come to 6, 38, 54 and 78, and the largest body is 8 + 1 + 16 * 19 = 313 bytes,
// which sizes the buffer in open_candidates.
constexpr std::size_t kMaxBody = 8 + 1 + kMaxCandidatesPerMessage * kMaxEntry;

using Key = std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;
static_assert(sizeof(Key) == 32);

// Both ends must name the same pair in the same order: the sealer passes itself and the peer, the
// opener passes the sender and itself.
std::optional<Key> derive_key(const SecretKey& self, const NodeId& from, const NodeId& to) {
  return self.directional_key(kKeyContext, from, to);
}

// Associated data: the clear header, then the recipient's node id.
std::vector<std::uint8_t> associated(const std::uint8_t* header, const NodeId& to) {
  std::vector<std::uint8_t> ad(header, header + kBodyAt);
  ad.insert(ad.end(), to.bytes().begin(), to.bytes().end());
  return ad;
}

} // namespace

std::vector<std::uint8_t> seal_candidates(const SecretKey& self, const NodeId& peer, const ConnTag& tag,
                                          std::uint64_t counter, const std::vector<udp::endpoint>& addrs) {
  auto key = derive_key(self, self.public_key(), peer);
  if (!key) return {};
  std::vector<std::uint8_t> body;
  for (int i = 7; i >= 0; --i) body.push_back(static_cast<std::uint8_t>(counter >> (8 * i)));
  // Addresses beyond the limit are dropped without notice, which also keeps the count within its
  // single byte.
  std::size_t count = std::min(addrs.size(), kMaxCandidatesPerMessage);
  body.push_back(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const auto& a = addrs[i];
    if (a.address().is_v4()) {
      body.push_back(4);
      auto b = a.address().to_v4().to_bytes();
      body.insert(body.end(), b.begin(), b.end());
    } else {
      body.push_back(6);
      auto b = a.address().to_v6().to_bytes();
      body.insert(body.end(), b.begin(), b.end());
    }
    body.push_back(static_cast<std::uint8_t>(a.port() >> 8));
    body.push_back(static_cast<std::uint8_t>(a.port() & 0xff));
  }
  std::vector<std::uint8_t> out(kBodyAt + body.size() + kAeadTag);
  relay::write_path_header(out.data(), relay::kCandidates);
  const NodeId own = self.public_key();
  std::copy(own.bytes().begin(), own.bytes().end(), out.begin() + kSenderAt);
  std::copy(tag.begin(), tag.end(), out.begin() + kTagAt);
  randombytes_buf(out.data() + kNonceAt, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  // Must follow the writes above, since it copies all 78 header bytes, nonce included; the opener
  // rebuilds it from the header it received.
  auto ad = associated(out.data(), peer);
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kBodyAt, nullptr, body.data(), body.size(), ad.data(),
                                             ad.size(), nullptr, out.data() + kNonceAt, key->data());
  sodium_memzero(key->data(), key->size());
  return out;
}

std::optional<OpenedCandidates> open_candidates(const SecretKey& self, const NodeId& sender, const ConnTag& tag,
                                                std::uint64_t last_counter, const std::uint8_t* d,
                                                std::size_t n) {
  // Sizes and the clear header are checked before any work is done.
  static_assert(kBodyAt + kMaxBody + kAeadTag == kMaxCandidatesMessage);
  // The shortest accepted message is 78 + 9 + 16 = 103 bytes, with no addresses; the upper limit
  // also keeps the decrypted text within the fixed body buffer.
  if (n < kBodyAt + 8 + 1 + kAeadTag || n > kMaxCandidatesMessage) return std::nullopt;
  if (!relay::is_path_datagram(d, n) || d[5] != relay::kCandidates) return std::nullopt;
  if (!std::equal(sender.bytes().begin(), sender.bytes().end(), d + kSenderAt)) return std::nullopt;
  if (!std::equal(tag.begin(), tag.end(), d + kTagAt)) return std::nullopt;
  auto key = derive_key(self, sender, self.public_key());
  if (!key) return std::nullopt;
  std::array<std::uint8_t, kMaxBody> body;
  unsigned long long body_len = 0;
  auto ad = associated(d, self.public_key());
  int rv = crypto_aead_xchacha20poly1305_ietf_decrypt(body.data(), &body_len, nullptr, d + kBodyAt, n - kBodyAt,
                                                      ad.data(), ad.size(), d + kNonceAt, key->data());
  // Wiped before the result is looked at, so the failure path clears the key too.
  sodium_memzero(key->data(), key->size());
  if (rv != 0) return std::nullopt;

  OpenedCandidates out;
  for (int i = 0; i < 8; ++i) out.counter = out.counter << 8 | body[static_cast<std::size_t>(i)];
  // The comparison is strict, so a message with counter 0 never opens, even when last_counter is
  // 0.
  if (out.counter <= last_counter) return std::nullopt;
  std::size_t count = body[8];
  if (count > kMaxCandidatesPerMessage) return std::nullopt;
  out.addrs.reserve(count);
  std::size_t k = 9;
  for (std::size_t i = 0; i < count; ++i) {
    if (k >= body_len) return std::nullopt;
    std::uint8_t family = body[k++];
    std::size_t alen = family == 4 ? 4 : family == 6 ? 16 : 0;
    // For a lone IPv4 entry k is 10 here and 10 + 4 + 2 = 16 equals body_len, so it fits; an
    // unknown family has length 0 and is refused.
    if (alen == 0 || k + alen + 2 > body_len) return std::nullopt;
    boost::asio::ip::address addr;
    if (family == 4) {
      boost::asio::ip::address_v4::bytes_type b;
      std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(k), 4, b.begin());
      addr = boost::asio::ip::address_v4(b);
    } else {
      boost::asio::ip::address_v6::bytes_type b;
      std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(k), 16, b.begin());
      addr = boost::asio::ip::address_v6(b);
    }
    k += alen;
    auto port = static_cast<std::uint16_t>(body[k] << 8 | body[k + 1]);
    k += 2;
    out.addrs.emplace_back(addr, port);
  }
  // Bytes left over after the last counted entry make the message malformed.
  if (k != body_len) return std::nullopt;
  return out;
}

} // namespace tavro_p2p::detail
