#pragma once

// What the application root needs to answer paired devices' remote-control
// requests: the user's setting that allows it, and the receiver that turns
// requests into answers and intents. The peer link's remote control builds
// the real receiver and installs it in remoteControlReceiverFactoryProvider;
// until then the receiver answers every request as unsupported.
#include "player/core/remote/remote_target.h"
#include "player/foundation/state/provider.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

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

struct RemoteControlReceiverDeps {
    QString deviceName;
    std::shared_ptr<RemoteTargetController> controller;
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
