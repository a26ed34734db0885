#pragma once
// The fixed inputs of the claim-code key derivation. Every party that seals or
// opens a pairing claim (this library, and the test fakes of the relay and the
// own server) must use these same bytes.

#include <string_view>

namespace tavro_p2p::core::pairing {

inline constexpr std::string_view kClaimSalt = "tavro-claim-salt";          // 16 bytes, Argon2id salt
inline constexpr std::string_view kLookupLabel = "tavro-claim-lookup-key1"; // 23 bytes, HKDF info of the lookup key
inline constexpr std::string_view kSealLabel = "tavro-claim-seal-key1";     // 21 bytes, HKDF info of the seal key

static_assert(kClaimSalt.size() == 16 && kLookupLabel.size() == 23 && kSealLabel.size() == 21);

} // namespace tavro_p2p::core::pairing
