#pragma once

// Whether an own-server source is reached through the peer link: its stored
// credentials carry the server's node address. False for other sources, and
// while (or when) the credentials cannot be loaded.
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/provider.h"

namespace tavro {

QCoro::Task<bool> _sourceViaP2p(Ref ref, SourceId id);

extern const ProviderFamily<FutureProvider<bool>, SourceId> _sourceViaP2pLoadProvider;

extern const ProviderFamily<Provider<bool>, SourceId> sourceViaP2pProvider;

}  // namespace tavro
