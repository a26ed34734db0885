#pragma once

// Whether an own-server source is reached through the peer link (its
// credentials carry the server's node address). The own-server client
// overrides the default, which answers false for every source.
#include "player/domain/source_id.h"
#include "player/foundation/state/provider.h"

namespace tavro {

inline const ProviderFamily<Provider<bool>, SourceId> sourceViaP2pProvider{
    "sourceViaP2pProvider", [](Ref, const SourceId&) { return false; }, {.autoDispose = true}};

}  // namespace tavro
