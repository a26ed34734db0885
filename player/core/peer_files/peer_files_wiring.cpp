/*
 * Builds the client for borrowed accounts from other providers and collects the overrides that put
 * the real host, store, client, backend and peer signals in place. The closures handed out look up
 * their service on each call, mostly through weak pointers, and do nothing or answer none once it
 * is gone. The store needs its box to be open when it is first read.
 */
#include "player/core/peer_files/peer_files_wiring.h"

#include "player/core/p2p/p2p_service.h"
#include "player/core/peer_files/peer_files_backend.h"
#include "player/core/peer_files/peer_files_client.h"
#include "player/core/peer_files/peer_files_store.h"
#include "player/core/peer_sync/peer_sync_service.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/sources/source_registry.h"
#include "player/foundation/state/clock_providers.h"

#include <stdexcept>

namespace tavro {

std::shared_ptr<PeerFilesClient> _buildPeerFilesClient(Ref ref) {
    // The closures below run after this function has returned, so they keep the container's
    // address and not the Ref. The container must outlive their use.
    ProviderContainer* container = &ref.container();
    std::shared_ptr<P2pService> p2p = ref.read(p2pServiceProvider);
    std::shared_ptr<PeerSyncService> sync = ref.read(peerSyncServiceProvider);
    std::weak_ptr<PeerSyncService> weakSync = sync;
    std::weak_ptr<P2pService> weakP2p = p2p;
    PeerFilesClientDeps deps{
        .transport = std::make_shared<P2pPeerFilesTransport>(p2p),
        .sync = sync,
        .store = ref.read(peerFilesStoreProvider),
        .mediaInfo = ref.read(filesMediaInfoCacheProvider),
        .proof = [weakSync, weakP2p]() -> std::optional<QString> {
            // Only this implementation offers a group secret; with any other, or with no secret,
            // there is no proof.
            auto service = std::dynamic_pointer_cast<P2pPeerSyncService>(weakSync.lock());
            if (!service) return std::nullopt;
            const std::optional<PeerGroupSecret> secret = service->groupSecret();
            if (!secret) return std::nullopt;
            auto peer = weakP2p.lock();
            // The node id is read anew for each proof, so it need not be known when the client is
            // built.
            const QString self = peer ? peer->nodeId().value_or(QString()) : QString();
            return secret->authProof(self);
        },
        .storedRecords = [container]() -> std::optional<std::vector<SourceAccountRecord>> {
            // Reads what is there without waiting. None means that no snapshot is available, which
            // is different from a snapshot without accounts; `recordsLoaded` is the way to wait
            // for one.
            const AsyncValue<SourceSnapshot> records = container->read(sourceRecordsProvider);
            if (const SourceSnapshot* snapshot = records.valueOrNull()) return snapshot->records;
            return std::nullopt;
        },
        .recordsLoaded = [container]() -> QCoro::Task<void> { co_await container->future(sourceRecordsProvider); },
        .timers = ref.read(timerFactoryProvider)};
    auto client = std::make_shared<P2pPeerFilesClient>(std::move(deps));
    std::weak_ptr<P2pPeerFilesClient> weak = client;
    // A weak pointer, so that the subscription does not keep the client alive.
    ref.listen(sourceRecordsProvider, [weak](const auto&, const auto&) {
        if (auto c = weak.lock()) c->localAccountsChanged();
    });
    ref.onDispose([weak] {
        if (auto c = weak.lock()) c->dispose();
    });
    return client;
}

std::vector<Override> peerFilesOverrides() {
    std::vector<Override> overrides;
    overrides.push_back(peerFilesHostProvider.overrideWith(&_buildPeerFilesHost));
    overrides.push_back(peerFilesRevisionBumpProvider.overrideWith([](Ref ref) -> PeerFilesRevisionBump {
        std::weak_ptr<PeerFilesHost> weak = ref.read(peerFilesHostProvider);
        return [weak](QString accountId) -> QCoro::Task<void> {
            // The lock is held until the bump has finished, so the host cannot be destroyed
            // halfway through. With the host gone the bump does nothing.
            if (auto host = weak.lock()) co_await host->bumpRevision(std::move(accountId));
        };
    }));
    overrides.push_back(peerFilesStoreProvider.overrideWith([](Ref ref) -> std::shared_ptr<PeerFilesStore> {
        std::shared_ptr<Box> box = ref.read(peerFilesIndexBoxProvider);
        if (!box) throw std::logic_error("the box peer_files_index is not open");
        return std::make_shared<BoxPeerFilesStore>(std::move(box));
    }));
    overrides.push_back(peerFilesClientProvider.overrideWith(&_buildPeerFilesClient));
    // Provides the function itself, so nothing is built until a caller invokes it.
    overrides.push_back(peerFilesBackendBuilderProvider.overrideWith(
        [](Ref) { return PeerFilesBackendBuilder(&_buildPeerFilesBackend); }));
    overrides.push_back(peerFilesReleaseHostProvider.overrideWith([](Ref ref) {
        std::weak_ptr<MediaProxy> weak = ref.read(mediaProxyProvider);
        return std::function<void(const QString&)>([weak](const QString& nodeId) {
            if (auto proxy = weak.lock()) PeerFilesBackend::releaseHost(nodeId, *proxy);
        });
    }));
    overrides.push_back(peerConnectedProvider.overrideWith([](Ref ref) {
        auto connections = std::make_shared<PeerConnections>();
        // Without a peer service the object is still provided, but it does not signal. Using it as
        // the receiver ends the connection when either side is destroyed.
        if (std::shared_ptr<P2pService> p2p = ref.read(p2pServiceProvider))
            QObject::connect(p2p.get(), &P2pService::peerConnected, connections.get(), &PeerConnections::connected);
        return connections;
    }));
    return overrides;
}

// Null by default, which the store's override above turns into an exception.
const Provider<std::shared_ptr<Box>> peerFilesIndexBoxProvider{
    "peerFilesIndexBoxProvider", [](Ref) -> std::shared_ptr<Box> { return nullptr; }};

}  // namespace tavro
