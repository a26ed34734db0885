#pragma once

// Text helpers shared by the release-name parser and the scorer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro_p2p::media_names {

// Bracketed and braced groups become spaces, dots and underscores become
// spaces, whitespace runs collapse, and whitespace, '-', '.' and '_' are
// trimmed from both ends. May return an empty text.
std::string clean_title(std::string_view text);

// Full Unicode lowercasing, then only the alphabetic and numeric characters.
std::string identity_key(std::string_view text);

// The latest year a release can carry: the one after the current year (UTC),
// for films announced ahead. A later number is part of a title
// ("Blade.Runner.2049").
int32_t latest_release_year();
// 1880 to latest_release_year(), both included.
bool plausible_year(int32_t year);

// Unicode properties by code point.
bool is_alphanumeric(char32_t c);
bool is_whitespace(char32_t c);

// Keeps only the alphabetic and numeric characters.
std::string keep_alphanumeric(std::string_view text);
// Full Unicode lowercasing (language independent).
std::string to_lower(std::string_view text);
// Whitespace trimmed from both ends, as Unicode defines whitespace.
std::string_view trim_whitespace(std::string_view text);

// A decimal 32-bit signed number of ASCII digits; anything else is none.
std::optional<int32_t> to_int32(std::string_view digits);

}  // namespace tavro_p2p::media_names
