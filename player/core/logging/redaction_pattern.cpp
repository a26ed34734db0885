/*
 * Wraps PCRE2 for finding and replacing text in UTF-16 strings. A pattern is compiled once, with
 * JIT where it is available, and each match borrows per-thread scratch memory, then copies its
 * offsets into a result that stands on its own. PCRE2's own check of the text is skipped, so the
 * text must be well-formed: match and replaceMatches repair it first, while the variants ending in
 * WellFormed leave that to the caller. Replacement walks from match to match and can also list the
 * edits it made.
 */
#include "player/core/logging/redaction_pattern.h"

// Must come before the include: it maps the plain pcre2 names to the 16-bit library, whose code
// units match those of QString.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QVarLengthArray>

#include <algorithm>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro {

namespace {

// The match block, match context and JIT stack of one thread, made on its
// first match and reused for every later one.
struct ThreadMatchState {
    // Room for this many offset pairs, the whole match included; the pattern constructor refuses
    // patterns that would need more.
    pcre2_match_data* data = pcre2_match_data_create(RedactionMatch::kMaxGroups, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    // Long quoted values backtrack deeply; past this the interpreter takes over.
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);

    ThreadMatchState() {
        if (!data || !context) throw std::bad_alloc();
        // The stack is optional: without it JIT code runs on its small default stack, so only the
        // block and context above are required.
        if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~ThreadMatchState() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
    }
    // The pointers are owned, and a copy would free them a second time.
    ThreadMatchState(const ThreadMatchState&) = delete;
    ThreadMatchState& operator=(const ThreadMatchState&) = delete;
};

ThreadMatchState& threadState() {
    // Matching writes to this state, so each thread has its own and a pattern can be used from
    // several threads without a lock.
    thread_local ThreadMatchState state;
    return state;
}

std::string errorText(int code) {
    PCRE2_UCHAR message[256];
    const int length = pcre2_get_error_message(code, message, sizeof message / sizeof *message);
    return length < 0 ? std::to_string(code) : QString::fromUtf16(reinterpret_cast<const char16_t*>(message), length).toStdString();
}

// Whether `text` holds any surrogate unit, paired or not: most lines hold
// none, and then they are well-formed without a closer look.
bool hasSurrogate(QStringView text) {
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Surrogates run from D800 to DFFF and share their top five bits, so masking with F800 gives
    // D800 for both halves: DE00 becomes D800, while 00E9 becomes 0.
    const __m128i high5 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const auto at = [&](qsizetype from) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + from));
        return _mm_cmpeq_epi16(_mm_and_si128(x, high5), surrogate);
    };
    for (; i + 32 <= size; i += 32)
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(at(i), at(i + 8)), _mm_or_si128(at(i + 16), at(i + 24)))))
            return true;
    if (size >= 8) {
        // The rest in steps of 8, the last of them ending where the text does.
        for (; i + 8 < size; i += 8)
            if (_mm_movemask_epi8(at(i))) return true;
        // With 45 units, the loops cover 0 to 31 and 32 to 39, and this last step looks at 37 to
        // 44. It overlaps a little but never reads past the end.
        return _mm_movemask_epi8(at(size - 8)) != 0;
    }
#endif
    // Handles texts shorter than 8 units, and every text where SSE2 is not available.
    for (; i < size; ++i)
        if ((units[i] & 0xF800) == 0xD800) return true;
    return false;
}

// The edit that turns `matched` (at `start`) into `replaced`, without the
// units both begin and end with: most replacements keep the key in front.
TextEdit changedPart(qsizetype start, QStringView matched, QStringView replaced) {
    const qsizetype shorter = std::min(matched.size(), replaced.size());
    qsizetype head = 0;
    while (head < shorter && matched[head] == replaced[head]) ++head;
    // The tail may not reach into the head. For "aaa" replaced by "aa" the head takes both units,
    // so the tail stays 0 and the edit removes one unit.
    qsizetype tail = 0;
    while (tail < shorter - head && matched[matched.size() - 1 - tail] == replaced[replaced.size() - 1 - tail]) ++tail;
    // The fields are the start and end in the old text and the length of the new part. "key=abc;"
    // at 10 replaced by "key=***;" has a head of 4 and a tail of 1, which gives 14, 17 and 3.
    return {start + head, start + matched.size() - tail, replaced.size() - head - tail};
}

}  // namespace

QString RedactionMatch::captured(int group) const {
    const qsizetype start = capturedStart(group);
    // A group that took no part gives an empty string, as does one that matched nothing;
    // capturedStart tells them apart, being -1 only for the first.
    if (start < 0) return {};
    return subject_.mid(start, capturedEnd(group) - start);
}

QStringView RedactionMatch::capturedView(int group) const {
    const qsizetype start = capturedStart(group);
    if (start < 0) return {};
    // The view points into the subject held by this match, so it must not outlive the match.
    return QStringView(subject_).mid(start, capturedEnd(group) - start);
}

qsizetype RedactionMatch::capturedStart(int group) const {
    // Group n has its start at 2n and its end at 2n + 1; group 0 is the whole match. A number out
    // of range reads as a group that is not set.
    return group >= 0 && group < groups_ ? spans_[2 * group] : -1;
}

qsizetype RedactionMatch::capturedEnd(int group) const {
    return group >= 0 && group < groups_ ? spans_[2 * group + 1] : -1;
}

RedactionPattern::RedactionPattern(const char* pattern, Case letterCase) {
    const QString text = QString::fromUtf8(pattern);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // In UTF mode a surrogate pair counts as one character, which is why the subject must not hold
    // lone halves.
    const uint32_t options = PCRE2_UTF | (letterCase == Case::insensitive ? PCRE2_CASELESS : 0u);
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.utf16()), static_cast<PCRE2_SIZE>(text.size()), options,
                          &error, &offset, nullptr);
    if (!code_) throw std::logic_error("bad redaction pattern " + std::string(pattern) + ": " + errorText(error));
    uint32_t groups = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups);
    // One more than the capture count, because group 0 takes a pair too. The offsets in a match
    // and in the thread's match block have a fixed size.
    if (groups + 1 > static_cast<uint32_t>(RedactionMatch::kMaxGroups)) {
        // The destructor does not run when a constructor throws, so the code is freed here.
        pcre2_code_free(code_);
        throw std::logic_error("redaction pattern with too many groups: " + std::string(pattern));
    }
    groups_ = static_cast<int>(groups);
    // JIT is an optimisation only; without it the interpreter runs.
    jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
}

RedactionPattern::RedactionPattern(RedactionPattern&& other) noexcept
    : code_(other.code_), groups_(other.groups_), jit_(other.jit_) {
    // Leaves the source with no code to free, so only one of the two destructors releases it.
    other.code_ = nullptr;
}

RedactionPattern::~RedactionPattern() { pcre2_code_free(code_); }

// The repair swaps unit for unit, so offsets in the result hold for the original subject as well.
RedactionMatch RedactionPattern::match(const QString& subject, qsizetype from) const {
    return matchWellFormed(wellFormedUtf16(subject), from);
}

RedactionMatch RedactionPattern::matchWellFormed(const QString& subject, qsizetype from) const {
    RedactionMatch result;
    // Starting right at the end is allowed, since a pattern may match the empty text there. A
    // start must not fall inside a surrogate pair, as PCRE2 is told not to check.
    if (from < 0 || from > subject.size()) return result;
    ThreadMatchState& state = threadState();
    const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.utf16());
    const auto length = static_cast<PCRE2_SIZE>(subject.size());
    // The compiled code is called directly: the subject needs none of the
    // checks pcre2_match makes before it hands over to it.
    int rc = jit_ ? pcre2_jit_match(code_, units, length, static_cast<PCRE2_SIZE>(from), 0, state.data, state.context)
                  : pcre2_match(code_, units, length, static_cast<PCRE2_SIZE>(from), PCRE2_NO_UTF_CHECK, state.data,
                                state.context);
    // The same search is repeated in the interpreter, which does not use the JIT stack. Without
    // PCRE2_NO_JIT, pcre2_match would pick the compiled code again.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(code_, units, length, static_cast<PCRE2_SIZE>(from), PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT,
                         state.data, state.context);
    if (rc == PCRE2_ERROR_NOMATCH) return result;
    // An engine error is thrown and not returned as no match, so the caller cannot take the text
    // for one that had nothing to redact.
    if (rc < 0) throw std::runtime_error("redaction pattern engine error: " + errorText(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state.data);
    // The result keeps the string and copies the offsets, because the next match on this thread
    // overwrites the shared match block.
    result.subject_ = subject;
    result.groups_ = groups_ + 1;
    for (int i = 0; i < result.groups_; ++i) {
        // Groups past the highest one set are reported by rc, not the ovector.
        const bool set = i < rc && ovector[2 * i] != PCRE2_UNSET;
        result.spans_[2 * i] = set ? static_cast<qsizetype>(ovector[2 * i]) : -1;
        result.spans_[2 * i + 1] = set ? static_cast<qsizetype>(ovector[2 * i + 1]) : -1;
    }
    return result;
}

QString wellFormedUtf16(const QString& text) {
    if (!hasSurrogate(text) || QStringView(text).isValidUtf16()) return text;
    QString out = text;
    QChar* units = out.data();
    const qsizetype size = out.size();
    for (qsizetype i = 0; i < size; ++i) {
        // A proper pair is kept and both its units are passed over; a lone half becomes U+FFFD. So
        // D83D DE00 stays, while D83D followed by "a" turns into FFFD and "a". The length does not
        // change.
        if (units[i].isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate()) {
            ++i;
        } else if (units[i].isSurrogate()) {
            units[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

QString replaceMatches(const QString& text, const RedactionPattern& pattern, const MatchReplacement& replacement) {
    return replaceMatchesWellFormed(wellFormedUtf16(text), pattern, replacement);
}

QString replaceMatchesWellFormed(const QString& text, const RedactionPattern& pattern,
                                 const MatchReplacement& replacement, std::vector<TextEdit>* edits) {
    // The list describes this call alone, and stays empty when nothing matches or no replacement
    // differs. Its offsets refer to `text`, in ascending order.
    if (edits) edits->clear();
    RedactionMatch m = pattern.matchWellFormed(text, 0);
    if (!m.hasMatch()) return text;
    // The output is put together in a buffer (on the stack for most lines)
    // and copied out once.
    QVarLengthArray<QChar, 512> out;
    out.reserve(text.size());
    const auto append = [&out](QStringView piece) { out.append(piece.data(), piece.size()); };
    bool changed = false;
    qsizetype last = 0;
    while (m.hasMatch()) {
        const qsizetype start = m.capturedStart(0);
        const qsizetype end = m.capturedEnd(0);
        append(QStringView(text).mid(last, start - last));
        const QString replaced = replacement(m);
        const QStringView matched = QStringView(text).mid(start, end - start);
        // A replacement equal to what it replaces is no edit, and if all of them are, the original
        // string is returned.
        if (QStringView(replaced) != matched) {
            changed = true;
            if (edits) edits->push_back(changedPart(start, matched, replaced));
        }
        append(replaced);
        last = end;
        qsizetype next = end;
        // Searching again from the same place would find the same empty match forever.
        if (end == start) {
            // After an empty match, step over one whole character.
            if (next >= text.size()) break;
            next += text.at(next).isHighSurrogate() && next + 1 < text.size() ? 2 : 1;
            // The character stepped over is copied here, and last moves past it, so it is neither
            // lost nor copied twice.
            append(QStringView(text).mid(last, next - last));
            last = next;
        }
        m = pattern.matchWellFormed(text, next);
    }
    if (!changed) return text;
    // The text after the last match has not been copied yet.
    append(QStringView(text).mid(last));
    return QString(out.constData(), out.size());
}

}  // namespace tavro
