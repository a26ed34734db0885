#pragma once

// The peer link as App's services see it: starting the native peer host,
// the GraphQL tunnel to an own server's peer node, and the remote-control
// requests of paired devices with their answers. The peer link implements
// P2pService; where it is not available the provider answers none.
#include "player/foundation/json/json.h"
#include "player/foundation/state/provider.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

// The peer host did not start, or the peer could not be reached; carries the
// cause's text.
class P2pConnectError : public std::runtime_error {
public:
    explicit P2pConnectError(const QString& cause) : std::runtime_error(cause.toStdString()) {}
};

// The server answered GraphQL errors; `message` is the first one's.
class P2pGraphQLError : public std::runtime_error {
public:
    explicit P2pGraphQLError(QString message)
        : std::runtime_error(("Exception: " + message).toStdString()), message_(std::move(message)) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

class P2pService : public QObject {
    Q_OBJECT
public:
    // Starts the native peer host once and follows its events and requests;
    // may fail (callers log it).
    virtual QCoro::Task<void> initialize() { co_return; }
    // Answers a remote-control request by its id; does nothing while the
    // host is not running.
    virtual void respondToControl(const QString& requestId, const BridgeRemoteControlResponse& response) {
        Q_UNUSED(requestId);
        Q_UNUSED(response);
    }
    // Sends one request to the node at `peerAddress` (endpoint JSON or a bare
    // node id); answers the data object (an empty one when the answer had
    // none). Fails with P2pConnectError, P2pGraphQLError or another failure
    // of the tunnel.
    virtual QCoro::Task<Json> sendGraphQLRequest(QString peerAddress, QString document, Json variables,
                                                 std::optional<QString> token,
                                                 std::optional<QString> deviceProfile) = 0;

Q_SIGNALS:
    // A paired device's remote-control request.
    void controlRequest(const tavro::BridgeInboundControlRequest& request);
};

inline const Provider<std::shared_ptr<P2pService>> p2pServiceProvider{
    "p2pServiceProvider", [](Ref) { return std::shared_ptr<P2pService>(); }};

}  // namespace tavro
