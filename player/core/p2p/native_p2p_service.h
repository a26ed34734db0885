/*
 * Declares the peer service that works through a native host, together with the list of peers to
 * reconnect after a loss. Outgoing calls are coroutines whose answers come back through the
 * awaited task, while answers to incoming requests are plain calls matched by request id. The
 * host, the node ids and the connected peers are kept in members, so questions about them are
 * answered without awaiting. The host starter, relay list, identity loader and timers come in
 * through a dependency struct and can be exchanged there.
 */
#pragma once

// The peer service over the native peer host.
#include "player/core/p2p/node_identity.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/relay_list.h"
#include "player/foundation/async/clock.h"

#include <QHash>
#include <QPointer>

#include <map>
#include <memory>

namespace tavro {

// Peers App depends on, reconnected after a disconnection: at most three
// attempts, two seconds apart, per disconnection.
class WatchedPeers {
public:
    static constexpr int maxAttempts = 3;
    static constexpr std::chrono::seconds reconnectDelay{2};

    // The list reaches the peer connections through these callbacks and holds no reference to the
    // service. Peers are watched by address but connection events carry node ids; nodeIdOf links
    // the two and may give none.
    struct Functions {
        std::function<std::optional<QString>(const QString& address)> nodeIdOf;
        std::function<bool(const QString& nodeId)> isConnected;
        std::function<QCoro::Task<void>(QString address)> reconnect;
    };
    WatchedPeers(Functions functions, TimerFactory& timers);

    void watch(const QString& address);
    void unwatch(const QString& address);
    void resetAttempts(const QString& nodeId);
    void onConnected(const QString& nodeId);
    void onDisconnected(const QString& nodeId);
    void clear();

    bool isWatched(const QString& nodeId) const { return peers_.count(nodeId) != 0; }
    int attempts(const QString& nodeId) const;

private:
    // The map key is the node id, so the address has to be kept here: it is what reconnect takes.
    struct Peer {
        QString address;
        int attempts = 0;
        std::unique_ptr<Timer> timer;
    };
    void schedule(const QString& nodeId);
    // Takes the entry as a shared pointer, so the entry outlives the call even if it is erased
    // from the map meanwhile.
    void fire(const QString& nodeId, std::shared_ptr<Peer> peer);

    Functions functions_;
    TimerFactory& timers_;
    std::map<QString, std::shared_ptr<Peer>> peers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The defaults wire up the real host, relay list, keychain identity and system timers. Structs
// built with the default identity share the process's one loader, and with it one secret.
struct NativeP2pServiceDeps {
    P2pHostStarter startHost = &startNativeP2pHost;
    // Resolved when called, not when the struct is built.
    std::function<QCoro::Task<RelayListResult>()> resolveRelays = [] { return resolveRelayList(); };
    std::shared_ptr<NodeIdentityLoader> identity = NodeIdentityLoader::process();
    // Receives the host's "log:" payloads; none drops them.
    std::function<void(const QString& payload)> nativeLog;
    TimerFactory* timers = &TimerFactory::system();
};

// What the process's peer service runs over: the native host, the relay
// list and the node identity in the keychain.
extern const Provider<NativeP2pServiceDeps> nativeP2pServiceDepsProvider;

class NativeP2pService final : public P2pService {
    Q_OBJECT
public:
    explicit NativeP2pService(NativeP2pServiceDeps deps = {});
    ~NativeP2pService() override;

    QCoro::Task<void> initialize(std::optional<QStringList> relayUrls = std::nullopt) override;
    void reset() override;
    void dispose() override;
    P2pStatus status() const override;

    std::shared_ptr<P2pHostPort> host() const override { return host_; }
    std::optional<QString> nodeId() const override { return nodeId_; }
    // Prefers the id in nodeId_ and falls back to the one from the stored identity. With nodeId_
    // empty and storedNodeId_ "ab12", nodeId() gives none while this gives "ab12".
    std::optional<QString> ownNodeId() const override { return nodeId_ ? nodeId_ : storedNodeId_; }
    QCoro::Task<std::optional<QString>> readOwnNodeId() override;
    std::optional<QString> nodeAddr() const override { return nodeAddr_; }

    bool isConnectedToPeer(const QString& address) const override;
    // Strings are passed by value to the coroutines: a reference could dangle once the task
    // suspends and the caller's string is gone.
    QCoro::Task<void> dial(QString address) override;
    QCoro::Task<void> ensureConnected(QString address) override;
    void unwatchPeer(const QString& address) override { watched_.unwatch(address); }
    QCoro::Task<std::optional<QString>> getNodeAddr() override;
    QCoro::Task<void> addAddressHint(QString hint) override;

    QCoro::Task<Json> sendGraphQLRequest(QString peer, QString document, Json variables, std::optional<QString> token,
                                         std::optional<QString> deviceProfile) override;
    QCoro::Task<BridgeHlsResponse> sendHlsRequest(P2pRangeRequest request) override;
    QCoro::Task<std::shared_ptr<P2pRangeStream>> openRangeStream(P2pRangeRequest request) override;
    QCoro::Task<Json> sendPairingRequest(QString peer, QString claimCode, QString deviceName,
                                         QString deviceType) override;
    QCoro::Task<BridgePeerSyncResponse> sendPeerSync(QString peer, BridgePeerSyncRequest request) override;
    QCoro::Task<BridgePeerFilesResponse> sendPeerFiles(QString peer, BridgePeerFilesRequest request) override;

    void respondToControl(const QString& requestId, const BridgeRemoteControlResponse& response) override;
    void respondToPeerSync(const QString& requestId, const BridgePeerSyncResponse& response) override;
    void respondToPeerFiles(const QString& requestId, const BridgePeerFilesResponse& response) override;
    void respondPeerFileGrant(const QString& requestId, const BridgePeerFileGrantAnswer& answer) override;
    QCoro::Task<void> setPeerFilesMembers(QStringList nodeIds) override;
    QCoro::Task<void> invalidatePeerFileGrants(QString accountId) override;

    // The node id of an endpoint address (JSON) or a bare node id.
    static std::optional<QString> nodeIdFor(const QString& address);
    // The relay named by an endpoint address, if any.
    static std::optional<QString> relayUrlOf(const QString& nodeAddr);

    const WatchedPeers& watchedPeers() const { return watched_; }

private:
    // Left incomplete here, which is enough for the shared pointers that pass it around.
    struct StartUp;
    QCoro::Task<void> startUp(std::optional<QStringList> relayUrls, std::shared_ptr<StartUp> run);
    void subscribe(const std::shared_ptr<P2pHostPort>& host);
    void detach(const QString& reason);
    void handleEvent(const QString& event);
    void emitStatus();
    QCoro::Task<void> requireHost();
    // The node id to send to, after the peer is connected.
    QCoro::Task<QString> normalizePeer(QString peer, qint64* waitedMs = nullptr);
    QCoro::Task<bool> waitForPeer(QString nodeId, std::chrono::milliseconds limit);

    // Members are initialised in the order of declaration, so the dependencies are in place before
    // timers_ and watched_. Keep this order when adding members.
    NativeP2pServiceDeps deps_;
    TimerFactory& timers_;
    std::shared_ptr<P2pHostPort> host_;
    bool initialized_ = false;
    std::shared_ptr<StartUp> pending_;
    bool relayConnected_ = false;
    std::optional<QString> nodeAddr_;
    std::optional<QString> nodeId_;
    std::optional<QString> storedNodeId_;  // of the stored identity, once read
    QStringList connected_;  // in connection order
    P2pConnectionType connectionType_ = P2pConnectionType::none;
    std::optional<QString> readyRelayUrl_;
    WatchedPeers watched_;
    // Declared after host_ and so destroyed before it: subscriptions still held at destruction go
    // while host_ keeps its reference.
    std::vector<std::unique_ptr<P2pSubscription>> subscriptions_;
    bool disposed_ = false;
    quint64 generation_ = 0;
    // None is distinct from an empty list, so "no list given" and "a list with nobody in it" can
    // be told apart.
    std::optional<QStringList> peerFilesMembers_;
    QStringList relayUrls_;
};

}  // namespace tavro
