#pragma once

#include <string_view>

namespace tavro_p2p {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequences.
bool is_valid_utf8(std::string_view text);

}  // namespace tavro_p2p
