#include "native/tavro_media_names/names.h"

#include "native/tavro_media_names/pattern.h"

#include <gtest/gtest.h>

namespace tavro_p2p::media_names {
namespace {

TEST(CleanTitle, Table) {
    struct Row {
        const char* in;
        const char* out;
    };
    const Row rows[] = {
        {"Some.Movie.Title", "Some Movie Title"},
        {"Some_Movie Title", "Some Movie Title"},
        // The bracket became a space, so the dots stay.
        {"[Group] Show.Name.", "Show.Name"},
        {"{tag}", ""},
        {"  -Name_-  ", "Name"},
        {"A  \t B", "A B"},
        {"Amélie.Poulain", "Amélie Poulain"},
        // Unicode whitespace (no-break space, ideographic space) collapses and trims.
        {"\u3000Le\u00a0Fabuleux\u3000", "Le Fabuleux"},
        {"Title {x} [y] End", "Title End"},
        {"[unclosed", "[unclosed"},
    };
    for (const Row& row : rows) EXPECT_EQ(clean_title(row.in), row.out) << row.in;
}

TEST(IdentityKey, LowercasesAndKeepsLettersAndDigits) {
    EXPECT_EQ(identity_key("The Office (US)"), "theofficeus");
    EXPECT_EQ(identity_key("Heat: Part 2"), "heatpart2");
    EXPECT_EQ(identity_key("Ёлки 2"), "ёлки2");
    EXPECT_EQ(identity_key("ΟΔΥΣΣΕΑΣ"), "οδυσσεας");
    EXPECT_EQ(identity_key("千と千尋の神隠し"), "千と千尋の神隠し");
    EXPECT_EQ(identity_key("Ⅻ Monkeys ½"), "ⅻmonkeys½");  // letter and other numbers count
    EXPECT_EQ(identity_key("!!!"), "");
}

TEST(PlausibleYear, Bounds) {
    EXPECT_FALSE(plausible_year(1879));
    EXPECT_TRUE(plausible_year(1880));
    EXPECT_TRUE(plausible_year(latest_release_year()));
    EXPECT_FALSE(plausible_year(latest_release_year() + 1));
    EXPECT_FALSE(plausible_year(2101));
}

TEST(ToInt32, OnlyAsciiDigitsThatFit) {
    EXPECT_EQ(to_int32("0042"), 42);
    EXPECT_EQ(to_int32("2147483647"), 2147483647);
    EXPECT_EQ(to_int32("2147483648"), std::nullopt);
    EXPECT_EQ(to_int32("٢٠١٠"), std::nullopt);  // Arabic-Indic digits match \d but do not convert
    EXPECT_EQ(to_int32(""), std::nullopt);
}

TEST(Pattern, UnicodeClassesAndNamedGroups) {
    Pattern digits(R"(\b(\d+)\b)");
    auto m = digits.find("a ٢٠ b");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m->group("a ٢٠ b", 1), "٢٠");
    Pattern named(R"((?P<word>\w+)-(?P<n>\d))");
    EXPECT_EQ(named.group_number("n"), 2);
    EXPECT_EQ(named.group_number("missing"), -1);
    EXPECT_EQ(Pattern(R"(\s+)").replace_all("a \u2003 b", "_"), "a_b");
}

TEST(Utf8, Validation) {
    EXPECT_TRUE(is_valid_utf8("Amélie 😀"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
}

}  // namespace
}  // namespace tavro_p2p::media_names

namespace tavro_p2p::media_names {
namespace {

TEST(Pattern, AnEngineThatGivesUpIsAnErrorNotAMiss) {
    // Nested repetition over a subject that cannot match: the engine reaches
    // its limit long before it has tried every way.
    const Pattern runaway("(a+)+$");
    EXPECT_THROW(runaway.find(std::string(64, 'a') + "b"), PatternEngineError);
    EXPECT_FALSE(runaway.find("b"));
    EXPECT_TRUE(runaway.find("aaa"));
}

}  // namespace
}  // namespace tavro_p2p::media_names
