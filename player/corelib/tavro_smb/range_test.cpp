/*
 * Runs parse_range and ByteRange::resolve as one path, from header text to the inclusive first and
 * last byte. An empty result from parsing means the value is malformed, while an empty result from
 * resolving means a well-formed range has no byte in the file, so the tables keep the two cases
 * apart.
 */
#include "player/corelib/tavro_smb/range.h"

#include <gtest/gtest.h>

namespace tavro_p2p::smb {
namespace {

using Resolved = std::optional<std::pair<uint64_t, uint64_t>>;

TEST(ByteRanges, ParseAndResolve) {
    struct Row {
        const char* header;
        uint64_t size;
        Resolved expected;
    };
    // A suffix counts back from the end: 200 of 1000 bytes gives 1000 - 200 = 800 up to 999. The
    // rows with 18446744073709551615, the largest uint64_t, catch arithmetic that wraps.
    const Row rows[] = {
        {"bytes=0-", 1000, std::pair{0ull, 999ull}},
        {"bytes=999-", 1000, std::pair{999ull, 999ull}},
        {"bytes=1000-", 1000, std::nullopt},
        {"bytes=0-0", 1000, std::pair{0ull, 0ull}},
        {"bytes=500-5000", 1000, std::pair{500ull, 999ull}},  // the end is clipped
        {"bytes=-200", 1000, std::pair{800ull, 999ull}},
        {"bytes=-5000", 1000, std::pair{0ull, 999ull}},
        {"bytes=-0", 1000, std::nullopt},
        {"bytes=0-", 0, std::nullopt},
        {"bytes=-1", 0, std::nullopt},
        {"bytes=18446744073709551615-", 1000, std::nullopt},
        {"bytes=0-18446744073709551615", 10, std::pair{0ull, 9ull}},
        {"bytes=-18446744073709551615", 10, std::pair{0ull, 9ull}},
    };
    for (const Row& row : rows) {
        auto range = parse_range(row.header);
        // Stops the test here on a parse failure, since the next line dereferences the range.
        ASSERT_TRUE(range) << row.header;
        EXPECT_EQ(range->resolve(row.size), row.expected) << row.header << " of " << row.size;
    }
}

TEST(ByteRanges, WhitespaceAroundTheParts) {
    auto range = parse_range(" \t bytes= 10 - 20 \u00a0");
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, (ByteRange{ByteRange::Bounded{10, 20}}));
}

TEST(ByteRanges, RejectedValues) {
    // 18446744073709551616 is one more than uint64_t holds, so it must be refused and not wrap to
    // 0.
    for (const char* header :
         {"Bytes=0-1", "bytes =0-1", "bytes=0-1,5-6", "bytes=5-3", "bytes=+5-", "bytes=1", "bytes=-", "bytes=1-2-3",
          "bytes=18446744073709551616-", "bytes=99999999999999999999-", "bytes=-18446744073709551616", "bytes=1 0-",
          "bytes=0x10-", "", "items=0-1", "bytes=٣-"})
        EXPECT_FALSE(parse_range(header)) << header;
}

}  // namespace
}  // namespace tavro_p2p::smb
