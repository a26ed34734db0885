#pragma once

// The merged listings of "All servers": one reader over every source the
// user keeps in the view (8 s a source, rows of 40), its continue watching,
// recently added and favourites, and the servers' display names.
//
//   auto result = ref.watch(allServersContinueWatchingProvider);   // AsyncValue<MergedItems>
//   auto shown = stillIncluded(ref.watch(allServersNamesProvider), result.value().value);
#include "player/domain/merged/merged_reader.h"
#include "player/foundation/state/provider.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

std::shared_ptr<MergedLibraryReader> _buildAllServersReader(Ref ref);
extern const Provider<std::shared_ptr<MergedLibraryReader>> allServersReaderProvider;

QCoro::Task<MergedItems> _loadAllServersContinueWatching(Ref ref);
QCoro::Task<MergedItems> _loadAllServersRecentlyAdded(Ref ref);
QCoro::Task<MergedItems> _loadAllServersFavorites(Ref ref);
extern const FutureProvider<MergedItems> allServersContinueWatchingProvider;
extern const FutureProvider<MergedItems> allServersRecentlyAddedProvider;
extern const FutureProvider<MergedItems> allServersFavoritesProvider;

using ServerNames = std::map<SourceId, QString>;
ServerNames _allServersNames(Ref ref);
extern const Provider<ServerNames> allServersNamesProvider;

// The items whose source is still in All servers, in their order.
std::vector<ItemSummary> stillIncluded(const ServerNames& names, const std::vector<ItemSummary>& items);

// "<name>", or "<name> +<copies>" when other servers have the title too;
// none without a name.
std::optional<QString> allServersServerLabel(const std::optional<QString>& name, int copies);

}  // namespace tavro
