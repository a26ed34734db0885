/*
 * Connects peer sync to the app: it carries changes received from other members into the local
 * file sources and builds the sync service with its dependencies. For remote changes the service
 * has a hook that applies pins to the active sources and invalidates the queries that depend on
 * them. Local changes go the other way, through the notify provider. Both providers get their
 * working form from peerSyncOverrides().
 */
#include "player/core/auth/device_info_service.h"
#include "player/core/p2p/p2p_pairing_service.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/peer_sync/peer_sync_service.h"
#include "player/core/queries/query_key.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/match/file_matcher.h"
#include "player/core/sources/reconnect/connection_refresh_bus.h"
#include "player/foundation/async/spawn.h"

namespace tavro {

// The sets only name the records that changed. Pin values are read from the store, so it must hold
// the new records before this runs; watch keys are not looked at one by one, and a single one
// refreshes all the given sources. The parameters are taken by value because the coroutine still
// uses them after a suspension.
QCoro::Task<void> applyRemoteFilesChanges(QSet<QString> changedPinKeys, QSet<QString> changedWatchKeys,
                                          std::vector<std::shared_ptr<FilesMediaSource>> sources,
                                          std::shared_ptr<PeerSyncStore> store) {
    if (!changedPinKeys.isEmpty()) {
        const std::map<QString, PeerPinRecord> pins = store->allPinRecords();
        static const QStringList pinFamilies{QStringLiteral("libraries"),        QStringLiteral("browse"),
                                             QStringLiteral("item"),             QStringLiteral("children"),
                                             QStringLiteral("continueWatching"), QStringLiteral("recentlyAdded"),
                                             QStringLiteral("unwatched")};
        for (const auto& source : sources) {
            // Sources of peer files accounts take no pin changes, but the watch part below does
            // refresh them.
            if (isPeerFilesAccountId(source->accountId())) continue;
            const std::shared_ptr<FileMatcher> matcher = source->matcher();
            if (!matcher) continue;
            bool unpinned = false;
            for (const QString& key : changedPinKeys) {
                const auto found = pins.find(key);
                // A key with no record, or whose group has no files in this source, changes
                // nothing here.
                if (found == pins.end() || !matcher->hasFilesForGroup(found->second.groupKey)) continue;
                const PeerPinRecord& pin = found->second;
                if (pin.pinned)
                    co_await matcher->pin(pin.groupKey, pin.isShow, pin.tmdbId, pin.updatedAt, false);
                else if (co_await matcher->applyRemoteUnpin(pin.groupKey, pin.updatedAt))
                    unpinned = true;
            }
            // One refresh for the source after all keys, however many groups lost their pin, and
            // none if applyRemoteUnpin() returned false throughout.
            if (unpinned) {
                std::vector<InvalidationTarget> targets;
                for (const QString& family : pinFamilies) targets.push_back(SourceKeys::family(source->id(), family));
                co_await source->invalidateTargets(std::move(targets));
            }
        }
    }
    if (!changedWatchKeys.isEmpty()) {
        static const QStringList watchFamilies{
            QStringLiteral("item"),      QStringLiteral("children"),        QStringLiteral("browse"),
            QStringLiteral("continueWatching"), QStringLiteral("similar"),  QStringLiteral("collectionItems"),
            QStringLiteral("unwatched"), QStringLiteral("favorites"),       QStringLiteral("recentlyAdded"),
            QStringLiteral("trending")};
        for (const auto& source : sources) {
            std::vector<InvalidationTarget> targets;
            for (const QString& family : watchFamilies) targets.push_back(SourceKeys::family(source->id(), family));
            co_await source->invalidateTargets(std::move(targets));
        }
    }
}

std::shared_ptr<PeerSyncService> _buildPeerSyncService(Ref ref) {
    PeerSyncServiceDeps deps{.store = ref.read(peerSyncStoreProvider),
                             .storage = getAuthStorage(),
                             .transport = std::make_shared<P2pPeerSyncTransport>(ref.read(p2pServiceProvider)),
                             .relay = std::shared_ptr<RelayApiClient>(defaultRelayApiClient()),
                             .hooks = ref.read(backupPairingHooksProvider)};
    deps.remoteChanges = [store = deps.store](QSet<QString> watchKeys, QSet<QString> pinKeys) {
        // The hook gets the watch keys first, the function above takes the pin keys first; both
        // are sets of strings, so the compiler would not notice a swap. The active sources are
        // asked for at each call, not once at build time.
        return applyRemoteFilesChanges(std::move(pinKeys), std::move(watchKeys), FilesMediaSource::active(), store);
    };
    deps.deviceName = [] { return DeviceInfoService(getAuthStorage()).getDeviceName(); };
    // The hooks must be set before this line, which moves deps away.
    auto service = std::make_shared<P2pPeerSyncService>(std::move(deps));
    // A network change or a return to the foreground: every member at once.
    std::weak_ptr<P2pPeerSyncService> weak = service;
    // The slot holds the service weakly, so the connection does not keep it alive.
    const QMetaObject::Connection refresh = QObject::connect(
        ref.read(connectionRefreshBusProvider).get(), &ConnectionRefreshBus::events, service.get(), [weak] {
            if (auto s = weak.lock()) spawnGuarded(QStringLiteral("peer sync on refresh"), s->syncAll(std::nullopt, true));
        });
    ref.onDispose([weak, refresh] {
        // Disconnected first, so that no refresh starts a pass on a service already disposed.
        QObject::disconnect(refresh);
        if (auto s = weak.lock()) s->dispose();
    });
    return service;
}

std::vector<Override> peerSyncOverrides() {
    std::vector<Override> overrides;
    overrides.push_back(peerSyncServiceProvider.overrideWith(&_buildPeerSyncService));
    overrides.push_back(peerSyncNotifyProvider.overrideWith([](Ref ref) {
        // Held weakly: the callback may outlive the service, and then does nothing.
        std::weak_ptr<PeerSyncService> weak = ref.read(peerSyncServiceProvider);
        return std::function<void()>([weak] {
            if (auto s = weak.lock()) s->notifyLocalMutation();
        });
    }));
    return overrides;
}

}  // namespace tavro
