/*
 * The service calls the stream methods to register its callbacks in sinks; event and control then
 * push into them while the matching live flag is true. In the other direction, dial, GraphQL, HLS
 * and pairing calls are recorded first and handed to their handler second, so a call whose handler
 * throws still shows up in the records. No coroutine here suspends, so a call's work is done by
 * the time its task is returned. ScriptedStreamHandle can serve as the stream that onOpen returns.
 */
#pragma once

// A peer host scripted by the test: it hands the service's stream sinks to
// the test, which pushes events and inbound requests, records every
// operation, and answers requests through replaceable handlers (a handler
// that throws fails the call with its text).
#include "player/core/p2p/p2p_host_port.h"

#include <QList>

#include <functional>
#include <memory>

namespace tavro::test {

class ScriptedP2pHost : public P2pHostPort {
public:
    struct Subscription final : P2pSubscription {
        explicit Subscription(std::shared_ptr<bool> live) : live_(std::move(live)) {}
        ~Subscription() override { cancel(); }
        // Clearing the flag is what stops event or control from delivering. Cancelling twice
        // changes nothing more, and the shared_ptr keeps the flag valid even if the host goes
        // first.
        void cancel() override { *live_ = false; }
        std::shared_ptr<bool> live_;
    };

    // Streams: the sinks the service subscribed, live until it cancels.
    P2pHostSinks sinks;
    // One flag serves every subscription to this stream, so with two at once, cancelling either
    // silences the stream.
    std::shared_ptr<bool> eventsLive = std::make_shared<bool>(false);
    std::shared_ptr<bool> requestsLive = std::make_shared<bool>(false);

    void event(const QString& text) {
        // Events pushed before the service subscribes or after it cancels are dropped, not queued.
        if (*eventsLive && sinks.event) sinks.event(text);
    }
    void control(const BridgeInboundControlRequest& request) {
        if (*requestsLive && sinks.control) sinks.control(request);
    }

    // Records.
    QStringList dials;
    QList<QStringList> members;
    QList<std::pair<QString, BridgeGraphQLRequest>> graphql;
    QList<std::pair<QString, BridgeHlsRequest>> hls;
    QList<std::pair<QString, BridgePairingRequest>> pairings;
    QStringList answered;  // request ids answered, any kind

    // Handlers.
    std::function<void(const QString&)> onDial = [](const QString&) {};
    std::function<QString()> nodeAddr = [] { return QStringLiteral("{\"id\":\"self\",\"addrs\":[]}"); };
    // The default answers an empty JSON object with no second value, so a test scripts just the
    // operations it cares about.
    std::function<BridgeGraphQLResponse(const BridgeGraphQLRequest&)> onGraphql = [](const BridgeGraphQLRequest&) {
        return BridgeGraphQLResponse{QStringLiteral("{}"), std::nullopt};
    };
    std::function<BridgeHlsResponse(const BridgeHlsRequest&)> onHls = [](const BridgeHlsRequest&) {
        return BridgeHlsResponse{};
    };
    // This handler has no default: set it before openHlsStream is called, otherwise the empty
    // function throws std::bad_function_call once the request is recorded.
    std::function<std::shared_ptr<P2pStreamHandle>(const BridgeHlsRequest&)> onOpen;
    std::function<BridgePairingResponse(const BridgePairingRequest&)> onPairing = [](const BridgePairingRequest&) {
        return BridgePairingResponse{};
    };

    std::unique_ptr<P2pSubscription> eventStream(std::function<void(const QString&)> sink) override {
        // A second subscription replaces the sink of the first.
        sinks.event = std::move(sink);
        *eventsLive = true;
        return std::make_unique<Subscription>(eventsLive);
    }
    std::unique_ptr<P2pSubscription> remoteControlStream(
        std::function<void(const BridgeInboundControlRequest&)> sink) override {
        sinks.control = std::move(sink);
        *requestsLive = true;
        return std::make_unique<Subscription>(requestsLive);
    }
    std::unique_ptr<P2pSubscription> peerSyncStream(std::function<void(const BridgeInboundPeerSyncRequest&)> sink) override {
        sinks.peerSync = std::move(sink);
        // This flag belongs to the subscription alone and no push function reads it, so cancelling
        // leaves sinks.peerSync in place. The peer files and file grant streams work the same way.
        return std::make_unique<Subscription>(std::make_shared<bool>(true));
    }
    std::unique_ptr<P2pSubscription> peerFilesStream(
        std::function<void(const BridgeInboundPeerFilesRequest&)> sink) override {
        sinks.peerFiles = std::move(sink);
        return std::make_unique<Subscription>(std::make_shared<bool>(true));
    }
    std::unique_ptr<P2pSubscription> peerFileGrantStream(
        std::function<void(const BridgePeerFileGrantRequest&)> sink) override {
        sinks.fileGrant = std::move(sink);
        return std::make_unique<Subscription>(std::make_shared<bool>(true));
    }

    QCoro::Task<void> dial(QString addrJson) override {
        dials << addrJson;
        // A throw from the handler is kept in the returned task, so the caller sees it on
        // co_await.
        onDial(addrJson);
        co_return;
    }
    QCoro::Task<QString> getNodeAddr() override { co_return nodeAddr(); }
    // Address hints, like the grant invalidation below, succeed without leaving a record.
    QCoro::Task<void> addAddressHint(QString) override { co_return; }
    QCoro::Task<void> invalidatePeerFileGrants(QString) override { co_return; }
    QCoro::Task<void> setPeerFilesMembers(QStringList list) override {
        members << list;
        co_return;
    }
    QCoro::Task<BridgeGraphQLResponse> sendGraphqlRequest(QString nodeId, BridgeGraphQLRequest request) override {
        graphql << std::pair{nodeId, request};
        co_return onGraphql(request);
    }
    QCoro::Task<BridgeHlsResponse> sendHlsRequest(QString nodeId, BridgeHlsRequest request) override {
        hls << std::pair{nodeId, request};
        co_return onHls(request);
    }
    QCoro::Task<std::shared_ptr<P2pStreamHandle>> openHlsStream(QString nodeId, BridgeHlsRequest request) override {
        // Shares the hls list with sendHlsRequest, so a count of HLS requests covers both kinds,
        // in call order.
        hls << std::pair{nodeId, request};
        co_return onOpen(request);
    }
    QCoro::Task<BridgePairingResponse> sendPairingRequest(QString nodeId, BridgePairingRequest request) override {
        pairings << std::pair{nodeId, request};
        co_return onPairing(request);
    }
    QCoro::Task<BridgePeerSyncResponse> sendPeerSync(QString, BridgePeerSyncRequest) override {
        // Peer sync, peer files and outgoing remote control requests get a default-constructed
        // response, with no record and no handler.
        co_return BridgePeerSyncResponse{};
    }
    QCoro::Task<BridgePeerFilesResponse> sendPeerFiles(QString, BridgePeerFilesRequest) override {
        co_return BridgePeerFilesResponse{};
    }
    QCoro::Task<BridgeRemoteControlResponse> sendRemoteControlRequest(QString, BridgeRemoteControlRequest) override {
        co_return BridgeRemoteControlResponse{};
    }
    QCoro::Task<void> respondToRemoteControl(QString requestId, BridgeRemoteControlResponse) override {
        // The id is kept and the response is dropped. The respond methods share this list, so ids
        // of different kinds appear in the order they were answered.
        answered << requestId;
        co_return;
    }
    QCoro::Task<void> respondToPeerSync(QString requestId, BridgePeerSyncResponse) override {
        answered << requestId;
        co_return;
    }
    QCoro::Task<void> respondToPeerFiles(QString requestId, BridgePeerFilesResponse) override {
        answered << requestId;
        co_return;
    }
    QCoro::Task<void> respondPeerFileGrant(QString requestId, BridgePeerFileGrantAnswer) override {
        answered << requestId;
        co_return;
    }
};

// A streamed answer of fixed chunks.
class ScriptedStreamHandle : public P2pStreamHandle {
public:
    ScriptedStreamHandle(BridgeHlsResponseHeader header, QList<QByteArray> chunks)
        : header_(std::move(header)), chunks_(std::move(chunks)) {}
    BridgeHlsResponseHeader header() override { return header_; }
    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        // Chunks are used up as they are read: with two queued, the calls give the first, the
        // second, then nullopt. A cancel ends the stream even with chunks left.
        if (cancelled || chunks_.isEmpty()) co_return std::nullopt;
        co_return chunks_.takeFirst();
    }
    // The counter shows repeated cancels, which the flag alone could not.
    void cancel() override { ++cancels, cancelled = true; }
    bool cancelled = false;
    int cancels = 0;

private:
    BridgeHlsResponseHeader header_;
    QList<QByteArray> chunks_;
};

}  // namespace tavro::test
