#pragma once

// A compiled PCRE2 pattern in UTF + UCP mode (Unicode \d, \s, \b), shared by
// every thread. Offsets are byte offsets into the UTF-8 subject. Subjects
// must be valid UTF-8; callers check that once per input.
#include "native/tavro_text/utf8.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace tavro_p2p::media_names {

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

struct Match {
    // Group 0 is the whole match; an unset group is empty.
    std::vector<std::optional<Span>> groups;

    std::size_t start() const { return groups[0]->start; }
    std::size_t end() const { return groups[0]->end; }
    std::optional<std::string_view> group(std::string_view subject, std::size_t index) const;
};

// The engine gave up on a subject (its match or depth limit, or another
// internal error): the subject has no answer, which is not "no match".
class PatternEngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Pattern {
public:
    explicit Pattern(std::string_view pattern);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Throws PatternEngineError when the engine fails rather than answers.
    std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
    std::vector<Match> find_all(std::string_view subject) const;
    std::string replace_all(std::string_view subject, std::string_view replacement) const;
    // Number of a named group; -1 when the pattern has none of that name.
    int group_number(const char* name) const;

private:
    pcre2_real_code_8* code_ = nullptr;
};

}  // namespace tavro_p2p::media_names
