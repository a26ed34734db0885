/*
 * Runs pairs of tags through the comparison and single tags through the reduction, covering case,
 * region suffixes, both three-letter forms and tags that name no language.
 */
#include "player/domain/language_equivalents.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(LanguageEquivalents, SameLanguage) {
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"ENG", "en", true},       {"eng-US", "en_GB", true}, {"ger", "deu", true},    {"deu", "de", true},
        {"fre", "fr", true},       {"chi", "zho", true},      {"sr", "srp", true},     {"scc", "sr", false},
        {"und", "und", false},     {"", "", false},           {"und", "en", false},    {"english", "en", false},
        {"english", "English", true}, {" es ", "spa", true},  {"pt_BR", "por", true},  {"nob", "no", false},
        {"-en", "", false},
    };
    for (const auto& [a, b, same] : rows) {
        // The pair is printed on failure because the rows share one expectation.
        EXPECT_EQ(subtitlePreferenceLanguageEquals(QString::fromLatin1(a), QString::fromLatin1(b)), same)
            << a << " / " << b;
    }
}

TEST(LanguageEquivalents, CanonicalCodes) {
    EXPECT_EQ(canonicalLanguage("wel"), QStringLiteral("cy"));
    EXPECT_EQ(canonicalLanguage("may"), QStringLiteral("ms"));
    EXPECT_EQ(canonicalLanguage("zul"), QStringLiteral("zu"));
    EXPECT_EQ(canonicalLanguage("UND-x"), QString());
    EXPECT_EQ(canonicalLanguage("fil"), QStringLiteral("fil"));
}

}  // namespace
}  // namespace tavro
