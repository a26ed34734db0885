/*
 * Turns the cached queries of one source into the list streams the home page reads. Each builder
 * gets its source from requireSource, then hands a watcher a codec pair, a fetch callback and a
 * cache key, and forwards what the watcher emits. Three builders first ask the source for a facet
 * and, where it has none, emit one empty list without creating a watcher. The library preview
 * instead depends on the source's library list, which decides the sort of its query before
 * anything is browsed.
 */
#include "player/core/browse/home_feeds.h"

#include "player/core/browse/source_libraries.h"
#include "player/core/browse/source_queries.h"
#include "player/core/queries/source_watcher.h"
#include "player/core/sources/source_cache/record_codecs.h"

namespace tavro {

std::optional<QString> libraryPreviewSortId(const Library& library) {
    for (const SortOption& option : library.sortOptions)
        if (option.name == SortName::recentlyAdded) return option.id;
    return std::nullopt;
}

BrowseQuery libraryPreviewQuery(const std::optional<QString>& sortId) {
    BrowseQuery query;
    query.sortId = sortId;
    // The query is part of the browse cache key, so another page size here also means another
    // cache entry for each preview.
    query.pageSize = 20;
    return query;
}

namespace {

// What the preview needs of its source's library list: whether the list is
// there (or failed) and the library's preview sort.
struct PreviewSort {
    enum class State { waiting, ready, failed } state = State::waiting;
    std::optional<QString> sortId;
    // This equality decides whether a changed library list rebuilds the preview. The error itself
    // is left out of the struct: two exception pointers are equal only when they refer to the same
    // exception object, so each repeated failure would otherwise count as a change.
    friend bool operator==(const PreviewSort&, const PreviewSort&) = default;
};

}  // namespace

void _buildLibraryPreview(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, LibraryRef library) {
    auto source = requireSource(ref, library.sourceId);
    const auto librariesOf = sourceLibrariesProvider(library.sourceId);
    // Watches only the projection, not the list. When another library is renamed, the projection
    // comes out equal and the running preview is kept.
    const PreviewSort sort = ref.watch(librariesOf.select([library](const AsyncValue<std::vector<Library>>& value) {
        PreviewSort out;
        // The value is tested first, so a reload over a known list still counts as ready and does
        // not stop the preview.
        if (!value.hasValue()) {
            out.state = value.hasError() && !value.isLoading() ? PreviewSort::State::failed : PreviewSort::State::waiting;
            return out;
        }
        out.state = PreviewSort::State::ready;
        // A library that is not in the list leaves sortId empty but the state ready, so it is
        // still browsed, without a sort.
        for (const Library& each : value.value())
            if (each.ref == library) out.sortId = libraryPreviewSortId(each);
        return out;
    }));
    if (sort.state == PreviewSort::State::waiting) return;  // rebuilt when the list arrives
    if (sort.state == PreviewSort::State::failed) {
        // The projection carries no error, so it is fetched here. It is read rather than watched,
        // since watching the whole list would undo the narrowing done by select.
        emit.error(ref.read(librariesOf).error());
        return;
    }
    const BrowseQuery query = libraryPreviewQuery(sort.sortId);
    auto watcher = createSourceWatcher<Page<ItemSummary>>(
        ref, decodeSummaryPage, encodeSummaryPage,
        [source, library, query] {
            const std::optional<Cursor> first;
            return source->browse(library, query, first);
        },
        SourceKeys::browse(library, query));
    // Subscribes by hand because the watcher yields pages while this feed emits plain item lists;
    // the other feeds already have matching types and use emitSourceWatcher.
    auto subscription = std::make_shared<WatcherStream<Page<ItemSummary>>::Subscription>(watcher->stream().listen({
        .onData = [emit](const Page<ItemSummary>& page) { emit.data(page.items); },
        .onError = [emit](std::exception_ptr error) { emit.error(std::move(error)); },
    }));
    // A changed sort runs this builder again, so the old subscription has to be cancelled or both
    // queries would feed the same preview.
    ref.onDispose([subscription] { subscription->cancel(); });
}

void _buildTrending(Ref ref, StreamEmitter<std::vector<RankedItem>> emit, TrendingFeed feed) {
    auto source = requireSource(ref, feed.sourceId);
    auto* facet = source->as<Trending>();
    if (!facet) {
        // The empty list settles the feed as data. Returning without emitting would leave it
        // without an answer.
        emit.data({});
        return;
    }
    const ItemKind kind = feed.kind;
    // The callback captures source next to facet because facet is a raw pointer obtained from it;
    // the shared pointer keeps the source alive as long as the callback exists.
    auto watcher = createSourceWatcher<std::vector<RankedItem>>(
        ref, decodeRanked, encodeRanked, [source, facet, kind] { return facet->trending(kind); },
        SourceKeys::trending(feed.sourceId, kind));
    emitSourceWatcher(ref, emit, watcher);
}

namespace {

// The body never uses source, but a coroutine keeps its by-value parameters in its frame, so the
// source stays alive while the facet's request is awaited.
QCoro::Task<std::vector<ItemSummary>> firstFavoritesPage(std::shared_ptr<MediaSource> source, FavoritesListing* facet) {
    const std::optional<Cursor> first;
    Page<ItemSummary> page = co_await facet->favorites(first);
    co_return std::move(page.items);
}

}  // namespace

void _buildFavoritesRow(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, SourceId id) {
    auto source = requireSource(ref, id);
    auto* facet = source->as<FavoritesListing>();
    if (!facet) {
        emit.data({});
        return;
    }
    // The row is a single page: the cursor of the fetched page is dropped, and the key is the
    // row's own.
    auto watcher = createSourceWatcher<std::vector<ItemSummary>>(
        ref, decodeSummaries, encodeSummaries, [source, facet] { return firstFavoritesPage(source, facet); },
        SourceKeys::favoritesRow(id));
    emitSourceWatcher(ref, emit, watcher);
}

void _buildRecentlyAdded(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, SourceId id) {
    auto source = requireSource(ref, id);
    auto* facet = source->as<RecentlyAdded>();
    if (!facet) {
        // This answer matters more than in the optional feeds: buildHomeRows keeps the whole page
        // loading until recently added has settled.
        emit.data({});
        return;
    }
    auto watcher = createSourceWatcher<std::vector<ItemSummary>>(
        ref, decodeSummaries, encodeSummaries, [source, facet] { return facet->recentlyAdded(); },
        SourceKeys::recentlyAdded(id));
    emitSourceWatcher(ref, emit, watcher);
}

const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, LibraryRef> sourceLibraryPreviewProvider{
    "sourceLibraryPreviewProvider", &_buildLibraryPreview, {.autoDispose = true}};

const ProviderFamily<StreamProvider<std::vector<RankedItem>>, TrendingFeed> sourceTrendingProvider{
    "sourceTrendingProvider", &_buildTrending, {.autoDispose = true}};

const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, SourceId> sourceFavoritesRowProvider{
    "sourceFavoritesRowProvider", &_buildFavoritesRow, {.autoDispose = true}};

const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, SourceId> sourceRecentlyAddedProvider{
    "sourceRecentlyAddedProvider", &_buildRecentlyAdded, {.autoDispose = true}};

}  // namespace tavro
