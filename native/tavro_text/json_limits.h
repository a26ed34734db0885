#pragma once

// The limits every JSON text read from outside the process or from disk is
// held to before a parser sees it, shared by App's reader and the native
// library's. Header only: both sides include it, neither links the other.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace tavro_p2p::json_limits {

// Arrays and objects may nest this deep. Copying, comparing and printing a
// value recurse once per level, so a deeper text (a few hundred kilobytes of
// brackets) would overflow the stack long after it was accepted.
inline constexpr int kMaxDepth = 512;

// The largest text read at all; the parsed value takes several times this.
inline constexpr std::size_t kMaxBytes = std::size_t(64) * 1024 * 1024;

// The byte at which the text first nests deeper than kMaxDepth, brackets
// inside strings not counted.
inline std::optional<std::size_t> first_too_deep(std::string_view text) {
    // The bytes that can change the depth or end a string; the loop skips
    // the others without looking at its state.
    static constexpr std::array<bool, 256> special = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : {'"', '\\', '[', ']', '{', '}'}) table[c] = true;
        return table;
    }();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (i < text.size() && !special[bytes[i]]) ++i;
        if (i == text.size()) break;
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace tavro_p2p::json_limits
