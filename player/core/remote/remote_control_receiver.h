#pragma once

// Answers the remote-control requests of the user's other devices: refuses
// senders no roster allows, answers Hello and GetState itself, and turns
// every other command into an intent for the attached player (or, for
// LoadContent, for navigation).
#include "player/core/remote/device_roster.h"
#include "player/core/remote/merged_roster.h"
#include "player/core/remote/remote_control.h"
#include "player/domain/source_id.h"

#include <functional>
#include <optional>
#include <variant>

namespace tavro {

// The merged roster read anew at every call, so own servers added or removed
// after start-up count at once.
class CurrentDeviceRoster : public DeviceRoster {
public:
    explicit CurrentDeviceRoster(std::function<MergedRoster()> current) : current_(std::move(current)) {}
    QCoro::Task<std::vector<RemoteDeviceEntry>> entries() override;
    QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() override;
    QCoro::Task<bool> allows(QString nodeId) override;

private:
    std::function<MergedRoster()> current_;
};

using RemoteControlIntent = std::variant<RemoteIntent, LoadContentIntent>;

// None for Hello and GetState, which the receiver answers itself.
std::optional<RemoteControlIntent> remoteIntentFromRequest(const BridgeRemoteControlRequest& request);

using InstancesOf = std::function<QCoro::Task<std::vector<SourceId>>(QString nodeId)>;
using InstanceIdOf = std::function<std::optional<QString>(const SourceId&)>;

// Player intents go straight to the controller. LoadContent goes through one
// of `sources`, the own servers that list the sender: the one the request
// names, else the first (the receiver refuses a LoadContent when none does).
void routeRemoteIntent(RemoteControlIntent intent, const std::vector<SourceId>& sources, InstanceIdOf instanceIdOf,
                       const std::shared_ptr<RemoteTargetController>& controller);

class PeerRemoteControlReceiver : public RemoteControlReceiver {
public:
    explicit PeerRemoteControlReceiver(RemoteControlReceiverDeps deps) : deps_(std::move(deps)) {}
    QCoro::Task<void> handle(BridgeInboundControlRequest request) override;

private:
    RemoteControlReceiverDeps deps_;
};

}  // namespace tavro
