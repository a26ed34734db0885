/*
 * Builds one merged reader over the watched set of sources and lets the three row loaders share it
 * through its provider. Because the loaders watch that provider, a new set of sources gives a new
 * reader and the rows load again. The names map watches the same sources on its own, so a caller
 * can use it to filter rows that were loaded under an earlier set.
 */
#include "player/core/browse/all_servers.h"

#include "player/core/sources/factories/source_status.h"
#include "player/foundation/state/clock_providers.h"

namespace tavro {

std::shared_ptr<MergedLibraryReader> _buildAllServersReader(Ref ref) {
    const auto sources = ref.watch(allServersSourcesProvider);
    TimerFactory* timers = ref.watch(timerFactoryProvider);
    return std::make_shared<LiveMergedReader>(sources.items(), *timers, LiveMergedReader::kDefaultTimeout,
                                              LiveMergedReader::kDefaultPageSize);
}

// The local reader pointer keeps the reader alive while the request is suspended, even if the
// provider has moved on to another. The two loaders below work the same way.
QCoro::Task<MergedItems> _loadAllServersContinueWatching(Ref ref) {
    auto reader = ref.watch(allServersReaderProvider);
    co_return co_await reader->continueWatching();
}

QCoro::Task<MergedItems> _loadAllServersRecentlyAdded(Ref ref) {
    auto reader = ref.watch(allServersReaderProvider);
    co_return co_await reader->recentlyAdded();
}

QCoro::Task<MergedItems> _loadAllServersFavorites(Ref ref) {
    auto reader = ref.watch(allServersReaderProvider);
    co_return co_await reader->favorites();
}

// Keyed by source id, so two servers with the same name keep separate entries.
ServerNames _allServersNames(Ref ref) {
    ServerNames names;
    for (const auto& source : ref.watch(allServersSourcesProvider)) {
        const Source& record = source->source();
        names[record.id()] = record.server.name;
    }
    return names;
}

// Membership in the names map alone decides: an empty map drops every item.
std::vector<ItemSummary> stillIncluded(const ServerNames& names, const std::vector<ItemSummary>& items) {
    std::vector<ItemSummary> kept;
    for (const ItemSummary& item : items)
        if (names.count(item.ref.sourceId)) kept.push_back(item);
    return kept;
}

// With the name "Den", 2 copies give "Den +2", while 0 or a negative count gives plain "Den".
std::optional<QString> allServersServerLabel(const std::optional<QString>& name, int copies) {
    if (!name) return std::nullopt;
    if (copies < 1) return *name;
    return *name + QStringLiteral(" +") + QString::number(copies);
}

const Provider<std::shared_ptr<MergedLibraryReader>> allServersReaderProvider{
    "allServersReaderProvider", &_buildAllServersReader, {.autoDispose = true}};

const FutureProvider<MergedItems> allServersContinueWatchingProvider{
    "allServersContinueWatchingProvider", &_loadAllServersContinueWatching, {.autoDispose = true}};

const FutureProvider<MergedItems> allServersRecentlyAddedProvider{
    "allServersRecentlyAddedProvider", &_loadAllServersRecentlyAdded, {.autoDispose = true}};

const FutureProvider<MergedItems> allServersFavoritesProvider{
    "allServersFavoritesProvider", &_loadAllServersFavorites, {.autoDispose = true}};

const Provider<ServerNames> allServersNamesProvider{"allServersNamesProvider", &_allServersNames,
                                                    {.autoDispose = true}};

}  // namespace tavro
