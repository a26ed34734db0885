#pragma once

// Paged listings of one source (a library view, a collection, favourites,
// unwatched): the first page comes from the listing's cached,
// self-refreshing query; further pages are appended as the user scrolls.
//
//   auto pages = ref.watch(sourcePagesProvider(LibraryPages{library, query}));   // AsyncValue<PagedItems>
//   container.notifier(sourcePagesProvider(listing))->loadMore();              // near the end of the grid
//   container.notifier(sourcePagesProvider(listing))->loadToEnd();             // End: every page left
//
// Once a page has been appended the list stops following its query: a fresh
// first page (after a watched mark elsewhere, say) would shrink it back to
// one page, so the watcher's answers are dropped and automatic refetches are
// refused until the provider is built again (invalidated, or its source
// object replaced).
#include "player/core/queries/query_key.h"
#include "player/domain/media_source.h"
#include "player/foundation/state/notifier.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

struct LibraryPages {
    LibraryRef library;
    BrowseQuery query;
};

struct CollectionPages {
    SourceId sourceId;
    QString collectionId;
};

struct FavoritePages {
    SourceId sourceId;
};

struct UnwatchedPages {
    SourceId sourceId;
};

// Which paged listing. Two values are equal when they are the same kind of
// listing with equal cache keys, so filter ids given in another order name
// the same listing.
class SourcePages {
public:
    using Variant = std::variant<LibraryPages, CollectionPages, FavoritePages, UnwatchedPages>;

    SourcePages(LibraryPages pages);
    SourcePages(CollectionPages pages);
    SourcePages(FavoritePages pages);
    SourcePages(UnwatchedPages pages);

    const Variant& variant() const { return variant_; }
    SourceId sourceId() const;
    // The cache key of the listing's first page.
    const QueryKey& key() const { return key_; }
    QString toString() const { return key_.canonical(); }

    friend bool operator==(const SourcePages& a, const SourcePages& b) {
        return a.variant_.index() == b.variant_.index() && a.key_ == b.key_;
    }

private:
    Variant variant_;
    QueryKey key_;
};

inline size_t qHash(const SourcePages& pages, size_t seed = 0) noexcept {
    return qHash(pages.key().canonical(), seed);
}

// The state of one paged listing.
struct PagedItems {
    std::vector<ItemSummary> items;
    std::optional<Cursor> nextCursor;  // absent: no more pages
    std::optional<int> total;          // as the source reported it with the first page
    bool loadingMore = false;

    // `total` is kept; the cursor stays unless given or cleared.
    PagedItems copyWith(bool loadingMore, std::optional<std::vector<ItemSummary>> items = std::nullopt,
                        std::optional<Cursor> nextCursor = std::nullopt, bool clearCursor = false) const;

    friend bool operator==(const PagedItems&, const PagedItems&) = default;
};

// One page of a listing from its source; a collection, favourites or
// unwatched listing of a source without that facet fails with kind
// unsupported.
QCoro::Task<Page<ItemSummary>> fetchSourcePage(std::shared_ptr<MediaSource> source, SourcePages pages,
                                               std::optional<Cursor> cursor);

// The state is the listing's asynchronous value: loading (keeping the value
// of the build before), a value, or an error.
class SourcePagesNotifier : public Notifier<AsyncValue<PagedItems>> {
public:
    explicit SourcePagesNotifier(SourcePages pages) : pages_(std::move(pages)) {}

    AsyncValue<PagedItems> build() override;
    // Appends the next page. Does nothing unless the listing shows a value
    // with a next cursor and no page is loading. A page that arrives after a
    // rebuild is dropped; a failed page is not shown: the list, its cursor
    // and its live state come back as they were, and scrolling retries.
    QCoro::Task<void> loadMore();
    // Appends every page left, one after another on later turns of the event
    // loop, and publishes the list once, at the end: End on a long listing
    // reads the rest without rebuilding the list page by page. Returns at
    // once when loadMore would. A failed page keeps the pages read before it
    // (its cursor stays, so scrolling retries); when none was read, the list
    // comes back as it was.
    QCoro::Task<void> loadToEnd();

    const SourcePages& pages() const { return pages_; }
    int generation() const { return generation_; }
    bool appended() const { return appended_; }

private:
    void publish(AsyncValue<PagedItems> value);
    QCoro::Task<void> append(bool toEnd);

    SourcePages pages_;
    int generation_ = 0;
    bool appended_ = false;
    std::optional<AsyncValue<PagedItems>> last_;
    std::shared_ptr<MediaSource> source_;
};

extern const ProviderFamily<NotifierProvider<SourcePagesNotifier>, SourcePages> sourcePagesProvider;

}  // namespace tavro
