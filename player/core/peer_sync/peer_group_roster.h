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
    using NodeIdGetter = std::function<std::optional<QString>()>;  // none while not known
    using ConnectedTest = std::function<bool(const QString& nodeId)>;

    // `selfPending`: whether this node's id is still being read (none: never).
    PeerGroupRoster(std::shared_ptr<PeerSyncStore> store, NodeIdGetter selfNodeId, ConnectedTest isConnected,
                    std::function<bool()> selfPending = {});

    // This node's id: the peer host's, before the host is up the one its
    // stored identity gives; none while neither is known.
    std::optional<QString> selfNodeId() const { return selfNodeId_ ? selfNodeId_() : std::nullopt; }
    // True while this node's id is being read from its stored identity and
    // the host is not up: until then this device cannot be told from the
    // other members.
    bool selfNodeIdPending() const { return selfPending_ && selfPending_(); }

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
    std::function<bool()> selfPending_;
};

// This node's id read from its stored identity (P2pService::readOwnNodeId).
// The roster asks for it only while there are members to tell this device
// from, so a device that never paired is not asked for its identity.
extern const FutureProvider<std::optional<QString>> storedNodeIdProvider;

std::shared_ptr<PeerGroupRoster> _buildPeerGroupRoster(Ref ref);
extern const Provider<std::shared_ptr<PeerGroupRoster>> peerGroupRosterProvider;

}  // namespace tavro
