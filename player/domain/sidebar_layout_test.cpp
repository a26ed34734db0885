/*
 * Pins down how a sidebar layout is repaired, shown, edited, compared and stored. The tests build
 * layouts from short id lists and compare the resulting id order, so position matters as much as
 * membership. Two stages are kept apart: reconcileLayout mends the stored order and hidden set,
 * while reconcile turns a layout, repaired or not, into the visible destinations. Every test
 * builds its own layouts and shares only the constants and helpers at the top.
 */
#include "player/domain/sidebar_layout.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QStringList ids(const std::vector<NavDestination>& destinations) {
    QStringList out;
    for (const auto& d : destinations) out << d.id();
    return out;
}

// The label is derived from the id, "f1" giving "Label f1", and the JSON test spells that label
// out, so the two must change together.
FilterDestination filter(const char* id) {
    return FilterDestination{QString::fromLatin1(id), QStringLiteral("Label ") + QString::fromLatin1(id), MediaFilter{}};
}

// Serves as both the stored default order and the visible one: nothing is hidden by default, and
// the anchored search, downloads and settings already stand at their ends.
const QStringList kDefaultOrder{"search",         "home",      "continue_watching", "movies",
                                "shows",          "calendar",  "recently_added",    "unwatched",
                                "favorites",      "collections", "downloads",       "settings"};

TEST(SidebarLayout, DefaultsAndRepair) {
    EXPECT_EQ(SidebarLayout::defaults().order(), kDefaultOrder);
    EXPECT_EQ(ids(SidebarLayout::reconcile(SidebarLayout::defaults())), kDefaultOrder);

    // The two stored ids keep their relative order, movies before home. The missing built-ins
    // follow in table order, with search put in front and downloads and settings behind.
    const SidebarLayout stored(QStringList{"movies", "home"}, {}, {});
    const SidebarLayout repaired = stored.reconcileLayout();
    EXPECT_EQ(repaired.order(), (QStringList{"search", "movies", "home", "continue_watching", "shows", "calendar",
                                             "recently_added", "unwatched", "favorites", "collections", "downloads",
                                             "settings"}));
    EXPECT_EQ(repaired.reconcileLayout(), repaired);

    // Unknown ids leave both lists, and downloads leaves the hidden set because it is anchored.
    // Filter f2, absent from the stored order, is appended at the very end, even behind settings;
    // only reconcile moves the anchors to their places.
    const SidebarLayout stale(QStringList{"settings", "gone", "home", "f1"}, QStringList{"downloads", "home", "ghost"},
                              {{"f1", filter("f1")}, {"f2", filter("f2")}});
    const SidebarLayout fixed = stale.reconcileLayout();
    EXPECT_FALSE(fixed.order().contains("gone"));
    EXPECT_EQ(fixed.order().last(), QStringLiteral("f2"));
    EXPECT_EQ(fixed.hidden(), QStringList{"home"});
}

TEST(SidebarLayout, ReconcileKeepsAnchorsInPlace) {
    // This layout is passed in unrepaired: settings comes first, search sits in the middle and
    // downloads is marked hidden. Anchored destinations must still appear, at their fixed ends.
    const SidebarLayout layout(QStringList{"settings", "f1", "movies", "search", "home"}, QStringList{"downloads"},
                               {{"f1", filter("f1")}, {"f2", filter("f2")}});
    const QStringList visible = ids(SidebarLayout::reconcile(layout));
    EXPECT_EQ(visible.first(), QStringLiteral("search"));
    EXPECT_EQ(visible.mid(visible.size() - 2), (QStringList{"downloads", "settings"}));
    EXPECT_EQ(visible.indexOf("f2"), visible.size() - 3);  // a filter missing from the order comes last in the middle
    EXPECT_LT(visible.indexOf("f1"), visible.indexOf("movies"));
}

TEST(SidebarLayout, HiddenFiltersAndEditing) {
    const SidebarLayout layout = SidebarLayout::defaults().withFilter(filter("f1")).withHidden("f1").withHidden("home");
    EXPECT_FALSE(ids(SidebarLayout::reconcile(layout)).contains("f1"));
    const auto rows = SidebarLayout::reconcileForEditing(layout);
    // An assertion that ends the test, because front() and back() below are undefined on an empty
    // vector.
    ASSERT_EQ(rows.size(), 10u);  // nine non-anchored built-ins and the filter
    EXPECT_EQ(rows.front().destination.id(), QStringLiteral("home"));
    EXPECT_TRUE(rows.front().hidden);
    EXPECT_EQ(rows.back().destination.id(), QStringLiteral("f1"));
    EXPECT_TRUE(rows.back().hidden);
    EXPECT_EQ(rows.back().toString(), QStringLiteral("SidebarEditRow(f1, hidden: true)"));

    // Editing a hidden filter keeps it hidden and in place.
    FilterDestination renamed = filter("f1");
    renamed.label = QStringLiteral("Renamed");
    const SidebarLayout edited = layout.withFilter(renamed);
    EXPECT_EQ(edited.filterOf("f1")->label, QStringLiteral("Renamed"));
    EXPECT_TRUE(edited.hidden().contains("f1"));
    // Saving a filter under an id already present must replace it, not append the id to the order
    // a second time.
    EXPECT_EQ(edited.order().count("f1"), 1);

    const SidebarLayout removed = edited.withoutFilter("f1");
    EXPECT_FALSE(removed.order().contains("f1"));
    EXPECT_FALSE(removed.hidden().contains("f1"));
    EXPECT_EQ(removed.filterOf("f1"), nullptr);

    // At this point f1, home and movies are all hidden. Reset clears the three marks but keeps the
    // filter itself.
    const SidebarLayout reset = edited.withHidden("movies").reset();
    EXPECT_TRUE(reset.hidden().isEmpty());
    EXPECT_NE(reset.filterOf("f1"), nullptr);
    EXPECT_EQ(SidebarLayout::defaults().withHidden("downloads").reconcileLayout().hidden(), QStringList{});
    EXPECT_EQ(edited.withUnhidden("home").hidden(), QStringList{"f1"});
}

// The target index comes first and the source second. Both count editor rows, which leave out the
// anchored search, so row 0 is home and row 3 is shows; the moved id lands at index 1 of the full
// order.
TEST(SidebarLayout, OrderAfterReorder) {
    // Move "shows" (editor row 3) to the top of the editable rows.
    EXPECT_EQ(SidebarLayout::defaults().orderAfterReorder(0, 3),
              (QStringList{"search", "shows", "home", "continue_watching", "movies", "calendar", "recently_added",
                           "unwatched", "favorites", "collections", "downloads", "settings"}));
}

TEST(SidebarLayout, Matching) {
    const auto* home = SidebarLayout::builtinOf("home");
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->matches("/"));
    // Home's own route matches only "/" exactly, so this location and the collections one match
    // through its match prefixes.
    EXPECT_TRUE(home->matches("/favorites"));
    EXPECT_TRUE(home->matches("/collections/x"));
    EXPECT_FALSE(home->matches("/movies"));
    // A built-in route is compared as a plain text prefix, whereas a filter route must end at a
    // slash or at the end of the location, as the "/filter/FX" case shows.
    EXPECT_TRUE(SidebarLayout::builtinOf("movies")->matches("/movies2"));
    const FilterDestination f = filter("F");
    EXPECT_TRUE(f.matches("/filter/F"));
    EXPECT_TRUE(f.matches("/filter/F/x"));
    EXPECT_FALSE(f.matches("/filter/FX"));
}

TEST(SidebarLayout, JsonRoundTripAndMalformedRecords) {
    const SidebarLayout layout(QStringList{"home", "f1"}, QStringList{"f1"}, {{"f1", filter("f1")}});
    const std::string expected =
        R"({"order":["home","f1"],"hidden":["f1"],"filters":{"f1":{"id":"f1","label":"Label f1","filter":)"
        R"({"kind":"movies","category":null,"watch":"all","sort":"ADDED_AT:DESC"}}}})";
    // Compared as text, so the key order is part of the expectation: order, hidden, filters, which
    // is not alphabetical.
    EXPECT_EQ(layout.toJson().dump(), expected);
    EXPECT_EQ(SidebarLayout::fromJson(Json::parse(expected)), layout);

    // The filter is stored under its key, not its "id".
    const auto keyed = SidebarLayout::fromJson(Json::parse(
        R"({"order":[],"filters":{"k":{"id":"other","label":"L","filter":{"kind":"shows"}}}})"));
    ASSERT_NE(keyed.filterOf("k"), nullptr);
    EXPECT_EQ(keyed.filterOf("k")->id, QStringLiteral("other"));
    // A null hidden member and a missing filters member both read as empty; only order is
    // required.
    EXPECT_TRUE(SidebarLayout::fromJson(Json::parse(R"({"order":["home"],"hidden":null})")).hidden().isEmpty());

    // One bad member discards the whole record, even when the rest is readable: a valid order
    // beside a numeric hidden entry still gives the defaults.
    for (const auto* bad : {R"({"hidden":[]})", R"({"order":"home"})", R"({"order":["home",3]})",
                            R"({"order":[],"filters":[]})", R"({"order":[],"filters":{"f":{"id":"f","filter":{}}}})",
                            R"({"order":[],"filters":{"f":{"id":"f","label":"L","filter":{"kind":5}}}})",
                            R"({"order":[],"hidden":[1]})", R"([])"}) {
        EXPECT_EQ(SidebarLayout::fromJson(Json::parse(bad)), SidebarLayout::defaults()) << bad;
    }
}

TEST(SidebarLayout, EqualityIgnoresSetAndMapOrder) {
    const SidebarLayout a(QStringList{"home"}, QStringList{"x", "y"}, {{"f1", filter("f1")}, {"f2", filter("f2")}});
    const SidebarLayout b(QStringList{"home"}, QStringList{"y", "x"}, {{"f2", filter("f2")}, {"f1", filter("f1")}});
    EXPECT_EQ(a, b);
    // Equal layouts must hash equally or lookups in a QHash would miss, so the hash may not depend
    // on the sequence of hidden ids or filters.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, a.copyWith({.order = QStringList{"home", "movies"}}));
}

}  // namespace
}  // namespace tavro
