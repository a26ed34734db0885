// Range header values through both loopback servers' parsers. A range that
// parses resolves, for any size, inside the resource or not at all, and on
// plain ASCII both parsers read a value alike.
#include "fuzz/fuzz_target.h"

#include "player/corelib/tavro_smb/range.h"
#include "player/foundation/http/byte_range.h"

#include <QString>

#include <algorithm>

namespace tavro::fuzz {

// 18446744073709551615 is the largest 64-bit unsigned value and the seed after it is one more, so
// the pair sits on both sides of the overflow edge. The bytes d9 a1 are UTF-8 for a non-ASCII
// digit, which skips the agreement checks but still goes through the bounds checks.
Seeds fuzzSeeds() {
    return {"bytes=0-", "bytes=10-20", "bytes=-200", "bytes=-0", " bytes= 1 - 2 ",
            "bytes=18446744073709551615-", "bytes=18446744073709551616-", "bytes=0-1,5-6", "bytes=5-3",
            "bytes=+5-", "bytes=1-2-3", "bytes=-99999999999999999999", "bytes=\xd9\xa1-", "items=0-1"};
}

}  // namespace tavro::fuzz

namespace {

using Span = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// Gives nullopt both for a range that did not parse and for one that does not resolve, so the
// caller compares parse success separately.
Span qtSpan(const std::optional<tavro::ByteRange>& range, std::uint64_t size) {
    if (!range) return std::nullopt;
    const auto resolved = range->resolve(size);
    if (!resolved) return std::nullopt;
    // Both ends are inclusive, so last must stay below size; at size 0 no resolved range can pass.
    FUZZ_CHECK(resolved->first <= resolved->last && resolved->last < size);
    // For 10 to 20 the length is 11. The sum cannot wrap, because last is below size.
    FUZZ_CHECK(resolved->length() == resolved->last - resolved->first + 1);
    return std::pair{resolved->first, resolved->last};
}

Span smbSpan(const std::optional<tavro_p2p::smb::ByteRange>& range, std::uint64_t size) {
    if (!range) return std::nullopt;
    const auto resolved = range->resolve(size);
    if (resolved) FUZZ_CHECK(resolved->first <= resolved->second && resolved->second < size);
    return resolved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto qt = tavro::ByteRange::parse(QByteArrayView(text.data(), qsizetype(text.size())));
    const auto qtUtf8 = tavro::ByteRange::parse(QStringView(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    const auto smb = tavro_p2p::smb::parse_range(text);
    // The cast matters where char is signed: a byte such as 0xd9 would be negative there and count
    // as ASCII.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        FUZZ_CHECK(qt == qtUtf8);
        FUZZ_CHECK(qt.has_value() == smb.has_value());
    }
    for (const std::uint64_t resource : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(1000), UINT64_MAX}) {
        const Span a = qtSpan(qt, resource);
        // Called for the checks inside it; the span itself is not needed.
        qtSpan(qtUtf8, resource);
        const Span b = smbSpan(smb, resource);
        if (ascii) FUZZ_CHECK(a == b);
    }
    return 0;
}
