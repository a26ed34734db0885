/*
 * Checks the functions that build the host's navigation from a list of entries: the channel map of
 * a whole sidebar, the sections that appear for short lists and for servers, selection by
 * location, and the entries that reach the tab bar. entry() and fullEntries() build the input,
 * while row() and section() build the expected maps. The functions are called directly with
 * English texts, so no host or channel takes part.
 */
#include "player/core/platform/native_sidebar_model.h"
#include "player/core/platform/nav_selection.h"

#include "player/l10n/localizations.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// Only "library-" ids and "f1" get a label here. The other entries leave it unset, so titles such
// as "Continue Watching" in the golden map have to come from the localizations.
SourceNavEntry entry(const QString& id, const QString& route, bool anchored = false) {
    SourceNavEntry e;
    e.id = id;
    e.route = route;
    e.anchored = anchored;
    e.isShows = id == QStringLiteral("shows");
    if (id.startsWith(QStringLiteral("library-"))) {
        e.label = QStringLiteral("Home videos");
        e.kind = LibraryKind::videos;
    }
    if (id == QStringLiteral("f1")) e.label = QStringLiteral("Kids");
    return e;
}

// The order matters: the golden map and the id lists of the tests below follow it. "home" has the
// bare source route, which is a prefix of the other source routes, and the anchored entries stand
// at both ends.
std::vector<SourceNavEntry> fullEntries() {
    const QString s = QStringLiteral("/s/a:p:v");
    return {entry("search", s + "/search", true),
            entry("home", s),
            entry("continue_watching", s + "/continue-watching"),
            entry("movies", s + "/library/m"),
            entry("library-7", s + "/library/7"),
            entry("shows", s + "/library/t"),
            entry("calendar", s + "/calendar"),
            entry("recently_added", s + "/recently-added"),
            entry("unwatched", s + "/unwatched"),
            entry("favorites", s + "/favorites"),
            entry("collections", s + "/collections"),
            entry("f1", s + "/filter/f1"),
            entry("downloads", "/downloads", true),
            entry("settings", "/settings", true)};
}

// An expected sidebar row. The badge is present as null and not left out, because the golden map
// is compared key by key.
ChannelValue row(const char* id, const char* title, const char* symbol, const char* kind, bool inTabBar) {
    return ChannelValue::Map{{QStringLiteral("id"), id},         {QStringLiteral("title"), title},
                             {QStringLiteral("symbol"), symbol}, {QStringLiteral("badge"), ChannelValue()},
                             {QStringLiteral("enabled"), true},  {QStringLiteral("kind"), kind},
                             {QStringLiteral("inTabBar"), inTabBar}};
}

// An expected section. The title is a ChannelValue so that sections without a heading can pass
// null, as "leading" and "trailing" do.
ChannelValue section(const char* id, ChannelValue title, ChannelValue::List items) {
    return ChannelValue::Map{
        {QStringLiteral("id"), id}, {QStringLiteral("title"), std::move(title)}, {QStringLiteral("items"), std::move(items)}};
}

class NativeSidebarModel : public testing::Test {
protected:
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
};

TEST_F(NativeSidebarModel, FullSourceSidebarEncodesToTheGoldenMap) {
    // The header title adds the source-header row ahead of "search", and the true flag adds the
    // new-filter row at the end of the filters. The server list is empty, so no "servers" section
    // is expected.
    const auto sidebar = nativeSidebarFor(true, fullEntries(), *l10n, {}, QStringLiteral("Living room"));
    // inTabBar does not mirror bottomNavEntries(): "favorites", "downloads" and "settings" are
    // false here although that function returns them in the last test.
    const ChannelValue golden = ChannelValue::Map{
        {QStringLiteral("sections"),
         ChannelValue::List{
             section("leading", ChannelValue(),
                     {row("action:source-header", "Living room", "server.rack", "action", false),
                      row("search", "Search", "magnifyingglass", "destination", true)}),
             section("library", QStringLiteral("Library"),
                     {row("home", "Home", "house.fill", "destination", true),
                      row("continue_watching", "Continue Watching", "play.circle.fill", "destination", false),
                      row("movies", "Movies", "film.fill", "destination", true),
                      row("library-7", "Home videos", "rectangle.stack", "destination", false),
                      row("shows", "TV Shows", "tv.fill", "destination", true),
                      row("calendar", "Calendar", "calendar", "destination", false)}),
             section("filters", QStringLiteral("Filters"),
                     {row("recently_added", "Recently Added", "clock.fill", "destination", false),
                      row("unwatched", "Unwatched", "eye.slash.fill", "destination", false),
                      row("favorites", "Favorites", "heart.fill", "destination", false),
                      row("collections", "Collections", "square.stack.fill", "destination", false),
                      row("f1", "Kids", "line.3.horizontal.decrease.circle", "destination", false),
                      row("action:new-filter", "New filter", "plus", "action", false)}),
             section("trailing", ChannelValue(),
                     {row("action:edit-sidebar", "Edit sidebar", "slider.horizontal.3", "action", false),
                      row("downloads", "Downloads", "arrow.down.circle.fill", "destination", false),
                      row("settings", "Settings", "gearshape.fill", "destination", false)}),
         }}};
    // Whole values are compared, so an extra key, a changed symbol or a moved row fails the test.
    EXPECT_EQ(sidebar.toChannel(), golden);
}

// Sections with no rows are left out, and a header title alone is enough to make a "leading"
// section.
TEST_F(NativeSidebarModel, SparseAndAllServersSidebars) {
    const std::vector<SourceNavEntry> anchoredOnly = {entry("downloads", "/downloads", true),
                                                      entry("settings", "/settings", true)};
    const auto bare = nativeSidebarFor(false, anchoredOnly, *l10n, {}, std::nullopt);
    ASSERT_EQ(bare.sections.size(), 1u);
    EXPECT_EQ(bare.sections[0].id, QStringLiteral("trailing"));
    // Two entries give three rows, since the edit-sidebar action is added to the trailing section
    // by the model.
    EXPECT_EQ(bare.sections[0].items.size(), 3u);

    const auto all = nativeSidebarFor(false, {entry("home", "/all"), entry("settings", "/settings", true)}, *l10n,
                                      {{QStringLiteral("a:p:1"), QStringLiteral("Den")},
                                       {QStringLiteral("b:p:2"), QStringLiteral("Attic")}},
                                      l10n->navAllServers());
    std::vector<QString> ids;
    for (const auto& s : all.sections) ids.push_back(s.id);
    // Without filter entries and without the new-filter row there is no "filters" section. The
    // servers come after the library and before the trailing rows.
    EXPECT_EQ(ids, (std::vector<QString>{"leading", "library", "servers", "trailing"}));
    EXPECT_EQ(all.sections[0].items[0].title, QStringLiteral("All servers"));
    // The row id is the server prefix followed by the source id: "server-" and "a:p:1" give
    // "server-a:p:1".
    EXPECT_EQ(all.sections[2].items[0].id, QStringLiteral("server-a:p:1"));
    EXPECT_EQ(all.sections[2].items[1].title, QStringLiteral("Attic"));
}

TEST_F(NativeSidebarModel, SelectionByLocation) {
    const auto entries = fullEntries();
    const QString s = QStringLiteral("/s/a:p:v");
    struct Row {
        QString location;
        std::optional<QString> sidebar;
        std::optional<QString> tab;
    };
    // A route matches its own path, a path below it or the route followed by a query, but not a
    // longer segment: "/library/7" takes "/library/7/sub" and "/library/7?sort=title" and refuses
    // "/library/70". "home" is stricter and matches its exact route alone. Otherwise it would be
    // the first match for nearly every source location and win each such tab selection.
    const std::vector<Row> rows = {
        {s, "home", "home"},
        {s + "?x=1", std::nullopt, std::nullopt},
        {s + "/library/7/sub", "library-7", "library-7"},
        {s + "/library/7?sort=title", "library-7", "library-7"},
        {s + "/library/70", std::nullopt, std::nullopt},
        {"/settings/diagnostics", "settings", "settings"},
        {"/elsewhere", std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(selectedNativeSidebarId(entries, r.location), r.sidebar) << r.location.toStdString();
        EXPECT_EQ(selectedNativeTabId(entries, r.location), r.tab) << r.location.toStdString();
    }
    // Equal routes: the earlier entry wins.
    const std::vector<SourceNavEntry> twins = {entry("a", "/x"), entry("b", "/x")};
    // Both routes match "/x/1" with the same length, so only the order of the entries can decide.
    EXPECT_EQ(selectedNativeSidebarId(twins, QStringLiteral("/x/1")), QStringLiteral("a"));
}

TEST_F(NativeSidebarModel, BarEntriesAndLibraryEntries) {
    // Reduces a list to its ids, so that the checks below cover both the membership and the order.
    auto ids = [](const std::vector<SourceNavEntry>& list) {
        QStringList out;
        for (const auto& e : list) out << e.id;
        return out;
    };
    const auto entries = fullEntries();
    // The flag decides the fourth place: "downloads" when true, "favorites" when false.
    EXPECT_EQ(ids(bottomNavEntries(entries, true)), (QStringList{"home", "movies", "shows", "downloads", "settings"}));
    EXPECT_EQ(ids(bottomNavEntries(entries, false)), (QStringList{"home", "movies", "shows", "favorites", "settings"}));
    // With "movies" and "favorites" gone, no other entry moves up to fill the bar: it has four
    // entries with the flag true and three with it false.
    std::vector<SourceNavEntry> noMovies;
    for (const auto& e : entries)
        if (e.id != "movies" && e.id != "favorites") noMovies.push_back(e);
    EXPECT_EQ(ids(bottomNavEntries(noMovies, true)), (QStringList{"home", "shows", "downloads", "settings"}));
    EXPECT_EQ(ids(bottomNavEntries(noMovies, false)), (QStringList{"home", "shows", "settings"}));
    // The entries that neither form of the bar shows. "search" is missing too, although it is not
    // in the bar lists above.
    EXPECT_EQ(ids(libraryNavEntries(entries)), (QStringList{"continue_watching", "library-7", "calendar",
                                                            "recently_added", "unwatched", "collections", "f1"}));

    const auto tabs = nativeTabsFor(bottomNavEntries(entries, true), *l10n);
    // The tab title is shorter than the sidebar's: the same entry reads "TV Shows" in the golden
    // map.
    EXPECT_EQ(tabs[2].title, QStringLiteral("Shows"));
    EXPECT_EQ(tabs[3].symbol, QStringLiteral("arrow.down.circle.fill"));
    // An id without a tab symbol of its own falls back to "circle", while the sidebar has a filter
    // symbol for the same entry. Server rows get their symbol for any id tried here with the
    // prefix, "server-x" included.
    EXPECT_EQ(nativeTabSymbol(QStringLiteral("f1")), QStringLiteral("circle"));
    EXPECT_EQ(nativeSidebarSymbol(QStringLiteral("server-x")), QStringLiteral("server.rack"));
}

}  // namespace
