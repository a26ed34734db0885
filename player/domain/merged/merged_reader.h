#pragma once

// The reader behind the "All servers" view: asks every source of the view for
// the same row, all at once and each under a time limit, and merges the
// answers into one row.
//
// A source that fails or answers too late never fails the row: the row is
// built from the sources that answered and the result names the others
// (`failed`), apart from the sources that cannot serve the row at all
// (`unsupported`). A late answer is abandoned at the limit, so a row takes at
// most about the limit, whatever the slowest source does.
//
//   LiveMergedReader reader(sources);            // in the view's source order
//   auto row = co_await reader.recentlyAdded();
//   if (!row.failed.empty()) showBanner(row.failed);
#include "player/domain/media_source.h"
#include "player/domain/merged/merged_grid.h"
#include "player/domain/merged/merged_rows.h"
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <vector>

namespace tavro {

using MergedItems = MergedResult<std::vector<ItemSummary>>;

class MergedLibraryReader {
public:
    virtual ~MergedLibraryReader() = default;

    // At most 20, most recently played first.
    virtual QCoro::Task<MergedItems> continueWatching() = 0;
    // At most 40, newest first.
    virtual QCoro::Task<MergedItems> recentlyAdded() = 0;
    // Every page of each source's favourites (at most 500 a source),
    // alphabetical.
    virtual QCoro::Task<MergedItems> favorites() = 0;
    // All collections, source after source, not de-duplicated.
    virtual QCoro::Task<MergedResult<std::vector<SourceCollection>>> collections() = 0;
    // Results by section, each section interleaved across sources.
    virtual QCoro::Task<MergedResult<MergedSearch>> search(QString query) = 0;
    // A grid of the libraries of `kind` that offer `sort`; no page is loaded.
    virtual QCoro::Task<std::shared_ptr<MergedGrid>> grid(LibraryKind kind, SharedSort sort) = 0;
};

namespace merged {
struct ReaderContext;
}  // namespace merged

// Every call works on its own copy of the source list, so a call in flight
// finishes normally even when the reader is dropped (its view's source list
// changed) before the call ends.
class LiveMergedReader final : public MergedLibraryReader {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{8000};
    static constexpr int kDefaultPageSize = 40;
    // Favourites gathered from one source at most.
    static constexpr std::size_t kFavoritesPerSource = 500;

    explicit LiveMergedReader(std::vector<std::shared_ptr<MediaSource>> sources,
                              TimerFactory& timers = TimerFactory::system(),
                              std::chrono::milliseconds timeout = kDefaultTimeout, int pageSize = kDefaultPageSize);
    ~LiveMergedReader() override;

    const std::vector<std::shared_ptr<MediaSource>>& sources() const;
    std::chrono::milliseconds timeout() const;
    int pageSize() const;

    QCoro::Task<MergedItems> continueWatching() override;
    QCoro::Task<MergedItems> recentlyAdded() override;
    QCoro::Task<MergedItems> favorites() override;
    QCoro::Task<MergedResult<std::vector<SourceCollection>>> collections() override;
    QCoro::Task<MergedResult<MergedSearch>> search(QString query) override;
    QCoro::Task<std::shared_ptr<MergedGrid>> grid(LibraryKind kind, SharedSort sort) override;

private:
    std::shared_ptr<const merged::ReaderContext> m_context;
};

}  // namespace tavro
