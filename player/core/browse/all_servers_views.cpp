/*
 * Runs the paged grid and the typed search of the merged view, and loads its collections, all
 * through the shared merged reader. Grid and search each keep a generation counter: work notes its
 * number before it suspends and compares it on resuming, so overtaken work cannot replace newer
 * state. The grid's build must store its grid before further pages can be appended. In the search,
 * a keystroke arms a timer, and the timer starts the request.
 */
#include "player/core/browse/all_servers_views.h"

#include "player/core/sources/factories/source_status.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

#include <QDebug>

namespace tavro {

// The loading flag comes from the caller, so the same grid can be published before and after a
// page load.
AllServersGridState AllServersGridNotifier::_from(const MergedGrid& grid, bool loadingMore) {
    AllServersGridState state;
    state.items = grid.items();
    state.sort = grid.sort();
    state.failed = grid.failed();
    state.skipped = grid.unsupported();
    state.loadingMore = loadingMore;
    state.hasMore = grid.hasMore();
    state.duplicateCounts = grid.duplicates();
    return state;
}

QCoro::Task<AllServersGridState> AllServersGridNotifier::build() {
    // Taken before the first suspension, so a build started later holds a higher number and this
    // one can tell that it was overtaken.
    const int generation = ++generation_;
    grid_.reset();
    auto reader = ref().watch(allServersReaderProvider);
    // Kind and sort are copied before suspending; a sort picked meanwhile belongs to the next
    // build.
    const LibraryKind kind = kind_;
    const SharedSort sort = sort_;
    std::shared_ptr<MergedGrid> grid = co_await reader->grid(kind, sort);
    co_await grid->loadMore();
    // A build that another overtook leaves the newer grid alone.
    if (generation == generation_) grid_ = grid;
    // Reads the local grid, since the member may by now be null or belong to a newer build.
    const AllServersGridState state = _from(*grid);
    co_return state;
}

QCoro::Task<void> AllServersGridNotifier::loadMore() {
    return append(false);
}

QCoro::Task<void> AllServersGridNotifier::loadToEnd() {
    return append(true);
}

// Shared by both public loads: without toEnd the loop body runs once, with it until the grid has
// no more pages or one fails.
QCoro::Task<void> AllServersGridNotifier::append(bool toEnd) {
    // Keeps the notifier alive across the suspensions below, so that its members can still be
    // checked on resuming.
    auto self = shared<AllServersGridNotifier>();
    const AsyncValue<AllServersGridState>& current = state();
    if (!grid_ || current.isLoading() || !current.hasValue() || current.value().loadingMore || !grid_->hasMore())
        co_return;
    const std::shared_ptr<MergedGrid> grid = grid_;
    const int generation = generation_;
    // Published before the first suspension, which makes the flag a lock: a second call during the
    // load finds loadingMore set and returns at the check above.
    setData(_from(*grid, true));
    bool first = true;
    do {
        if (!first) {
            // Between pages the window draws and takes input.
            NextTurn nextTurn;
            co_await nextTurn;
            // A new sort or build may have come in during the wait. Leaving without publishing
            // keeps this old grid's items out of the newer state.
            if (!self->mounted() || generation != generation_ || grid_ != grid) co_return;
        }
        first = false;
        try {
            co_await grid->loadMore();
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("All servers: loading more failed: ") + QString::fromUtf8(e.what());
            // Leaves the loop instead of returning, so the final publish still runs and clears
            // loadingMore; otherwise later loads would be refused.
            break;
        }
        if (!self->mounted() || generation != generation_ || grid_ != grid) co_return;
    } while (toEnd && grid->hasMore());
    setData(_from(*grid));
}

// Picking the current sort does nothing. Otherwise the sort is stored before invalidating, because
// the next build reads it. Dropping the grid at once makes a running append stop when it resumes
// and turns new ones away until that build has stored its own.
void AllServersGridNotifier::setSort(SharedSort sort) {
    if (sort == sort_) return;
    sort_ = sort;
    grid_.reset();
    if (mounted()) ref().invalidateSelf();
}

AllServersSearchState AllServersSearchNotifier::build() {
    // A new set of servers drops the query and anything still running.
    ref().watch(allServersSourcesProvider);
    ref().onDispose([this] { debounce_.reset(); });
    debounce_.reset();
    // Raising the number makes a search still in flight discard its answer when it resumes.
    ++generation_;
    lastQuery_.clear();
    return std::nullopt;
}

void AllServersSearchNotifier::query(const QString& text) {
    debounce_.reset();
    // Raised on the keystroke itself, not when the timer fires, so an older search is already void
    // during the pause in typing.
    ++generation_;
    const QString q = text.trimmed();
    lastQuery_ = q;
    if (q.isEmpty()) {
        setState(std::nullopt);
        return;
    }
    TimerFactory* timers = ref().read(timerFactoryProvider);
    // The timer is owned by the notifier, so its callback holds only a weak pointer; a strong one
    // would form a cycle while the timer is pending.
    std::weak_ptr<AllServersSearchNotifier> weak = shared<AllServersSearchNotifier>();
    const int generation = generation_;
    debounce_ = timers->singleShot(debounce, [weak, q, generation] {
        auto self = weak.lock();
        if (self && self->mounted() && self->generation_ == generation)
            spawnGuarded(QStringLiteral("All servers search"), self->run(q));
    });
}

void AllServersSearchNotifier::retry() {
    // Cancels a pending pause, as lastQuery_ already holds that newer text: retrying 100 ms after
    // typing searches it now and not a second time 300 ms later.
    debounce_.reset();
    if (lastQuery_.isEmpty()) return;
    spawnGuarded(QStringLiteral("All servers search"), run(lastQuery_));
}

QCoro::Task<void> AllServersSearchNotifier::run(QString query) {
    auto self = shared<AllServersSearchNotifier>();
    // Takes a fresh number even for the same text, so a retry also overtakes an earlier run of
    // that query.
    const int generation = ++generation_;
    setState(AsyncValue<MergedResult<MergedSearch>>::loading());
    auto reader = ref().read(allServersReaderProvider);
    std::optional<MergedResult<MergedSearch>> result;
    std::exception_ptr failure;
    try {
        result = co_await reader->search(query);
    } catch (...) {
        // Kept for later so that success and failure pass the same check below: an overtaken
        // search must not show its error either.
        failure = std::current_exception();
    }
    // Only the newest search may answer.
    if (!self->mounted() || generation != generation_) co_return;
    if (failure) setState(AsyncValue<MergedResult<MergedSearch>>::error(failure));
    else setState(AsyncValue<MergedResult<MergedSearch>>::data(std::move(*result)));
}

QCoro::Task<MergedResult<std::vector<SourceCollection>>> _loadAllServersCollections(Ref ref) {
    auto reader = ref.watch(allServersReaderProvider);
    co_return co_await reader->collections();
}

const ProviderFamily<AsyncNotifierProvider<AllServersGridNotifier>, LibraryKind> allServersGridProvider{
    "allServersGridProvider", [](const LibraryKind& kind) { return std::make_shared<AllServersGridNotifier>(kind); },
    {.autoDispose = true}};

const NotifierProvider<AllServersSearchNotifier> allServersSearchProvider{
    "allServersSearchProvider", [] { return std::make_shared<AllServersSearchNotifier>(); }, {.autoDispose = true}};

const FutureProvider<MergedResult<std::vector<SourceCollection>>> allServersCollectionsProvider{
    "allServersCollectionsProvider", &_loadAllServersCollections, {.autoDispose = true}};

}  // namespace tavro
