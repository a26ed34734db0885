#include "player/foundation/http/byte_range.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

using Form = ByteRange::Form;

struct ParseCase {
    const char* name;
    QString header;
    std::optional<ByteRange> expected;
};

TEST(ByteRangeTest, ParsesSingleRangesAndRejectsTheRest) {
    const ParseCase cases[] = {
        {"open ended", "bytes=0-", ByteRange::from(0)},
        {"bounded", "bytes=10-20", ByteRange::bounded(10, 20)},
        {"single byte", "bytes=0-0", ByteRange::bounded(0, 0)},
        {"suffix", "bytes=-200", ByteRange::suffix(200)},
        {"zero suffix parses", "bytes=-0", ByteRange::suffix(0)},
        {"whitespace everywhere", " \t bytes= 10 - 20 \t", ByteRange::bounded(10, 20)},
        {"unicode whitespace around", QString::fromUtf8("\u2003bytes=5-\u00a0"), ByteRange::from(5)},
        {"largest 64-bit number", "bytes=18446744073709551615-", ByteRange::from(UINT64_MAX)},
        {"capital unit", "Bytes=0-1", std::nullopt},
        {"space before =", "bytes =0-1", std::nullopt},
        {"two ranges", "bytes=0-1,5-6", std::nullopt},
        {"end before start", "bytes=5-3", std::nullopt},
        {"sign", "bytes=+5-", std::nullopt},
        {"no dash", "bytes=1", std::nullopt},
        {"both sides empty", "bytes=-", std::nullopt},
        {"dash in end side", "bytes=1-2-3", std::nullopt},
        {"inner space in number", "bytes=1 0-20", std::nullopt},
        {"overflowing number", "bytes=18446744073709551616-", std::nullopt},
        {"twenty digit suffix", "bytes=-99999999999999999999", std::nullopt},
        {"other unit", "items=0-5", std::nullopt},
        {"letters", "bytes=abc", std::nullopt},
        {"non-ascii digits", QString::fromUtf8("bytes=\u0661-"), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ByteRange::parse(QStringView(c.header)), c.expected);
    }
    EXPECT_EQ(ByteRange::parse(QByteArrayView("bytes=7-9")), ByteRange::bounded(7, 9));
}

struct ResolveCase {
    const char* name;
    ByteRange range;
    std::uint64_t size;
    std::optional<ResolvedRange> expected;
};

TEST(ByteRangeTest, ResolvesAgainstTheResourceSize) {
    const ResolveCase cases[] = {
        {"from start", ByteRange::from(0), 1000, ResolvedRange{0, 999}},
        {"from last byte", ByteRange::from(999), 1000, ResolvedRange{999, 999}},
        {"from past end", ByteRange::from(1000), 1000, std::nullopt},
        {"single byte", ByteRange::bounded(0, 0), 1000, ResolvedRange{0, 0}},
        {"end clipped", ByteRange::bounded(500, 5000), 1000, ResolvedRange{500, 999}},
        {"bounded past end", ByteRange::bounded(1000, 2000), 1000, std::nullopt},
        {"huge end clipped", ByteRange::bounded(1, UINT64_MAX), 10, ResolvedRange{1, 9}},
        {"suffix", ByteRange::suffix(200), 1000, ResolvedRange{800, 999}},
        {"suffix equal to size", ByteRange::suffix(1000), 1000, ResolvedRange{0, 999}},
        {"suffix longer than file", ByteRange::suffix(5000), 1000, ResolvedRange{0, 999}},
        {"zero suffix", ByteRange::suffix(0), 1000, std::nullopt},
        {"empty file from", ByteRange::from(0), 0, std::nullopt},
        {"empty file suffix", ByteRange::suffix(5), 0, std::nullopt},
        {"empty file bounded", ByteRange::bounded(0, 0), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.range.resolve(c.size), c.expected);
    }
}

TEST(ByteRangeTest, FormatsContentRange) {
    EXPECT_EQ(ByteRange::contentRange({0, 1048575}, 5000000), "bytes 0-1048575/5000000");
    EXPECT_EQ(ByteRange::unsatisfiedContentRange(1000), "bytes */1000");
    EXPECT_EQ(ByteRange::contentRange({1, UINT64_MAX - 1}, UINT64_MAX), "bytes 1-18446744073709551614/18446744073709551615");
}

}  // namespace
}  // namespace tavro
