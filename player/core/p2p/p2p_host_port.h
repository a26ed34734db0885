#pragma once

// The native peer host as the peer service drives it. The library's host
// (NativeP2pHostPort, over the generated P2pHost) implements it; tests script
// one (ScriptedP2pHost). Failures of the operations carry the library's text.
#include "player/native_client/generated/bridge_types.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// A subscription to one of the host's streams; cancel() (or destruction)
// stops the deliveries.
class P2pSubscription {
public:
    virtual ~P2pSubscription() = default;
    virtual void cancel() = 0;
};

// Where the host's five streams go; each item is handed over on the event
// loop in arrival order.
struct P2pHostSinks {
    std::function<void(const QString&)> event;
    std::function<void(const BridgeInboundControlRequest&)> control;
    std::function<void(const BridgeInboundPeerSyncRequest&)> peerSync;
    std::function<void(const BridgeInboundPeerFilesRequest&)> peerFiles;
    std::function<void(const BridgePeerFileGrantRequest&)> fileGrant;
};

// One streamed answer of a peer.
class P2pStreamHandle {
public:
    virtual ~P2pStreamHandle() = default;
    virtual BridgeHlsResponseHeader header() = 0;
    virtual QCoro::Task<std::optional<QByteArray>> nextChunk() = 0;
    // Stops the transfer and releases the handle.
    virtual void cancel() = 0;
};

class P2pHostPort {
public:
    virtual ~P2pHostPort() = default;

    virtual std::unique_ptr<P2pSubscription> eventStream(std::function<void(const QString&)> sink) = 0;
    virtual std::unique_ptr<P2pSubscription> remoteControlStream(
        std::function<void(const BridgeInboundControlRequest&)> sink) = 0;
    virtual std::unique_ptr<P2pSubscription> peerSyncStream(
        std::function<void(const BridgeInboundPeerSyncRequest&)> sink) = 0;
    virtual std::unique_ptr<P2pSubscription> peerFilesStream(
        std::function<void(const BridgeInboundPeerFilesRequest&)> sink) = 0;
    virtual std::unique_ptr<P2pSubscription> peerFileGrantStream(
        std::function<void(const BridgePeerFileGrantRequest&)> sink) = 0;

    virtual QCoro::Task<void> dial(QString addrJson) = 0;
    virtual QCoro::Task<QString> getNodeAddr() = 0;
    virtual QCoro::Task<void> addAddressHint(QString hint) = 0;
    virtual QCoro::Task<void> invalidatePeerFileGrants(QString accountId) = 0;
    virtual QCoro::Task<void> setPeerFilesMembers(QStringList members) = 0;

    virtual QCoro::Task<BridgeGraphQLResponse> sendGraphqlRequest(QString nodeId, BridgeGraphQLRequest request) = 0;
    virtual QCoro::Task<BridgeHlsResponse> sendHlsRequest(QString nodeId, BridgeHlsRequest request) = 0;
    virtual QCoro::Task<std::shared_ptr<P2pStreamHandle>> openHlsStream(QString nodeId, BridgeHlsRequest request) = 0;
    virtual QCoro::Task<BridgePairingResponse> sendPairingRequest(QString nodeId, BridgePairingRequest request) = 0;
    virtual QCoro::Task<BridgePeerSyncResponse> sendPeerSync(QString peer, BridgePeerSyncRequest request) = 0;
    virtual QCoro::Task<BridgePeerFilesResponse> sendPeerFiles(QString peer, BridgePeerFilesRequest request) = 0;
    virtual QCoro::Task<BridgeRemoteControlResponse> sendRemoteControlRequest(QString nodeId,
                                                                             BridgeRemoteControlRequest request) = 0;

    virtual QCoro::Task<void> respondToRemoteControl(QString requestId, BridgeRemoteControlResponse response) = 0;
    virtual QCoro::Task<void> respondToPeerSync(QString requestId, BridgePeerSyncResponse response) = 0;
    virtual QCoro::Task<void> respondToPeerFiles(QString requestId, BridgePeerFilesResponse response) = 0;
    virtual QCoro::Task<void> respondPeerFileGrant(QString requestId, BridgePeerFileGrantAnswer answer) = 0;
};

// A started host and its node id.
struct P2pHostStart {
    std::shared_ptr<P2pHostPort> host;
    QString nodeId;
};

// Starts a host with these relays and identity bytes (none: a fresh identity
// that is not stored); synchronous, may fail.
using P2pHostStarter = std::function<P2pHostStart(const QStringList& relayUrls, const std::optional<QByteArray>& identity)>;

// The library's host: P2pHost::init through the bridge.
P2pHostStart startNativeP2pHost(const QStringList& relayUrls, const std::optional<QByteArray>& identity);

}  // namespace tavro
