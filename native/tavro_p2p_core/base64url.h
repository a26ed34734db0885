#pragma once
// Base64 with the URL-safe alphabet ("-" and "_"), without padding.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro_p2p::core {

std::string base64url_encode(std::span<const std::uint8_t> data);

// Strict: no padding, nothing outside the URL-safe alphabet, no length that
// leaves a lone character, and the unused low bits of the last character zero.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

} // namespace tavro_p2p::core
