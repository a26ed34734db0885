#pragma once

// How browse and detail screens read one source: a provider family per query
// (one item, an item's children, the calendar, collections, continue
// watching), each a cached, self-refreshing watcher (the cached answer first,
// then the fresh one, and a refetch whenever an invalidation reaches its
// key), the library query of each library view, and the invalidations that
// follow a write.
//
//   auto children = ref.watch(sourceChildrenProvider(showRef));   // AsyncValue<std::vector<ItemSummary>>
//   invalidateSourceItemWrites(container, episodeRef);           // after marking it watched
//
// The libraries of a source are in source_libraries.h, paged listings in
// source_pages.h.
//
// No family retries by itself after an error: the container has no automatic
// retry, so an error stays until the provider is invalidated or rebuilt.
#include "player/core/browse/source_libraries.h"
#include "player/core/queries/invalidator.h"
#include "player/domain/media_source.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <memory>
#include <utility>
#include <vector>

namespace tavro {

// The source of a family's query (watched, so the family is rebuilt when the
// source object is replaced); SourceException kind notFound without one.
std::shared_ptr<MediaSource> requireSource(const Ref& ref, const SourceId& id);

// Every child of an item, page after page until the source gives no cursor.
// A source that hands back a cursor it gave before would loop: the walk stops
// there (logged) with what it has.
QCoro::Task<std::vector<ItemSummary>> allChildren(std::shared_ptr<MediaSource> source, ItemRef ref);

void _buildSourceItem(Ref ref, StreamEmitter<ItemDetail> emit, ItemRef item);
void _buildSourceChildren(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, ItemRef item);
void _buildSourceCalendar(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, SourceId id);
void _buildSourceCollections(Ref ref, StreamEmitter<std::vector<SourceCollection>> emit, SourceId id);
void _buildSourceContinueWatching(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, SourceId id);

extern const ProviderFamily<StreamProvider<ItemDetail>, ItemRef> sourceItemProvider;
extern const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, ItemRef> sourceChildrenProvider;
// The calendar window is taken when the provider is built and kept for its
// life. A source without the facet gives one empty list and no watcher; so do
// collections and continue watching below.
extern const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, SourceId> sourceCalendarProvider;
extern const ProviderFamily<StreamProvider<std::vector<SourceCollection>>, SourceId> sourceCollectionsProvider;
extern const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, SourceId> sourceContinueWatchingProvider;

// The query of one library view: the default query (no sort, no direction,
// no filters, 60 a page) until the library screen sets it; back to the
// default when no screen shows the library.
class LibraryQueryNotifier : public Notifier<BrowseQuery> {
public:
    BrowseQuery build() override { return BrowseQuery{}; }
    void set(BrowseQuery query) { setState(std::move(query)); }
};

extern const ProviderFamily<NotifierProvider<LibraryQueryNotifier>, LibraryRef> libraryQueryProvider;

// After a write on an item (watched, favourite, progress): the item,
// children, listing and row queries of its source refetch. Nothing waits for
// the refetches.
void invalidateSourceItemWrites(const Ref& ref, const ItemRef& item);
void invalidateSourceItemWrites(ProviderContainer& container, const ItemRef& item);
// After an item left continue watching: the source's continue-watching
// queries refetch.
void invalidateSourceContinueWatchingWrites(const Ref& ref, const ItemRef& item);
// The same, for view models and callers outside any provider.
void invalidateSourceContinueWatchingContainerWrites(ProviderContainer& container, const ItemRef& item);
void _invalidateContinueWatchingRemoved(std::shared_ptr<Invalidator> invalidator, const ItemRef& item);

}  // namespace tavro
