#include "player/foundation/gzip/gzip.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(GzipTest, RoundTripsWithTheGzipHeaderAndLevelSix) {
    const QByteArray text = QByteArray("{\"v\":1,\"records\":[]}").repeated(200);
    const QByteArray packed = gzipEncode(text);
    ASSERT_GE(packed.size(), 18);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
    EXPECT_EQ(packed[2], 8);      // deflate
    EXPECT_EQ(packed[8], 0);      // extra flags: neither fastest nor best, so level 6
    EXPECT_EQ(gzipDecode(packed), text);
    EXPECT_EQ(gzipDecode(gzipEncode(QByteArray())), QByteArray());
}

TEST(GzipTest, RefusesWhatIsNotOneWholeMember) {
    const QByteArray packed = gzipEncode(QByteArray("hello, hello, hello"));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"plain text", QByteArray("hello")},
        {"cut off", packed.left(packed.size() - 5)},
        {"header only", packed.left(10)},
        {"trailing bytes", packed + QByteArray("xx")},
        {"bad checksum", [&] { QByteArray b = packed; b[b.size() - 6] = static_cast<char>(b[b.size() - 6] ^ 1); return b; }()},
    };
    for (const auto& c : cases) EXPECT_THROW(gzipDecode(c.bytes), GzipFormatError) << c.name;
}

TEST(GzipTest, StopsInflatingAtTheLimit) {
    // 80 MiB of zeros packs into about 80 KiB; the default limit refuses it
    // without holding the whole output.
    const QByteArray bomb = gzipEncode(QByteArray(80 * 1024 * 1024, '\0'));
    EXPECT_LT(bomb.size(), 200 * 1024);
    EXPECT_THROW(gzipDecode(bomb), GzipFormatError);
    const QByteArray small = gzipEncode(QByteArray(1000, 'a'));
    EXPECT_THROW(gzipDecode(small, 999), GzipFormatError);
    EXPECT_EQ(gzipDecode(small, 1000).size(), 1000);
}

}  // namespace
}  // namespace tavro
