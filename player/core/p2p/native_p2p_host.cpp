// The library's peer host behind P2pHostPort.
#include "player/core/p2p/p2p_host_port.h"

#include "player/foundation/async/spawn.h"
#include "player/native_client/generated/native_core_api.h"

namespace tavro {

namespace {

// Pumps one bridge stream into a sink until either side stops.
template <typename T>
class BridgeStreamSubscription final : public P2pSubscription {
public:
    // Shared by the subscription and its pump, because the coroutine can still be suspended in
    // next() when the subscription is destroyed.
    struct State {
        explicit State(BridgeStream<T> s) : stream(std::move(s)) {}
        BridgeStream<T> stream;
        bool cancelled = false;
    };

    BridgeStreamSubscription(BridgeStream<T> stream, std::function<void(const T&)> sink)
        : state_(std::make_shared<State>(std::move(stream))) {
        // QCoro tasks start at once, so the sink may run before the caller has stored the new
        // subscription.
        spawnGuarded(QStringLiteral("peer host stream"), pump(state_, std::move(sink)));
    }
    ~BridgeStreamSubscription() override { cancel(); }
    void cancel() override {
        if (state_->cancelled) return;
        // The flag is set before the stream is cancelled, so a pump woken by that cancel sees it
        // and delivers nothing more. A second call, such as the one from the destructor, returns
        // early.
        state_->cancelled = true;
        state_->stream.cancel();
    }

private:
    // Static, with the state and sink held in the coroutine frame, so nothing here reads the
    // subscription after it is gone.
    static QCoro::Task<void> pump(std::shared_ptr<State> state, std::function<void(const T&)> sink) {
        while (!state->cancelled) {
            std::optional<T> item = co_await state->stream.next();
            // An empty item means the stream has ended. The second test drops an item that arrived
            // after cancel() was called during the wait.
            if (!item || state->cancelled) co_return;
            sink(*item);
        }
    }

    std::shared_ptr<State> state_;
};

// Owns one open stream of the library; dropping the last reference cancels and disposes it.
class NativeStreamHandle final : public P2pStreamHandle {
public:
    explicit NativeStreamHandle(std::shared_ptr<HlsStreamHandle> handle) : handle_(std::move(handle)) {}
    ~NativeStreamHandle() override { cancel(); }
    BridgeHlsResponseHeader header() override { return handle_->header(); }
    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        // The frame keeps its own reference, so the library handle outlives this object while a
        // chunk is awaited. A disposed handle reads as the end of the stream.
        std::shared_ptr<HlsStreamHandle> handle = handle_;
        if (handle->isDisposed()) co_return std::nullopt;
        co_return co_await handle->nextChunk();
    }
    void cancel() override {
        // The disposed state marks a finished cancel, so a repeated call does nothing. Cancelling
        // comes first because dispose() gives the handle up.
        if (handle_->isDisposed()) return;
        handle_->cancel();
        handle_->dispose();
    }

private:
    std::shared_ptr<HlsStreamHandle> handle_;
};

// Forwards the service's calls to the library host. Arguments are taken by value so that they live
// in the coroutine frame until the library call completes.
class NativeP2pHostPort final : public P2pHostPort {
public:
    explicit NativeP2pHostPort(std::shared_ptr<P2pHost> host) : host_(std::move(host)) {}
    // Runs when the last reference goes. Service calls such as dial() copy the pointer before they
    // wait, so a host dropped in reset() is disposed only after they end.
    ~NativeP2pHostPort() override { host_->dispose(); }

    // Wraps a library stream. The caller must keep the result, since destroying it stops the
    // delivery.
    template <typename T>
    static std::unique_ptr<P2pSubscription> subscribe(BridgeStream<T> stream, std::function<void(const T&)> sink) {
        return std::make_unique<BridgeStreamSubscription<T>>(std::move(stream), std::move(sink));
    }

    std::unique_ptr<P2pSubscription> eventStream(std::function<void(const QString&)> sink) override {
        return subscribe(host_->eventStream(), std::move(sink));
    }
    std::unique_ptr<P2pSubscription> remoteControlStream(
        std::function<void(const BridgeInboundControlRequest&)> sink) override {
        return subscribe(host_->remoteControlStream(), std::move(sink));
    }
    std::unique_ptr<P2pSubscription> peerSyncStream(std::function<void(const BridgeInboundPeerSyncRequest&)> sink) override {
        return subscribe(host_->peerSyncStream(), std::move(sink));
    }
    std::unique_ptr<P2pSubscription> peerFilesStream(
        std::function<void(const BridgeInboundPeerFilesRequest&)> sink) override {
        return subscribe(host_->peerFilesStream(), std::move(sink));
    }
    std::unique_ptr<P2pSubscription> peerFileGrantStream(
        std::function<void(const BridgePeerFileGrantRequest&)> sink) override {
        return subscribe(host_->peerFileGrantStream(), std::move(sink));
    }

    QCoro::Task<void> dial(QString addrJson) override { co_await host_->dial(addrJson); }
    QCoro::Task<QString> getNodeAddr() override { co_return co_await host_->getNodeAddr(); }
    QCoro::Task<void> addAddressHint(QString hint) override { co_await host_->addAddressHint(hint); }
    QCoro::Task<void> invalidatePeerFileGrants(QString accountId) override {
        co_await host_->invalidatePeerFileGrants(accountId);
    }
    QCoro::Task<void> setPeerFilesMembers(QStringList members) override {
        const QList<QString> list = members;
        co_await host_->setPeerFilesMembers(list);
    }
    QCoro::Task<BridgeGraphQLResponse> sendGraphqlRequest(QString nodeId, BridgeGraphQLRequest request) override {
        co_return co_await host_->sendGraphqlRequest(nodeId, request);
    }
    QCoro::Task<BridgeHlsResponse> sendHlsRequest(QString nodeId, BridgeHlsRequest request) override {
        co_return co_await host_->sendHlsRequest(nodeId, request);
    }
    QCoro::Task<std::shared_ptr<P2pStreamHandle>> openHlsStream(QString nodeId, BridgeHlsRequest request) override {
        std::shared_ptr<HlsStreamHandle> handle = co_await host_->openHlsStream(nodeId, request);
        // The wrapper ties the stream's life to the returned pointer: releasing it before the end
        // cancels the stream.
        co_return std::make_shared<NativeStreamHandle>(std::move(handle));
    }
    QCoro::Task<BridgePairingResponse> sendPairingRequest(QString nodeId, BridgePairingRequest request) override {
        co_return co_await host_->sendPairingRequest(nodeId, request);
    }
    QCoro::Task<BridgePeerSyncResponse> sendPeerSync(QString peer, BridgePeerSyncRequest request) override {
        co_return co_await host_->sendPeerSync(peer, request);
    }
    QCoro::Task<BridgePeerFilesResponse> sendPeerFiles(QString peer, BridgePeerFilesRequest request) override {
        co_return co_await host_->sendPeerFiles(peer, request);
    }
    QCoro::Task<BridgeRemoteControlResponse> sendRemoteControlRequest(QString nodeId,
                                                                     BridgeRemoteControlRequest request) override {
        co_return co_await host_->sendRemoteControlRequest(nodeId, request);
    }
    QCoro::Task<void> respondToRemoteControl(QString requestId, BridgeRemoteControlResponse response) override {
        co_await host_->respondToRemoteControl(requestId, response);
    }
    QCoro::Task<void> respondToPeerSync(QString requestId, BridgePeerSyncResponse response) override {
        co_await host_->respondToPeerSync(requestId, response);
    }
    QCoro::Task<void> respondToPeerFiles(QString requestId, BridgePeerFilesResponse response) override {
        co_await host_->respondToPeerFiles(requestId, response);
    }
    QCoro::Task<void> respondPeerFileGrant(QString requestId, BridgePeerFileGrantAnswer answer) override {
        co_await host_->respondPeerFileGrant(requestId, answer);
    }

private:
    std::shared_ptr<P2pHost> host_;
};

}  // namespace

// Starts the host in a plain call, not a coroutine, so the node id is known when it returns. A
// missing identity is passed on to the library as none. No stream is read yet; the caller
// subscribes afterwards.
P2pHostStart startNativeP2pHost(const QStringList& relayUrls, const std::optional<QByteArray>& identity) {
    const QList<QString> relays = relayUrls;
    auto [host, nodeId] = P2pHost::init(relays, identity);
    return P2pHostStart{std::make_shared<NativeP2pHostPort>(std::move(host)), nodeId};
}

}  // namespace tavro
