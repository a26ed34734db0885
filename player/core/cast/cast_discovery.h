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
inline const Provider<std::shared_ptr<MulticastLock>> multicastLockProvider{
    "multicastLockProvider", [](Ref) { return std::make_shared<MulticastLock>(); }};

// The LAN backend (Chromecast and DLNA receivers); none until the
// application installs it.
inline const Provider<std::shared_ptr<CastBackend>> castBackendProvider{
    "castBackendProvider", [](Ref) { return std::shared_ptr<CastBackend>(); }};

// The peer backend (other instances of this application), while the peer
// service runs with a node id; none until the application installs it.
inline const Provider<std::shared_ptr<CastBackend>> peerCastBackendProvider{
    "peerCastBackendProvider", [](Ref) { return std::shared_ptr<CastBackend>(); }};

// Discovery over the LAN and peer backends while the provider is watched, holding the
// multicast lock meanwhile.
void runCastDiscovery(Ref ref, StreamEmitter<QList<CastDevice>> emit);

// The receivers found while someone watches; a refused discovery arrives as
// an error (CastBackendException, discoveryDenied).
inline const StreamProvider<QList<CastDevice>> castDiscoveryProvider{"castDiscoveryProvider", &runCastDiscovery,
                                                                     {.autoDispose = true}};

}  // namespace tavro
