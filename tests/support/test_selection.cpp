/*
 * Turns a list of source files from the command line into a GoogleTest filter, so that a run holds
 * only the tests written in them. takeSourceSelection moves the list from argv into process-wide
 * state; applySourceSelection then compares it with the file recorded for each registered test and
 * sets the filter to the names that the user's own filter also lets through. It reads that filter
 * and then overwrites it, so GoogleTest must have parsed its flags by then. sourceSelectionOption
 * rebuilds the option from the same state.
 */
#include "tests/support/test_selection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test {
namespace {

constexpr std::string_view kOption = "--tavro_sources=";

std::vector<std::string>& selectedSources() {
    static std::vector<std::string> sources;
    return sources;
}

// Kept apart from the list, since `--tavro_sources=` with nothing after it counts as given yet
// names no file: applySourceSelection then returns false instead of letting every test run.
bool selectionGiven = false;

// Drops empty parts: "a,,b" gives "a" and "b". The last part has no separator after it, so its end
// is clamped to the text's size, and the step past that ends the loop.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// `file` is the path the compiler recorded for a test: relative to the
// source root, or absolute when it was compiled without the prefix map.
bool isSource(std::string_view file, std::string_view source) {
    if (file == source) return true;
    // The slash keeps the match on whole path components: "tests/a.cpp" fits "/src/tests/a.cpp"
    // but not "/src/mytests/a.cpp". The size check comes first so that the index cannot wrap.
    return file.size() > source.size() && file.ends_with(source) && file[file.size() - source.size() - 1] == '/';
}

// GoogleTest's own pattern language: '*' any run of characters, '?' one.
bool matchesPattern(std::string_view name, std::string_view pattern) {
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the latest '*' takes in one more character and matching resumes behind
            // it. "abcb" against "a*b" first pairs the '*' with nothing, fails at 'c', and
            // succeeds once the '*' covers "bc".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool matchesAny(std::string_view name, const std::vector<std::string>& patterns) {
    for (const auto& pattern : patterns)
        if (matchesPattern(name, pattern)) return true;
    return false;
}

// "positive:patterns-negative:patterns", as --gtest_filter takes it.
bool matchesFilter(std::string_view name, std::string_view filter) {
    // Without a dash, substr(0, npos) is the whole filter. "-Slow.*" has no positive part, which
    // admits every name the negative part does not match.
    const size_t dash = filter.find('-');
    const auto positive = split(filter.substr(0, dash), ':');
    const auto negative = dash == std::string_view::npos ? std::vector<std::string>{} : split(filter.substr(dash + 1), ':');
    return (positive.empty() || matchesAny(name, positive)) && !matchesAny(name, negative);
}

} // namespace

void takeSourceSelection(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with(kOption)) {
            selectionGiven = true;
            // Appends, so an option given twice adds up.
            for (auto& source : split(arg.substr(kOption.size()), ',')) selectedSources().push_back(std::move(source));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
}

bool applySourceSelection() {
    if (!selectionGiven) return true;
    const std::string userFilter = GTEST_FLAG_GET(filter);
    std::string filter;
    int selected = 0;
    const auto* unit = testing::UnitTest::GetInstance();
    for (int s = 0; s < unit->total_test_suite_count(); ++s) {
        const auto* suite = unit->GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const auto* info = suite->GetTestInfo(t);
            bool ours = false;
            for (const auto& source : selectedSources()) ours = ours || isSource(info->file(), source);
            if (!ours) continue;
            // Counted before the user's filter is applied: a selection without tests is an error,
            // while one that the filter empties is a valid run of nothing.
            ++selected;
            const std::string name = std::string(suite->name()) + "." + info->name();
            if (!matchesFilter(name, userFilter)) continue;
            if (!filter.empty()) filter += ':';
            filter += name;
        }
    }
    if (selected == 0) {
        std::string sources;
        for (const auto& source : selectedSources()) sources += " " + source;
        std::fprintf(stderr, "no test of this program is written in%s\n", sources.c_str());
        return false;
    }
    // Nothing left after the user's own filter: a pattern no test name has.
    GTEST_FLAG_SET(filter, filter.empty() ? std::string("-*") : filter);
    return true;
}

std::string sourceSelectionOption() {
    if (!selectionGiven) return {};
    std::string option(kOption);
    for (size_t i = 0; i < selectedSources().size(); ++i) option += (i ? "," : "") + selectedSources()[i];
    return option;
}

} // namespace tavro::test
