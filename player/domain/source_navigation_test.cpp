/*
 * Checks the navigation entries, route strings and location parsing against literal lists and
 * paths. The helpers build libraries under one fixed source, obtain the destinations of a sidebar
 * layout and reduce entries to their ids, so one comparison covers both which entries exist and
 * their order. The tests call the functions directly and share only constants and helpers.
 */
#include "player/domain/source_navigation.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

const SourceId kSource{QStringLiteral("acc:owner:srv")};

Library library(const char* id, LibraryKind kind, const char* title = "T") {
    Library l;
    l.ref = LibraryRef{kSource, QString::fromLatin1(id)};
    l.kind = kind;
    l.title = QString::fromLatin1(title);
    return l;
}

std::vector<NavDestination> visible(const SidebarLayout& layout = SidebarLayout::defaults()) {
    return SidebarLayout::reconcile(layout);
}

QStringList ids(const std::vector<SourceNavEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.id;
    return out;
}

// Filled by iterating the enum, so an added enumerator is included without a change here.
const SourceCapabilities kAll = [] {
    SourceCapabilities all;
    for (const auto c : enumValues<SourceCapability>()) all.insert(c);
    return all;
}();

TEST(SourceNavigation, RoutesFollowCapabilitiesAndLibraries) {
    // One capability and one shows library: search, movies and the other listings have nothing to
    // back them and must drop out.
    const auto entries = resolveSourceNav({SourceCapability::continueWatching}, visible(),
                                          {library("1", LibraryKind::shows)}, kSource);
    EXPECT_EQ(ids(entries), (QStringList{"home", "continue_watching", "shows", "downloads", "settings"}));
    EXPECT_EQ(entries[0].route, QStringLiteral("/s/acc:owner:srv"));
    EXPECT_EQ(entries[1].route, QStringLiteral("/s/acc:owner:srv/continue-watching"));
    EXPECT_EQ(entries[2].route, QStringLiteral("/s/acc:owner:srv/library/1"));
    EXPECT_TRUE(entries[2].isShows);
    EXPECT_EQ(entries[3].route, QStringLiteral("/downloads"));
    EXPECT_TRUE(entries[3].anchored);

    // With every capability but no library, "movies" and "shows" are missing, as they need a
    // library and not a capability.
    const auto all = resolveSourceNav(kAll, visible(), {}, kSource);
    EXPECT_EQ(ids(all), (QStringList{"search", "home", "continue_watching", "calendar", "recently_added", "unwatched",
                                     "favorites", "collections", "downloads", "settings"}));
    EXPECT_EQ(all[0].route, QStringLiteral("/s/acc:owner:srv/search"));
}

TEST(SourceNavigation, ExtraLibrariesGoAfterShowsOrMovies) {
    // A and S back the built-in entries; B, a second movies library, and V get entries of their
    // own, inserted behind shows at index 3.
    const std::vector<Library> libraries{library("A", LibraryKind::movies), library("S", LibraryKind::shows),
                                         library("B", LibraryKind::movies, "Kids"), library("V", LibraryKind::videos)};
    const auto entries = resolveSourceNav({}, visible(), libraries, kSource);
    EXPECT_EQ(ids(entries), (QStringList{"home", "movies", "shows", "library-B", "library-V", "downloads", "settings"}));
    EXPECT_EQ(entries[1].route, QStringLiteral("/s/acc:owner:srv/library/A"));
    EXPECT_EQ(entries[3].label, QStringLiteral("Kids"));
    EXPECT_EQ(entries[3].kind, LibraryKind::movies);
    EXPECT_FALSE(entries[3].anchored);

    // Without a shows library the block goes behind movies instead.
    const auto noShows = resolveSourceNav({}, visible(), {libraries[0], libraries[2]}, kSource);
    EXPECT_EQ(ids(noShows), (QStringList{"home", "movies", "library-B", "downloads", "settings"}));

    // Hiding movies removes its entry, and the first movies library still gets none.
    const auto hiddenMovies =
        resolveSourceNav({}, visible(SidebarLayout::defaults().withHidden("movies")), libraries, kSource);
    EXPECT_EQ(ids(hiddenMovies), (QStringList{"home", "shows", "library-B", "library-V", "downloads", "settings"}));

    // Neither movies nor shows resolves, so the library goes before downloads, the first anchored
    // entry.
    const auto onlyVideos = resolveSourceNav({}, visible(), {library("V", LibraryKind::videos)}, kSource);
    EXPECT_EQ(ids(onlyVideos), (QStringList{"home", "library-V", "downloads", "settings"}));

    SidebarLayout noAnchors(QStringList{"home"}, {}, {});
    std::vector<NavDestination> homeOnly;
    // Anchored destinations are filtered out by hand, which leaves no entry to insert before and
    // sends the library to the end.
    for (auto& d : visible(noAnchors)) {
        if (!d.anchored()) homeOnly.push_back(d);
    }
    EXPECT_EQ(ids(resolveSourceNav({}, homeOnly, {library("V", LibraryKind::videos)}, kSource)).last(),
              QStringLiteral("library-V"));

    // Both libraries are the first of their kind, so none is left for an entry of its own.
    const auto chosenOnly = resolveSourceNav({}, visible(), {libraries[0], libraries[1]}, kSource);
    EXPECT_FALSE(ids(chosenOnly).join(",").contains("library-"));
}

TEST(SourceNavigation, SavedFiltersAndOtherScopes) {
    const FilterDestination f{QStringLiteral("f 1"), QStringLiteral("Mine"), MediaFilter{}};
    const auto layout = visible(SidebarLayout::defaults().withFilter(f));
    // The filter is in the layout, but savedFilters is not among the capabilities.
    EXPECT_FALSE(ids(resolveSourceNav({}, layout, {}, kSource)).contains("f 1"));
    const auto withFilters = resolveSourceNav({SourceCapability::savedFilters}, layout, {}, kSource);
    // ASSERT stops the test here, because indexOf would otherwise give -1 as the index on the next
    // line.
    ASSERT_TRUE(ids(withFilters).contains("f 1"));
    EXPECT_EQ(withFilters[ids(withFilters).indexOf("f 1")].route, QStringLiteral("/s/acc:owner:srv/filter/f%201"));

    // The layout still holds the filter; it has no all-servers route, and neither have "calendar"
    // and "unwatched".
    EXPECT_EQ(ids(resolveAllServersNav(layout)),
              (QStringList{"search", "home", "continue_watching", "movies", "shows", "recently_added", "favorites",
                           "collections", "downloads", "settings"}));
    EXPECT_EQ(resolveAllServersNav(layout)[1].route, QStringLiteral("/all"));
    EXPECT_EQ(ids(anchoredNavEntries(layout)), (QStringList{"downloads", "settings"}));
}

TEST(SourceNavigation, EntryMatching) {
    SourceNavEntry home;
    home.id = QStringLiteral("home");
    home.route = QStringLiteral("/s/S");
    EXPECT_TRUE(home.matches("/s/S"));
    EXPECT_FALSE(home.matches("/s/S/search"));
    SourceNavEntry lib;
    lib.id = QStringLiteral("library-7");
    lib.route = QStringLiteral("/s/S/library/7");
    EXPECT_TRUE(lib.matches("/s/S/library/7?sort=x"));
    EXPECT_TRUE(lib.matches("/s/S/library/7/more"));
    // A longer id with the same beginning is a different library.
    EXPECT_FALSE(lib.matches("/s/S/library/70"));
}

TEST(SourceNavigation, ScopeOfALocation) {
    EXPECT_TRUE(isAllServersLocation("/all"));
    EXPECT_TRUE(isAllServersLocation("/all/search"));
    EXPECT_FALSE(isAllServersLocation("/allx"));

    // The malformed escapes reach different checks: "%zz" is not hex, "%2" is cut short, and "%FF"
    // is valid hex but not valid UTF-8.
    const std::pair<const char*, std::optional<QString>> rows[] = {
        {"/s/", std::nullopt},
        {"/x/abc", std::nullopt},
        {"/s/a%zzb", std::nullopt},
        {"/s/a%2", std::nullopt},
        {"/s/%FF", std::nullopt},
        {"/s/a%3Ab%3Ac/search", QStringLiteral("a:b:c")},
        {"/s/m1:owner:s1", QStringLiteral("m1:owner:s1")},
        {"/s/caf%C3%A9", QStringLiteral("caf\u00e9")},
        {"/s/m1:owner:s1?tab=2", QStringLiteral("m1:owner:s1")},
        {"/s/m1:owner:s1#top", QStringLiteral("m1:owner:s1")},
        {"/s/?tab=2", std::nullopt},
    };
    for (const auto& [location, expected] : rows) {
        EXPECT_EQ(sourceIdFromLocation(QString::fromLatin1(location)), expected) << location;
    }
    // Round trip through the encoder: an unescaped slash would end the id at "a b".
    EXPECT_EQ(sourceIdFromLocation(sourceHomeLocation(SourceId{QStringLiteral("a b/c")})), QStringLiteral("a b/c"));
}

}  // namespace
}  // namespace tavro
