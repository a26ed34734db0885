/*
 * Runs the redirect functions over tables of locations and expected results. The functions take
 * locks, sources and flags as arguments, so no router or provider container is needed. Rows of the
 * two large tables carry a name that is printed when they fail. The order of the steps in
 * appRedirect is checked by rows that meet several conditions at once and by counting the calls of
 * a resolver.
 */
#include "player/core/router/redirects.h"

#include "player/core/sources/sources_test_support.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::testRecord;

std::optional<QString> none() { return std::nullopt; }
QString qs(const char* text) { return QString::fromUtf8(text); }

// The location carries the query and the matched text does not, as appRedirect takes the two
// separately. The flags choose whether the one locked id is in the set, whether the registry is
// loading and whether there are sources.
struct RedirectRow {
    const char* name;
    const char* location;
    const char* matched;
    bool gated;
    bool loading;
    bool sources;
    std::optional<QString> expected;
};

TEST(AppRedirect, LocksLoadingAndEmptyRegistry) {
    // Given in decoded form, so the row with "%3A" in its path passes only if the id is decoded
    // before the lookup.
    const SourceId locked{qs("a:owner:s1")};
    const auto all = testRecord(qs("a")).sources();
    // The "next" value is encoded as a whole, so a percent sign already in the location becomes
    // "%25" and "%3A" shows up as "%253A"; decoding once gives back the original text. The
    // "/movies" row has no sources either, and stays only because loading ends the checks first.
    const RedirectRow rows[] = {
        {"locked source with a query, even while loading", "/s/a:owner:s1/movie/9?t=5", "/s/a:owner:s1/movie/9", true,
         true, true, qs("/unlock?next=%2Fs%2Fa%3Aowner%3As1%2Fmovie%2F9%3Ft%3D5")},
        {"encoded id of a locked source", "/s/a%3Aowner%3As1", "/s/a%3Aowner%3As1", true, false, true,
         qs("/unlock?next=%2Fs%2Fa%253Aowner%253As1")},
        {"loading decides nothing else", "/movies", "/movies", false, true, false, none()},
        {"no sources: add one", "/downloads", "/downloads", false, false, false, qs("/sources/add")},
        {"no sources: manage stays", "/sources/manage", "/sources/manage", false, false, false, none()},
        {"no sources: account page does not", "/sources/manage/account/x", "/sources/manage/account/x", false, false,
         false, qs("/sources/add")},
        {"no sources: a sign-in form stays", "/sources/add/plex", "/sources/add/plex", false, false, false, none()},
        {"no sources: unlock stays", "/unlock", "/unlock", false, false, false, none()},
        {"no sources: restore stays", "/backup/restore", "/backup/restore", false, false, false, none()},
        {"no sources: a test-only page stays", "/debug/gallery", "/debug/gallery", false, false, false, none()},
        {"sources present: stay", "/downloads", "/downloads", false, false, true, none()},
    };
    for (const auto& row : rows) {
        QSet<SourceId> gated;
        if (row.gated) gated.insert(locked);
        // The empty braces make an empty resolver, which appRedirect skips, so these rows test
        // only the other steps.
        const auto result = appRedirect(qs(row.location), gated, {}, qs(row.matched),
                                        row.sources ? all : std::vector<Source>{}, row.loading);
        EXPECT_EQ(result, row.expected) << row.name;
    }
}

TEST(AppRedirect, LegacyResolverRunsAfterTheLockAndBeforeAddSource) {
    int calls = 0;
    const LegacyResolver legacy = [&](const RouteLocation& location) -> std::optional<QString> {
        ++calls;
        if (location.path == u"/movies") return qs("/s/m:owner:i/library/movies");
        return std::nullopt;
    };
    // The source list is empty here, so without the resolver the answer would be "/sources/add".
    EXPECT_EQ(appRedirect(qs("/movies"), {}, legacy, qs("/movies"), {}, false), qs("/s/m:owner:i/library/movies"));
    EXPECT_EQ(appRedirect(qs("/movies"), {}, legacy, qs("/movies"), {}, true), std::nullopt);
    // Two redirects but one call: the second ran while loading and returned before it reached the
    // resolver.
    EXPECT_EQ(calls, 1);
}

TEST(SourceIdIn, DecodesTheFirstSegmentAndKeepsMalformedText) {
    EXPECT_EQ(_sourceIdIn(qs("/s/a%3Ab%3Ac/movie/1")), SourceId{qs("a:b:c")});
    EXPECT_EQ(_sourceIdIn(qs("/s/a:b:c")), SourceId{qs("a:b:c")});
    // "%zz" is not a valid escape, so the raw text becomes the id instead of the source being
    // lost.
    EXPECT_EQ(_sourceIdIn(qs("/s/%zz/x")), SourceId{qs("%zz")});
    // Two slashes in a row leave an empty id, which counts as no source.
    EXPECT_EQ(_sourceIdIn(qs("/s//movie/1")), std::nullopt);
    EXPECT_EQ(_sourceIdIn(qs("/settings")), std::nullopt);
}

// A null legacyId stands for no former server, and tavroIds lists the own-server sources handed to
// the translation.
struct LegacyRow {
    const char* name;
    const char* location;
    bool manyIncluded;
    std::vector<const char*> tavroIds;
    const char* legacyId;
    std::optional<QString> expected;
};

TEST(LegacyLocation, TranslatesTheSingleServerLayout) {
    // Differs from the own-server ids in the rows, so a result shows which of them was used: the
    // root and search take the active source, the old library and item pages take the own server.
    const SourceId active{qs("j:owner:s1")};
    // The search row expects "a+b" because the query is read and written anew, which turns "%20"
    // into a plus sign. In the row with the former id "m:owner:z", that id is not in the list, so
    // the single "m:owner:a" is taken. The rows that expect nothing hold locations of the current
    // layout, which must pass unchanged, or a redirect would catch pages that are already right.
    const LegacyRow rows[] = {
        {"root with several included", "/", true, {}, nullptr, qs("/all")},
        {"root with one included loses the query", "/?x=1", false, {}, nullptr, qs("/s/j:owner:s1")},
        {"search keeps the query on all servers", "/search?qs=a%20b", true, {}, nullptr, qs("/all/search?qs=a+b")},
        {"search on the active source", "/search?qs=x", false, {}, nullptr, qs("/s/j:owner:s1/search?qs=x")},
        {"movies of the only own server", "/movies?sort=a", false, {"m:owner:i"}, nullptr,
         qs("/s/m:owner:i/library/movies?sort=a")},
        {"a listing", "/continue-watching", false, {"m:owner:i"}, nullptr, qs("/s/m:owner:i/continue-watching")},
        {"a movie page", "/movie/42", false, {"m:owner:i"}, nullptr, qs("/s/m:owner:i/movie/42")},
        {"a filter", "/filter/f1", false, {"m:owner:i"}, nullptr, qs("/s/m:owner:i/filter/f1")},
        {"two own servers, none the former one", "/movie/42", false, {"m:owner:a", "m:owner:b"}, nullptr,
         qs("/sources/manage")},
        {"two own servers, the former one chosen", "/movie/42", false, {"m:owner:a", "m:owner:b"}, "m:owner:b",
         qs("/s/m:owner:b/movie/42")},
        {"a former id that is gone falls back to the only one", "/shows", false, {"m:owner:a"}, "m:owner:z",
         qs("/s/m:owner:a/library/shows")},
        {"no own server", "/collections", false, {}, nullptr, qs("/sources/manage")},
        {"player gets its kind", "/player/episode/7?t=5", false, {"m:owner:i"}, nullptr,
         qs("/s/m:owner:i/player/7?t=5&kind=episode")},
        {"player kind replaced in place", "/player/movie/7?kind=x&t=5", false, {"m:owner:i"}, nullptr,
         qs("/s/m:owner:i/player/7?kind=movie&t=5")},
        {"queue player stays", "/player/queue/1", false, {"m:owner:i"}, nullptr, std::nullopt},
        {"devices settings open the instance", "/settings/devices?x=1", false, {"m:owner:i"}, nullptr,
         qs("/sources/manage/m:owner:i")},
        {"current source page", "/s/j:owner:s1/movie/1", false, {"m:owner:i"}, nullptr, std::nullopt},
        {"current merged page", "/all", false, {"m:owner:i"}, nullptr, std::nullopt},
        {"current one-segment page", "/downloads", false, {"m:owner:i"}, nullptr, std::nullopt},
        {"queue", "/player/queue", false, {"m:owner:i"}, nullptr, std::nullopt},
    };
    for (const auto& row : rows) {
        std::vector<SourceId> ids;
        for (const char* id : row.tavroIds) ids.push_back(SourceId{qs(id)});
        std::optional<SourceId> legacy;
        // Set only for rows with a former id, so the others test the choice by the number of own
        // servers.
        if (row.legacyId) legacy = SourceId{qs(row.legacyId)};
        EXPECT_EQ(legacyLocation(RouteLocation::parse(qs(row.location)), active, row.manyIncluded, legacy, ids),
                  row.expected)
            << row.name;
    }
    // Without an active source the root and search stay where they are.
    EXPECT_EQ(legacyLocation(RouteLocation::parse(qs("/")), std::nullopt, false, std::nullopt, {}), std::nullopt);
    EXPECT_EQ(legacyLocation(RouteLocation::parse(qs("/search")), std::nullopt, false, std::nullopt, {}), std::nullopt);
}

TEST(FilesReauthLocation, PicksTheFormOfTheAccount) {
    // The "s" and "3" ids have sixteen hex digits after the first character. The uppercase row has
    // the same length but fails the pattern, and so shows that the match heeds case.
    const std::pair<std::optional<QString>, QString> rows[] = {
        {std::nullopt, qs("/sources/add/folder")},
        {qs("flocal"), qs("/sources/add/folder")},
        {qs("s0123456789abcdef"), qs("/sources/add/smb?account=s0123456789abcdef")},
        {qs("s0123456789ABCDEF"), qs("/sources/add/webdav?account=s0123456789ABCDEF")},
        {qs("30123456789abcdef"), qs("/sources/add/s3?account=30123456789abcdef")},
        {qs("w1"), qs("/sources/add/webdav?account=w1")},
    };
    for (const auto& [account, expected] : rows) EXPECT_EQ(filesReauthLocation(account), expected);
}

TEST(AllServersRouteRedirect, OpensOnlyWithSeveralIncludedOrWhileLoading) {
    // One included source is not enough by itself; here only the loading flag keeps the page open,
    // and the same count without it leads to "/" below.
    EXPECT_EQ(allServersRouteRedirect(1, true), std::nullopt);
    EXPECT_EQ(allServersRouteRedirect(2, false), std::nullopt);
    EXPECT_EQ(allServersRouteRedirect(1, false), qs("/"));
    EXPECT_EQ(allServersRouteRedirect(0, false), qs("/"));
}

}  // namespace
}  // namespace tavro
