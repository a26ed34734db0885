#pragma once

// The rows of a home page, for one source or for every source of "All
// servers": the hero, continue watching, recently added films and shows,
// trending films and shows, favourites and a preview row per library, merged
// across the sources in scope with copies of one title folded together.
//
//   auto rows = ref.watch(homeRowsProvider(HomeScope::oneServer(id)));   // HomeRows
//   if (rows.loading) showSkeleton(); else if (rows.error) showError(rows.error);
//
// Every feed of every source is asked for at once; the page leaves its
// skeleton when the libraries, continue watching and recently added of every
// source have an answer (or failed). A source whose libraries failed, or
// whose continue watching and recently added both failed, is left out and
// named in `failedSources`; other failed feeds only leave their row empty.
#include "player/core/queries/query_key.h"
#include "player/domain/media_source.h"
#include "player/domain/merged/merged_rows.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

// One source ("/s/<id>") or every source of All servers ("/all").
struct HomeScope {
    std::optional<SourceId> sourceId;  // none: All servers

    static HomeScope oneServer(SourceId id) { return HomeScope{std::move(id)}; }
    static HomeScope allServers() { return HomeScope{}; }
    bool isAllServers() const { return !sourceId.has_value(); }
    friend bool operator==(const HomeScope&, const HomeScope&) = default;
};
inline size_t qHash(const HomeScope& scope, size_t seed = 0) noexcept {
    return scope.sourceId ? qHashMulti(seed, 1, *scope.sourceId) : qHashMulti(seed, 0);
}

template <typename T>
using AsyncList = AsyncValue<std::vector<T>>;

// What was read of one source's feeds.
struct HomeFeeds {
    SourceId sourceId;
    QString serverName;
    AsyncList<ItemSummary> continueWatching;
    AsyncList<ItemSummary> recentlyAdded;
    AsyncList<ItemSummary> favorites;
    AsyncList<Library> libraries;
    // One preview per library, in library order; empty until the libraries are there.
    std::vector<std::pair<LibraryRef, AsyncList<ItemSummary>>> previews;
    AsyncList<RankedItem> trendingMovies;
    AsyncList<RankedItem> trendingShows;
};

struct HomeLibraryRow {
    Library library;
    std::optional<QString> serverName;  // only when the page covers several sources
    std::vector<ItemSummary> items;
    friend bool operator==(const HomeLibraryRow&, const HomeLibraryRow&) = default;
};

struct HomeRows {
    bool loading = false;
    std::optional<ItemSummary> hero;
    std::vector<ItemSummary> continueWatching;  // at most 20
    std::vector<ItemSummary> recentMovies;
    std::vector<ItemSummary> recentShows;       // every kind but movie
    std::vector<ItemSummary> trendingMovies;    // empty, or 5 to 20
    std::vector<ItemSummary> trendingShows;
    std::vector<ItemSummary> favorites;
    std::vector<HomeLibraryRow> libraryRows;
    std::vector<SourceId> failedSources;
    // When no source could be read.
    std::exception_ptr error;
    DuplicateCounts duplicateCounts;
    // Every source in scope (failed ones too), in scope order.
    std::vector<std::pair<SourceId, QString>> serverNames;

    // Nothing in any row (the hero does not count).
    bool isEmpty() const;
    // Two or more sources: items carry their server's name.
    bool labelled() const { return serverNames.size() > 1; }
    std::vector<SourceId> sourceIds() const;
    std::optional<QString> serverName(const SourceId& id) const;

    friend bool operator==(const HomeRows&, const HomeRows&) = default;
};

// Pure: merges the feeds of the sources in scope, given in scope order.
HomeRows buildHomeRows(const std::vector<HomeFeeds>& feeds);

HomeFeeds _feedsOf(const Ref& ref, const std::shared_ptr<MediaSource>& source);
HomeRows _buildHomeRows(Ref ref, const HomeScope& scope);

extern const ProviderFamily<Provider<HomeRows>, HomeScope> homeRowsProvider;

// The cached queries whose freshness the home page reports, four a source:
// libraries, continue watching, recently added and the favourites row.
std::vector<QueryKey> homeQueryKeys(const std::vector<SourceId>& sourceIds);

// Pull to refresh: every feed of these sources and every library preview is
// fetched again; completes once each source's libraries answered or failed.
// Failures are left to the feeds to show.
QCoro::Task<void> refreshHome(ProviderContainer& container, std::vector<SourceId> sourceIds);

}  // namespace tavro
