/*
 * Answers who else belongs to the peer group by filtering the peer-sync store on each call, so a
 * change in the store shows in the next answer. Both listings go through activeMembers(), while
 * allows() looks in the store itself. The node id, the connection test and the pending flag come
 * in as callbacks, which the builder at the end binds to the peer service.
 */
#include "player/core/peer_sync/peer_group_roster.h"

#include "player/core/p2p/p2p_service.h"

namespace tavro {

namespace {

RemoteDeviceEntry entryOf(const PeerMember& member) { return RemoteDeviceEntry{member.deviceName, member.nodeId}; }

bool sameNode(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

PeerGroupRoster::PeerGroupRoster(std::shared_ptr<PeerSyncStore> store, NodeIdGetter selfNodeId,
                                 ConnectedTest isConnected, std::function<bool()> selfPending)
    : store_(std::move(store)),
      selfNodeId_(std::move(selfNodeId)),
      isConnected_(std::move(isConnected)),
      selfPending_(std::move(selfPending)) {}

std::vector<PeerMember> PeerGroupRoster::activeMembers() const {
    // Read once, so the whole pass compares with one id; with none known, nobody is left out as
    // this device.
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
    // Without a connection test all members count as offline, which gives the plain store order.
    for (const PeerMember& member : activeMembers())
        (isConnected_ && isConnected_(member.nodeId) ? online : offline).push_back(entryOf(member));
    online.insert(online.end(), offline.begin(), offline.end());
    co_return online;
}

QCoro::Task<bool> PeerGroupRoster::allows(QString nodeId) {
    const auto self = selfNodeId_ ? selfNodeId_() : std::nullopt;
    if (self && sameNode(nodeId, *self)) co_return false;
    // The exact id decides before a match ignoring case, and a revoked exact entry ends the
    // search: with Peer-A active and peer-a revoked, a query for peer-a is refused although Peer-A
    // would match it.
    if (const auto exact = store_->member(nodeId)) co_return !exact->revoked;
    for (const auto& [id, member] : store_->members())
        if (sameNode(member.nodeId, nodeId)) co_return !member.revoked;
    co_return false;
}

const FutureProvider<std::optional<QString>> storedNodeIdProvider{
    "storedNodeIdProvider", [](Ref ref) -> QCoro::Task<std::optional<QString>> {
        const std::shared_ptr<P2pService> service = ref.watch(p2pServiceProvider);
        if (!service) co_return std::nullopt;
        co_return co_await service->readOwnNodeId();
    }};

std::shared_ptr<PeerGroupRoster> _buildPeerGroupRoster(Ref ref) {
    auto store = ref.watch(peerSyncStoreProvider);
    const std::shared_ptr<P2pService> service = ref.watch(p2pServiceProvider);
    // Built again once the host is up: what watches the roster hears of the
    // node id then.
    watchNodeIdOf(ref, service);
    // Before the host is up this device is told from the other members by
    // its stored identity, read only when there are members.
    bool reading = false;
    if (!store->members().empty()) {
        const AsyncValue<std::optional<QString>> stored = ref.watch(storedNodeIdProvider);
        // Fixed for this roster when it is built; the watch above leads to a new roster once the
        // read ends. A reload that still has a value does not count as pending.
        reading = stored.isLoading() && !stored.hasValue();
    }
    // Read at each call: the peer service comes up after the roster is built.
    std::weak_ptr<P2pService> weak = service;
    // The callbacks hold the service weakly, so the roster does not keep it alive; once it is gone
    // there is no own id and no member counts as connected.
    return std::make_shared<PeerGroupRoster>(
        std::move(store),
        [weak]() -> std::optional<QString> {
            auto service = weak.lock();
            return service ? service->ownNodeId() : std::nullopt;
        },
        [weak](const QString& nodeId) {
            auto service = weak.lock();
            return service && service->isConnectedToPeer(nodeId);
        },
        [weak, reading] {
            auto service = weak.lock();
            // An own id from the service ends the wait even for a roster built while the read was
            // running.
            return reading && !(service && service->ownNodeId());
        });
}

const Provider<std::shared_ptr<PeerGroupRoster>> peerGroupRosterProvider{"peerGroupRosterProvider",
                                                                         &_buildPeerGroupRoster};

}  // namespace tavro
