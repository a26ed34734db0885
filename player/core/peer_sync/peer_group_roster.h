#pragma once

// The peer group as a device roster: the active members (not revoked, not
// this device), online ones first on request, and whether a node may act as
// a member. It keeps nothing of its own; the peer-sync store holds the roster.
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/remote/device_roster.h"
#include "player/foundation/state/provider.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class PeerGroupRoster : public DeviceRoster {
public:
    using NodeIdGetter = std::function<std::optional<QString>()>;  // none before the peer host is up
    using ConnectedTest = std::function<bool(const QString& nodeId)>;

    PeerGroupRoster(std::shared_ptr<PeerSyncStore> store, NodeIdGetter selfNodeId, ConnectedTest isConnected);

    // This node's id; none before the peer host has started.
    std::optional<QString> selfNodeId() const { return selfNodeId_ ? selfNodeId_() : std::nullopt; }

    // Not revoked and not this device, in the store's order.
    std::vector<PeerMember> activeMembers() const;

    QCoro::Task<std::vector<RemoteDeviceEntry>> entries() override;
    // Connected members first, then the others, each in the store's order.
    QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() override;
    // Never this device; otherwise a member under exactly this id, else the
    // first whose id matches ignoring case, that is not revoked.
    QCoro::Task<bool> allows(QString nodeId) override;

private:
    std::shared_ptr<PeerSyncStore> store_;
    NodeIdGetter selfNodeId_;
    ConnectedTest isConnected_;
};

std::shared_ptr<PeerGroupRoster> _buildPeerGroupRoster(Ref ref);
extern const Provider<std::shared_ptr<PeerGroupRoster>> peerGroupRosterProvider;

}  // namespace tavro
