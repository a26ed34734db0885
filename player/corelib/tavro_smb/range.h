#pragma once

// One HTTP byte range ("bytes=a-b", "bytes=a-", "bytes=-n") and its
// resolution against a file size.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace tavro_p2p::smb {

struct ByteRange {
    struct From {
        uint64_t start;
        bool operator==(const From&) const = default;
    };
    struct Bounded {
        uint64_t start;
        uint64_t end;  // included; start <= end
        bool operator==(const Bounded&) const = default;
    };
    struct Suffix {
        uint64_t length;
        bool operator==(const Suffix&) const = default;
    };
    std::variant<From, Bounded, Suffix> form;

    bool operator==(const ByteRange&) const = default;

    // (first, last), both included, first <= last < size; none when the
    // range cannot be satisfied.
    std::optional<std::pair<uint64_t, uint64_t>> resolve(uint64_t size) const;
};

// None for a malformed value or more than one range.
std::optional<ByteRange> parse_range(std::string_view value);

}  // namespace tavro_p2p::smb
