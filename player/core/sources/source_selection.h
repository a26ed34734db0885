#pragma once

// Which sources there are, derived from the registry's snapshot: the usable
// list, locks and gated sources, the selected and the active source, the
// "All servers" set and small flags for the shell and the router.
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_registry.h"

#include <QSet>

#include <map>
#include <vector>

namespace tavro {

using SourceList = std::vector<Source>;  // compares by value: unchanged lists do not ripple

// Folders lent by paired devices; the peer-files subsystem overrides it.
extern const Provider<SourceList> peerFilesSourcesProvider;

SourceList usableSources(const SourceSnapshot& snapshot, bool unlocked);
std::map<SourceId, SourceLock> sourceLocksOf(const SourceSnapshot& snapshot);
std::optional<SourceId> activeSourceId(const SourceList& sources, const QSet<SourceId>& gated,
                                       const std::optional<SourceId>& selected);
bool includedInAllServers(const Source& source, const AllServersChoices& choices);
SourceList allServersIncluded(const SourceList& sources, const AllServersChoices& choices, const QSet<SourceId>& gated);
// None (stay) when a source has that id, else "/".
std::optional<QString> sourceRootRedirect(const QString& sourceId, const SourceList& sources);

namespace detail {
inline const SourceSnapshot* registryData(const AsyncValue<SourceSnapshot>& value) {
    return value.isData() ? &value.value() : nullptr;
}
}  // namespace detail

extern const Provider<SourceList> thirdPartySourcesProvider;
extern const Provider<SourceList> sourcesProvider;
extern const Provider<std::map<SourceId, SourceLock>> sourceLocksProvider;
extern const Provider<QString> _gatedSourceKeyProvider;
extern const Provider<QSet<SourceId>> gatedSourceIdsProvider;

class SelectedSourceNotifier : public Notifier<std::optional<SourceId>> {
public:
    std::optional<SourceId> build() override;
    // Sets the selection at once and stores it without waiting.
    void select(SourceId id);
};

extern const NotifierProvider<SelectedSourceNotifier> selectedSourceIdProvider;
extern const Provider<std::optional<SourceId>> activeSourceIdProvider;
extern const Provider<bool> sourcesLoadingProvider;
extern const Provider<int> tavroAccountCountProvider;
extern const Provider<bool> hasTavroProvider;
extern const Provider<SourceList> switchableSourcesProvider;
extern const Provider<bool> windowSecureProvider;
extern const Provider<AllServersChoices> allServersChoicesProvider;
extern const Provider<SourceList> _allServersIncludedRecordsProvider;
extern const Provider<SourceList> allServersNeedSignInProvider;
extern const ProviderFamily<Provider<std::vector<SourceProfile>>, QString> accountProfilesProvider;

}  // namespace tavro
