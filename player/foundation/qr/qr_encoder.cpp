/*
 * Turns bytes into a QR symbol in byte mode at level L. encode picks the smallest version that
 * holds the bytes, packs them into data codewords, adds check bytes per block and interleaves the
 * blocks. QrBuilder then draws the function patterns, fills the free modules with the codewords
 * and tries the eight masks, keeping the one with the lowest penalty. The patterns must be drawn
 * first, because the reserved flags they set tell the later steps which modules to leave alone.
 */
#include "player/foundation/qr/qr_encoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace tavro {

namespace {

// Level L: check bytes per block and number of blocks, by version.
constexpr std::array<int, 41> kCheckBytesPerBlock{-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26,
                                                  30, 22, 24, 28, 30, 28, 28, 28, 28, 30, 30, 26, 28, 30,
                                                  30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30};
// Indexed by the version itself; entry 0 is a filler, since versions start at 1.
constexpr std::array<int, 41> kBlocks{-1, 1,  1,  1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,
                                      4,  6,  6,  6,  6,  7,  8,  8,  9,  9,  10, 12, 12, 12,
                                      13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25};

// Modules left for codewords once the function patterns are placed.
int rawDataModules(int version) {
    // The square of the side 4 * version + 17, less three finders with their light borders (192),
    // the timing lines (8 * version + 2) and the format areas with the dark module (31). Version 1
    // gives 208 modules, or 26 codewords.
    int result = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int aligns = version / 7 + 2;
        // Takes off 25 modules per alignment pattern, but counts the five that a pattern shares
        // with a timing line only once. Version 2 has aligns = 2 and loses 25, for its single
        // pattern.
        result -= (25 * aligns - 10) * aligns - 55;
        // Two version areas of 18 modules each.
        if (version >= 7) result -= 36;
    }
    return result;
}

// The division drops modules that do not fill a byte: version 2 has 359, so 44 codewords and 7
// modules left over.
int totalCodewords(int version) { return rawDataModules(version) / 8; }

// Version 1: 26 codewords less 7 * 1 check bytes leaves 19 for data.
int dataCodewordCount(int version) {
    return totalCodewords(version) - kCheckBytesPerBlock[static_cast<size_t>(version)] * kBlocks[static_cast<size_t>(version)];
}

// Width of the length field in byte mode. It grows at version 10, so versionFor has to work it out
// again for each version it tries.
int countBits(int version) { return version <= 9 ? 8 : 16; }

// Multiplies in GF(256) modulo 0x11D, taking the bits of y from the top: double z, reduce it, then
// add x if the bit is set. The reduction clears bit 8 in each round, so z stays within a byte.
// 0x80 times 0x02 becomes 0x100 ^ 0x11D = 0x1D.
uint8_t gfMultiply(uint8_t x, uint8_t y) {
    int z = 0;
    for (int i = 7; i >= 0; --i) {
        z = (z << 1) ^ ((z >> 7) * 0x11D);
        z ^= ((y >> i) & 1) * x;
    }
    return static_cast<uint8_t>(z);
}

// Coefficients of the product of (x - 2^i) for i from 0 to degree - 1, highest power first, with
// the leading 1 left out. Degree 2 goes from {0, 1} to {1, 1} to {3, 2}. The degree must be at
// least 1, since back() needs an element.
std::vector<uint8_t> generator(int degree) {
    std::vector<uint8_t> result(static_cast<size_t>(degree), 0);
    result.back() = 1;
    uint8_t root = 1;
    for (int i = 0; i < degree; ++i) {
        for (size_t j = 0; j < result.size(); ++j) {
            result[j] = gfMultiply(result[j], root);
            // j rises, so result[j + 1] still holds its value from before this round, as the
            // multiplication by (x - root) needs.
            if (j + 1 < result.size()) result[j] ^= result[j + 1];
        }
        root = gfMultiply(root, 0x02);
    }
    return result;
}

// x is the column and y the row. The divisions in mask 4 are whole-number ones, so that pattern is
// made of blocks three modules wide and two high.
bool maskApplies(int mask, int x, int y) {
    switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    case 7: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
    return false;
}

}  // namespace

namespace qr_detail {

// Remainder of a polynomial division, with result as a shift register: its first byte plus the
// next data byte gives the factor by which the divisor is added after the shift. The single data
// byte 1 with two check bytes leaves the divisor itself, {3, 2}.
std::vector<uint8_t> errorCorrection(const std::vector<uint8_t>& data, int checkBytes) {
    const std::vector<uint8_t> divisor = generator(checkBytes);
    std::vector<uint8_t> result(static_cast<size_t>(checkBytes), 0);
    for (uint8_t byte : data) {
        const uint8_t factor = byte ^ result.front();
        result.erase(result.begin());
        result.push_back(0);
        for (size_t i = 0; i < result.size(); ++i) result[i] ^= gfMultiply(divisor[i], factor);
    }
    return result;
}

// Five data bits followed by a ten-bit remainder, then the fixed XOR pattern. 0x537 has bit 10
// set, so each subtraction also clears the bit that was shifted out. Mask 0 gives 0x23D6 before
// the XOR and 0x77C4 after it.
int formatBits(int mask) {
    const int data = (0b01 << 3) | mask;  // level L
    int rem = data;
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    return ((data << 10) | rem) ^ 0x5412;
}

// The six-bit version followed by a twelve-bit remainder, found as in formatBits but without a
// final XOR. Version 7 gives 0x07C94.
int versionBits(int version) {
    int rem = version;
    for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    return (version << 12) | rem;
}

// Centre coordinates, used for both columns and rows, in rising order. The first is 6 and the last
// is size - 7; the others are placed backwards from the last by an even step. Version 7: count 3,
// step 35 / 4 * 2 = 16, so 38 and then 22 are inserted after the 6, giving {6, 22, 38}.
std::vector<int> alignmentPositions(int version) {
    if (version == 1) return {};
    const int count = version / 7 + 2;
    // For version 32 the formula would give 28, but the standard's spacing is 26.
    const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
    std::vector<int> result{6};
    for (int i = 0, pos = version * 4 + 17 - 7; i < count - 1; ++i, pos -= step) result.insert(result.begin() + 1, pos);
    return result;
}

// Counts the mode, the length field and the bytes in bits. 17 bytes need 148 of the 152 bits of
// version 1; 18 bytes need 156 and move to version 2. Returns 0 when version 40 is too small,
// which is the case from 2954 bytes on.
int versionFor(int length) {
    for (int version = 1; version <= 40; ++version) {
        if (4 + countBits(version) + 8 * length <= dataCodewordCount(version) * 8) return version;
    }
    return 0;
}

// Expects a version that holds the bytes, as versionFor returns. The one byte "A" in version 1
// makes 4 + 8 + 8 bits and a terminator of 4, so 0x40 0x14 0x10, followed by 16 pad bytes to reach
// 19.
std::vector<uint8_t> dataCodewords(const QByteArray& bytes, int version) {
    const int capacityBits = dataCodewordCount(version) * 8;
    std::vector<bool> bits;
    auto append = [&bits](int value, int width) {
        for (int i = width - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
    };
    append(0b0100, 4);
    append(static_cast<int>(bytes.size()), countBits(version));
    for (char byte : bytes) append(static_cast<uint8_t>(byte), 8);
    append(0, std::min(4, capacityBits - static_cast<int>(bits.size())));
    append(0, (8 - static_cast<int>(bits.size()) % 8) % 8);
    std::vector<uint8_t> result;
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t byte = 0;
        for (size_t j = 0; j < 8; ++j) byte = static_cast<uint8_t>((byte << 1) | (bits[i + j] ? 1 : 0));
        result.push_back(byte);
    }
    // The XOR switches pad between 0xEC and 0x11 on each round, starting with 0xEC.
    for (uint8_t pad = 0xEC; static_cast<int>(result.size()) < dataCodewordCount(version); pad ^= 0xEC ^ 0x11) {
        result.push_back(pad);
    }
    return result;
}

// Splits the data into blocks, the shorter ones first, and reads them out column by column: first
// data bytes of all blocks, then second ones, and the check bytes last. The data must have exactly
// dataCodewordCount(version) bytes. Version 10: 346 codewords in 4 blocks give shortLength 86 and
// shortBlocks 2, so with 18 check bytes the blocks hold 68, 68, 69 and 69 data bytes.
std::vector<uint8_t> interleaved(const std::vector<uint8_t>& data, int version) {
    const int blocks = kBlocks[static_cast<size_t>(version)];
    const int check = kCheckBytesPerBlock[static_cast<size_t>(version)];
    const int total = totalCodewords(version);
    const int shortBlocks = blocks - total % blocks;
    const int shortLength = total / blocks;  // data and check bytes of a short block
    std::vector<std::vector<uint8_t>> split;
    size_t at = 0;
    for (int i = 0; i < blocks; ++i) {
        const size_t length = static_cast<size_t>(shortLength - check + (i < shortBlocks ? 0 : 1));
        std::vector<uint8_t> block(data.begin() + static_cast<std::ptrdiff_t>(at),
                                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        const std::vector<uint8_t> ecc = errorCorrection(block, check);
        if (i < shortBlocks) block.push_back(0);  // a gap that is skipped below
        block.insert(block.end(), ecc.begin(), ecc.end());
        split.push_back(std::move(block));
    }
    std::vector<uint8_t> result;
    for (size_t i = 0; i < split.front().size(); ++i) {
        for (size_t j = 0; j < split.size(); ++j) {
            // Index shortLength - check is the last data byte of a long block and the gap of a
            // short one. The gap makes all blocks equally long, so the check bytes line up; here
            // it is left out of the result.
            if (i != static_cast<size_t>(shortLength - check) || static_cast<int>(j) >= shortBlocks) {
                result.push_back(split[j][i]);
            }
        }
    }
    return result;
}

// Rates how hard a masked symbol is to scan; lower is better. Function patterns count too, so the
// format bits must already be drawn for the mask being rated.
int penalty(const std::vector<bool>& modules, int size) {
    auto at = [&](int x, int y) { return modules[static_cast<size_t>(y * size + x)]; };
    int score = 0;
    // Runs of five or more alike, and the 1:1:3:1:1 finder look-alike with
    // four light modules on one side (outside the symbol counts as light).
    static const std::array<bool, 11> kFinderThenLight{true, false, true, true, true, false, true,
                                                       false, false, false, false};
    static const std::array<bool, 11> kLightThenFinder{false, false, false, false, true, false,
                                                       true, true, true, false, true};
    // The first pass reads rows and the second columns, through the same cell function.
    for (int pass = 0; pass < 2; ++pass) {
        auto cell = [&](int line, int i) {
            if (i < 0 || i >= size) return false;
            return pass == 0 ? at(i, line) : at(line, i);
        };
        for (int line = 0; line < size; ++line) {
            int run = 1;
            // i goes one past the last module so that a run reaching the edge is closed and
            // scored: 5 alike add 3, 7 alike add 5.
            for (int i = 1; i <= size; ++i) {
                if (i < size && cell(line, i) == cell(line, i - 1)) {
                    ++run;
                    continue;
                }
                if (run >= 5) score += 3 + (run - 5);
                run = 1;
            }
            // Starting at -4 lets the four light modules lie outside the symbol, so a finder shape
            // at the very edge matches. A shape with light on both sides scores twice.
            for (int i = -4; i < size; ++i) {
                bool first = true;
                bool second = true;
                for (int k = 0; k < 11; ++k) {
                    const bool value = cell(line, i + k);
                    first = first && value == kFinderThenLight[static_cast<size_t>(k)];
                    second = second && value == kLightThenFinder[static_cast<size_t>(k)];
                }
                if (first) score += 40;
                if (second) score += 40;
            }
        }
    }
    // The squares may overlap: an area of 3 by 2 modules in one colour holds two of them and adds
    // 6.
    for (int y = 0; y + 1 < size; ++y) {
        for (int x = 0; x + 1 < size; ++x) {
            const bool c = at(x, y);
            if (c == at(x + 1, y) && c == at(x, y + 1) && c == at(x + 1, y + 1)) score += 3;
        }
    }
    const long dark = std::count(modules.begin(), modules.end(), true);
    const long total = static_cast<long>(size) * size;
    // Counts the full steps of 5% by which the dark share misses one half, with an exact multiple
    // falling to the lower step. 250 dark of 441 modules: (590 + 440) / 441 - 1 = 1, so 10 points.
    const long k = (std::labs(dark * 20 - total * 10) + total - 1) / total - 1;
    score += static_cast<int>(std::max(0L, k)) * 10;
    return score;
}

}  // namespace qr_detail

// The symbol while it is being drawn. Both vectors hold size * size entries row by row, so module
// (x, y) is at y * size + x.
struct QrBuilder {
    int version;
    // Must stay declared before the vectors: members are initialised in declaration order, and the
    // vectors take their length from size.
    int size;
    std::vector<bool> modules;
    // True for modules of function patterns, which take no data and are not masked.
    std::vector<bool> reserved;

    explicit QrBuilder(int v)
        : version(v), size(v * 4 + 17), modules(static_cast<size_t>(size * size), false),
          reserved(static_cast<size_t>(size * size), false) {}

    // Draws a module and reserves it for good, so it is meant for function patterns only;
    // codewords writes to modules directly.
    void put(int x, int y, bool dark) {
        modules[static_cast<size_t>(y * size + x)] = dark;
        reserved[static_cast<size_t>(y * size + x)] = true;
    }

    // Draws the finder by its distance from the centre, with ring 4 as the light border. At a
    // corner part of that border falls outside the symbol and is skipped.
    void finder(int cx, int cy) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = cx + dx;
                const int y = cy + dy;
                if (x < 0 || y < 0 || x >= size || y >= size) continue;
                const int ring = std::max(std::abs(dx), std::abs(dy));
                put(x, y, ring != 2 && ring != 4);
            }
        }
    }

    void alignment(int cx, int cy) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) put(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
        }
    }

    // Draws both copies of the 15 format bits. The first bends around the top left finder and
    // jumps over row 6 and column 6, where the timing lines run; the second is split between the
    // other two finders.
    void format(int mask) {
        const int bits = qr_detail::formatBits(mask);
        auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
        for (int i = 0; i <= 5; ++i) put(8, i, bit(i));
        put(8, 7, bit(6));
        put(8, 8, bit(7));
        put(7, 8, bit(8));
        for (int i = 9; i < 15; ++i) put(14 - i, 8, bit(i));
        for (int i = 0; i < 8; ++i) put(size - 1 - i, 8, bit(i));
        for (int i = 8; i < 15; ++i) put(8, size - 15 + i, bit(i));
        put(8, size - 8, true);  // the dark module
    }

    void functionPatterns() {
        // The timing lines run over the full width and height here, so the finders must be drawn
        // after them to overwrite their ends.
        for (int i = 0; i < size; ++i) {
            put(6, i, i % 2 == 0);
            put(i, 6, i % 2 == 0);
        }
        finder(3, 3);
        finder(size - 4, 3);
        finder(3, size - 4);
        const std::vector<int> centres = qr_detail::alignmentPositions(version);
        const size_t n = centres.size();
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                // Three of the corner positions lie on finders and get no alignment pattern.
                // Version 1 has no positions, so n is 0 and the loops do not run.
                const bool nearFinder = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
                if (!nearFinder) alignment(centres[i], centres[j]);
            }
        }
        format(0);  // reserves the format areas; drawn again per mask
        if (version >= 7) {
            const int bits = qr_detail::versionBits(version);
            // Draws the 18 bits twice, as a block of three by six beside the top right finder and
            // mirrored beside the bottom left one. In version 7 (size 45), a runs from 34 to 36
            // and b from 0 to 5.
            for (int i = 0; i < 18; ++i) {
                const bool dark = ((bits >> i) & 1) != 0;
                const int a = size - 11 + i % 3;
                const int b = i / 3;
                put(a, b, dark);
                put(b, a, dark);
            }
        }
    }

    // Fills the free modules in column pairs from the right edge, going up and down in turn,
    // highest bit of each byte first. Modules left after the last bit stay light until the mask is
    // applied.
    void codewords(const std::vector<uint8_t>& data) {
        size_t bit = 0;
        for (int right = size - 1; right >= 1; right -= 2) {
            // Column 6 is a timing line, so the pairs move one to the left from here: 5 and 4, 3
            // and 2, 1 and 0.
            if (right == 6) right = 5;
            for (int vert = 0; vert < size; ++vert) {
                for (int j = 0; j < 2; ++j) {
                    const int x = right - j;
                    // The first pair has right = 4 * version + 16 and goes up; each step of two
                    // changes the direction. It still alternates past column 6: 8 goes up, 5 down,
                    // 3 up.
                    const bool upward = ((right + 1) & 2) == 0;
                    const int y = upward ? size - 1 - vert : vert;
                    if (reserved[static_cast<size_t>(y * size + x)]) continue;
                    if (bit < data.size() * 8) {
                        modules[static_cast<size_t>(y * size + x)] = ((data[bit >> 3] >> (7 - (bit & 7))) & 1) != 0;
                        ++bit;
                    }
                }
            }
        }
    }

    void applyMask(int mask) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const size_t i = static_cast<size_t>(y * size + x);
                if (!reserved[i] && maskApplies(mask, x, y)) modules[i] = !modules[i];
            }
        }
    }
};

// Returns nullopt when no version holds the bytes. An empty input still gives a version 1 symbol.
std::optional<QrCode> QrCode::encode(const QByteArray& bytes) {
    const int version = qr_detail::versionFor(static_cast<int>(bytes.size()));
    if (version == 0) return std::nullopt;
    QrBuilder builder(version);
    builder.functionPatterns();
    builder.codewords(qr_detail::interleaved(qr_detail::dataCodewords(bytes, version), version));
    int best = 0;
    int bestScore = std::numeric_limits<int>::max();
    for (int mask = 0; mask < 8; ++mask) {
        builder.applyMask(mask);
        builder.format(mask);
        const int score = qr_detail::penalty(builder.modules, builder.size);
        // The strict comparison keeps the lowest mask number when scores are equal, so the same
        // bytes give the same symbol.
        if (score < bestScore) {
            best = mask;
            bestScore = score;
        }
        builder.applyMask(mask);  // masks are their own inverse
    }
    // The loop leaves the modules unmasked but with the format bits of mask 7, so both the mask
    // and the format are applied again for the best one.
    builder.applyMask(best);
    builder.format(best);
    QrCode code;
    code.version_ = version;
    code.size_ = builder.size;
    code.mask_ = best;
    code.modules_ = std::move(builder.modules);
    return code;
}

}  // namespace tavro
