/*
 * Runs receiver discovery for as long as its provider is watched and turns what the backends
 * report into a stream of device lists and errors. The LAN and peer backends are merged into a
 * single run, whose device names are cleaned before they are emitted. The multicast lock is
 * requested before discovery starts and released on disposal, after the backends have been told to
 * stop.
 */
#include "player/core/cast/cast_discovery.h"

#include "player/domain/shown_name.h"
#include "player/foundation/async/spawn.h"

namespace tavro {

void runCastDiscovery(Ref ref, StreamEmitter<QList<CastDevice>> emit) {
    std::shared_ptr<CastBackend> lan = ref.watch(castBackendProvider);
    const CastCapabilities capabilities = ref.watch(castCapabilitiesProvider);
    std::shared_ptr<CastBackend> peer = ref.watch(peerCastBackendProvider);
    std::vector<std::shared_ptr<CastBackend>> backends;
    // The LAN backend also needs the capabilities to allow casting; the peer backend takes part
    // whenever it exists.
    if (lan && capabilities.allowsCasting()) backends.push_back(lan);
    if (peer) backends.push_back(peer);
    // With nothing to search, an empty list is sent so that watchers get a value instead of
    // waiting for one.
    if (backends.empty()) {
        emit.data({});
        return;
    }
    std::shared_ptr<MulticastLock> lock = ref.watch(multicastLockProvider);
    // Started without waiting for it, because this function is not a coroutine; discovery goes on
    // meanwhile.
    if (lock) spawnGuarded(QStringLiteral("multicast lock"), lock->acquire());
    std::vector<QMetaObject::Connection> connections;
    // Heard before discovery starts: a browse can be refused while it starts.
    if (lan)
        connections.push_back(QObject::connect(lan.get(), &CastBackend::failed, [emit](CastFailureKind kind) {
            // Other failure kinds of the backend are not discovery errors and leave the stream as
            // it is.
            if (kind != CastFailureKind::discoveryDenied) return;
            emit.error(std::make_exception_ptr(CastBackendException(
                QStringLiteral("Discovery was refused by the operating system."), CastFailureKind::discoveryDenied)));
        }));
    std::shared_ptr<CastDiscoveryRun> run = mergeCastDiscovery(backends, capabilities);
    // A device names itself: from here on its name is one line of text that
    // cannot reorder what the window writes around it.
    connections.push_back(QObject::connect(run.get(), &CastDiscoveryRun::devicesChanged,
                                           [emit](QList<CastDevice> devices) {
                                               for (CastDevice& device : devices) device.name = shownName(device.name);
                                               emit.data(devices);
                                           }));
    // The run reports only text, so the error carries the kind `unknown`; a refusal by the system
    // comes through the backend's own signal above.
    connections.push_back(QObject::connect(run.get(), &CastDiscoveryRun::failed, [emit](const QString& error) {
        emit.error(std::make_exception_ptr(CastBackendException(error, CastFailureKind::unknown)));
    }));
    // Capturing `run` matters: a merged run has no other owner once this function returns, and
    // destroying it would end its signals. Both backends and the lock are kept for the same span.
    ref.onDispose([backends, run, connections, lock] {
        for (const auto& backend : backends) backend->stopDiscovery();
        if (lock) spawnGuarded(QStringLiteral("multicast lock"), lock->release());
        for (const QMetaObject::Connection& c : connections) QObject::disconnect(c);
    });
}

const Provider<std::shared_ptr<MulticastLock>> multicastLockProvider{
    "multicastLockProvider", [](Ref) { return std::make_shared<MulticastLock>(); }};

// Null by default, as is the peer backend below; runCastDiscovery() checks both, and with neither
// installed it emits an empty list.
const Provider<std::shared_ptr<CastBackend>> castBackendProvider{
    "castBackendProvider", [](Ref) { return std::shared_ptr<CastBackend>(); }};

const Provider<std::shared_ptr<CastBackend>> peerCastBackendProvider{
    "peerCastBackendProvider", [](Ref) { return std::shared_ptr<CastBackend>(); }};

const StreamProvider<QList<CastDevice>> castDiscoveryProvider{"castDiscoveryProvider", &runCastDiscovery,
                                                              {.autoDispose = true}};

}  // namespace tavro
