#include "player/core/peer_sync/peer_group_roster.h"

#include "player/core/p2p/p2p_service.h"

namespace tavro {

namespace {

RemoteDeviceEntry entryOf(const PeerMember& member) { return RemoteDeviceEntry{member.deviceName, member.nodeId}; }

bool sameNode(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

PeerGroupRoster::PeerGroupRoster(std::shared_ptr<PeerSyncStore> store, NodeIdGetter selfNodeId,
                                 ConnectedTest isConnected)
    : store_(std::move(store)), selfNodeId_(std::move(selfNodeId)), isConnected_(std::move(isConnected)) {}

std::vector<PeerMember> PeerGroupRoster::activeMembers() const {
    const auto self = selfNodeId_ ? selfNodeId_() : std::nullopt;
    std::vector<PeerMember> out;
    for (const auto& [id, member] : store_->members()) {
        if (member.revoked || (self && sameNode(member.nodeId, *self))) continue;
        out.push_back(member);
    }
    return out;
}

QCoro::Task<std::vector<RemoteDeviceEntry>> PeerGroupRoster::entries() {
    std::vector<RemoteDeviceEntry> out;
    for (const PeerMember& member : activeMembers()) out.push_back(entryOf(member));
    co_return out;
}

QCoro::Task<std::vector<RemoteDeviceEntry>> PeerGroupRoster::onlineEntries() {
    std::vector<RemoteDeviceEntry> online, offline;
    for (const PeerMember& member : activeMembers())
        (isConnected_ && isConnected_(member.nodeId) ? online : offline).push_back(entryOf(member));
    online.insert(online.end(), offline.begin(), offline.end());
    co_return online;
}

QCoro::Task<bool> PeerGroupRoster::allows(QString nodeId) {
    const auto self = selfNodeId_ ? selfNodeId_() : std::nullopt;
    if (self && sameNode(nodeId, *self)) co_return false;
    if (const auto exact = store_->member(nodeId)) co_return !exact->revoked;
    for (const auto& [id, member] : store_->members())
        if (sameNode(member.nodeId, nodeId)) co_return !member.revoked;
    co_return false;
}

std::shared_ptr<PeerGroupRoster> _buildPeerGroupRoster(Ref ref) {
    auto store = ref.watch(peerSyncStoreProvider);
    // Read at each call: the peer service comes up after the roster is built.
    std::weak_ptr<P2pService> weak = ref.watch(p2pServiceProvider);
    return std::make_shared<PeerGroupRoster>(
        std::move(store),
        [weak]() -> std::optional<QString> {
            auto service = weak.lock();
            return service ? service->nodeId() : std::nullopt;
        },
        [weak](const QString& nodeId) {
            auto service = weak.lock();
            return service && service->isConnectedToPeer(nodeId);
        });
}

const Provider<std::shared_ptr<PeerGroupRoster>> peerGroupRosterProvider{"peerGroupRosterProvider",
                                                                         &_buildPeerGroupRoster};

}  // namespace tavro
