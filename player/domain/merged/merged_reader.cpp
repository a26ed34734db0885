/*
 * Fans one request out to the sources of a view and folds the answers into one result in source
 * order, whichever source finishes first. The public methods hand a shared, constant context to
 * coroutines in the unnamed namespace, so a running call keeps what it needs after the reader is
 * gone. Rows pass through `each`, which splits the sources into answered, failed and unsupported,
 * and are then merged or joined. The grid takes its own path because it reads the libraries of a
 * source directly and not through a facet. Index i means the same source in the source list, the
 * order list and the gathered rows.
 */
#include "player/domain/merged/merged_reader.h"

#include "player/domain/merged/source_call_guard.h"

namespace tavro {

namespace merged {

// What every call of a reader needs; calls hold it, not the reader.
struct ReaderContext {
    std::vector<std::shared_ptr<MediaSource>> sources;
    // The ids of `sources`, in the same order: the source order of every merge.
    std::vector<SourceId> order;
    // Not owned: the factory must outlive the calls still running, not just the reader.
    TimerFactory* timers;
    // Applies to one guarded call to one source. The calls start together, so the limits run side
    // by side and do not add up.
    std::chrono::milliseconds timeout;
    // Used for the grid's streams; favourites are paged in whatever size the source returns.
    int pageSize;
};

}  // namespace merged

namespace {

using Context = std::shared_ptr<const merged::ReaderContext>;

// Both limits cut the merged row, not the list of one source.
constexpr int kContinueWatchingLimit = 20;
constexpr int kRecentlyAddedLimit = 40;

// One row per source (an empty row for a source that did not answer), with
// the sources that failed and those without the facet.
template <typename T>
struct Gathered {
    std::vector<T> rows;
    std::vector<SourceId> failed;
    std::vector<SourceId> unsupported;
};

// Asks every source that has `Facet` for its row through `call(source,
// facet)`. Every call starts before the first is awaited, so the sources
// answer side by side.
template <typename Facet, typename T, typename Call>
QCoro::Task<Gathered<T>> each(Context context, Call call) {
    // The outer optional is empty when the source lacks the facet, the inner one when its call
    // gave no answer. Keeping them apart is what separates `unsupported` from `failed`.
    std::vector<std::optional<QCoro::Task<std::optional<T>>>> calls;
    calls.reserve(context->sources.size());
    for (const auto& source : context->sources) {
        Facet* facet = source->template as<Facet>();
        if (!facet) {
            calls.emplace_back();
            continue;
        }
        // The closure holds the shared pointer beside the raw facet pointer, so the source stays
        // alive as long as the closure does. `call` is copied because it is used again for the
        // next source.
        auto bound = [call, source, facet] { return call(source, facet); };
        calls.emplace_back(merged::guardedCall<T>(source, std::move(bound), context->timeout, *context->timers,
                                                  QStringLiteral("failed")));
    }
    Gathered<T> out;
    out.rows.reserve(calls.size());
    // Awaiting in source order fixes the order of the rows; a later source that has already
    // answered yields at once. With a, b, c and b failing, `rows` is {a's, {}, c's} and `failed`
    // is {b}. Without the empty row, c's items would be merged under b's id.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i]) {
            out.unsupported.push_back(context->order[i]);
            out.rows.emplace_back();
            continue;
        }
        auto answer = co_await std::move(*calls[i]);
        if (!answer) {
            out.failed.push_back(context->order[i]);
            out.rows.emplace_back();
            continue;
        }
        out.rows.push_back(std::move(*answer));
    }
    co_return out;
}

// A newest-first row: one call per source, merged by `dateOf`.
template <typename Facet, typename Call>
QCoro::Task<MergedItems> newestRow(Context context, Call call, DateOf dateOf, int limit) {
    auto gathered = co_await each<Facet, std::vector<ItemSummary>>(context, std::move(call));
    auto merged = mergeNewest(gathered.rows, context->order, dateOf, limit);
    co_return MergedItems{std::move(merged.items), std::move(gathered.failed), std::move(gathered.unsupported),
                          std::move(merged.duplicates)};
}

// All favourite pages of one source, as one call: the time limit covers the
// whole paging.
QCoro::Task<std::vector<ItemSummary>> allFavorites(std::shared_ptr<MediaSource> source, FavoritesListing* facet,
                                                   std::size_t cap) {
    std::vector<ItemSummary> gathered;
    auto page = co_await facet->favorites(std::nullopt);
    for (auto& item : page.items) gathered.push_back(std::move(item));
    // With a cap of 500 and pages of 120 the size goes 120, 240, 360, 480, 600: five calls, then a
    // cut to 500. An exception from a later page ends the whole call, so the pages gathered before
    // it are not returned.
    while (page.nextCursor && gathered.size() < cap) {
        // Copied out because `page`, which owns the cursor, is replaced by the result of this very
        // call.
        const Cursor next = *page.nextCursor;
        page = co_await facet->favorites(next);
        for (auto& item : page.items) gathered.push_back(std::move(item));
    }
    if (gathered.size() > cap) gathered.resize(cap);
    co_return gathered;
}

// No limit goes into the merge, so the row can grow to 500 items for each source, 1500 for three.
QCoro::Task<MergedItems> favoritesRow(Context context) {
    // A plain lambda that returns the coroutine's task. `allFavorites` takes the source by value,
    // so its own frame keeps the source alive while it pages.
    auto call = [](const std::shared_ptr<MediaSource>& source, FavoritesListing* facet) {
        return allFavorites(source, facet, LiveMergedReader::kFavoritesPerSource);
    };
    auto gathered = co_await each<FavoritesListing, std::vector<ItemSummary>>(context, std::move(call));
    auto merged = mergeAlphabetical(gathered.rows, context->order);
    co_return MergedItems{std::move(merged.items), std::move(gathered.failed), std::move(gathered.unsupported),
                          std::move(merged.duplicates)};
}

// Joins the rows without a merge function, so `duplicates` stays empty and a source that failed
// adds nothing.
QCoro::Task<MergedResult<std::vector<SourceCollection>>> collectionsRow(Context context) {
    auto call = [](const std::shared_ptr<MediaSource>&, Collections* facet) { return facet->collections(); };
    auto gathered = co_await each<Collections, std::vector<SourceCollection>>(context, std::move(call));
    MergedResult<std::vector<SourceCollection>> out;
    for (auto& row : gathered.rows) {
        for (auto& collection : row) out.value.push_back(std::move(collection));
    }
    out.failed = std::move(gathered.failed);
    out.unsupported = std::move(gathered.unsupported);
    co_return out;
}

// Each source is asked once and its answer is then split by section. `query` is taken by value
// because the coroutine can outlast the caller's string.
QCoro::Task<MergedResult<MergedSearch>> searchRow(Context context, QString query) {
    auto call = [query](const std::shared_ptr<MediaSource>&, Searchable* facet) { return facet->search(query); };
    auto gathered = co_await each<Searchable, std::vector<ItemSummary>>(context, std::move(call));
    MergedResult<MergedSearch> out;
    // An item whose kind belongs to none of the sections matches in no pass and so drops out.
    for (const MergedSection section : enumValues<MergedSection>()) {
        std::vector<std::vector<ItemSummary>> perSource(gathered.rows.size());
        for (std::size_t s = 0; s < gathered.rows.size(); ++s) {
            for (const auto& item : gathered.rows[s]) {
                if (sectionOf(item.ref.kind) == section) perSource[s].push_back(item);
            }
        }
        // Interleaving comes first, so {a1, a2}, {b1}, {c1} is de-duplicated as a1, b1, c1, a2.
        // Items of different sections are not compared with one another.
        auto deduped = dedupe(roundRobin(perSource), context->order);
        // A section without items gets no entry, so callers must not expect to find every section
        // in the map.
        if (deduped.items.empty()) continue;
        out.value.sections.emplace(section, std::move(deduped.items));
        // A ref carries its kind and a kind maps to one section, so entries of a later section do
        // not overwrite earlier ones.
        for (auto it = deduped.duplicates.cbegin(); it != deduped.duplicates.cend(); ++it)
            out.duplicates.insert(it.key(), it.value());
    }
    out.failed = std::move(gathered.failed);
    out.unsupported = std::move(gathered.unsupported);
    co_return out;
}

QCoro::Task<std::shared_ptr<MergedGrid>> buildGrid(Context context, LibraryKind kind, SharedSort sort) {
    // Set once, so the grid and all its streams run in the same direction.
    const bool descending = defaultDescending(sort);
    std::vector<QCoro::Task<std::optional<std::vector<Library>>>> reads;
    reads.reserve(context->sources.size());
    for (const auto& source : context->sources) {
        auto call = [source] { return source->libraries(); };
        reads.push_back(merged::guardedCall<std::vector<Library>>(source, std::move(call), context->timeout,
                                                                  *context->timers, QStringLiteral("failed")));
    }
    std::vector<GridStream> streams;
    std::vector<SourceId> failed;
    std::vector<SourceId> unsupported;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        auto libraries = co_await std::move(reads[i]);
        if (!libraries) {
            failed.push_back(context->order[i]);
            continue;
        }
        bool hasKind = false;
        // Counted per source, not per library: if one of two matching libraries offers the sort,
        // the source gives one stream and is not unsupported.
        bool streamed = false;
        for (const auto& library : *libraries) {
            if (library.kind != kind) continue;
            hasKind = true;
            // Translates the shared sort into this library's own sort id, which is what the query
            // needs.
            auto option = std::find_if(library.sortOptions.begin(), library.sortOptions.end(),
                                       [sort](const SortOption& o) { return o.shared == sort; });
            if (option == library.sortOptions.end()) continue;
            GridStream stream;
            stream.source = context->sources[i];
            stream.library = library.ref;
            stream.query.sortId = option->id;
            stream.query.descending = descending;
            stream.query.pageSize = context->pageSize;
            streams.push_back(std::move(stream));
            streamed = true;
        }
        // Libraries of the kind but none in the grid's order. A source with no
        // library of the kind is simply not part of the grid.
        if (hasKind && !streamed) unsupported.push_back(context->order[i]);
    }
    // Never null: if no source gives a stream, the caller gets a grid without streams that still
    // names the failed and unsupported sources.
    co_return std::make_shared<MergedGrid>(std::move(streams), sort, descending, std::move(failed),
                                           std::move(unsupported), context->timeout, *context->timers);
}

std::optional<QDateTime> addedAtOf(const ItemSummary& item) {
    return item.addedAt;
}

std::optional<QDateTime> lastPlayedAtOf(const ItemSummary& item) {
    return item.lastPlayedAt;
}

}  // namespace

LiveMergedReader::LiveMergedReader(std::vector<std::shared_ptr<MediaSource>> sources, TimerFactory& timers,
                                   std::chrono::milliseconds timeout, int pageSize) {
    std::vector<SourceId> order;
    order.reserve(sources.size());
    // Reads the ids before `sources` is moved into the context below. The entries must not be
    // null.
    for (const auto& source : sources) order.push_back(source->id());
    m_context = std::make_shared<const merged::ReaderContext>(
        merged::ReaderContext{std::move(sources), std::move(order), &timers, timeout, pageSize});
}

LiveMergedReader::~LiveMergedReader() = default;

// The reference points into the shared context, so it must not be kept once the reader and its
// calls are gone.
const std::vector<std::shared_ptr<MediaSource>>& LiveMergedReader::sources() const {
    return m_context->sources;
}

std::chrono::milliseconds LiveMergedReader::timeout() const {
    return m_context->timeout;
}

int LiveMergedReader::pageSize() const {
    return m_context->pageSize;
}

// Entries are filtered within each source's call, before the merge, so a dropped entry takes none
// of the 20 places.
QCoro::Task<MergedItems> LiveMergedReader::continueWatching() {
    auto call = [](const std::shared_ptr<MediaSource>&, ContinueWatching* facet) {
        return withoutFalseResumes(facet->continueWatching());
    };
    return newestRow<ContinueWatching>(m_context, std::move(call), lastPlayedAtOf, kContinueWatchingLimit);
}

QCoro::Task<MergedItems> LiveMergedReader::recentlyAdded() {
    auto call = [](const std::shared_ptr<MediaSource>&, RecentlyAdded* facet) { return facet->recentlyAdded(); };
    return newestRow<RecentlyAdded>(m_context, std::move(call), addedAtOf, kRecentlyAddedLimit);
}

QCoro::Task<MergedItems> LiveMergedReader::favorites() {
    return favoritesRow(m_context);
}

QCoro::Task<MergedResult<std::vector<SourceCollection>>> LiveMergedReader::collections() {
    return collectionsRow(m_context);
}

QCoro::Task<MergedResult<MergedSearch>> LiveMergedReader::search(QString query) {
    return searchRow(m_context, std::move(query));
}

QCoro::Task<std::shared_ptr<MergedGrid>> LiveMergedReader::grid(LibraryKind kind, SharedSort sort) {
    return buildGrid(m_context, kind, sort);
}

}  // namespace tavro
