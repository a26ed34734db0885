/*
 * Checks the encoder from the inside out: first the qr_detail functions against known values, then
 * single modules of a finished symbol, and last whole symbols drawn by picture() and read back by
 * a barcode reader. The tests share no state and can run in any order. A failed read-back says
 * little about its cause, so the earlier tests pin the steps it depends on.
 */
#include "player/foundation/qr/qr_encoder.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qr_reader.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tavro {
namespace {

using namespace qr_detail;

// The symbol as a picture: `scale` pixels a module, four light modules around.
QImage picture(const QrCode& code, int scale = 4) {
    // Readers need the light border to find the symbol. Version 1 has 21 modules, so at scale 4
    // the side is (21 + 8) × 4 = 116 pixels.
    const int side = (code.size() + 8) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code.size(); ++y) {
        for (int x = 0; x < code.size(); ++x) {
            if (!code.dark(x, y)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                // Taken through scanLine because QImage pads rows to four bytes. Grayscale8 has
                // one byte a pixel, so module (0, 0) at scale 4 fills pixels 16 to 19 both ways.
                uchar* line = image.scanLine((y + 4) * scale + dy);
                for (int dx = 0; dx < scale; ++dx) line[(x + 4) * scale + dx] = 0;
            }
        }
    }
    return image;
}

// Level M is not what the encoder uses, but errorCorrection sees just bytes and a count, so the
// example still applies.
TEST(QrEncoder, CheckBytesOfTheStandardsWorkedExample) {
    // "01234567" at 1-M: its 16 data codewords and the 10 check bytes the
    // standard's worked example lists for them.
    const std::vector<uint8_t> data{0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11,
                                    0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11};
    const std::vector<uint8_t> check{0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
    EXPECT_EQ(errorCorrection(data, 10), check);
}

TEST(QrEncoder, FormatAndVersionBitsMatchTheStandardsTables) {
    const std::vector<int> formats{0b111011111000100, 0b111001011110011, 0b111110110101010, 0b111100010011101,
                                   0b110011000101111, 0b110001100011000, 0b110110001000001, 0b110100101110110};
    // Mask 0, for example: level and mask 01000 with check bits 1111010110, XORed with the fixed
    // pattern, give 111011111000100.
    for (int mask = 0; mask < 8; ++mask) EXPECT_EQ(formatBits(mask), formats[static_cast<size_t>(mask)]) << mask;
    // The top six bits are the version itself (000111 is 7), the lower twelve its check bits.
    EXPECT_EQ(versionBits(7), 0b000111110010010100);
    EXPECT_EQ(versionBits(8), 0b001000010110111100);
    EXPECT_EQ(versionBits(21), 0x15683);
    EXPECT_EQ(versionBits(40), 0b101000110001101001);
}

TEST(QrEncoder, AlignmentCentresMatchTheStandardsTable) {
    EXPECT_EQ(alignmentPositions(1), std::vector<int>{});
    EXPECT_EQ(alignmentPositions(2), (std::vector<int>{6, 18}));
    EXPECT_EQ(alignmentPositions(7), (std::vector<int>{6, 22, 38}));
    // The last centre is size − 7, here 77 − 7 = 70. Uneven spacing goes into the first gap: 20,
    // then 22 and 22.
    EXPECT_EQ(alignmentPositions(15), (std::vector<int>{6, 26, 48, 70}));
    EXPECT_EQ(alignmentPositions(32), (std::vector<int>{6, 34, 60, 86, 112, 138}));
    EXPECT_EQ(alignmentPositions(36), (std::vector<int>{6, 24, 50, 76, 102, 128, 154}));
    EXPECT_EQ(alignmentPositions(40), (std::vector<int>{6, 30, 58, 86, 114, 142, 170}));
}

TEST(QrEncoder, SmallestVersionThatHoldsTheBytes) {
    // Byte-mode capacities at level L: 17, 32, 53, 78, 106 … 271 (10) … 2953 (40).
    const std::vector<std::pair<int, int>> cases{{0, 1},    {17, 1},   {18, 2},   {32, 2},  {33, 3},
                                                 {53, 3},   {78, 4},   {106, 5},  {107, 6}, {271, 10},
                                                 {272, 11}, {2953, 40}, {2954, 0}};
    // Each limit is tried with its neighbour where versions change. 1-L has 19 codewords, 152
    // bits; less 4 for the mode and 8 for the count, 140 remain, which is 17 whole bytes.
    for (const auto& [length, version] : cases) EXPECT_EQ(versionFor(length), version) << length;
    EXPECT_FALSE(QrCode::encode(QByteArray(2954, 'x')).has_value());
}

TEST(QrEncoder, DataCodewordsFollowTheBitStreamRules) {
    // Mode 0100, count 00000010, "A" "B", terminator, then alternate pad bytes
    // up to the 19 data codewords of 1-L.
    const std::vector<uint8_t> expected{0x40, 0x24, 0x14, 0x20, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11,
                                        0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC};
    // The 4-bit mode shifts everything by half a byte: 0x24 is the count's low half and the high
    // half of "A" (0x41).
    EXPECT_EQ(dataCodewords("AB", 1), expected);
    // Version 10 counts in 16 bits.
    const std::vector<uint8_t> wide = dataCodewords(QByteArray(200, 'a'), 10);
    // 200 is 0x00C8, so the stream runs 4, 00C8, 61; an 8-bit count would make the first byte
    // 0x4C.
    EXPECT_EQ(wide[0], 0x40);
    EXPECT_EQ(wide[1], 0x0C);
    EXPECT_EQ(wide[2], 0x86);
}

TEST(QrEncoder, SymbolCarriesFindersTimingDarkModuleAndItsFormat) {
    const auto code = QrCode::encode(R"({"node_addr":"x","claim_code":"ABC234"})");
    ASSERT_TRUE(code);
    const int n = code->size();
    ASSERT_EQ(n, code->version() * 4 + 17);
    for (const auto& [cx, cy] : std::vector<std::pair<int, int>>{{3, 3}, {n - 4, 3}, {3, n - 4}}) {
        EXPECT_TRUE(code->dark(cx, cy));
        // Two modules from a finder's centre lies its light ring, three away its dark outer ring.
        EXPECT_FALSE(code->dark(cx + 2, cy));
        EXPECT_TRUE(code->dark(cx + 3, cy));
    }
    // Starts and ends clear of the finders and their light separators.
    for (int i = 8; i < n - 8; ++i) {
        EXPECT_EQ(code->dark(i, 6), i % 2 == 0);
        EXPECT_EQ(code->dark(6, i), i % 2 == 0);
    }
    EXPECT_TRUE(code->dark(8, n - 8));
    // Both copies of the format bits name the mask that was chosen.
    int first = 0;
    int second = 0;
    auto bit = [&](int x, int y) { return code->dark(x, y) ? 1 : 0; };
    // The first copy bends round the top left finder and steps over row 6 and column 6, which
    // belong to the timing patterns.
    for (int i = 0; i <= 5; ++i) first |= bit(8, i) << i;
    first |= bit(8, 7) << 6 | bit(8, 8) << 7 | bit(7, 8) << 8;
    for (int i = 9; i < 15; ++i) first |= bit(14 - i, 8) << i;
    for (int i = 0; i < 8; ++i) second |= bit(n - 1 - i, 8) << i;
    // Starts at row n − 7, just below the dark module at n − 8, which is no format bit.
    for (int i = 8; i < 15; ++i) second |= bit(8, n - 15 + i) << i;
    EXPECT_EQ(first, formatBits(code->mask()));
    EXPECT_EQ(second, first);
}

TEST(QrEncoder, ZbarReadsEveryVersionBackUnchanged) {
    // One block (1, 5), short and long blocks together (13, 25), version bits
    // (7 and up) and the largest symbol.
    const std::vector<QByteArray> texts{
        "A",
        QByteArray(17, '7'),
        QByteArray(18, 'q'),
        R"({"node_addr":"{\"id\":\"4f1c0e9b7d2a6c3e8f5b1a9d7c2e6f3a8b5d1c9e7f2a6b3c8d5e1f9a7b2c6d3e\",)"
        R"(\"relay_url\":\"https://relay.example/\"}","claim_code":"K7M2QX"})",
        QByteArray("https://www.example.com/device?code=") + QByteArray(150, 'z'),
        QByteArray(300, 'm') + "end",
        QByteArray(700, '#'),
        QByteArray(2953, 'w'),
    };
    for (const QByteArray& text : texts) {
        const auto code = QrCode::encode(text);
        ASSERT_TRUE(code) << text.size();
        // Large symbols get two pixels a module: version 40 is then 370 pixels wide instead of
        // 740.
        const auto read = test::readQrCodes(picture(*code, code->size() > 100 ? 2 : 4));
        // No result at all skips the test, while an empty list fails the comparison below.
        if (!read) TAVRO_SKIP_MISSING_TOOL() << "libzbar is not installed";
        EXPECT_EQ(*read, QStringList{QString::fromLatin1(text)})
            << "version " << code->version() << ", mask " << code->mask();
    }
}

}  // namespace
}  // namespace tavro
