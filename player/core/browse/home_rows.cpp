/*
 * Gathers the feeds of each source in scope and merges them into the rows of one page.
 * _buildHomeRows picks the sources, _feedsOf watches their feeds, and buildHomeRows computes the
 * page from those values alone, so a change in a watched feed leads to a fresh merge. The merge
 * runs in stages: wait for the deciding feeds, drop failed sources, merge the rest, then choose
 * the hero and the library rows. refreshHome works from the other end, invalidating the same feeds
 * and waiting for the library lists.
 */
#include "player/core/browse/home_rows.h"

#include "player/core/browse/home_feeds.h"
#include "player/core/browse/source_libraries.h"
#include "player/core/browse/source_queries.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/factories/source_status.h"
#include "player/foundation/async/completer.h"

namespace tavro {

namespace {

template <typename T>
bool failed(const AsyncValue<T>& value) {
    // A reload can still carry the old error. Without the loading test, a source being retried
    // would land in failedSources instead of holding the page.
    return value.hasError() && !value.isLoading();
}

// Data, or an error with nothing in flight; a reload over an old error is
// neither.
template <typename T>
bool settled(const AsyncValue<T>& value) {
    return value.hasValue() || failed(value);
}

template <typename T>
std::vector<T> dataOf(const AsyncValue<std::vector<T>>& value) {
    // A feed that is loading or failed with no value counts as empty, so it adds nothing to the
    // merge; a value under reload is still shown.
    return value.hasValue() ? value.value() : std::vector<T>{};
}

constexpr int kContinueWatchingLimit = 20;
// Caps films and shows together, because the list is split by kind only after the merge.
constexpr int kRecentlyAddedLimit = 40;
constexpr std::size_t kTrendingMinimum = 5;

// Gives no row only when the preview has answered with an empty list. A preview that is loading,
// failed or not there yet gives a row without items, so the library keeps its place.
std::optional<HomeLibraryRow> libraryRow(const HomeFeeds& feeds, const Library& library,
                                         std::optional<QString> serverName) {
    HomeLibraryRow row{library, std::move(serverName), {}};
    for (const auto& [ref, preview] : feeds.previews) {
        if (!(ref == library.ref)) continue;
        if (preview.hasValue()) {
            if (preview.value().empty()) return std::nullopt;
            row.items = preview.value();
        }
        break;
    }
    return row;
}

void addCounts(DuplicateCounts& into, const DuplicateCounts& counts) {
    // Inserting replaces an existing entry, so counts for the same item are not summed: the last
    // call wins.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) into.insert(it.key(), it.value());
}

}  // namespace

bool HomeRows::isEmpty() const {
    // A library row without items counts as content, so a page whose previews are still loading is
    // not empty.
    return continueWatching.empty() && recentMovies.empty() && recentShows.empty() && trendingMovies.empty() &&
           trendingShows.empty() && favorites.empty() && libraryRows.empty();
}

std::vector<SourceId> HomeRows::sourceIds() const {
    std::vector<SourceId> ids;
    for (const auto& [id, name] : serverNames) ids.push_back(id);
    return ids;
}

std::optional<QString> HomeRows::serverName(const SourceId& id) const {
    for (const auto& [each, name] : serverNames)
        if (each == id) return name;
    return std::nullopt;
}

HomeRows buildHomeRows(const std::vector<HomeFeeds>& feeds) {
    HomeRows rows;
    // Filled before any early return, so a loading or failed page still knows its sources and can
    // be labelled and refreshed.
    for (const HomeFeeds& entry : feeds) rows.serverNames.emplace_back(entry.sourceId, entry.serverName);

    for (const HomeFeeds& entry : feeds) {
        if (!settled(entry.libraries) || !settled(entry.continueWatching) || !settled(entry.recentlyAdded)) {
            rows.loading = true;
            return rows;
        }
    }

    // Points into the caller's feeds, which stay unchanged for the whole call, and so avoids
    // copying the item lists.
    std::vector<const HomeFeeds*> usable;
    for (const HomeFeeds& entry : feeds) {
        // Failed libraries alone rule a source out. Otherwise it takes both other feeds: with
        // continue watching failed and recently added answered, the source stays in.
        const bool ok = !failed(entry.libraries) && !(failed(entry.continueWatching) && failed(entry.recentlyAdded));
        if (ok) usable.push_back(&entry);
        else rows.failedSources.push_back(entry.sourceId);
    }

    // Having no sources at all is not an error and falls through to an empty page. With several
    // failed sources, the error comes from the first in scope order.
    if (!feeds.empty() && usable.empty()) {
        const HomeFeeds& first = feeds.front();
        if (failed(first.libraries)) rows.error = first.libraries.error();
        else if (failed(first.continueWatching)) rows.error = first.continueWatching.error();
        else rows.error = std::make_exception_ptr(SourceException(SourceErrorKind::unreachable));
        return rows;
    }

    std::vector<SourceId> order;
    // These lists run parallel to order: entry i of each belongs to order[i]. Every usable source
    // therefore pushes an entry to each list, even an empty one.
    SourceRows continueWatching, recentlyAdded, favorites;
    std::vector<std::vector<RankedItem>> trendingMovies, trendingShows;
    for (const HomeFeeds* entry : usable) {
        order.push_back(entry->sourceId);
        continueWatching.push_back(dataOf(entry->continueWatching));
        recentlyAdded.push_back(dataOf(entry->recentlyAdded));
        favorites.push_back(dataOf(entry->favorites));
        trendingMovies.push_back(dataOf(entry->trendingMovies));
        trendingShows.push_back(dataOf(entry->trendingShows));
    }

    const Deduped watching = mergeNewest(
        continueWatching, order, [](const ItemSummary& item) { return item.lastPlayedAt; }, kContinueWatchingLimit);
    const Deduped recent = mergeNewest(
        recentlyAdded, order, [](const ItemSummary& item) { return item.addedAt; }, kRecentlyAddedLimit);
    const Deduped favourite = mergeAlphabetical(favorites, order);
    const Deduped movies = mergeRanked(trendingMovies, order);
    const Deduped shows = mergeRanked(trendingShows, order);

    rows.continueWatching = watching.items;
    for (const ItemSummary& item : recent.items)
        (item.ref.kind == ItemKind::movie ? rows.recentMovies : rows.recentShows).push_back(item);
    rows.favorites = favourite.items;
    // The minimum applies to the merged list, not to each source: 2 and 2 different titles make 4
    // and leave the row empty, while 3 and 2 make 5 and show it.
    if (movies.items.size() >= kTrendingMinimum) rows.trendingMovies = movies.items;
    if (shows.items.size() >= kTrendingMinimum) rows.trendingShows = shows.items;

    // The hero is a copy and also stays in its row. The last case is reached only when nothing
    // recent is a movie, so the newest show or episode is taken.
    if (!rows.continueWatching.empty()) rows.hero = rows.continueWatching.front();
    else if (!rows.recentMovies.empty()) rows.hero = rows.recentMovies.front();
    else if (!recent.items.empty()) rows.hero = recent.items.front();

    // Counts all sources in scope, not just the usable ones, so the remaining rows keep their
    // server name when the other server fails.
    const bool several = feeds.size() > 1;
    for (const HomeFeeds* entry : usable) {
        if (!entry->libraries.hasValue()) continue;
        for (const Library& library : entry->libraries.value()) {
            const std::optional<QString> name = several ? std::optional<QString>(entry->serverName) : std::nullopt;
            if (auto row = libraryRow(*entry, library, name)) rows.libraryRows.push_back(std::move(*row));
        }
    }

    // The order sets the precedence: for an item in several rows, a later call overwrites the
    // count, and continue watching has the last word.
    addCounts(rows.duplicateCounts, favourite.duplicates);
    addCounts(rows.duplicateCounts, recent.duplicates);
    addCounts(rows.duplicateCounts, movies.duplicates);
    addCounts(rows.duplicateCounts, shows.duplicates);
    addCounts(rows.duplicateCounts, watching.duplicates);
    return rows;
}

HomeFeeds _feedsOf(const Ref& ref, const std::shared_ptr<MediaSource>& source) {
    HomeFeeds feeds;
    const SourceId id = source->source().id();
    feeds.sourceId = id;
    feeds.serverName = source->source().server.name;
    // Every feed is watched before any result is looked at, so no feed waits for another to
    // answer. Only the previews must wait, as they need the library list.
    feeds.libraries = ref.watch(sourceLibrariesProvider(id));
    feeds.continueWatching = ref.watch(sourceContinueWatchingProvider(id));
    feeds.recentlyAdded = ref.watch(sourceRecentlyAddedProvider(id));
    feeds.favorites = ref.watch(sourceFavoritesRowProvider(id));
    const TrendingFeed movies{id, ItemKind::movie};
    const TrendingFeed shows{id, ItemKind::show};
    feeds.trendingMovies = ref.watch(sourceTrendingProvider(movies));
    feeds.trendingShows = ref.watch(sourceTrendingProvider(shows));
    // A list under reload still has its value, so the previews stay watched during a refresh.
    if (feeds.libraries.hasValue()) {
        for (const Library& library : feeds.libraries.value())
            feeds.previews.emplace_back(library.ref, ref.watch(sourceLibraryPreviewProvider(library.ref)));
    }
    return feeds;
}

HomeRows _buildHomeRows(Ref ref, const HomeScope& scope) {
    std::vector<std::shared_ptr<MediaSource>> sources;
    if (scope.sourceId) {
        // A source that cannot be found is skipped, which gives a page with no rows, neither
        // loading nor failed.
        if (auto source = ref.watch(mediaSourceProvider(*scope.sourceId))) sources.push_back(std::move(source));
    } else {
        for (const auto& source : ref.watch(allServersSourcesProvider)) sources.push_back(source);
    }
    std::vector<HomeFeeds> feeds;
    for (const auto& source : sources) feeds.push_back(_feedsOf(ref, source));
    return buildHomeRows(feeds);
}

std::vector<QueryKey> homeQueryKeys(const std::vector<SourceId>& sourceIds) {
    std::vector<QueryKey> keys;
    for (const SourceId& id : sourceIds) {
        keys.push_back(SourceKeys::libraries(id));
        keys.push_back(SourceKeys::continueWatching(id));
        keys.push_back(SourceKeys::recentlyAdded(id));
        keys.push_back(SourceKeys::favoritesRow(id));
    }
    return keys;
}

QCoro::Task<void> refreshHome(ProviderContainer& container, std::vector<SourceId> sourceIds) {
    for (const SourceId& id : sourceIds) {
        container.invalidate(sourceContinueWatchingProvider(id));
        container.invalidate(sourceRecentlyAddedProvider(id));
        container.invalidate(sourceFavoritesRowProvider(id));
        const TrendingFeed movies{id, ItemKind::movie};
        const TrendingFeed shows{id, ItemKind::show};
        container.invalidate(sourceTrendingProvider(movies));
        container.invalidate(sourceTrendingProvider(shows));
        container.invalidate(sourceLibrariesProvider(id));
    }
    // Invalidates the whole family, also for sources outside sourceIds. Fetching the library lists
    // again would not be enough, since a preview is rebuilt only when its sort changes.
    container.invalidate(sourceLibraryPreviewProvider);

    // Every source's libraries are fetched again at the same time; the
    // refresh ends when the last one has answered or failed.
    auto pending = std::make_shared<std::size_t>(sourceIds.size());
    Completer done;
    // Lives in the coroutine frame across the wait, so the subscriptions outlast the loop that
    // makes them.
    std::vector<ProviderSubscription<AsyncList<Library>>> subscriptions;
    for (const SourceId& id : sourceIds) {
        // One flag per source, so that a second answer from the same source is not counted.
        // Otherwise one source could stand in for another, or take the unsigned counter below
        // zero.
        auto counted = std::make_shared<bool>(false);
        subscriptions.push_back(container.listen(
            sourceLibrariesProvider(id),
            [pending, counted, done](const auto&, const AsyncList<Library>& value) {
                // After the invalidation a list may still show its old value or error while
                // loading; that is not yet the new answer.
                if (*counted || value.isLoading()) return;
                *counted = true;
                if (--*pending == 0) done.complete();
            },
            {.fireImmediately = true}));
    }
    // The listeners can fire inside the loop, so everything may already be counted. With no
    // sources the count starts at zero and no listener would ever complete the future, so waiting
    // would not end.
    if (*pending == 0) co_return;
    co_await done.future();
}

const ProviderFamily<Provider<HomeRows>, HomeScope> homeRowsProvider{"homeRowsProvider", &_buildHomeRows,
                                                                    {.autoDispose = true}};

}  // namespace tavro
