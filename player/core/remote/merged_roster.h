#pragma once

// All of the user's devices: the rosters of the own servers (in source order)
// joined with the peer group's. A value rebuilt when any of them changes;
// two merged rosters holding the same roster objects are equal.
#include "player/core/remote/device_roster.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/provider.h"

#include <memory>
#include <utility>
#include <vector>

namespace tavro {

class MergedRoster : public DeviceRoster {
public:
    using ServerRosters = std::vector<std::pair<SourceId, std::shared_ptr<DeviceRoster>>>;

    MergedRoster() = default;
    MergedRoster(ServerRosters servers, std::vector<std::shared_ptr<DeviceRoster>> extras)
        : servers_(std::move(servers)), extras_(std::move(extras)) {}

    // Every roster asked at once; one that fails adds nothing. The first
    // entry for a node id (ignoring case) is kept: own servers first.
    QCoro::Task<std::vector<RemoteDeviceEntry>> entries() override;
    QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() override;
    // True when any roster allows the node; one that fails counts as no.
    QCoro::Task<bool> allows(QString nodeId) override;
    // The own servers that list the node (ignoring case), in source order;
    // a server's list that lacks it is read again unless only seconds old.
    QCoro::Task<std::vector<SourceId>> instancesOf(QString nodeId);

    const ServerRosters& servers() const { return servers_; }
    const std::vector<std::shared_ptr<DeviceRoster>>& extras() const { return extras_; }

    friend bool operator==(const MergedRoster& a, const MergedRoster& b) {
        return a.servers_ == b.servers_ && a.extras_ == b.extras_;
    }

private:
    std::vector<std::shared_ptr<DeviceRoster>> all() const;
    QCoro::Task<std::vector<RemoteDeviceEntry>> merged(bool online);

    ServerRosters servers_;
    std::vector<std::shared_ptr<DeviceRoster>> extras_;
};

MergedRoster _buildMergedRoster(Ref ref);
extern const Provider<MergedRoster> mergedRosterProvider;

}  // namespace tavro
