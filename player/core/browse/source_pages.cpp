/*
 * Reads paged listings from a source and holds them as one growing list. The notifier's build
 * starts a watcher on the first page, whose answers are published until append sets the appended
 * flag; from then on append changes the list, until a failure that added nothing or the next build
 * clears the flag. fetchSourcePage serves both paths, without a cursor for the first page and with
 * the stored one for later pages. A generation counter, raised by each build, tells a suspended
 * append that its list has been replaced.
 */
#include "player/core/browse/source_pages.h"

#include "player/core/browse/source_queries.h"
#include "player/core/queries/source_watcher.h"
#include "player/core/sources/source_cache/record_codecs.h"
#include "player/foundation/async/next_turn.h"

#include <iterator>

namespace tavro {

namespace {

struct KeyOf {
    QueryKey operator()(const LibraryPages& p) const { return SourceKeys::browse(p.library, p.query); }
    QueryKey operator()(const CollectionPages& p) const { return SourceKeys::collectionItems(p.sourceId, p.collectionId); }
    QueryKey operator()(const FavoritePages& p) const { return SourceKeys::favorites(p.sourceId); }
    QueryKey operator()(const UnwatchedPages& p) const { return SourceKeys::unwatched(p.sourceId); }
};

struct SourceOf {
    SourceId operator()(const LibraryPages& p) const { return p.library.sourceId; }
    SourceId operator()(const CollectionPages& p) const { return p.sourceId; }
    SourceId operator()(const FavoritePages& p) const { return p.sourceId; }
    SourceId operator()(const UnwatchedPages& p) const { return p.sourceId; }
};

// Called inside the coroutine below, so the exception reaches whoever awaits that task. The
// reference points into the source, which the caller must keep alive.
template <typename Facet>
Facet& facetOf(MediaSource& source) {
    auto* facet = source.as<Facet>();
    if (!facet) throw SourceException(SourceErrorKind::unsupported);
    return *facet;
}

PagedItems pagedFrom(const Page<ItemSummary>& page) {
    return PagedItems{page.items, page.nextCursor, page.total, false};
}

}  // namespace

// variant_ is declared before key_ and so is initialised first; the visit depends on that order,
// as it reads the stored listing and not the moved-from argument.
SourcePages::SourcePages(LibraryPages pages) : variant_(std::move(pages)), key_(std::visit(KeyOf{}, variant_)) {}
SourcePages::SourcePages(CollectionPages pages) : variant_(std::move(pages)), key_(std::visit(KeyOf{}, variant_)) {}
SourcePages::SourcePages(FavoritePages pages) : variant_(std::move(pages)), key_(std::visit(KeyOf{}, variant_)) {}
SourcePages::SourcePages(UnwatchedPages pages) : variant_(std::move(pages)), key_(std::visit(KeyOf{}, variant_)) {}

SourceId SourcePages::sourceId() const {
    return std::visit(SourceOf{}, variant_);
}

// An absent nextCursor means "keep the old one", so dropping the cursor needs its own flag. It is
// applied last and wins over a cursor given in the same call.
PagedItems PagedItems::copyWith(bool loadingMore, std::optional<std::vector<ItemSummary>> items,
                                std::optional<Cursor> nextCursor, bool clearCursor) const {
    PagedItems next = *this;
    next.loadingMore = loadingMore;
    if (items) next.items = std::move(*items);
    if (nextCursor) next.nextCursor = std::move(nextCursor);
    if (clearCursor) next.nextCursor.reset();
    return next;
}

// Source and listing are taken by value so that they live in the coroutine's frame while a request
// is suspended; the pointers below refer into that copy.
QCoro::Task<Page<ItemSummary>> fetchSourcePage(std::shared_ptr<MediaSource> source, SourcePages pages,
                                               std::optional<Cursor> cursor) {
    const auto& listing = pages.variant();
    if (const auto* library = std::get_if<LibraryPages>(&listing)) {
        co_return co_await source->browse(library->library, library->query, cursor);
    }
    if (const auto* collection = std::get_if<CollectionPages>(&listing)) {
        co_return co_await facetOf<Collections>(*source).collectionItems(collection->collectionId, cursor);
    }
    if (std::holds_alternative<FavoritePages>(listing)) {
        co_return co_await facetOf<FavoritesListing>(*source).favorites(cursor);
    }
    // Only UnwatchedPages is left here. A new kind in the variant needs its own branch above, or
    // it would be read as unwatched.
    co_return co_await facetOf<UnwatchedListing>(*source).unwatched(cursor);
}

// Publishing goes through here so that last_ matches the state set; build and the watcher's error
// handler take the previous value from it.
void SourcePagesNotifier::publish(AsyncValue<PagedItems> value) {
    last_ = value;
    setState(std::move(value));
}

AsyncValue<PagedItems> SourcePagesNotifier::build() {
    ++generation_;
    appended_ = false;
    try {
        source_ = requireSource(ref(), pages_.sourceId());
    } catch (...) {
        // No such source: the listing is that error (the source is watched,
        // so adding it builds the listing again).
        return AsyncValue<PagedItems>::error(std::current_exception());
    }

    // The watcher's callbacks hold the notifier weakly and do nothing once it is gone; the fetch
    // needs only its own copies of source and listing.
    const std::weak_ptr<SourcePagesNotifier> weak = shared<SourcePagesNotifier>();
    auto watcher = createSourceWatcher<Page<ItemSummary>>(
        ref(), decodeSummaryPage, encodeSummaryPage,
        [source = source_, pages = pages_] { return fetchSourcePage(source, pages, std::nullopt); }, pages_.key(),
        [weak] {
            auto self = weak.lock();
            return self && !self->appended_;
        });
    auto subscription = std::make_shared<WatcherStream<Page<ItemSummary>>::Subscription>(watcher->stream().listen({
        .onData =
            [weak](const Page<ItemSummary>& page) {
                auto self = weak.lock();
                if (self && !self->appended_) self->publish(AsyncValue<PagedItems>::data(pagedFrom(page)));
            },
        .onError =
            [weak](std::exception_ptr error) {
                auto self = weak.lock();
                if (!self || self->appended_) return;
                // A failed refetch carries the last value along with the error, so the old list is
                // not lost.
                std::optional<PagedItems> previous;
                if (self->last_ && self->last_->hasValue()) previous = self->last_->value();
                self->publish(AsyncValue<PagedItems>::error(std::move(error), std::move(previous)));
            },
    }));
    // The callback shares ownership of the subscription, which would otherwise end when build
    // returns.
    ref().onDispose([subscription] { subscription->cancel(); });
    // A page the watcher answers at once (from its cache) has been published
    // already and stands over this.
    return last_ ? last_->asLoading() : AsyncValue<PagedItems>::loading();
}

QCoro::Task<void> SourcePagesNotifier::loadMore() {
    return append(false);
}

QCoro::Task<void> SourcePagesNotifier::loadToEnd() {
    return append(true);
}

QCoro::Task<void> SourcePagesNotifier::append(bool toEnd) {
    // Keeps the notifier alive across the suspensions below, even if its provider lets go of it
    // meanwhile.
    auto self = shared<SourcePagesNotifier>();
    if (!mounted()) co_return;
    if (!state().isData()) co_return;
    const PagedItems base = state().value();
    if (!base.nextCursor || base.loadingMore) co_return;

    const int generation = generation_;
    // Set before the first suspension, so a watcher's answer that comes while the page loads
    // cannot replace the list being extended.
    appended_ = true;
    publish(AsyncValue<PagedItems>::data(base.copyWith(true)));

    std::vector<ItemSummary> items = base.items;
    // The check for a positive total matters: a negative int cast to size_t would ask for an
    // enormous reserve.
    if (toEnd && base.total && *base.total > 0) items.reserve(static_cast<std::size_t>(*base.total));
    std::optional<Cursor> cursor = base.nextCursor;
    bool failed = false;
    do {
        if (items.size() > base.items.size()) {
            // Between pages the window draws and takes input.
            NextTurn nextTurn;
            co_await nextTurn;
            if (!self->mounted() || self->generation_ != generation) co_return;
        }
        std::optional<Page<ItemSummary>> page;
        try {
            auto source = source_;
            auto pages = pages_;
            page.emplace(co_await fetchSourcePage(std::move(source), std::move(pages), cursor));
        } catch (...) {
            failed = true;
        }
        // Checked before the failure is handled, so that after a rebuild neither the new items nor
        // the restored base can overwrite the new list.
        if (!self->mounted() || self->generation_ != generation) co_return;
        if (failed) break;
        // A source that hands the same cursor back would never end.
        if (page->nextCursor && page->nextCursor == cursor) page->nextCursor.reset();
        std::move(page->items.begin(), page->items.end(), std::back_inserter(items));
        // Moves on only once the page's items are in, so a failure leaves the cursor at the failed
        // page: with pages of 60, a failure on the fourth keeps 180 items and the cursor that
        // follows them.
        cursor = std::move(page->nextCursor);
    } while (toEnd && cursor);

    // Nothing was gained, so the list goes back under its watcher. base was taken with loadingMore
    // false, so publishing it ends the loading state too.
    if (failed && items.size() == base.items.size()) {
        self->appended_ = false;
        self->publish(AsyncValue<PagedItems>::data(base));
        co_return;
    }
    PagedItems next = base.copyWith(false, std::move(items), cursor, !cursor);
    self->publish(AsyncValue<PagedItems>::data(std::move(next)));
}

// Disposed when unused, so appended pages go with the notifier, and a listing opened again starts
// from its first page.
const ProviderFamily<NotifierProvider<SourcePagesNotifier>, SourcePages> sourcePagesProvider{
    "sourcePagesProvider", [](const SourcePages& pages) { return std::make_shared<SourcePagesNotifier>(pages); },
    {.autoDispose = true}};

}  // namespace tavro
