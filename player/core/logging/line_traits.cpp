#include "player/core/logging/line_traits.h"

#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <string_view>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tavro {

namespace {

std::atomic<bool> wideReads{true};

// The line is read 64 units at a time into bit masks, one bit per unit.
constexpr qsizetype kChunk = 64;
// Words reach at most this far past their first unit ("authorization").
constexpr qsizetype kLongestWord = 13;

constexpr std::uint64_t lowBits(qsizetype n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }
constexpr std::uint64_t highBits(int n) { return n <= 0 ? 0 : ~0ull << (64 - n); }

// What the read of a chunk finds.
struct LineMasks {
    std::uint64_t run = 0;        // [A-Za-z0-9_/+-]: the characters of tokens and base-64 runs
    std::uint64_t digit = 0;      // [0-9]
    std::uint64_t underDash = 0;  // [_-]: token characters outside base 64
    std::uint64_t slashPlus = 0;  // [/+]: base-64 characters outside tokens
    std::uint64_t group = 0;      // [0-9A-Z]
    std::uint64_t blank = 0;      // " "
    // Where a trait may start: a mark, a first letter followed by a second
    // letter of a word, a long s (a coarse test; countAt decides).
    std::uint64_t candidate = 0;

    // Applies `f` to every mask.
    template <typename F>
    void each(F f) {
        run = f(run), digit = f(digit), underDash = f(underDash), slashPlus = f(slashPlus);
        group = f(group), blank = f(blank), candidate = f(candidate);
    }
    LineMasks& operator|=(const LineMasks& other) {
        run |= other.run, digit |= other.digit, underDash |= other.underDash, slashPlus |= other.slashPlus;
        group |= other.group, blank |= other.blank, candidate |= other.candidate;
        return *this;
    }
    std::uint64_t token() const { return run & ~slashPlus; }
    std::uint64_t letter() const { return run & ~(digit | underDash | slashPlus); }
    std::uint64_t base64() const { return run & ~underDash; }
};

// Drops the units from `n` on.
void keepFirst(LineMasks& masks, qsizetype n) {
    if (n >= kChunk) return;
    masks.each([keep = lowBits(n)](std::uint64_t mask) { return mask & keep; });
}

#if defined(__SSE2__)

// Bytes as vectors; the classes of a block are worked out on them alike
// for 16 units at a time (SSE2) and 32 (AVX2, where the processor has it).
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

template <typename V>
struct UnitClasses {
    V run, digit, underDash, slashPlus, group, blank, candidate;
};

// The classes of the units `x` (as bytes, see narrow), where `second` holds
// each unit's successor and `longS` is 0xFF at each long s. A comparison
// gives 0xFF where it holds; `(V)(v - low) <= high - low` tests a range.
// (Vectors pass by reference: this serves code built for AVX2 too.)
template <typename V>
[[gnu::always_inline]] inline void classify(const V& x, const V& second, const V& longS, UnitClasses<V>& out) {
    const V first = x | 0x20;
    const V next = second | 0x20;
    const V digit = (V)((V)(x - '0') <= '9' - '0');
    const V dash = (V)(x == '-');
    const V marks = (V)((V)(x - '"') <= '\'' - '"') | (V)((V)(x - ':') <= '@' - ':') | dash | (V)(x == '.') | longS;
    // The first two letters of the words (see isWordPair).
    const V e = (V)(next == 'e');
    const V o = (V)(next == 'o');
    const V p = (V)(first == 'p') & (V)((next == 'a') | (next == 'w') | (next == 'i') | (next == 'r'));
    const V a = (V)(first == 'a') & (V)((next == 'p') | (next == 'u'));
    const V sbr = (V)((first == 's') | (first == 'b') | (first == 'r')) & e;
    const V tc = (V)((first == 't') | (first == 'c')) & o;
    const V ex = (V)(((first == 'e') & (next == 'y')) | ((first == 'x') & (next == '-')));
    const V underOrDash = (V)(x == '_') | dash;
    const V slashOrPlus = (V)((x == '/') | (x == '+'));
    out = {(V)((V)(first - 'a') <= 'z' - 'a') | digit | underOrDash | slashOrPlus,
           digit,
           underOrDash,
           slashOrPlus,
           (V)((V)(x - 'A') <= 'Z' - 'A') | digit,
           (V)(x == ' '),
           marks | p | a | sbr | tc | ex};
}

// Adds the classes of the units from `at` on to `masks`; `bits` turns a
// class vector into a mask.
template <typename V, typename Bits>
[[gnu::always_inline]] inline void addClasses(LineMasks& masks, const UnitClasses<V>& c, int at, Bits bits) {
    masks.run |= bits(c.run) << at;
    masks.digit |= bits(c.digit) << at;
    masks.underDash |= bits(c.underDash) << at;
    masks.slashPlus |= bits(c.slashPlus) << at;
    masks.group |= bits(c.group) << at;
    masks.blank |= bits(c.blank) << at;
    masks.candidate |= bits(c.candidate) << at;
}

// 16 units as bytes: a unit up to U+00FF keeps its byte, a higher one
// becomes 0 or 0xFF; no class holds a byte from 0x80 up, nor 0.
inline __m128i narrow(const char16_t* units) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    return _mm_packus_epi16(low, high);
}
inline __m128i longS(const char16_t* units) {
    const __m128i s = _mm_set1_epi16(0x017F);
    const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units)), s);
    const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8)), s);
    return _mm_packs_epi16(low, high);
}
// The unit after the last one read, as the byte narrow would make of it.
inline int byteOf(char16_t after) { return after < 0x100 ? after : 0xFF; }

// Reads units [0, 16 * kBlocks); `after` is the unit that follows them (0
// at the end of the text).
template <int kBlocks>
LineMasks lineMasksOf(const char16_t* units, char16_t after) {
    LineMasks masks;
    __m128i blocks[kBlocks + 1];
    for (int block = 0; block < kBlocks; ++block) blocks[block] = narrow(units + 16 * block);
    blocks[kBlocks] = _mm_cvtsi32_si128(byteOf(after));
    for (int block = 0; block < kBlocks; ++block) {
        const __m128i x = blocks[block];
        // Each unit's successor: the bytes one place on, the next block's first byte last.
        const __m128i second = _mm_or_si128(_mm_srli_si128(x, 1), _mm_slli_si128(blocks[block + 1], 15));
        UnitClasses<Bytes16> classes;
        classify<Bytes16>((Bytes16)x, (Bytes16)second, (Bytes16)longS(units + 16 * block), classes);
        addClasses(masks, classes, 16 * block,
                   [](const Bytes16& c) { return std::uint64_t(std::uint16_t(_mm_movemask_epi8((__m128i)c))); });
    }
    return masks;
}

#define TAVRO_AVX2 __attribute__((target("avx2")))

// The same for 32 units at a time: reads units [0, 32 * kPairs).
template <int kPairs>
TAVRO_AVX2 LineMasks wideMasksOf(const char16_t* units, char16_t after) {
    LineMasks masks;
    // 32 units as bytes in order (the packs work within 128-bit halves).
    const auto in32 = [](__m256i low, __m256i high) TAVRO_AVX2 {
        return _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
    };
    const auto narrowed = [](const char16_t* at) TAVRO_AVX2 {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
    };
    __m256i blocks[kPairs + 1];
    for (int pair = 0; pair < kPairs; ++pair) blocks[pair] = narrowed(units + 32 * pair);
    blocks[kPairs] = _mm256_zextsi128_si256(_mm_cvtsi32_si128(byteOf(after)));
    const __m256i s = _mm256_set1_epi16(0x017F);
    for (int pair = 0; pair < kPairs; ++pair) {
        const __m256i x = blocks[pair];
        // The bytes one place on: the upper half of x and the next block's first byte behind it.
        const __m256i second = _mm256_alignr_epi8(_mm256_permute2x128_si256(x, blocks[pair + 1], 0x21), x, 1);
        const char16_t* at = units + 32 * pair;
        const __m256i longs = in32(_mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), s),
                                   _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16)), s));
        UnitClasses<Bytes32> classes;
        classify<Bytes32>((Bytes32)x, (Bytes32)second, (Bytes32)longs, classes);
        addClasses(masks, classes, 32 * pair, [](const Bytes32& c) TAVRO_AVX2 {
            return std::uint64_t(std::uint32_t(_mm256_movemask_epi8((__m256i)c)));
        });
    }
    return masks;
}

bool haveAvx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2 && wideReads.load(std::memory_order_relaxed);
}

// Blocks of 32 units are read 32 at a time where the processor can.
template <int kBlocks>
LineMasks blockMasksOf(const char16_t* units, char16_t after) {
    if constexpr (kBlocks >= 2) {
        if (haveAvx2()) {
            if constexpr (kBlocks == 4) return wideMasksOf<2>(units, after);
            if constexpr (kBlocks == 2) return wideMasksOf<1>(units, after);
            LineMasks masks = wideMasksOf<1>(units, units[32]);
            LineMasks last = lineMasksOf<1>(units + 32, after);
            last.each([](std::uint64_t mask) { return mask << 32; });
            return masks |= last;
        }
    }
    return lineMasksOf<kBlocks>(units, after);
}

#else

// First letters (lower case) and the second letters that may follow them in
// a word: "pass", "pw", "pin", "private", "secret", "api", "authorization",
// "token", "bearer", "eyj", "cookie", "code", "response", "x-".
constexpr bool isWordPair(char first, char second) {
    switch (first) {
        case 'p': return second == 'a' || second == 'w' || second == 'i' || second == 'r';
        case 's':
        case 'b':
        case 'r': return second == 'e';
        case 't':
        case 'c': return second == 'o';
        case 'a': return second == 'p' || second == 'u';
        case 'e': return second == 'y';
        case 'x': return second == '-';
        default: return false;
    }
}

constexpr bool isLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

template <int kBlocks>
LineMasks lineMasksOf(const char16_t* units, char16_t after) {
    LineMasks m;
    const auto lower = [](char16_t c) { return c < 0x80 ? char(c | 0x20) : '\0'; };
    for (int i = 0; i < 16 * kBlocks; ++i) {
        const char16_t c = units[i];
        const std::uint64_t bit = 1ull << i;
        if (isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '/' || c == '+') m.run |= bit;
        if (isDigit(c)) m.digit |= bit;
        if (c == '_' || c == '-') m.underDash |= bit;
        if (c == '/' || c == '+') m.slashPlus |= bit;
        if ((c >= 'A' && c <= 'Z') || isDigit(c)) m.group |= bit;
        if (c == ' ') m.blank |= bit;
        const bool mark = (c >= '"' && c <= '\'') || (c >= ':' && c <= '@') || c == '-' || c == '.' || c == 0x017F;
        if (mark || (isLetter(c) && isWordPair(lower(c), lower(i + 1 < 16 * kBlocks ? units[i + 1] : after)))) m.candidate |= bit;
    }
    return m;
}

template <int kBlocks>
LineMasks blockMasksOf(const char16_t* units, char16_t after) {
    return lineMasksOf<kBlocks>(units, after);
}

#endif

// The masks of the 64 units from `base` as far as `to`; units past `to` may
// read as anything, those past the end of the text read as absent. Only the
// 16-unit blocks that reach below `to` are read: in place while they lie
// inside the text, and a block that would reach past its end as part of the
// 16 units that end it, shifted into place (a text shorter than a block is
// read from a copy).
LineMasks chunkAt(const char16_t* units, qsizetype size, qsizetype base, qsizetype to) {
    if (base + kChunk <= std::min(size, to))
        return blockMasksOf<4>(units + base, base + kChunk < size ? units[base + kChunk] : u'\0');
    const auto read = [units, size](qsizetype at, int blocks) {
        const qsizetype end = at + 16 * blocks;
        const char16_t after = end < size ? units[end] : u'\0';
        switch (blocks) {
            case 1: return lineMasksOf<1>(units + at, after);
            case 2: return blockMasksOf<2>(units + at, after);
            case 3: return blockMasksOf<3>(units + at, after);
            default: return blockMasksOf<4>(units + at, after);
        }
    };
    const int needed = int((std::min(to - base, kChunk) + 15) / 16);
    const int inside = int(std::min<qsizetype>((size - base) / 16, needed));
    if (inside == needed) return read(base, needed);
    LineMasks masks;
    if (inside > 0) masks = read(base, inside);
    const int rest = int(size - base - 16 * inside);
    LineMasks last;
    if (size >= 16) {
        last = lineMasksOf<1>(units + size - 16, u'\0');
        last.each([drop = 16 - rest, at = 16 * inside](std::uint64_t mask) { return mask >> drop << at; });
    } else {
        char16_t tail[16] = {};
        std::copy(units + base, units + size, tail);
        last = lineMasksOf<1>(tail, u'\0');
    }
    return masks |= last;
}

// Finds the maximal runs of a mask, chunk by chunk, and hands those of 32
// units or more (where they start, their length, and whether two other
// masks touch them) to `found`.
template <typename OnRun>
class RunFinder {
public:
    explicit RunFinder(OnRun found) : found_(found) {}

    // The masks of the chunk that starts at `base`.
    void add(qsizetype base, std::uint64_t run, std::uint64_t first = 0, std::uint64_t second = 0) {
        if (run == ~0ull) {
            if (length_ == 0) start_ = base;
            length_ += 64;
            first_ = first_ || first;
            second_ = second_ || second;
            return;
        }
        // The run carried in (or starting at unit 0) ends in this chunk.
        const int lead = std::countr_one(run);
        if (length_ > 0 || lead > 0) {
            const std::uint64_t span = lowBits(lead);
            end(length_ > 0 ? start_ : base, length_ + lead, first_ || (first & span), second_ || (second & span));
        }
        // Between the first and the last gap there is room for one run of
        // 32 or more, and it holds unit 31 or unit 32.
        const int trail = std::countl_one(run);
        const std::uint64_t inner = run & ~lowBits(lead) & ~highBits(trail);
        const int below = std::countl_one(inner << 32);  // set units from 31 down
        const int start = below > 0 ? 32 - below : 32;
        if (const int length = std::countr_one(inner >> start); length >= 32) {
            const std::uint64_t span = lowBits(length) << start;
            end(base + start, length, first & span, second & span);
        }
        // The run that reaches the end of the chunk goes on in the next one.
        const std::uint64_t span = highBits(trail);
        length_ = trail;
        start_ = base + 64 - trail;
        first_ = first & span;
        second_ = second & span;
    }

    // Ends the run that reaches the end of the text read; the next chunk
    // added starts afresh.
    void finish() {
        if (length_ > 0) end(start_, length_, first_, second_);
        length_ = 0;
        first_ = second_ = false;
    }

private:
    void end(qsizetype start, qsizetype length, bool first, bool second) {
        if (length >= 32) found_(start, length, first, second);
    }

    OnRun found_;
    qsizetype start_ = 0;
    qsizetype length_ = 0;
    bool first_ = false;
    bool second_ = false;
};

bool isRunCharacter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '/' || c == '+';
}
// The start of the run of token and base-64 characters that holds `i` (or
// `i` itself).
qsizetype runStart(QStringView text, qsizetype i) {
    while (i > 0 && isRunCharacter(text[i - 1].unicode())) --i;
    return i;
}
// The ASCII units that can stand inside a word or mark that reads on past
// them ("api_key", "x-", "://", "-U").
constexpr std::array<bool, 0x80> kInWord = [] {
    std::array<bool, 0x80> inWord{};
    for (int c = 0; c < 0x80; ++c) inWord[c] = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == '-' || c == ':' || c == '/';
    return inWord;
}();
// The same for any unit: the stand-ins for "s" and "k" too.
bool continuesWord(char16_t c) { return c < 0x80 ? kInWord[c] : c == 0x017F || c == 0x212A; }
// The first unit from which a word or mark can reach `i`: in front of `i`,
// as far back as the units could belong to one, at most a word's length.
qsizetype wordReachStart(QStringView text, qsizetype i) {
    const qsizetype limit = std::max<qsizetype>(0, i - (kLongestWord - 1));
    while (i > limit && continuesWord(text[i - 1].unicode())) --i;
    return i;
}
// Past the run that starts at `i` and the character that ends it.
qsizetype pastRun(QStringView text, qsizetype i) {
    while (i < text.size() && isRunCharacter(text[i].unicode())) ++i;
    return std::min(i + 1, text.size());
}

// A unit as a caseless rule sees it: ASCII in lower case, the long s and the
// Kelvin sign as the letters they stand for, any other unit as a byte no
// word holds.
constexpr std::array<char, 0x80> kFolded = [] {
    std::array<char, 0x80> folded{};
    for (int c = 0; c < 0x80; ++c) folded[c] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    return folded;
}();
char fold(char16_t c) {
    if (c < 0x80) return kFolded[c];
    if (c == 0x017F) return 's';
    if (c == 0x212A) return 'k';
    return '\x80';
}

// The units from `i` as fold sees them, a byte a unit from the low end, as
// far as the longest word reaches; units past the end of the text read as 0.
std::array<std::uint64_t, 2> foldedAt(const char16_t* units, qsizetype size, qsizetype i) {
    std::array<std::uint64_t, 2> folded{};
#if defined(__SSE2__)
    // 16 units at once: the two stand-ins become their letters, other units
    // past ASCII bytes that no word holds (0x80 and up, or 0). Near the end
    // of the text the 16 units that end it are read, and shifted into place.
    char16_t tail[16] = {};
    const char16_t* from = units + i;
    int past = 0;  // units read in front of `i`
    if (size - i < 16) {
        if (size >= 16) {
            from = units + size - 16;
            past = int(i - (size - 16));
        } else {
            std::copy(from, units + size, tail);
            from = tail;
        }
    }
    const auto standIns = [](const char16_t* at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i s = _mm_cmpeq_epi16(x, _mm_set1_epi16(0x017F));
        const __m128i k = _mm_cmpeq_epi16(x, _mm_set1_epi16(0x212A));
        return _mm_or_si128(_mm_andnot_si128(_mm_or_si128(s, k), x),
                            _mm_or_si128(_mm_and_si128(s, _mm_set1_epi16('s')), _mm_and_si128(k, _mm_set1_epi16('k'))));
    };
    const Bytes16 x = (Bytes16)_mm_packus_epi16(standIns(from), standIns(from + 8));
    const Bytes16 lower = x + ((Bytes16)((Bytes16)(x - 'A') <= 'Z' - 'A') & 0x20);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded.data()), (__m128i)lower);
    if (past) {
        const unsigned __int128 bytes = (static_cast<unsigned __int128>(folded[1]) << 64 | folded[0]) >> (8 * past);
        folded = {std::uint64_t(bytes), std::uint64_t(bytes >> 64)};
    }
#else
    const qsizetype n = std::min<qsizetype>(kLongestWord, size - i);
    std::uint64_t low = 0, high = 0;
    for (qsizetype j = 0; j < n; ++j) {
        const std::uint64_t byte = std::uint8_t(fold(units[i + j]));
        if (j < 8) low |= byte << (8 * j);
        else high |= byte << (8 * (j - 8));
    }
    folded = {low, high};
#endif
    return folded;
}

}  // namespace

LineTraits::LineTraits(QStringView text) { count(text, 0, text.size(), 1); }

void LineTraits::update(QStringView before, QStringView after, const std::vector<TextEdit>& edits) {
    // The spans of `before` read again: from the run in front of the first
    // unit a word or mark reaching into an edit can start at, to past the run
    // after it. Spans that meet are read as one.
    struct Span {
        qsizetype from, to, shiftFrom, shiftTo;
    };
    QVarLengthArray<Span, 16> spans;
    qsizetype shift = 0;  // how far the text behind the edits so far moved
    qsizetype reread = 0;
    for (size_t i = 0; i < edits.size();) {
        Span span{runStart(before, wordReachStart(before, edits[i].start)), 0, shift, 0};
        do {
            shift += edits[i].length - (edits[i].end - edits[i].start);
            if (edits[i].end >= span.to) span.to = pastRun(before, edits[i].end);
            ++i;
        } while (i < edits.size() && runStart(before, wordReachStart(before, edits[i].start)) < span.to);
        span.shiftTo = shift;
        // With the places known, what stood there is not read again.
        reread += (placeCount_ >= 0 ? 1 : 2) * (span.to - span.from) + span.shiftTo - span.shiftFrom;
        spans.push_back(span);
    }
    if (reread >= after.size()) {
        recount(after);
        return;
    }
    if (placeCount_ >= 0) {
        // The traits that start inside a span are taken off; the others move
        // with the text behind the edits in front of them.
        std::uint32_t lost = 0;
        int kept = 0;
        for (int p = 0; p < placeCount_; ++p) {
            const Place place = places_[p];
            qsizetype moved = 0;
            bool inside = false;
            for (const Span& span : spans) {
                if (place.at < span.from) break;
                inside = place.at < span.to;
                moved = span.shiftTo;
                if (inside) break;
            }
            if (inside) {
                --counts_[place.slot];
                lost |= 1u << place.slot;
            } else {
                places_[kept++] = {std::int32_t(place.at + moved), place.slot};
            }
        }
        placeCount_ = kept;
        for (; lost; lost &= lost - 1) setBit(std::countr_zero(lost));
    }
    for (const Span& span : spans) {
        if (placeCount_ < 0) count(before, span.from, span.to, -1);
        count(after, span.from + span.shiftFrom, span.to + span.shiftTo, 1);
    }
}

void LineTraits::recount(QStringView text) {
    counts_.fill(0);
    bits_ = 0;
    placeCount_ = 0;
    count(text, 0, text.size(), 1);
}

namespace {

using T = LineTraits;
constexpr int kNothing = 32;
// Traits found so far, by bit index, and where they start (while there is
// room).
template <typename Place>
struct Found {
    std::array<int, 32> counts{};  // one for each bit of a trait
    std::uint64_t touched = 0;
    Place* places = nullptr;
    int room = 0;  // places left; below 0 when they did not fit
    int used = 0;

    void note(int slot, qsizetype at) {
        ++counts[slot];
        touched |= 1ull << slot;
        if (used < room) places[used] = {std::int32_t(at), std::uint8_t(slot)};
        ++used;
    }
    // A mark that may count for nothing.
    void noteMark(int slot, qsizetype at) {
        if (slot != kNothing) note(slot, at);
    }
};
constexpr int slotOf(std::uint32_t trait) { return std::countr_zero(trait); }

// By ASCII character: the trait slot a mark fills by itself, or kNothing.
constexpr std::array<std::uint8_t, 0x80> kMarkSlots = [] {
    std::array<std::uint8_t, 0x80> marks{};
    marks.fill(kNothing);
    marks[':'] = slotOf(T::colon);
    marks['='] = slotOf(T::equals);
    marks['"'] = marks['\''] = slotOf(T::quote);
    marks['@'] = slotOf(T::at);
    marks['?'] = marks['&'] = slotOf(T::query);
    marks['.'] = slotOf(T::dot);
    marks['%'] = slotOf(T::percent);
    return marks;
}();

// The words the rules need, sorted by their first letter, each also packed
// into two 64-bit words, a byte a letter from the low end, with a mask of
// its length, so that a candidate is compared with a word in a few
// instructions.
struct Word {
    std::string_view text;
    std::uint32_t trait;
    std::array<std::uint64_t, 2> bytes{}, mask{};

    constexpr Word(std::string_view word, std::uint32_t wordTrait) : text(word), trait(wordTrait) {
        for (size_t k = 0; k < word.size(); ++k) {
            bytes[k / 8] |= std::uint64_t(std::uint8_t(word[k])) << (8 * (k % 8));
            mask[k / 8] |= std::uint64_t(0xFF) << (8 * (k % 8));
        }
    }
};
constexpr Word kWords[] = {
    {"api", T::api}, {"api-key", T::apiDashKey}, {"api_key", T::apiKey}, {"apikey", T::apikey},
    {"authorization", T::authorization}, {"bearer", T::bearer}, {"code", T::code}, {"cookie", T::cookie},
    {"eyj", T::eyj}, {"pass", T::pass}, {"passphrase", T::passphrase}, {"passwd", T::passwd},
    {"password", T::password}, {"pin", T::pin}, {"private", T::privateKey}, {"pw", T::pw},
    {"response", T::response}, {"secret", T::secret}, {"token", T::token}, {"x-", T::xDash},
};
static_assert(std::ranges::all_of(kWords, [](const Word& w) { return w.text.size() <= kLongestWord; }));
// By first letter and second unit (a letter or "-"): where the words that
// start with them lie in kWords.
struct Prefix {
    std::uint8_t first = 0, last = 0;
};
constexpr int kSeconds = 27;
constexpr int secondIndex(char c) { return c == '-' ? 26 : c >= 'a' && c <= 'z' ? c - 'a' : -1; }
constexpr std::array<Prefix, 26 * kSeconds> kPrefixes = [] {
    std::array<Prefix, 26 * kSeconds> prefixes{};
    for (size_t w = std::size(kWords); w-- > 0;) {
        Prefix& prefix = prefixes[(kWords[w].text[0] - 'a') * kSeconds + secondIndex(kWords[w].text[1])];
        if (prefix.last == 0) prefix.last = std::uint8_t(w + 1);
        prefix.first = std::uint8_t(w);
    }
    return prefixes;
}();
static_assert(std::ranges::all_of(kWords, [](const Word& w) { return w.text.size() >= 2 && secondIndex(w.text[1]) >= 0; }));
static_assert(std::ranges::is_sorted(kWords, {}, [](const Word& w) { return w.text.substr(0, 2); }));

// The traits that start at `i`, a unit the chunk masks picked out.
template <typename Found>
void countAt(QStringView text, qsizetype i, Found& found) {
    const char16_t c = text[i].unicode();
    const auto next = [&](qsizetype n) { return i + n < text.size() ? text[i + n].unicode() : u'\0'; };
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (c < 0x80 && !letter) {
        found.noteMark(kMarkSlots[c], i);
        if (c == ':' && next(1) == '/' && next(2) == '/') found.note(slotOf(T::scheme), i);
        if (c == '-' && next(1) == 'U') found.note(slotOf(T::userOption), i);
        return;
    }
    // The units from `i` as the caseless rules see them.
    const char first = fold(c);
    if (first < 'a' || first > 'z') return;
    const std::array<std::uint64_t, 2> folded = foldedAt(text.utf16(), text.size(), i);
    const int second = secondIndex(char(folded[0] >> 8));
    if (second < 0) return;
    const Prefix& words = kPrefixes[(first - 'a') * kSeconds + second];
    for (int w = words.first; w < words.last; ++w) {
        const Word& word = kWords[w];
        if ((folded[0] & word.mask[0]) == word.bytes[0] && (folded[1] & word.mask[1]) == word.bytes[1])
            found.note(slotOf(word.trait), i);
    }
}

}  // namespace

// Adds `sign` times the traits of [from, to) of `text`, where `from` starts
// a run (words may read on past `to`).
void LineTraits::count(QStringView text, qsizetype from, qsizetype to, int sign) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    // Places are kept while they fit, and only for what is added.
    const bool placed = sign > 0 && placeCount_ >= 0 && size <= INT32_MAX;
    Found<Place> found{};
    if (placed) {
        found.places = places_.data() + placeCount_;
        found.room = kPlaces - placeCount_;
    }
    // Runs of token characters and of base-64 characters, found as the
    // chunks pass.
    RunFinder opaque([&](qsizetype at, qsizetype, bool digit, bool letter) {
        if (digit && letter) found.note(slotOf(opaqueRun), at);
    });
    RunFinder key([&](qsizetype at, qsizetype length, bool mark, bool) {
        if (length == 40 && mark) found.note(slotOf(keyRun), at);
    });
    std::uint64_t lastGroup = 0, lastGroupOfFour = 0;
    for (qsizetype base = from; base < to; base += kChunk) {
        LineMasks m = chunkAt(units, size, base, to);
        keepFirst(m, to - base);
        for (std::uint64_t at = m.candidate; at; at &= at - 1) {
            // Most candidates are marks that stand for their trait alone.
            const qsizetype i = base + std::countr_zero(at);
            const char16_t c = units[i];
            if (c < 0x80 && c != ':' && kMarkSlots[c] != kNothing) found.note(kMarkSlots[c], i);
            else countAt(text, i, found);
        }
        opaque.add(base, m.token(), m.digit, m.letter());
        key.add(base, m.base64(), m.slashPlus);
        // A blank after four upper-case letters or digits.
        const auto carried = [](std::uint64_t now, std::uint64_t last, int n) { return now << n | last >> (64 - n); };
        const std::uint64_t groupOfFour =
            m.group & carried(m.group, lastGroup, 1) & carried(m.group, lastGroup, 2) & carried(m.group, lastGroup, 3);
        for (std::uint64_t spaced = m.blank & carried(groupOfFour, lastGroupOfFour, 1); spaced; spaced &= spaced - 1)
            found.note(slotOf(spacedGroup), base + std::countr_zero(spaced));
        lastGroup = m.group;
        lastGroupOfFour = groupOfFour;
    }
    opaque.finish();
    key.finish();
    if (placed) placeCount_ = found.used <= found.room ? placeCount_ + found.used : -1;
    else if (sign > 0) placeCount_ = -1;
    for (std::uint64_t touched = found.touched; touched; touched &= touched - 1) {
        const int slot = std::countr_zero(touched);
        counts_[slot] += sign * found.counts[slot];
        setBit(slot);
    }
}

void setLineTraitsWideReads(bool allowed) { wideReads.store(allowed, std::memory_order_relaxed); }

}  // namespace tavro
