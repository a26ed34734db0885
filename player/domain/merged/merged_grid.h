#pragma once

// The merged movies or shows grid of the "All servers" view: one paged stream
// per (source, library) that offers the grid's order, merged item by item in
// that order and de-duplicated as it grows.
//
//   auto grid = co_await reader.grid(LibraryKind::movies, SharedSort::title);
//   co_await grid->loadMore();      // up to 60 new items
//   show(grid->items(), grid->failed(), grid->duplicates());
//   if (grid->hasMore()) ...
//
// Loads never overlap: each loadMore() runs after the loads queued before it.
// A source whose browse fails or times out is given up (its already buffered
// items still merge) and reported in failed().
#include "player/domain/media_source.h"
#include "player/domain/merged/merged_rows.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// The paging state of one library of one source.
struct GridStream {
    std::shared_ptr<MediaSource> source;
    LibraryRef library;
    BrowseQuery query;
    // Fetched items not merged yet, in the source's order.
    std::deque<ItemSummary> buffer;
    // Every item this stream has buffered so far.
    QSet<ItemRef> seen;
    // The cursor of the next page; none before the first page.
    std::optional<Cursor> cursor;
    // No further page will be requested.
    bool exhausted = false;
};

class MergedGrid : public std::enable_shared_from_this<MergedGrid> {
public:
    // Items one load appends at most.
    static constexpr int kLoadSize = 60;
    // Fetches in a row that brought nothing new before a stream is given up.
    static constexpr int kEmptyPagesLimit = 20;

    // Build it with std::make_shared: loadMore() keeps the grid alive while
    // its load runs.
    MergedGrid(std::vector<GridStream> streams, SharedSort sort, bool descending, std::vector<SourceId> failed,
               std::vector<SourceId> unsupported, std::chrono::milliseconds timeout,
               TimerFactory& timers = TimerFactory::system());
    MergedGrid(const MergedGrid&) = delete;
    MergedGrid& operator=(const MergedGrid&) = delete;

    // Queues one load behind those already queued; completes when it has run.
    // A failed load fails this call only; later loads still run.
    QCoro::Task<void> loadMore();

    // True while any stream has buffered items or may send more.
    bool hasMore() const;

    const std::vector<ItemSummary>& items() const { return m_items; }
    SharedSort sort() const { return m_sort; }
    bool descending() const { return m_descending; }
    // Sources whose library list failed and sources given up while paging,
    // each once.
    const std::vector<SourceId>& failed() const { return m_failed; }
    // Sources with libraries of the grid's kind but none offering its order.
    const std::vector<SourceId>& unsupported() const { return m_unsupported; }
    // For each shown item, the number of later copies that were skipped.
    const DuplicateCounts& duplicates() const { return m_duplicates; }
    const std::vector<GridStream>& streams() const { return m_streams; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    QCoro::Task<void> loadOnce();
    // Starts a fetch for every stream that needs a head and waits for all.
    QCoro::Task<void> bringHeads();
    QCoro::Task<void> ensureHead(std::size_t index);
    QCoro::Task<void> fill(std::size_t index);
    void giveUp(std::size_t index);
    // The sort key of a stream's first buffered item, taken once per head.
    const SharedSortKey& headKey(std::size_t index);
    void merge(ItemSummary item, int& added);

    std::vector<GridStream> m_streams;
    SharedSort m_sort;
    bool m_descending;
    std::chrono::milliseconds m_timeout;
    TimerFactory& m_timers;
    std::vector<SourceId> m_failed;
    std::vector<SourceId> m_unsupported;
    std::vector<ItemSummary> m_items;
    DuplicateCounts m_duplicates;
    // The shown item each merge key belongs to.
    QHash<QString, ItemRef> m_seenKeys;
    std::vector<std::optional<SharedSortKey>> m_headKeys;
    SerialChain m_pending;
};

}  // namespace tavro
