#pragma once

// Which own-server source stands for the single server of older versions,
// for the translation of their locations.
#include "player/core/sources/source_registry.h"
#include "player/foundation/state/provider.h"

#include <vector>

namespace tavro {

// The own-server source ids, one per own-server account, oldest first,
// joined by line feeds; empty while the registry has no data.
QString tavroSourceIdKey(const SourceSnapshot& snapshot);
std::optional<SourceId> legacyTavroSourceId(const SourceSnapshot& snapshot,
                                            const std::optional<QString>& legacyInstanceId);

inline const Provider<QString> _tavroSourceIdKeyProvider{"_tavroSourceIdKeyProvider", [](Ref ref) {
    const auto registry = ref.watch(sourceRecordsProvider);
    return registry.isData() ? tavroSourceIdKey(registry.value()) : QString();
}};

inline const Provider<std::vector<SourceId>> tavroSourceIdsProvider{"tavroSourceIdsProvider", [](Ref ref) {
    const QString key = ref.watch(_tavroSourceIdKeyProvider);
    std::vector<SourceId> ids;
    if (key.isEmpty()) return ids;
    for (const QString& id : key.split(u'\n')) ids.push_back(SourceId{id});
    return ids;
}};

// The account id the former single-server sign-in became.
inline const FutureProvider<std::optional<QString>> legacyInstanceIdProvider{
    "legacyInstanceIdProvider", [](Ref ref) -> QCoro::Task<std::optional<QString>> {
        const auto store = co_await ref.watchFuture(sourceStoreProvider);
        co_return co_await store->legacyInstanceId();
    }};

inline const Provider<std::optional<SourceId>> legacyTavroSourceIdProvider{
    "legacyTavroSourceIdProvider", [](Ref ref) -> std::optional<SourceId> {
        const auto registry = ref.watch(sourceRecordsProvider);
        const auto legacy = ref.watch(legacyInstanceIdProvider);
        if (!registry.isData()) return std::nullopt;
        std::optional<QString> id;
        if (legacy.isData()) id = legacy.value();
        return legacyTavroSourceId(registry.value(), id);
    }};

// Completes once the legacy instance id is known; never fails.
QCoro::Task<void> legacyInstanceIdResolved(ProviderContainer& container);

}  // namespace tavro
