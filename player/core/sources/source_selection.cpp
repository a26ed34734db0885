/*
 * Turns the registry's snapshot into the lists and flags that the rest of the player watches.
 * Plain functions hold the rules, and the providers below feed them with watched values, so the
 * rules can be used without a container. Registry sources, filtered by lock state, are joined with
 * peer sources into one list; the locks become a set of gated ids; and list, set and selection
 * together give the active source. In the other direction, a selection is set locally first and
 * then sent to the registry to be stored.
 */
#include "player/core/sources/source_selection.h"

#include "player/foundation/async/spawn.h"

namespace tavro {

// Keeps the order of the snapshot. Only hidden servers are left out while the lock is closed; a
// merely locked one stays in the list and is held back through the gated ids instead.
SourceList usableSources(const SourceSnapshot& snapshot, bool unlocked) {
    SourceList out;
    for (const auto& record : snapshot.records) {
        for (const auto& source : record.sources()) {
            if (unlocked || record.lockOf(source.server.id) != SourceLock::hidden) out.push_back(source);
        }
    }
    return out;
}

// Sources without a lock get no entry, so an empty map means that nothing is locked. The window
// flag and the gated key below both build on that. Hidden sources are included even when
// usableSources leaves them out.
std::map<SourceId, SourceLock> sourceLocksOf(const SourceSnapshot& snapshot) {
    std::map<SourceId, SourceLock> locks;
    for (const auto& record : snapshot.records) {
        for (const auto& source : record.sources()) {
            const auto lock = record.lockOf(source.server.id);
            if (lock != SourceLock::none) locks[source.id()] = lock;
        }
    }
    return locks;
}

// Takes the selected source if it is listed and not gated, else the first one not gated. With
// sources A, B, C and A gated, selecting C gives C, while selecting A gives B.
std::optional<SourceId> activeSourceId(const SourceList& sources, const QSet<SourceId>& gated,
                                       const std::optional<SourceId>& selected) {
    if (selected && !gated.contains(*selected) &&
        std::any_of(sources.begin(), sources.end(), [&](const Source& s) { return s.id() == *selected; })) {
        return selected;
    }
    for (const auto& source : sources) {
        if (!gated.contains(source.id())) return source.id();
    }
    // With every source gated the first is still returned, so a result may be gated and callers
    // must check that themselves. Only an empty list gives no id.
    if (!sources.empty()) return sources.front().id();
    return std::nullopt;
}

// An explicit choice wins over the default in either direction. Without one, every kind is
// included except stash, which has to be switched on.
bool includedInAllServers(const Source& source, const AllServersChoices& choices) {
    for (const auto& [id, included] : choices) {
        if (id == source.id()) return included;
    }
    return source.account.kind != SourceKind::stash;
}

// The result follows the order of the sources, not that of the choices. A source that needs a new
// sign-in or is gated is left out even if it was explicitly included.
SourceList allServersIncluded(const SourceList& sources, const AllServersChoices& choices, const QSet<SourceId>& gated) {
    SourceList out;
    for (const auto& source : sources) {
        if (source.account.needsReauth || gated.contains(source.id())) continue;
        if (includedInAllServers(source, choices)) out.push_back(source);
    }
    return out;
}

// An empty list also leads to "/", even when it is empty only because the registry is still
// loading; sourcesLoadingProvider tells the two cases apart.
std::optional<QString> sourceRootRedirect(const QString& sourceId, const SourceList& sources) {
    for (const auto& source : sources) {
        if (source.id().value == sourceId) return std::nullopt;
    }
    return QStringLiteral("/");
}

// Watches the registry, so the selection starts from the stored active id and is taken from the
// snapshot again when the registry changes.
std::optional<SourceId> SelectedSourceNotifier::build() {
    const auto registry = ref().watch(sourceRecordsProvider);
    const auto* data = detail::registryData(registry);
    return data ? data->active : std::nullopt;
}

void SelectedSourceNotifier::select(SourceId id) {
    // Set before the store is involved, so watchers see the new selection without waiting for
    // operations already queued in the registry.
    setState(id);
    auto registry = ref().notifier(sourceRecordsProvider);
    spawnGuarded(QStringLiteral("remember the active source"), registry->setActive(id));
}

const Provider<SourceList> peerFilesSourcesProvider{"peerFilesSourcesProvider", [](Ref) { return SourceList{}; }};

const Provider<SourceList> thirdPartySourcesProvider{"thirdPartySourcesProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    const bool unlocked = ref.watch(sourceLockProvider);
    // The pointer refers to the value held by the local above, so that local has to stay in scope
    // for as long as the pointer is used.
    const auto* data = detail::registryData(registry);
    return data ? usableSources(*data, unlocked) : SourceList{};
}};

// Peer sources go after the registry's own, so the fallback in activeSourceId reaches them last.
// The lock map is built from registry records alone and holds no entries for peers.
const Provider<SourceList> sourcesProvider{"sourcesProvider", [](Ref ref) {
    auto sources = ref.watch(thirdPartySourcesProvider);
    const auto peers = ref.watch(peerFilesSourcesProvider);
    sources.insert(sources.end(), peers.begin(), peers.end());
    return sources;
}};

const Provider<std::map<SourceId, SourceLock>> sourceLocksProvider{"sourceLocksProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    const auto* data = detail::registryData(registry);
    return data ? sourceLocksOf(*data) : std::map<SourceId, SourceLock>{};
}};

// Flattens the gated ids into one string that compares by value. Changing a lock from locked to
// hidden alters the lock map but not this key, so the set built from it need not change. Both
// values are watched before the early return, so the dependencies are the same in either state.
const Provider<QString> _gatedSourceKeyProvider{"_gatedSourceKeyProvider", [](Ref ref) {
    const bool unlocked = ref.watch(sourceLockProvider);
    const auto locks = ref.watch(sourceLocksProvider);
    if (unlocked) return QString();
    QStringList ids;
    for (const auto& [id, lock] : locks) ids << id.value;
    ids.sort();
    return ids.join(u'\n');
}};

const Provider<QSet<SourceId>> gatedSourceIdsProvider{"gatedSourceIdsProvider", [](Ref ref) {
    const QString key = ref.watch(_gatedSourceKeyProvider);
    QSet<SourceId> gated;
    // Needed because splitting an empty string yields one empty part, which would put a source
    // with an empty id into the set.
    if (key.isEmpty()) return gated;
    for (const auto& id : key.split(u'\n')) gated.insert(SourceId{id});
    return gated;
}};

const NotifierProvider<SelectedSourceNotifier> selectedSourceIdProvider{"selectedSourceIdProvider"};

// The selection itself is not altered when its source becomes gated. If B is selected and then
// gated, the active source falls back to another; after unlocking, the gated set is empty and B is
// active again.
const Provider<std::optional<SourceId>> activeSourceIdProvider{"activeSourceIdProvider", [](Ref ref) {
    return activeSourceId(ref.watch(sourcesProvider), ref.watch(gatedSourceIdsProvider),
                          ref.watch(selectedSourceIdProvider));
}};

const Provider<bool> sourcesLoadingProvider{"sourcesLoadingProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    // A failed load counts as finished, so whoever waits on this flag is not kept waiting by an
    // error.
    return !registry.hasValue() && !registry.hasError();
}};

// Counts accounts, not sources: one account with three servers adds 1. Without data the answer is
// 0, the same as for no accounts.
const Provider<int> tavroAccountCountProvider{"tavroAccountCountProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    const auto* data = detail::registryData(registry);
    if (!data) return 0;
    return static_cast<int>(std::count_if(data->records.begin(), data->records.end(),
                                          [](const auto& r) { return r.account().kind == SourceKind::tavro; }));
}};

const Provider<bool> hasTavroProvider{"hasTavroProvider",
                                             [](Ref ref) { return ref.watch(tavroAccountCountProvider) > 0; }};

const Provider<SourceList> switchableSourcesProvider{"switchableSourcesProvider", [](Ref ref) {
    auto sources = ref.watch(sourcesProvider);
    // A single source leaves nothing to switch to, so lists of 0 or 1 come out empty. Gated
    // sources count towards the 2.
    return sources.size() >= 2 ? sources : SourceList{};
}};

const Provider<bool> windowSecureProvider{"windowSecureProvider", [](Ref ref) {
    const bool unlocked = ref.watch(sourceLockProvider);
    // True only while unlocked with at least one lock set, which is when protected sources can be
    // on screen. With the lock closed, the second part is not evaluated.
    return unlocked && !ref.watch(sourceLocksProvider).empty();
}};

const Provider<AllServersChoices> allServersChoicesProvider{"allServersChoicesProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    return registry.hasValue() ? registry.value().allServers : AllServersChoices{};
}};

const Provider<SourceList> _allServersIncludedRecordsProvider{"_allServersIncludedRecordsProvider", [](Ref ref) {
    return allServersIncluded(ref.watch(sourcesProvider), ref.watch(allServersChoicesProvider),
                              ref.watch(gatedSourceIdsProvider));
}};

// Lists the sources that allServersIncluded skips for a missing sign-in although the choices or
// the default would include them. Gating plays no part here.
const Provider<SourceList> allServersNeedSignInProvider{"allServersNeedSignInProvider", [](Ref ref) {
    const auto choices = ref.watch(allServersChoicesProvider);
    SourceList out;
    for (const auto& source : ref.watch(sourcesProvider)) {
        if (source.account.needsReauth && includedInAllServers(source, choices)) out.push_back(source);
    }
    return out;
}};

// One provider per account id. An unknown account and a registry without data both give an empty
// list, so the two cannot be told apart from the result.
const ProviderFamily<Provider<std::vector<SourceProfile>>, QString> accountProfilesProvider{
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
