/*
 * Merges several sorted, paged streams into one growing list. Each step first makes sure that
 * every unfinished stream has a buffered head, then takes the head that sorts first and either
 * appends it or counts it as a copy. Loads are queued on one chain, so a single load at a time
 * works on the buffers, cursors and seen keys. Inside a load the streams fetch side by side, and a
 * stream that fails is marked exhausted so the others can go on.
 */
#include "player/domain/merged/merged_grid.h"

#include "player/domain/merged/source_call_guard.h"

#include <QDebug>

namespace tavro {

// m_headKeys takes its size from the member, since the parameter has been moved from by then. That
// relies on m_streams being declared before m_headKeys.
MergedGrid::MergedGrid(std::vector<GridStream> streams, SharedSort sort, bool descending, std::vector<SourceId> failed,
                       std::vector<SourceId> unsupported, std::chrono::milliseconds timeout, TimerFactory& timers)
    : m_streams(std::move(streams)),
      m_sort(sort),
      m_descending(descending),
      m_timeout(timeout),
      m_timers(timers),
      m_failed(std::move(failed)),
      m_unsupported(std::move(unsupported)),
      m_headKeys(m_streams.size()) {}

QCoro::Task<void> MergedGrid::loadMore() {
    // The queued operation holds the grid, so a load runs to its end even when
    // the screen lets go of the grid meanwhile.
    auto self = shared_from_this();
    auto load = [self] { return self->loadOnce(); };
    return m_pending.run(std::move(load));
}

const SharedSortKey& MergedGrid::headKey(std::size_t index) {
    // The buffer must not be empty here. The kept key stays valid until loadOnce() pops that head.
    auto& key = m_headKeys[index];
    if (!key) key = sharedSortKey(m_streams[index].buffer.front(), m_sort);
    return *key;
}

bool MergedGrid::hasMore() const {
    for (const auto& stream : m_streams) {
        // Buffered items may all turn out to be copies, so true does not promise that the next
        // load adds something.
        if (!stream.buffer.empty() || !stream.exhausted) return true;
    }
    return false;
}

QCoro::Task<void> MergedGrid::loadOnce() {
    int added = 0;
    // Copies do not raise the count, so a load may take far more than 60 heads.
    while (added < kLoadSize) {
        // Needed before every pick: a stream with an empty buffer could hold the item that sorts
        // next.
        co_await bringHeads();
        std::optional<std::size_t> chosen;
        for (std::size_t i = 0; i < m_streams.size(); ++i) {
            if (m_streams[i].buffer.empty()) continue;
            // A later stream wins only when its head sorts strictly first.
            if (!chosen || compareForSort(m_streams[i].buffer.front(), headKey(i), m_streams[*chosen].buffer.front(),
                                          headKey(*chosen), m_descending) < 0)
                chosen = i;
        }
        if (!chosen) co_return;
        auto& stream = m_streams[*chosen];
        ItemSummary head = std::move(stream.buffer.front());
        stream.buffer.pop_front();
        // Without this reset the next head would be compared by the key of the item just taken.
        m_headKeys[*chosen].reset();
        merge(std::move(head), added);
    }
}

void MergedGrid::merge(ItemSummary item, int& added) {
    const auto keys = mergeKeys(item);
    std::optional<ItemRef> shown;
    for (const auto& key : keys) {
        auto it = m_seenKeys.constFind(key);
        if (it != m_seenKeys.constEnd()) {
            shown = *it;
            break;
        }
    }
    if (shown) {
        // A copy of an item already in the grid: count it, and let its other
        // ids lead to the shown item too.
        ++m_duplicates[*shown];
        for (const auto& key : keys) {
            // A key that already leads to another shown item keeps its owner.
            if (!m_seenKeys.contains(key)) m_seenKeys.insert(key, *shown);
        }
        return;
    }
    // The ref is read here, before the item is moved into the list.
    for (const auto& key : keys) m_seenKeys.insert(key, item.ref);
    m_items.push_back(std::move(item));
    ++added;
}

QCoro::Task<void> MergedGrid::bringHeads() {
    std::vector<QCoro::Task<void>> fetches;
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        // The task starts running when it is created, so the fetches overlap and the wait below
        // lasts as long as the slowest.
        if (m_streams[i].buffer.empty() && !m_streams[i].exhausted) fetches.push_back(ensureHead(i));
    }
    for (auto& fetch : fetches) co_await std::move(fetch);
}

QCoro::Task<void> MergedGrid::ensureHead(std::size_t index) {
    // The count is local, so the run of empty pages starts anew each time a head is needed.
    int emptyFetches = 0;
    while (m_streams[index].buffer.empty() && !m_streams[index].exhausted) {
        co_await fill(index);
        const auto& stream = m_streams[index];
        if (!stream.buffer.empty() || stream.exhausted) break;
        if (++emptyFetches >= kEmptyPagesLimit) {
            qDebug().noquote() << QStringLiteral("All servers: %1 sent %2 empty pages in a row; giving up on it")
                                      .arg(stream.source->id().value)
                                      .arg(kEmptyPagesLimit);
            giveUp(index);
        }
    }
}

QCoro::Task<void> MergedGrid::fill(std::size_t index) {
    auto source = m_streams[index].source;
    const LibraryRef library = m_streams[index].library;
    const BrowseQuery query = m_streams[index].query;
    const std::optional<Cursor> used = m_streams[index].cursor;
    // The call owns copies of its arguments, so it does not depend on the stream's state while it
    // runs.
    auto browse = [source, library, query, used] { return source->browse(library, query, used); };
    auto page = co_await merged::guardedCall<Page<ItemSummary>>(source, std::move(browse), m_timeout, m_timers,
                                                                 QStringLiteral("browse failed"));
    if (!page) {
        giveUp(index);
        co_return;
    }
    auto& stream = m_streams[index];
    for (auto& item : page->items) {
        // Drops repeats within one stream; copies across streams are found later by merge().
        if (stream.seen.contains(item.ref)) continue;
        stream.seen.insert(item.ref);
        stream.buffer.push_back(std::move(item));
    }
    stream.cursor = page->nextCursor;
    // A source that hands back the cursor it was given would send the same
    // page forever.
    if (!page->nextCursor || (used && page->nextCursor->value == used->value)) stream.exhausted = true;
}

void MergedGrid::giveUp(std::size_t index) {
    auto& stream = m_streams[index];
    stream.exhausted = true;
    const SourceId id = stream.source->id();
    // One source can own several streams, so its id may be listed already.
    if (std::find(m_failed.begin(), m_failed.end(), id) == m_failed.end()) m_failed.push_back(id);
}

}  // namespace tavro
