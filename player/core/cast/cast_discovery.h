#pragma once

// Receiver discovery that runs exactly while someone watches it, over the
// LAN backend the application installs.
#include "player/core/cast/cast_models.h"
#include "player/foundation/state/provider.h"

#include <QList>

#include <memory>

namespace tavro {

// The LAN backend (Chromecast and DLNA receivers); none until the
// application installs it.
inline const Provider<std::shared_ptr<CastBackend>> castBackendProvider{
    "castBackendProvider", [](Ref) { return std::shared_ptr<CastBackend>(); }};

// Discovery over the LAN backend while the provider is watched.
void runCastDiscovery(Ref ref, StreamEmitter<QList<CastDevice>> emit);

// The receivers found while someone watches; a refused discovery arrives as
// an error (CastBackendException, discoveryDenied).
inline const StreamProvider<QList<CastDevice>> castDiscoveryProvider{"castDiscoveryProvider", &runCastDiscovery,
                                                                     {.autoDispose = true}};

}  // namespace tavro
