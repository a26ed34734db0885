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

extern const Provider<QString> _tavroSourceIdKeyProvider;

extern const Provider<std::vector<SourceId>> tavroSourceIdsProvider;

// The account id the former single-server sign-in became.
extern const FutureProvider<std::optional<QString>> legacyInstanceIdProvider;

extern const Provider<std::optional<SourceId>> legacyTavroSourceIdProvider;

// Completes once the legacy instance id is known; never fails.
QCoro::Task<void> legacyInstanceIdResolved(ProviderContainer& container);

}  // namespace tavro
