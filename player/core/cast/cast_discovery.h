#pragma once

// Receiver discovery that runs exactly while someone watches it, over the
// LAN backend the application installs.
#include "player/core/cast/cast_models.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>

namespace tavro {

// The hold on multicast reception that discovery takes on platforms that
// need one. This desktop needs none: both complete at once.
class MulticastLock {
public:
    static constexpr const char* kAcquire = "acquireMulticastLock";
    static constexpr const char* kRelease = "releaseMulticastLock";
    virtual ~MulticastLock() = default;
    virtual QCoro::Task<void> acquire() { co_return; }
    virtual QCoro::Task<void> release() { co_return; }
};
extern const Provider<std::shared_ptr<MulticastLock>> multicastLockProvider;

// The LAN backend (Chromecast and DLNA receivers); none until the
// application installs it.
extern const Provider<std::shared_ptr<CastBackend>> castBackendProvider;

// The peer backend (other instances of this application), while the peer
// service runs with a node id; none until the application installs it.
extern const Provider<std::shared_ptr<CastBackend>> peerCastBackendProvider;

// Discovery over the LAN and peer backends while the provider is watched, holding the
// multicast lock meanwhile.
void runCastDiscovery(Ref ref, StreamEmitter<QList<CastDevice>> emit);

// The receivers found while someone watches; a refused discovery arrives as
// an error (CastBackendException, discoveryDenied).
extern const StreamProvider<QList<CastDevice>> castDiscoveryProvider;

}  // namespace tavro
