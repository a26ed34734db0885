/*
 * Checks parsing and printing in two ways: over the full set of built-in documents, for properties
 * they must all share, and over small hand-written texts, for exact output, classification and
 * rejection. A helper walks the selection tree recursively for the __typename rule.
 */
#include "player/graphql/gql_document.h"

#include "graphql_documents.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro::gql {
namespace {

// Every selection set of a definition, the root one included, ends in __typename.
bool endsInTypename(const std::vector<GqlSelection>& selections) {
    // Leaf fields and fragment spreads have no selections, so an empty list passes.
    if (selections.empty()) return true;
    const GqlSelection& last = selections.back();
    if (last.kind != GqlSelection::Kind::field || last.name != u"__typename") return false;
    for (const GqlSelection& s : selections)
        if (!s.selections.empty() && !endsInTypename(s.selections)) return false;
    return true;
}

TEST(GqlDocument, EveryDocumentPrintsStablyAndSelectsTypenameEverywhere) {
    // A floor on the count keeps the loop below from passing on an empty or shortened list.
    ASSERT_GE(allDocuments().size(), 60u);
    for (const GqlDocument* document : allDocuments()) {
        const QString name = document->operationName().value_or(QString());
        ASSERT_FALSE(name.isEmpty());
        // Canonical text must be a fixed point: parsing it and printing again may not change a
        // character.
        const GqlDocument again = GqlDocument::parse(document->text());
        EXPECT_EQ(again.text(), document->text()) << name.toStdString();
        for (const GqlDefinition& d : document->definitions())
            EXPECT_TRUE(endsInTypename(d.selections)) << name.toStdString() << " " << d.name.toStdString();
        // Fragments follow the operation.
        EXPECT_FALSE(document->definitions().front().isFragment) << name.toStdString();
    }
}

// Pins the wording of particular documents. The twin must lack both fields that the full document
// has, so adding either one to shared selections fails here.
TEST(GqlDocument, TwinsAndFragmentsAreWhereTheServerExpectsThem) {
    const QString full = tavroContinueWatchingDocument().text();
    const QString twin = tavroContinueWatchingNoIdsDocument().text();
    EXPECT_TRUE(full.contains(QLatin1String("tmdbId")) && full.contains(QLatin1String("lastActivityAt")));
    EXPECT_FALSE(twin.contains(QLatin1String("tmdbId")) || twin.contains(QLatin1String("lastActivityAt")));
    // The episode detail carries its progress fragment first.
    std::vector<QString> fragments;
    for (const GqlDefinition& d : episodeDetailDocument().definitions())
        if (d.isFragment) fragments.push_back(d.name);
    // The vector comparison checks order as well as membership, so reordering the fragments fails
    // the test.
    EXPECT_EQ(fragments, (std::vector<QString>{QStringLiteral("ProgressFragment"), QStringLiteral("MediaFileFragment"),
                                               QStringLiteral("ArtworkFragment")}));
    EXPECT_TRUE(loginDocument().text().contains(
        QLatin1String("login(input: {username: $username, password: $password, deviceId: $deviceId, deviceName: "
                      "$deviceName, platform: $platform})")));
}

// Covers mixed documents, where one mutation is enough for false, and texts that give false by
// other routes: a lone fragment has no operation, while the unclosed set and the empty text fail
// to parse.
TEST(GqlDocument, QueryOnlyDocuments) {
    const struct {
        const char* text;
        bool queryOnly;
    } rows[] = {
        {"query A { a __typename }", true},
        {"{ a }", true},
        {"query A { a }\nquery B { b }", true},
        {"query A { ...F }\nfragment F on T { a }", true},
        {"mutation M { m }", false},
        {"query A { a }\nmutation M { m }", false},
        {"subscription S { s }", false},
        {"fragment F on T { a }", false},
        {"query A { a", false},
        {"not graphql at all", false},
        {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(isQueryOnlyText(QString::fromUtf8(row.text)), row.queryOnly) << row.text;
}

// The input squeezes nested sets onto one line, and the expected text shows them spread out at two
// spaces a level. The comment disappears, while 2.5e3 and the escaped quote keep their spelling.
TEST(GqlDocument, ParsesAndPrintsTheWholeSyntaxItUses) {
    const GqlDocument d = GqlDocument::parse(QStringLiteral(
        "# comment\nquery Q($a: [String!]! = [\"x\"], $b: Int) @dir(x: 1) {\n"
        "  alias: f(x: $a, y: {k: ENUM, l: [1, 2.5e3, \"s\\\"q\"]}, z: null) @skip(if: true) { g __typename }\n"
        "  ... on T { h }\n  ...F\n  __typename\n}\nfragment F on T { i }"));
    EXPECT_EQ(d.operationName(), QStringLiteral("Q"));
    EXPECT_EQ(d.text(),
              QStringLiteral("query Q($a: [String!]! = [\"x\"], $b: Int) @dir(x: 1) {\n"
                             "  alias: f(x: $a, y: {k: ENUM, l: [1, 2.5e3, \"s\\\"q\"]}, z: null) @skip(if: true) {\n"
                             "    g\n    __typename\n  }\n  ... on T {\n    h\n  }\n  ...F\n  __typename\n}\n\n"
                             "fragment F on T {\n  i\n}"));
    EXPECT_EQ(GqlDocument::parse(QStringLiteral("{ a }")).operationName(), std::nullopt);
    // Each text breaks a different rule: an empty selection set, an argument without a value, a
    // stray closing brace, a fragment without a type condition, and an unterminated string.
    for (const char* bad : {"query { }", "query Q { a(b: ) }", "query Q { a } }", "fragment F { a }", "query Q { a \"x }"})
        EXPECT_THROW(GqlDocument::parse(QString::fromUtf8(bad)), GqlSyntaxError) << bad;
}

}  // namespace
}  // namespace tavro::gql
