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
inline const Provider<SourceList> peerFilesSourcesProvider{"peerFilesSourcesProvider", [](Ref) { return SourceList{}; }};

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

inline const Provider<SourceList> thirdPartySourcesProvider{"thirdPartySourcesProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    const bool unlocked = ref.watch(sourceLockProvider);
    const auto* data = detail::registryData(registry);
    return data ? usableSources(*data, unlocked) : SourceList{};
}};

inline const Provider<SourceList> sourcesProvider{"sourcesProvider", [](Ref ref) {
    auto sources = ref.watch(thirdPartySourcesProvider);
    const auto peers = ref.watch(peerFilesSourcesProvider);
    sources.insert(sources.end(), peers.begin(), peers.end());
    return sources;
}};

inline const Provider<std::map<SourceId, SourceLock>> sourceLocksProvider{"sourceLocksProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    const auto* data = detail::registryData(registry);
    return data ? sourceLocksOf(*data) : std::map<SourceId, SourceLock>{};
}};

inline const Provider<QString> _gatedSourceKeyProvider{"_gatedSourceKeyProvider", [](Ref ref) {
    const bool unlocked = ref.watch(sourceLockProvider);
    const auto locks = ref.watch(sourceLocksProvider);
    if (unlocked) return QString();
    QStringList ids;
    for (const auto& [id, lock] : locks) ids << id.value;
    ids.sort();
    return ids.join(u'\n');
}};

inline const Provider<QSet<SourceId>> gatedSourceIdsProvider{"gatedSourceIdsProvider", [](Ref ref) {
    const QString key = ref.watch(_gatedSourceKeyProvider);
    QSet<SourceId> gated;
    if (key.isEmpty()) return gated;
    for (const auto& id : key.split(u'\n')) gated.insert(SourceId{id});
    return gated;
}};

class SelectedSourceNotifier : public Notifier<std::optional<SourceId>> {
public:
    std::optional<SourceId> build() override;
    // Sets the selection at once and stores it without waiting.
    void select(SourceId id);
};

inline const NotifierProvider<SelectedSourceNotifier> selectedSourceIdProvider{"selectedSourceIdProvider"};

inline const Provider<std::optional<SourceId>> activeSourceIdProvider{"activeSourceIdProvider", [](Ref ref) {
    return activeSourceId(ref.watch(sourcesProvider), ref.watch(gatedSourceIdsProvider),
                          ref.watch(selectedSourceIdProvider));
}};

inline const Provider<bool> sourcesLoadingProvider{"sourcesLoadingProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    return !registry.hasValue() && !registry.hasError();
}};

inline const Provider<int> tavroAccountCountProvider{"tavroAccountCountProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    const auto* data = detail::registryData(registry);
    if (!data) return 0;
    return static_cast<int>(std::count_if(data->records.begin(), data->records.end(),
                                          [](const auto& r) { return r.account().kind == SourceKind::tavro; }));
}};

inline const Provider<bool> hasTavroProvider{"hasTavroProvider",
                                             [](Ref ref) { return ref.watch(tavroAccountCountProvider) > 0; }};

inline const Provider<SourceList> switchableSourcesProvider{"switchableSourcesProvider", [](Ref ref) {
    auto sources = ref.watch(sourcesProvider);
    return sources.size() >= 2 ? sources : SourceList{};
}};

inline const Provider<bool> windowSecureProvider{"windowSecureProvider", [](Ref ref) {
    const bool unlocked = ref.watch(sourceLockProvider);
    return unlocked && !ref.watch(sourceLocksProvider).empty();
}};

inline const Provider<AllServersChoices> allServersChoicesProvider{"allServersChoicesProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    return registry.hasValue() ? registry.value().allServers : AllServersChoices{};
}};

inline const Provider<SourceList> _allServersIncludedRecordsProvider{"_allServersIncludedRecordsProvider", [](Ref ref) {
    return allServersIncluded(ref.watch(sourcesProvider), ref.watch(allServersChoicesProvider),
                              ref.watch(gatedSourceIdsProvider));
}};

inline const Provider<SourceList> allServersNeedSignInProvider{"allServersNeedSignInProvider", [](Ref ref) {
    const auto choices = ref.watch(allServersChoicesProvider);
    SourceList out;
    for (const auto& source : ref.watch(sourcesProvider)) {
        if (source.account.needsReauth && includedInAllServers(source, choices)) out.push_back(source);
    }
    return out;
}};

inline const ProviderFamily<Provider<std::vector<SourceProfile>>, QString> accountProfilesProvider{
    "accountProfilesProvider", [](Ref ref, const QString& accountId) {
        const auto registry = ref.watch(sourceRecordsProvider);
        if (const auto* data = detail::registryData(registry)) {
            for (const auto& record : data->records) {
                if (record.account().id == accountId) return record.profiles();
            }
        }
        return std::vector<SourceProfile>{};
    }};

}  // namespace tavro
