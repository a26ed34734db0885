/*
 * Works out the navigation entries of a location by combining the sidebar layout with the source
 * that applies there. The layout, the source, its capabilities and its libraries are read through
 * ref.watch, and the source id comes from a provider of its own, so a location that names a source
 * wins over the active one.
 */
#include "player/presentation/widgets/nav/source_nav_entries.h"

#include "player/core/browse/source_libraries.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_selection.h"

namespace tavro {

std::vector<NavDestination> destinationsOrDefaults(const AsyncValue<std::vector<NavDestination>>& value) {
    if (value.isData()) return value.value();
    return SidebarLayout::reconcile(SidebarLayout::defaults());
}

std::vector<SidebarEditRow> editRowsOrDefaults(const AsyncValue<std::vector<SidebarEditRow>>& value) {
    if (value.isData()) return value.value();
    return SidebarLayout::reconcileForEditing(SidebarLayout::defaults());
}

std::optional<SourceId> _currentSourceId(Ref ref, const QString& location) {
    if (auto named = sourceIdFromLocation(location)) return SourceId{*named};
    return ref.watch(activeSourceIdProvider);
}

std::vector<SourceNavEntry> _sourceNavEntries(Ref ref, const QString& location) {
    const auto destinations = destinationsOrDefaults(ref.watch(sidebarDestinationsProvider));
    // Checked before any source is looked up, because the lookup falls back to the active source
    // when the location names none.
    if (isAllServersLocation(location)) return resolveAllServersNav(destinations);
    const auto id = ref.watch(currentSourceIdProvider(location));
    if (!id) return anchoredNavEntries(destinations);
    const auto source = ref.watch(mediaSourceProvider(*id));
    // An unknown source or libraries that have not loaded do not stop the entries: they are
    // resolved with default capabilities and an empty library list.
    const SourceCapabilities capabilities = source ? source->capabilities() : SourceCapabilities{};
    const auto libraries = ref.watch(sourceLibrariesProvider(*id));
    const std::vector<Library> known = libraries.isData() ? libraries.value() : std::vector<Library>{};
    return resolveSourceNav(capabilities, destinations, known, *id);
}

const ProviderFamily<Provider<std::optional<SourceId>>, QString> currentSourceIdProvider{
    "currentSourceIdProvider", &_currentSourceId, {.autoDispose = true}};

const ProviderFamily<Provider<std::vector<SourceNavEntry>>, QString> sourceNavEntriesProvider{
    "sourceNavEntriesProvider", &_sourceNavEntries, {.autoDispose = true}};

}  // namespace tavro
