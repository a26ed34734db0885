#pragma once

// Which navigation entries a location gets: the destinations and libraries of
// the source it names (or the active source), the merged entries of All
// servers, or only the anchored ones when no source applies.
#include "player/core/layout/sidebar_layout_store.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/state/provider.h"

#include <optional>
#include <vector>

namespace tavro {

std::optional<SourceId> _currentSourceId(Ref ref, const QString& location);
std::vector<SourceNavEntry> _sourceNavEntries(Ref ref, const QString& location);

// The source a "/s/" location names, else the active source.
extern const ProviderFamily<Provider<std::optional<SourceId>>, QString> currentSourceIdProvider;

extern const ProviderFamily<Provider<std::vector<SourceNavEntry>>, QString> sourceNavEntriesProvider;

// The visible destinations, or the defaults while the layout loads or failed.
std::vector<NavDestination> destinationsOrDefaults(const AsyncValue<std::vector<NavDestination>>& value);
std::vector<SidebarEditRow> editRowsOrDefaults(const AsyncValue<std::vector<SidebarEditRow>>& value);

}  // namespace tavro
