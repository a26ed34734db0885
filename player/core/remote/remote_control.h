#pragma once

// What the application root needs to answer paired devices' remote-control
// requests: the user's setting that allows it, and the receiver that turns
// requests into answers and intents (remoteControlReceiverFactoryProvider
// builds PeerRemoteControlReceiver).
#include "player/core/remote/remote_target.h"
#include "player/foundation/state/provider.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class Box;

// The remote-control settings kept in the box "remote_control_settings".
class RemoteControlSettings {
public:
    static constexpr const char* boxName = "remote_control_settings";

    explicit RemoteControlSettings(std::shared_ptr<Box> box) : box_(std::move(box)) {}
    // Other devices may control this one: the stored
    // "remote_control_controllable" when it is a boolean, else true.
    bool controllableEnabled() const;
    // Stores the setting; whoever changes it then refreshes
    // remoteControlEnabledProvider.
    QCoro::Task<void> setControllable(bool controllable);

private:
    std::shared_ptr<Box> box_;
};

// Opens the box in the application's store.
extern const FutureProvider<std::shared_ptr<RemoteControlSettings>> remoteControlSettingsProvider;
extern const FutureProvider<bool> remoteControlEnabledProvider;

class RemoteControlReceiver {
public:
    virtual ~RemoteControlReceiver() = default;
    // Answers one request through the responder it was made with.
    virtual QCoro::Task<void> handle(BridgeInboundControlRequest request) = 0;
};

class DeviceRoster;
struct SourceId;

struct RemoteControlReceiverDeps {
    QString deviceName;
    std::shared_ptr<RemoteTargetController> controller;
    // Which senders may control this device; none refuses everyone.
    std::shared_ptr<DeviceRoster> roster;
    // The own-server sources whose device list holds a node, and the server
    // instance id of a source: where a LoadContent opens its item.
    std::function<QCoro::Task<std::vector<SourceId>>(QString nodeId)> instancesOf;
    std::function<std::optional<QString>(const SourceId&)> instanceIdOf;
    std::function<void(const QString& requestId, const BridgeRemoteControlResponse& response)> respond;
};

using RemoteControlReceiverFactory = std::function<std::shared_ptr<RemoteControlReceiver>(RemoteControlReceiverDeps)>;
extern const Provider<RemoteControlReceiverFactory> remoteControlReceiverFactoryProvider;

// Resolves where a request to open an item leads (its player or its page)
// and hands the location to `push`; the remote control installs it. Until
// then such requests open nothing.
using LoadContentNavigator =
    std::function<QCoro::Task<void>(LoadContentIntent intent, std::function<void(const QString&)> push, double width)>;
extern const Provider<LoadContentNavigator> loadContentNavigatorProvider;

}  // namespace tavro
