#include "player/core/logging/line_traits.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro {

namespace {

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

inline __m128i splat(char c) { return _mm_set1_epi8(c); }
inline __m128i equal(__m128i x, char c) { return _mm_cmpeq_epi8(x, splat(c)); }
inline __m128i within(__m128i x, char low, char high) {
    return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(x, splat(low)), splat(char(high - low))), _mm_setzero_si128());
}
inline __m128i either(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
inline __m128i both(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline std::uint64_t bits(__m128i x, int shift) { return std::uint64_t(std::uint16_t(_mm_movemask_epi8(x))) << shift; }

// 16 units as bytes: ASCII stays, everything else becomes 0 or 0xFF, neither
// of which any test below accepts.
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

// Reads units [0, 16 * kBlocks); `after` is the unit that follows them (0
// at the end of the text).
template <int kBlocks>
LineMasks lineMasksOf(const char16_t* units, char16_t after) {
    std::uint64_t run = 0, digits = 0, underDash = 0, slashPlus = 0, group = 0, blank = 0, candidate = 0;
    __m128i blocks[kBlocks + 1];
    for (int block = 0; block < kBlocks; ++block) blocks[block] = narrow(units + 16 * block);
    blocks[kBlocks] = _mm_cvtsi32_si128(after < 0x100 ? after : 0xFF);
    for (int block = 0; block < kBlocks; ++block) {
        const int at = 16 * block;
        const __m128i x = blocks[block];
        const __m128i first = either(x, splat(0x20));
        // Each unit's successor: the bytes one place on, the next block's first byte last.
        const __m128i second = either(either(_mm_srli_si128(x, 1), _mm_slli_si128(blocks[block + 1], 15)), splat(0x20));
        const __m128i digit = within(x, '0', '9');
        const __m128i dash = equal(x, '-');
        const __m128i marks = either(either(within(x, '"', '\''), within(x, ':', '@')),
                                     either(either(dash, equal(x, '.')), longS(units + at)));
        // The first two letters of the words (see isWordPair).
        const __m128i e = equal(second, 'e');
        const __m128i o = equal(second, 'o');
        const __m128i p = both(equal(first, 'p'), either(either(equal(second, 'a'), equal(second, 'w')),
                                                         either(equal(second, 'i'), equal(second, 'r'))));
        const __m128i a = both(equal(first, 'a'), either(equal(second, 'p'), equal(second, 'u')));
        const __m128i sbr = both(either(either(equal(first, 's'), equal(first, 'b')), equal(first, 'r')), e);
        const __m128i tc = both(either(equal(first, 't'), equal(first, 'c')), o);
        const __m128i ex = either(both(equal(first, 'e'), equal(second, 'y')), both(equal(first, 'x'), equal(second, '-')));
        const __m128i pairs = either(either(p, a), either(either(sbr, tc), ex));
        const __m128i underOrDash = either(equal(x, '_'), dash);
        const __m128i slashOrPlus = either(equal(x, '/'), equal(x, '+'));
        run |= bits(either(either(within(first, 'a', 'z'), digit), either(underOrDash, slashOrPlus)), at);
        digits |= bits(digit, at);
        underDash |= bits(underOrDash, at);
        slashPlus |= bits(slashOrPlus, at);
        group |= bits(either(within(x, 'A', 'Z'), digit), at);
        blank |= bits(equal(x, ' '), at);
        candidate |= bits(either(marks, pairs), at);
    }
    return {run, digits, underDash, slashPlus, group, blank, candidate};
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

#endif

// The masks of the 64 units from `base`, of which those past the end of the
// text read as absent. The chunk in which the text ends is read from a copy,
// only as many 16-unit blocks of it as the text reaches into.
LineMasks chunkAt(const char16_t* units, qsizetype size, qsizetype base) {
    if (base + kChunk <= size) return lineMasksOf<4>(units + base, base + kChunk < size ? units[base + kChunk] : u'\0');
    char16_t tail[kChunk] = {};
    std::copy(units + base, units + size, tail);
    switch ((size - base + 15) / 16) {
        case 1: return lineMasksOf<1>(tail, u'\0');
        case 2: return lineMasksOf<2>(tail, u'\0');
        case 3: return lineMasksOf<3>(tail, u'\0');
        default: return lineMasksOf<4>(tail, u'\0');
    }
}

// Finds the maximal runs of a mask, chunk by chunk, and hands the lengths of
// those of 32 units or more (with whether two other masks touch them) to
// `found`.
template <typename OnRun>
class RunFinder {
public:
    explicit RunFinder(OnRun found) : found_(found) {}

    void add(std::uint64_t run, std::uint64_t first = 0, std::uint64_t second = 0) {
        if (run == ~0ull) {
            length_ += 64;
            first_ = first_ || first;
            second_ = second_ || second;
            return;
        }
        // The run carried in (or starting at unit 0) ends in this chunk.
        const int lead = std::countr_one(run);
        if (length_ > 0 || lead > 0) {
            const std::uint64_t span = lowBits(lead);
            end(length_ + lead, first_ || (first & span), second_ || (second & span));
        }
        // Between the first and the last gap there is room for one run of
        // 32 or more.
        const int trail = std::countl_one(run);
        const std::uint64_t inner = run & ~lowBits(lead) & ~highBits(trail);
        std::uint64_t starts = inner;  // units that start 32 set bits in a row
        for (int step = 1; step < 32; step *= 2) starts &= starts >> step;
        if (starts) {
            const int start = std::countr_zero(starts);
            const int length = std::countr_one(inner >> start);
            const std::uint64_t span = lowBits(length) << start;
            end(length, first & span, second & span);
        }
        // The run that reaches the end of the chunk goes on in the next one.
        const std::uint64_t span = highBits(trail);
        length_ = trail;
        first_ = first & span;
        second_ = second & span;
    }

    // Ends the run that reaches the end of the text read; the next chunk
    // added starts afresh.
    void finish() {
        if (length_ > 0) end(length_, first_, second_);
        length_ = 0;
        first_ = second_ = false;
    }

private:
    void end(qsizetype length, bool first, bool second) {
        if (length >= 32) found_(length, first, second);
    }

    OnRun found_;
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
    // past ASCII bytes that no word holds (0x80 and up, or 0).
    char16_t tail[16] = {};
    const char16_t* from = units + i;
    if (size - i < 16) {
        std::copy(from, units + size, tail);
        from = tail;
    }
    const auto standIns = [](const char16_t* at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i s = _mm_cmpeq_epi16(x, _mm_set1_epi16(0x017F));
        const __m128i k = _mm_cmpeq_epi16(x, _mm_set1_epi16(0x212A));
        return either(_mm_andnot_si128(either(s, k), x),
                      either(both(s, _mm_set1_epi16('s')), both(k, _mm_set1_epi16('k'))));
    };
    const __m128i x = _mm_packus_epi16(standIns(from), standIns(from + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded.data()), _mm_add_epi8(x, both(within(x, 'A', 'Z'), splat(0x20))));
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
    // unit a word reaching into an edit can start at, to past the run after
    // it. Spans that meet are read as one.
    struct Span {
        qsizetype from, to, shiftFrom, shiftTo;
    };
    QVarLengthArray<Span, 16> spans;
    qsizetype shift = 0;  // how far the text behind the edits so far moved
    qsizetype reread = 0;
    for (size_t i = 0; i < edits.size();) {
        Span span{runStart(before, std::max<qsizetype>(0, edits[i].start - (kLongestWord - 1))), 0, shift, 0};
        do {
            shift += edits[i].length - (edits[i].end - edits[i].start);
            if (edits[i].end >= span.to) span.to = pastRun(before, edits[i].end);
            ++i;
        } while (i < edits.size() && edits[i].start - (kLongestWord - 1) < span.to);
        span.shiftTo = shift;
        reread += 2 * (span.to - span.from) + span.shiftTo - span.shiftFrom;
        spans.push_back(span);
    }
    if (reread >= after.size()) {
        recount(after);
        return;
    }
    for (const Span& span : spans) {
        count(before, span.from, span.to, -1);
        count(after, span.from + span.shiftFrom, span.to + span.shiftTo, 1);
    }
}

void LineTraits::recount(QStringView text) {
    counts_.fill(0);
    bits_ = 0;
    count(text, 0, text.size(), 1);
}

namespace {

using T = LineTraits;
constexpr int kNothing = 32;
// Traits found so far, by bit index; the last slot takes what counts for nothing.
struct Found {
    std::array<int, 33> counts{};
    std::uint64_t touched = 0;

    void note(int slot, int by = 1) {
        counts[slot] += by;
        touched |= 1ull << slot;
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
void countAt(QStringView text, qsizetype i, Found& found) {
    const char16_t c = text[i].unicode();
    const auto next = [&](qsizetype n) { return i + n < text.size() ? text[i + n].unicode() : u'\0'; };
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (c < 0x80 && !letter) {
        found.note(kMarkSlots[c]);
        if (c == ':' && next(1) == '/' && next(2) == '/') found.note(slotOf(T::scheme));
        if (c == '-' && next(1) == 'U') found.note(slotOf(T::userOption));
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
            found.note(slotOf(word.trait));
    }
}

}  // namespace

// Adds `sign` times the traits of [from, to) of `text`, where `from` starts
// a run (words may read on past `to`).
void LineTraits::count(QStringView text, qsizetype from, qsizetype to, int sign) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    Found found{};
    // Runs of token characters and of base-64 characters, found as the
    // chunks pass.
    RunFinder opaque([&](qsizetype, bool digit, bool letter) {
        if (digit && letter) found.note(slotOf(opaqueRun));
    });
    RunFinder key([&](qsizetype length, bool mark, bool) {
        if (length == 40 && mark) found.note(slotOf(keyRun));
    });
    std::uint64_t lastGroup = 0, lastGroupOfFour = 0;
    for (qsizetype base = from; base < to; base += kChunk) {
        LineMasks m = chunkAt(units, size, base);
        keepFirst(m, to - base);
        for (std::uint64_t at = m.candidate; at; at &= at - 1) {
            // Most candidates are marks that stand for their trait alone.
            const qsizetype i = base + std::countr_zero(at);
            const char16_t c = units[i];
            if (c < 0x80 && c != ':' && kMarkSlots[c] != kNothing) found.note(kMarkSlots[c]);
            else countAt(text, i, found);
        }
        opaque.add(m.token(), m.digit, m.letter());
        key.add(m.base64(), m.slashPlus);
        // A blank after four upper-case letters or digits.
        const auto carried = [](std::uint64_t now, std::uint64_t last, int n) { return now << n | last >> (64 - n); };
        const std::uint64_t groupOfFour =
            m.group & carried(m.group, lastGroup, 1) & carried(m.group, lastGroup, 2) & carried(m.group, lastGroup, 3);
        if (const std::uint64_t spaced = m.blank & carried(groupOfFour, lastGroupOfFour, 1))
            found.note(slotOf(spacedGroup), std::popcount(spaced));
        lastGroup = m.group;
        lastGroupOfFour = groupOfFour;
    }
    opaque.finish();
    key.finish();
    std::uint32_t bits = bits_;
    for (std::uint64_t touched = found.touched & lowBits(kTraitCount); touched; touched &= touched - 1) {
        const int slot = std::countr_zero(touched);
        counts_[slot] += sign * found.counts[slot];
        bits = counts_[slot] > 0 ? bits | 1u << slot : bits & ~(1u << slot);
    }
    bits_ = bits;
}

}  // namespace tavro
