#pragma once

// The peer link as App's services see it: App's one handle on the native
// peer host. It starts the host with a relay list and this device's node
// identity, follows its events into a status and a set of connected peers,
// reconnects to the peers App depends on, republishes the host's inbound
// requests, and offers one request operation per peer protocol.
#include "player/core/p2p/p2p_host_port.h"
#include "player/core/p2p/p2p_status.h"
#include "player/foundation/json/json.h"
#include "player/foundation/state/provider.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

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

// The peer did not connect in time: "Timed out waiting for peer connection: "
// and its node id.
class P2pTimeoutError : public std::runtime_error {
public:
    explicit P2pTimeoutError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A streamed HLS or range answer of a peer: its header, then its body chunk
// by chunk (none at the end, and always none once cancelled). cancel() is
// idempotent and releases the native stream; readers call it also after
// reading to the end.
class P2pRangeStream {
public:
    virtual ~P2pRangeStream() = default;
    virtual const BridgeHlsResponseHeader& header() const = 0;
    virtual QCoro::Task<std::optional<QByteArray>> nextChunk() = 0;
    virtual void cancel() = 0;
};

// One range or HLS read of a peer.
struct P2pRangeRequest {
    QString peer;  // endpoint address JSON or a bare node id
    QString sessionId;
    QString path;
    std::optional<quint64> rangeStart;
    std::optional<quint64> rangeEnd;  // inclusive
    std::optional<QString> authToken;
};

// The operations of the peer service. The defaults are those of a service
// that has no host: requests fail, answers and hints do nothing.
class P2pService : public QObject {
    Q_OBJECT
public:
    // Starts the native peer host once; concurrent callers share one start-up.
    // `relayUrls` replaces the relay list and counts only for the call that
    // actually starts the host. May fail.
    virtual QCoro::Task<void> initialize(std::optional<QStringList> relayUrls = std::nullopt) {
        Q_UNUSED(relayUrls);
        co_return;
    }
    // Forgets the host and everything learnt from it; the next initialize()
    // starts a new one.
    virtual void reset() {}
    virtual P2pStatus status() const { return {}; }

    // The running host, for the facets that call it directly.
    virtual std::shared_ptr<P2pHostPort> host() const { return nullptr; }
    virtual std::optional<QString> nodeId() const { return std::nullopt; }
    // This node's id as far as it is known: the host's once it is up, before
    // that the id its stored identity gives once readOwnNodeId has read it.
    virtual std::optional<QString> ownNodeId() const { return nodeId(); }
    // Reads this node's id from its stored identity without starting the
    // host (the identity is read once per process, the host's start-up
    // included); none when it cannot be read.
    virtual QCoro::Task<std::optional<QString>> readOwnNodeId() { co_return ownNodeId(); }
    virtual std::optional<QString> nodeAddr() const { return std::nullopt; }

    virtual bool isConnectedToPeer(const QString& address) const {
        Q_UNUSED(address);
        return false;
    }
    virtual QCoro::Task<void> dial(QString address);
    // Makes sure the peer is connected and keeps reconnecting to it.
    virtual QCoro::Task<void> ensureConnected(QString address);
    virtual void unwatchPeer(const QString& address) { Q_UNUSED(address); }
    virtual QCoro::Task<std::optional<QString>> getNodeAddr() { co_return std::nullopt; }
    virtual QCoro::Task<void> addAddressHint(QString hint) {
        Q_UNUSED(hint);
        co_return;
    }

    // Sends one GraphQL request to the node at `peer`; answers the data
    // object (an empty one when the answer had none). Fails with
    // P2pConnectError, P2pGraphQLError or another failure of the tunnel.
    virtual QCoro::Task<Json> sendGraphQLRequest(QString peer, QString document, Json variables,
                                                 std::optional<QString> token,
                                                 std::optional<QString> deviceProfile) = 0;
    virtual QCoro::Task<BridgeHlsResponse> sendHlsRequest(P2pRangeRequest request);
    virtual QCoro::Task<std::shared_ptr<P2pRangeStream>> openRangeStream(P2pRangeRequest request);
    // The tokens an own server issued: "mediaToken", "accessToken",
    // "deviceToken" (each a text or null).
    virtual QCoro::Task<Json> sendPairingRequest(QString peer, QString claimCode, QString deviceName,
                                                 QString deviceType);
    virtual QCoro::Task<BridgePeerSyncResponse> sendPeerSync(QString peer, BridgePeerSyncRequest request);
    virtual QCoro::Task<BridgePeerFilesResponse> sendPeerFiles(QString peer, BridgePeerFilesRequest request);

    // Answers to inbound requests by their id; nothing happens while there
    // is no host.
    virtual void respondToControl(const QString& requestId, const BridgeRemoteControlResponse& response) {
        Q_UNUSED(requestId);
        Q_UNUSED(response);
    }
    virtual void respondToPeerSync(const QString& requestId, const BridgePeerSyncResponse& response) {
        Q_UNUSED(requestId);
        Q_UNUSED(response);
    }
    virtual void respondToPeerFiles(const QString& requestId, const BridgePeerFilesResponse& response) {
        Q_UNUSED(requestId);
        Q_UNUSED(response);
    }
    virtual void respondPeerFileGrant(const QString& requestId, const BridgePeerFileGrantAnswer& answer) {
        Q_UNUSED(requestId);
        Q_UNUSED(answer);
    }
    // Remembered and handed to every new host.
    virtual QCoro::Task<void> setPeerFilesMembers(QStringList nodeIds) {
        Q_UNUSED(nodeIds);
        co_return;
    }
    virtual QCoro::Task<void> invalidatePeerFileGrants(QString accountId) {
        Q_UNUSED(accountId);
        co_return;
    }

    // Ends the service for good.
    virtual void dispose() {}

Q_SIGNALS:
    void statusChanged(const tavro::P2pStatus& status);
    void peerConnected(const QString& nodeId);
    // Inbound requests; each is answered once by whoever handles it, through
    // the matching respond operation.
    void controlRequest(const tavro::BridgeInboundControlRequest& request);
    void peerSyncRequest(const tavro::BridgeInboundPeerSyncRequest& request);
    void peerFilesRequest(const tavro::BridgeInboundPeerFilesRequest& request);
    void peerFileGrantRequest(const tavro::BridgePeerFileGrantRequest& request);
};

// The one service of the process; none where the peer link is not built in.
extern const Provider<std::shared_ptr<P2pService>> p2pServiceProvider;

// The service's node id (none without a service); what `ref` builds is made
// again once the service has (another) one.
std::optional<QString> watchNodeIdOf(Ref ref, const std::shared_ptr<P2pService>& service);

}  // namespace tavro
