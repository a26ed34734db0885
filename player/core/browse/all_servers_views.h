#pragma once

// The pages of "All servers" beyond its rows: the merged movies or shows
// grid under one of the shared sorts, the search over every server as the
// user types, and the collections of every server that keeps some.
//
//   auto grid = ref.watch(allServersGridProvider(LibraryKind::movies));   // AsyncValue<AllServersGridState>
//   container.notifier(allServersGridProvider(kind))->loadMore();         // near the end of the grid
//   container.notifier(allServersSearchProvider)->query(text);             // on every keystroke
#include "player/core/browse/all_servers.h"
#include "player/domain/merged/merged_reader.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/notifier.h"

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// What the grid shows: the merged items so far and who is missing from them.
struct AllServersGridState {
    std::vector<ItemSummary> items;
    SharedSort sort = SharedSort::title;
    std::vector<SourceId> failed;
    // Sources whose libraries of the kind cannot be sorted that way.
    std::vector<SourceId> skipped;
    bool loadingMore = false;
    // Pages still to come.
    bool hasMore = false;
    DuplicateCounts duplicateCounts;

    friend bool operator==(const AllServersGridState&, const AllServersGridState&) = default;
};

// One merged grid per library kind. The first page comes with the build; a
// build that another overtook (a sort picked while the first page loaded)
// keeps nothing. Further pages come one at a time.
class AllServersGridNotifier : public AsyncNotifier<AllServersGridState> {
public:
    explicit AllServersGridNotifier(LibraryKind kind) : kind_(kind) {}

    QCoro::Task<AllServersGridState> build() override;
    // Appends the next page unless one is loading or nothing is left; a
    // failed page is only logged.
    QCoro::Task<void> loadMore();
    // Appends every page left, one after another on later turns of the event
    // loop, and publishes once at the end (End on the grid). Stops at a failed
    // page, keeping what came before it.
    QCoro::Task<void> loadToEnd();
    // Starts over from the first page in that sort.
    void setSort(SharedSort sort);

    LibraryKind kind() const { return kind_; }
    SharedSort sort() const { return sort_; }
    int generation() const { return generation_; }

    static AllServersGridState _from(const MergedGrid& grid, bool loadingMore = false);

private:
    QCoro::Task<void> append(bool toEnd);

    LibraryKind kind_;
    SharedSort sort_ = SharedSort::title;
    std::shared_ptr<MergedGrid> grid_;
    int generation_ = 0;
};

extern const ProviderFamily<AsyncNotifierProvider<AllServersGridNotifier>, LibraryKind> allServersGridProvider;

// The merged search: idle (none) without a query, else the search of the
// latest query. Typing waits 400 ms after the last keystroke before asking;
// any newer keystroke drops a search still running. A change of the servers
// in the view returns it to idle.
using AllServersSearchState = std::optional<AsyncValue<MergedResult<MergedSearch>>>;

class AllServersSearchNotifier : public Notifier<AllServersSearchState> {
public:
    static constexpr std::chrono::milliseconds debounce{400};

    AllServersSearchState build() override;
    void query(const QString& text);
    // The last query again, at once.
    void retry();

    int generation() const { return generation_; }
    const QString& lastQuery() const { return lastQuery_; }

private:
    QCoro::Task<void> run(QString query);

    std::unique_ptr<Timer> debounce_;
    int generation_ = 0;
    QString lastQuery_;
};

extern const NotifierProvider<AllServersSearchNotifier> allServersSearchProvider;

QCoro::Task<MergedResult<std::vector<SourceCollection>>> _loadAllServersCollections(Ref ref);
extern const FutureProvider<MergedResult<std::vector<SourceCollection>>> allServersCollectionsProvider;

}  // namespace tavro
