#pragma once
// Node identities: an Ed25519 key pair whose public half names the node.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavro_p2p {

// The public key of a node. Its text form is 64 lower-case hex characters.
class NodeId {
public:
  NodeId() = default;
  explicit NodeId(const std::array<std::uint8_t, 32>& bytes) : bytes_(bytes) {}

  const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
  std::string to_string() const;
  // A short prefix for log lines.
  std::string fmt_short() const { return to_string().substr(0, 10); }

  // Accepts exactly 64 lower-case hex characters, or the 32 bytes in
  // RFC 4648 base32 (upper-case alphabet, no padding). The bytes must form a
  // valid Ed25519 point. On failure `error` says why.
  static std::optional<NodeId> parse(std::string_view text, std::string* error = nullptr);
  static std::optional<NodeId> from_bytes(const std::uint8_t* data, std::size_t len);

  friend bool operator==(const NodeId&, const NodeId&) = default;
  friend auto operator<=>(const NodeId&, const NodeId&) = default;

private:
  std::array<std::uint8_t, 32> bytes_{};
};

// The secret half: the 32-byte Ed25519 seed.
class SecretKey {
public:
  static SecretKey generate();
  static std::optional<SecretKey> from_bytes(const std::uint8_t* data, std::size_t len);

  const std::array<std::uint8_t, 32>& seed() const { return seed_; }
  NodeId public_key() const { return public_; }

  // Detached Ed25519 signature over `message`.
  std::array<std::uint8_t, 64> sign(std::string_view message) const;
  // X25519 agreement between this key and `peer`, both taken to their
  // Montgomery form. Only the two key holders can compute it. Empty for a
  // peer key whose agreement would be all zeros (a low-order point).
  std::optional<std::array<std::uint8_t, 32>> agree(const NodeId& peer) const;
  // A 32-byte key for messages from `from` to `to`, one of which is this
  // key's node: BLAKE2b-256 keyed with `label` over the agreement with the
  // other node and both node ids in that order. Only the two key holders
  // can compute it; each direction and each label gives another key.
  std::optional<std::array<std::uint8_t, 32>> directional_key(std::string_view label, const NodeId& from,
                                                              const NodeId& to) const;

private:
  std::array<std::uint8_t, 32> seed_{};
  NodeId public_;
};

bool verify_signature(const NodeId& key, std::string_view message,
                      const std::array<std::uint8_t, 64>& signature);

std::string to_hex(const std::uint8_t* data, std::size_t len);

} // namespace tavro_p2p

template <> struct std::hash<tavro_p2p::NodeId> {
  std::size_t operator()(const tavro_p2p::NodeId& id) const noexcept {
    std::size_t h;
    static_assert(sizeof(h) <= 32);
    __builtin_memcpy(&h, id.bytes().data(), sizeof(h));
    return h;
  }
};
