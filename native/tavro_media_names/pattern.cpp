/*
 * Wraps PCRE2 so that a pattern is compiled once and then only read, while each thread writes
 * match offsets into a block of its own. find() copies those offsets out before it returns, so a
 * Match outlives the next search on the same thread. find_all() repeats find() from where the last
 * match ended, and replace_all() builds its output from the gaps between those matches.
 */
#include "native/tavro_media_names/pattern.h"

// Must come before the include: it makes the unsuffixed PCRE2 names stand for the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace tavro_p2p::media_names {

namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One match block per thread, large enough for every pattern of this module.
pcre2_match_data* thread_match_data() {
    // Sixteen offset pairs hold the whole match and 15 groups. A pattern with more groups needs a
    // larger block here.
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create(16, nullptr));
    return data.get();
}

}  // namespace

// Only offsets are stored, so the subject must be the same text that was searched. The result is a
// view into it and lives no longer than it does.
std::optional<std::string_view> Match::group(std::string_view subject, std::size_t index) const {
    if (index >= groups.size() || !groups[index]) return std::nullopt;
    return subject.substr(groups[index]->start, groups[index]->end - groups[index]->start);
}

Pattern::Pattern(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code_) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::logic_error("bad pattern " + std::string(pattern) + ": " +
                               reinterpret_cast<const char*>(message));
    }
    // JIT is an optimisation only; without it the interpreter runs.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Pattern::~Pattern() { pcre2_code_free(code_); }

std::optional<Match> Pattern::find(std::string_view subject, std::size_t from) const {
    pcre2_match_data* data = thread_match_data();
    // The whole subject is passed with a start offset, not a shortened view, so \b and lookbehind
    // still see the text before it. With the UTF check off, the subject must be valid UTF-8 and
    // the offset must fall on a character boundary.
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                         PCRE2_NO_UTF_CHECK, data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        throw PatternEngineError("pattern engine error " + std::to_string(rc) + ": " +
                                 reinterpret_cast<const char*>(message));
    }
    uint32_t count = 0;
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    Match match;
    // Sized by the pattern, not by rc, so a number from group_number() is a valid index even when
    // that group took no part.
    match.groups.resize(count + 1);
    for (uint32_t i = 0; i <= count; ++i) {
        // Groups past the highest one set are reported by rc, not the ovector.
        if (static_cast<int>(i) >= rc || ovector[2 * i] == PCRE2_UNSET) continue;
        match.groups[i] = Span{ovector[2 * i], ovector[2 * i + 1]};
    }
    return match;
}

std::vector<Match> Pattern::find_all(std::string_view subject) const {
    std::vector<Match> matches;
    std::size_t pos = 0;
    // The end position is included because an empty match can occur there; the step after it then
    // passes the end and stops the loop.
    while (pos <= subject.size()) {
        auto match = find(subject, pos);
        if (!match) break;
        std::size_t next = match->end();
        if (next == match->start()) {
            // Step over one whole UTF-8 character after an empty match.
            next = match->start() + 1;
            // For an empty match before "é" (C3 A9) at offset 4, next goes from 5 to 6, as A9 is a
            // continuation byte.
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80)
                ++next;
        }
        matches.push_back(std::move(*match));
        pos = next;
    }
    return matches;
}

std::string Pattern::replace_all(std::string_view subject, std::string_view replacement) const {
    std::string out;
    out.reserve(subject.size());
    std::size_t copied = 0;
    for (const Match& match : find_all(subject)) {
        out.append(subject.substr(copied, match.start() - copied));
        out.append(replacement);
        copied = match.end();
    }
    out.append(subject.substr(copied));
    return out;
}

int Pattern::group_number(const char* name) const {
    int number = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name));
    return number < 0 ? -1 : number;
}


}  // namespace tavro_p2p::media_names
