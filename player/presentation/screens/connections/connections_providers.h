#pragma once

// The providers behind the connections screens: the overview snapshot,
// rebuilt whenever the registry, the locks, the peer group or an "All
// servers" choice changes, and the active source when it is reached over a
// direct peer connection.
#include "player/core/p2p/p2p_status.h"
#include "player/core/p2p/peer_services.h"
#include "player/core/peer_sync/peer_group_roster.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/sources/factories/source_status.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/tavro/source_via_p2p.h"
#include "player/foundation/state/provider.h"
#include "player/presentation/screens/connections/connections_overview.h"

#include <QObject>

namespace tavro {

// Counts the peer-sync service's state changes (1, 2, 3, …) so that every one
// rebuilds what watches it.
inline const StreamProvider<int> _peerSyncTickProvider{"_peerSyncTickProvider", [](Ref ref, StreamEmitter<int> emit) {
    const auto service = ref.watch(peerSyncServiceProvider);
    auto count = std::make_shared<int>(0);
    emit.data(0);
    auto connection = QObject::connect(service.get(), &PeerSyncService::stateChanged, service.get(),
                                       [emit, count] { emit.data(++*count); });
    ref.onDispose([connection] { QObject::disconnect(connection); });
}};

inline const Provider<ConnectionsOverview> connectionsOverviewProvider{
    "connectionsOverviewProvider", [](Ref ref) {
        ConnectionsInputs in;
        in.registry = ref.watch(sourceRecordsProvider);
        in.unlocked = ref.watch(sourceLockProvider);
        const auto store = ref.watch(peerSyncStoreProvider);
        const auto roster = ref.watch(peerGroupRosterProvider);
        const auto service = ref.watch(peerSyncServiceProvider);
        in.choices = ref.watch(allServersChoicesProvider);
        // A file source's record is always "present": nothing discovers it.
        // One whose last contact failed is not counted online. Only sources
        // already in use have been contacted; the overview builds none.
        if (in.registry.hasValue()) {
            for (const auto& record : in.registry.value().records)
                for (const auto& source : record.sources())
                    if (source.account.kind == SourceKind::files &&
                        ref.container().exists(mediaSourceProvider(source.id())) &&
                        ref.watch(sourceStatusProvider(source.id())) == SourceConnectionStatus::unreachable)
                        in.unreachable.insert(source.id().value);
        }
        ref.watch(_peerSyncTickProvider);
        in.peerStore = store.get();
        in.selfNodeId = roster ? roster->selfNodeId() : std::nullopt;
        in.selfPending = roster && roster->selfNodeIdPending();
        in.paired = service && service->isPaired();
        in.deviceName = service ? service->deviceName() : QStringLiteral("Tavro Player");
        return buildConnectionsOverview(in);
    }};

inline const Provider<std::optional<SourceId>> connectionsDirectSourceProvider{
    "connectionsDirectSourceProvider", [](Ref ref) -> std::optional<SourceId> {
        const auto active = ref.watch(activeSourceIdProvider);
        if (!active) return std::nullopt;
        if (!ref.watch(sourceViaP2pProvider(*active))) return std::nullopt;
        const auto status = ref.watch(p2pStatusNotifierProvider);
        if (status.peerConnectionType != P2pConnectionType::direct) return std::nullopt;
        return active;
    }};

}  // namespace tavro
