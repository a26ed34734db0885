#pragma once

#include <QString>

#include <array>
#include <functional>
#include <vector>

struct pcre2_real_code_16;

namespace tavro {

// One match of a RedactionPattern. Group 0 is the whole match; an unset
// group reads as an empty string at position -1.
class RedactionMatch {
public:
    static constexpr int kMaxGroups = 8;

    bool hasMatch() const { return groups_ > 0; }
    QString captured(int group) const;
    // The same without a copy; valid while the match lives.
    QStringView capturedView(int group) const;
    qsizetype capturedStart(int group) const;
    qsizetype capturedEnd(int group) const;

private:
    friend class RedactionPattern;
    QString subject_;
    std::array<qsizetype, 2 * kMaxGroups> spans_{};
    int groups_ = 0;
};

// A redaction pattern: PCRE2 over UTF-16, compiled (and JIT-compiled) once
// and shared by every thread. `\s`, `\w`, `\d` and `\b` are ASCII. Each thread
// reuses one match block, so a match allocates nothing but its result.
class RedactionPattern {
public:
    enum class Case { sensitive, insensitive };

    explicit RedactionPattern(const char* pattern, Case letterCase = Case::sensitive);
    RedactionPattern(RedactionPattern&& other) noexcept;
    RedactionPattern(const RedactionPattern&) = delete;
    RedactionPattern& operator=(const RedactionPattern&) = delete;
    RedactionPattern& operator=(RedactionPattern&&) = delete;
    ~RedactionPattern();

    // The first match at or after `from`. A subject with lone surrogates is
    // matched as if each were U+FFFD.
    RedactionMatch match(const QString& subject, qsizetype from = 0) const;
    // The same for a subject the caller knows to be well-formed UTF-16 (see
    // wellFormedUtf16): PCRE2 then skips its own check of the subject.
    // Throws std::runtime_error when the engine gives up (its limits), which
    // is not the same as "no match".
    RedactionMatch matchWellFormed(const QString& subject, qsizetype from = 0) const;

private:
    pcre2_real_code_16* code_ = nullptr;
    int groups_ = 0;  // capturing groups, group 0 not counted
    bool jit_ = false;
};

// `text` with every lone surrogate replaced by U+FFFD; the same string (not a
// copy) when it is well-formed already.
QString wellFormedUtf16(const QString& text);

using MatchReplacement = std::function<QString(const RedactionMatch&)>;

// Replaces every non-overlapping match of `pattern` in `text`, left to right,
// with what `replacement` makes of the match.
QString replaceMatches(const QString& text, const RedactionPattern& pattern, const MatchReplacement& replacement);
// One rewrite of a replacement: the units [start, end) of the input became
// `length` units of the output.
struct TextEdit {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype length = 0;
};

// The same for a well-formed subject. Returns `text` itself (sharing its
// data) when no replacement changed it. `edits`, when given, receives the
// rewrites that did change it, left to right, each without the units its
// match and its replacement share at both ends.
QString replaceMatchesWellFormed(const QString& text, const RedactionPattern& pattern,
                                 const MatchReplacement& replacement, std::vector<TextEdit>* edits = nullptr);

}  // namespace tavro
