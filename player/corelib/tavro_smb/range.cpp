/*
 * Turns the text of a single-range "bytes=" value into a ByteRange, then fits that range to a file
 * size. Parsing does not know the size, so a range can parse and still fail to resolve. Resolved
 * pairs are zero-based and include both ends.
 */
#include "player/corelib/tavro_smb/range.h"

#include "native/tavro_media_names/names.h"

namespace tavro_p2p::smb {

namespace {

using media_names::trim_whitespace;

// ASCII digits only, within 64 bits.
std::optional<uint64_t> to_u64(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checks before multiplying, so value never wraps: after 1844674407370955161 a final 5
        // gives exactly UINT64_MAX, while a 6 is rejected.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<ByteRange> parse_range(std::string_view value) {
    std::string_view text = trim_whitespace(value);
    constexpr std::string_view prefix = "bytes=";
    if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view rest = trim_whitespace(text.substr(prefix.size()));
    if (rest.find(',') != std::string_view::npos) return std::nullopt;
    std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view start_text = trim_whitespace(rest.substr(0, dash));
    std::string_view end_text = trim_whitespace(rest.substr(dash + 1));
    if (start_text.empty() && end_text.empty()) return std::nullopt;
    std::optional<uint64_t> start, end;
    if (!start_text.empty() && !(start = to_u64(start_text))) return std::nullopt;
    if (!end_text.empty() && !(end = to_u64(end_text))) return std::nullopt;
    // Both sides empty was rejected above, so a missing end means start is set: "500-" becomes
    // From{500} and "-500" becomes Suffix{500}.
    if (!end) return ByteRange{ByteRange::From{*start}};
    if (!start) return ByteRange{ByteRange::Suffix{*end}};
    if (*end < *start) return std::nullopt;
    return ByteRange{ByteRange::Bounded{*start, *end}};
}

std::optional<std::pair<uint64_t, uint64_t>> ByteRange::resolve(uint64_t size) const {
    // An empty file has no last byte, and size - 1 below would wrap.
    if (size == 0) return std::nullopt;
    if (auto* from = std::get_if<From>(&form)) {
        if (from->start < size) return std::pair{from->start, size - 1};
        return std::nullopt;
    }
    if (auto* bounded = std::get_if<Bounded>(&form)) {
        if (bounded->start <= bounded->end && bounded->start < size)
            return std::pair{bounded->start, std::min(bounded->end, size - 1)};
        return std::nullopt;
    }
    const auto& suffix = std::get<Suffix>(form);
    if (suffix.length == 0) return std::nullopt;
    // For size 1000, a suffix of 200 gives 800 to 999; a suffix longer than the file selects all
    // of it.
    if (suffix.length <= size) return std::pair{size - suffix.length, size - 1};
    return std::pair{uint64_t{0}, size - 1};
}

}  // namespace tavro_p2p::smb
