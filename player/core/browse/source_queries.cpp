/*
 * Connects the per-source queries to cached watchers. A build function first resolves the source,
 * then wraps one source call in a watcher together with its decode and encode functions and its
 * SourceKeys key, and lets emitSourceWatcher feed the provider's stream. Builders that need an
 * optional facet answer with an empty list before a watcher is made if the source lacks it. Writes
 * take the opposite path: the invalidate functions turn an item's source id into SourceRules
 * targets and start the invalidation without waiting for it.
 */
#include "player/core/browse/source_queries.h"
#include "player/core/browse/source_libraries.h"

#include "player/core/queries/source_rules.h"
#include "player/core/queries/source_watcher.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_cache/record_codecs.h"
#include "player/domain/calendar_timeline.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

#include <QDebug>
#include <QSet>

namespace tavro {

std::shared_ptr<MediaSource> requireSource(const Ref& ref, const SourceId& id) {
    auto source = ref.watch(mediaSourceProvider(id));
    // Builders call this before anything else, so an unknown source turns into the provider's
    // error before a watcher or key exists.
    if (!source) throw SourceException(SourceErrorKind::notFound);
    return source;
}

// Both parameters are taken by value because the coroutine suspends at each page: copies in its
// frame stay valid after the caller's own variables are gone. If a page throws, the exception
// leaves the walk and the pages read so far are lost; a partial list is returned only for a
// repeated cursor.
QCoro::Task<std::vector<ItemSummary>> allChildren(std::shared_ptr<MediaSource> source, ItemRef ref) {
    std::vector<ItemSummary> items;
    std::optional<Cursor> cursor;
    // Holds the cursors the source handed out, not the first request, which has none. With next
    // cursors 1, 2, 0, 1 the walk reads four pages and stops at the second "1".
    QSet<QString> seen;
    int pages = 0;
    while (true) {
        const std::optional<Cursor> at = cursor;
        Page<ItemSummary> page = co_await source->children(ref, at);
        ++pages;
        // Items are taken before the cursor is looked at, so the last page and the page carrying a
        // repeated cursor both count.
        for (auto& item : page.items) items.push_back(std::move(item));
        if (!page.nextCursor) break;
        if (seen.contains(page.nextCursor->value)) {
            qWarning().noquote() << QStringLiteral("[SourceChildren] %1 handed back cursor \"%2\" again after %3 pages; "
                                                   "showing the %4 children read so far")
                                        .arg(ref.toString(), page.nextCursor->value)
                                        .arg(pages)
                                        .arg(items.size());
            break;
        }
        // Must come after the check above; inserted earlier, each cursor would look repeated and
        // the walk would end on the first page that has one.
        seen.insert(page.nextCursor->value);
        cursor = page.nextCursor;
    }
    co_return items;
}

void _buildSourceLibraries(Ref ref, StreamEmitter<std::vector<Library>> emit, SourceId id) {
    auto source = requireSource(ref, id);
    // The fetch lambda holds the source by shared pointer, since the watcher calls it again on a
    // refetch, long after this function has returned.
    auto watcher = createSourceWatcher<std::vector<Library>>(
        ref, decodeLibraries, encodeLibraries, [source] { return source->libraries(); }, SourceKeys::libraries(id));
    emitSourceWatcher(ref, emit, watcher);
}

void _buildSourceItem(Ref ref, StreamEmitter<ItemDetail> emit, ItemRef item) {
    auto source = requireSource(ref, item.sourceId);
    auto watcher = createSourceWatcher<ItemDetail>(
        ref, decodeDetail, encodeDetail, [source, item] { return source->item(item); }, SourceKeys::item(item));
    emitSourceWatcher(ref, emit, watcher);
}

void _buildSourceChildren(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, ItemRef item) {
    auto source = requireSource(ref, item.sourceId);
    // One fetch is the whole page walk, so the watcher receives a single complete list, and a
    // refetch starts again from the first page.
    auto watcher = createSourceWatcher<std::vector<ItemSummary>>(
        ref, decodeSummaries, encodeSummaries, [source, item] { return allChildren(source, item); },
        SourceKeys::children(item));
    emitSourceWatcher(ref, emit, watcher);
}

void _buildSourceCalendar(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, SourceId id) {
    auto source = requireSource(ref, id);
    auto* facet = source->as<Calendar>();
    // Unlike an unknown source, a missing facet is no error: readers get data that happens to be
    // empty.
    if (!facet) {
        emit.data({});
        return;
    }
    // The clock is read, not watched, so it never rebuilds the provider. The window follows the
    // local date: 10 March 2026 gives 8 February to 8 June. The same start and end go into both
    // the request and the key, which keeps answers for different windows apart.
    const auto [start, end] = calendarWindow(ref.read(clockProvider)->now().toLocalTime().date());
    auto watcher = createSourceWatcher<std::vector<ItemSummary>>(
        ref, decodeSummaries, encodeSummaries,
        [source, facet, start, end] { return facet->calendar(start, end); },
        SourceKeys::calendar(id, start, end));
    emitSourceWatcher(ref, emit, watcher);
}

void _buildSourceCollections(Ref ref, StreamEmitter<std::vector<SourceCollection>> emit, SourceId id) {
    auto source = requireSource(ref, id);
    auto* facet = source->as<Collections>();
    if (!facet) {
        emit.data({});
        return;
    }
    // The facet is a raw pointer obtained from the source, so the source is captured beside it to
    // stay alive for as long as the fetch can run.
    auto watcher = createSourceWatcher<std::vector<SourceCollection>>(
        ref, decodeCollections, encodeCollections, [source, facet] { return facet->collections(); },
        SourceKeys::collections(id));
    emitSourceWatcher(ref, emit, watcher);
}

void _buildSourceContinueWatching(Ref ref, StreamEmitter<std::vector<ItemSummary>> emit, SourceId id) {
    auto source = requireSource(ref, id);
    auto* facet = source->as<ContinueWatching>();
    if (!facet) {
        emit.data({});
        return;
    }
    // The filter sits inside the fetch, so the watcher only ever receives the reduced list. Of
    // items 150 s long, one stopped at 75 s stays, while those stopped at 96 s or 20 s are left
    // out.
    auto watcher = createSourceWatcher<std::vector<ItemSummary>>(
        ref, decodeSummaries, encodeSummaries, [source, facet] { return withoutFalseResumes(facet->continueWatching()); },
        SourceKeys::continueWatching(id));
    emitSourceWatcher(ref, emit, watcher);
}

namespace {

// Returns as soon as the task is spawned; callers get no result, and the text names the task for
// spawnGuarded.
void invalidateLater(std::shared_ptr<Invalidator> invalidator, InvalidationTargets targets, const QString& what) {
    spawnGuarded(what, invalidator->invalidate(std::move(targets)));
}

}  // namespace

// Only the source id reaches the rule, so a write on one episode refreshes queries across its
// source, not just that episode's own.
void invalidateSourceItemWrites(const Ref& ref, const ItemRef& item) {
    invalidateLater(ref.read(invalidatorProvider), SourceRules::watchedChanged(item.sourceId),
                    QStringLiteral("item write invalidation"));
}

void invalidateSourceItemWrites(ProviderContainer& container, const ItemRef& item) {
    invalidateLater(container.read(invalidatorProvider), SourceRules::watchedChanged(item.sourceId),
                    QStringLiteral("item write invalidation"));
}

// Shared by the two functions below so that both use the same rule, which is narrower than the one
// for item writes: item queries do not refetch.
void _invalidateContinueWatchingRemoved(std::shared_ptr<Invalidator> invalidator, const ItemRef& item) {
    invalidateLater(std::move(invalidator), SourceRules::continueWatchingRemoved(item.sourceId),
                    QStringLiteral("continue watching invalidation"));
}

void invalidateSourceContinueWatchingWrites(const Ref& ref, const ItemRef& item) {
    _invalidateContinueWatchingRemoved(ref.read(invalidatorProvider), item);
}

void invalidateSourceContinueWatchingContainerWrites(ProviderContainer& container, const ItemRef& item) {
    _invalidateContinueWatchingRemoved(container.read(invalidatorProvider), item);
}

const ProviderFamily<StreamProvider<std::vector<Library>>, SourceId> sourceLibrariesProvider{
    "sourceLibrariesProvider", &_buildSourceLibraries, {.autoDispose = true}};

const ProviderFamily<StreamProvider<ItemDetail>, ItemRef> sourceItemProvider{
    "sourceItemProvider", &_buildSourceItem, {.autoDispose = true}};

const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, ItemRef> sourceChildrenProvider{
    "sourceChildrenProvider", &_buildSourceChildren, {.autoDispose = true}};

const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, SourceId> sourceCalendarProvider{
    "sourceCalendarProvider", &_buildSourceCalendar, {.autoDispose = true}};

const ProviderFamily<StreamProvider<std::vector<SourceCollection>>, SourceId> sourceCollectionsProvider{
    "sourceCollectionsProvider", &_buildSourceCollections, {.autoDispose = true}};

const ProviderFamily<StreamProvider<std::vector<ItemSummary>>, SourceId> sourceContinueWatchingProvider{
    "sourceContinueWatchingProvider", &_buildSourceContinueWatching, {.autoDispose = true}};

// The factory ignores its key because every library starts from the same default query; the key
// only gives each library a notifier of its own.
const ProviderFamily<NotifierProvider<LibraryQueryNotifier>, LibraryRef> libraryQueryProvider{
    "libraryQueryProvider", [](const LibraryRef&) { return std::make_shared<LibraryQueryNotifier>(); },
    {.autoDispose = true}};

}  // namespace tavro
