#pragma once

// The feeds of one source that the home rows are made of, each a cached,
// self-refreshing watcher: a preview of every library (its newest additions
// where the library can sort that way), trending titles by kind, the
// favourites as one row and the recently added items. A source without the
// facet a feed needs gives one empty list and asks nothing.
//
//   auto preview = ref.watch(sourceLibraryPreviewProvider(library.ref));   // AsyncValue<std::vector<ItemSummary>>
//   auto trending = ref.watch(sourceTrendingProvider({sourceId, ItemKind::movie}));
//
// None of them retries by itself: a new attempt comes from an invalidation
// (pull to refresh, a retry button, a watched-state write).
#include "player/domain/library.h"
#include "player/domain/media_source.h"
#include "player/foundation/state/provider.h"

#include <QHash>

#include <optional>
#include <vector>

namespace tavro {

// The id of the library's first sort option named "recently added"; none
// when it offers no such sort (the preview then takes the source's order).
std::optional<QString> libraryPreviewSortId(const Library& library);

// The browse query of a library preview: that sort, the sort's own
// direction, no filters, 20 items.
BrowseQuery libraryPreviewQuery(const std::optional<QString>& sortId);

struct TrendingFeed {
    SourceId sourceId;
    ItemKind kind = ItemKind::movie;
    friend bool operator==(const TrendingFeed&, const TrendingFeed&) = default;
};
inline size_t qHash(const TrendingFeed& feed, size_t seed = 0) noexcept {
    return qHashMulti(seed, feed.sourceId, static_cast<int>(feed.kind));
}

void _buildLibraryPreview(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, LibraryRef library);
void _buildTrending(Ref ref, StreamEmitter<std::vector<RankedItem>> emit, TrendingFeed feed);
void _buildFavoritesRow(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, SourceId id);
void _buildRecentlyAdded(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, SourceId id);

// Rebuilt only when the library's preview sort changes, not on every change
// of its source's library list.
extern const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, LibraryRef> sourceLibraryPreviewProvider;
extern const ProviderFamily<StreamProvider<std::vector<RankedItem>>, TrendingFeed> sourceTrendingProvider;
extern const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, SourceId> sourceFavoritesRowProvider;
extern const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, SourceId> sourceRecentlyAddedProvider;

}  // namespace tavro
