#pragma once
// Pairing claims sealed under a short code: the party that offers pairing
// seals its address under the code and parks it at the relay under a lookup
// key derived from the same code; the party told the code derives the lookup
// key, fetches the sealed text and opens it. The relay learns neither the
// code nor the claim, and cannot alter it unnoticed.
//
// Every call stretches the code with Argon2id (64 MiB, 3 passes): run them
// on worker threads.

#include "native/tavro_p2p_core/codec.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavro_p2p::core {

struct ClaimPayload {
  std::string node_addr;
  std::string instance_id;

  static constexpr std::string_view kName = "ClaimPayload";
  static constexpr auto fields() {
    return std::tuple{field("node_addr", &ClaimPayload::node_addr), field("instance_id", &ClaimPayload::instance_id)};
  }
  bool operator==(const ClaimPayload&) const = default;
};

struct SealedClaim {
  std::string lookup_key; // 64 lower-case hex characters
  std::string sealed;     // unpadded base64url of nonce, ciphertext and tag
};

struct ClaimKeys {
  std::array<std::uint8_t, 32> lookup_key{};
  std::array<std::uint8_t, 32> seal_key{};
};

class PairingSealError : public std::runtime_error {
public:
  enum class Kind { EmptyCode, KeyDerivation, PayloadEncoding, Malformed, VerificationFailed };
  explicit PairingSealError(Kind kind);
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

inline constexpr std::size_t kMaxSealedBlob = 4096;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

// White space (the Unicode White_Space property) and "-" dropped, the rest
// upper-cased with the full mapping ("ß" becomes "SS").
std::string normalize_code(std::string_view code);
ClaimKeys derive(std::string_view code);
std::string lookup_key_for(std::string_view code);
SealedClaim seal_claim(std::string_view code, const ClaimPayload& payload);
// The part of seal_claim after the key stretch.
SealedClaim seal_with_keys(const ClaimKeys& keys, const ClaimPayload& payload);
ClaimPayload open_claim(std::string_view code, std::string_view sealed);
// The part of open_claim after the key stretch.
ClaimPayload open_with_keys(const ClaimKeys& keys, std::string_view sealed);

} // namespace tavro_p2p::core
