/*
 * Runs the app's peer host: starts it, tracks its connections and sends requests over it. Requests
 * that need a connected peer go through requireHost() and normalizePeer(), which start the host,
 * dial a JSON address and wait; the host's event texts flow back through handleEvent(), which
 * updates the state and wakes the waiters. WatchedPeers redials peers that dropped. The service
 * may be reset or destroyed during a wait, so the code relies on QPointers, on local host
 * references and, in the start-up, on a generation counter.
 */
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/logging/log_line.h"
#include "player/foundation/json/json.h"

#include "player/domain/platform_name.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QElapsedTimer>

namespace tavro {

namespace {

QString errorText() { return describeException(std::current_exception()); }

// Decoded JSON, or none (logged) for text that is not JSON.
std::optional<Json> decodeLogged(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    try {
        return parseJson(text->toStdString());
    } catch (...) {
        logLine(QStringLiteral("[P2P] Failed to decode JSON: ") + errorText());
        return std::nullopt;
    }
}

std::optional<QString> jsonText(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// The service's side of an open stream. The header is copied while the handle is still open, so
// header() stays valid after cancel() has disposed the handle.
class NativeRangeStream final : public P2pRangeStream {
public:
    explicit NativeRangeStream(std::shared_ptr<P2pStreamHandle> handle)
        : handle_(std::move(handle)), header_(handle_->header()) {}
    ~NativeRangeStream() override { cancel(); }
    const BridgeHlsResponseHeader& header() const override { return header_; }
    QCoro::Task<std::optional<QByteArray>> nextChunk() override {
        if (*cancelled_) co_return std::nullopt;
        std::shared_ptr<P2pStreamHandle> handle = handle_;
        // The flag is shared rather than a plain member, because this object may be destroyed
        // during the wait; afterwards only the local copies are read. A chunk that arrives after
        // cancel() is dropped.
        std::shared_ptr<bool> cancelled = cancelled_;
        std::optional<QByteArray> chunk = co_await handle->nextChunk();
        if (*cancelled) co_return std::nullopt;
        co_return chunk;
    }
    void cancel() override {
        if (*cancelled_) return;
        *cancelled_ = true;
        handle_->cancel();
    }

private:
    std::shared_ptr<P2pStreamHandle> handle_;
    BridgeHlsResponseHeader header_;
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

}  // namespace

// ---- watched peers ----------------------------------------------------------

WatchedPeers::WatchedPeers(Functions functions, TimerFactory& timers)
    : functions_(std::move(functions)), timers_(timers) {}

void WatchedPeers::watch(const QString& address) {
    const std::optional<QString> id = functions_.nodeIdOf(address);
    if (!id) return;
    // Peers are keyed by node id, so a plain id and a JSON address for the same node share an
    // entry. Watching again replaces the address but keeps the attempt count and a pending timer.
    auto& peer = peers_[*id];
    if (!peer) peer = std::make_shared<Peer>();
    peer->address = address;
}

void WatchedPeers::unwatch(const QString& address) {
    const std::optional<QString> id = functions_.nodeIdOf(address);
    if (id) peers_.erase(*id);
}

void WatchedPeers::resetAttempts(const QString& nodeId) {
    auto it = peers_.find(nodeId);
    if (it != peers_.end()) it->second->attempts = 0;
}

int WatchedPeers::attempts(const QString& nodeId) const {
    auto it = peers_.find(nodeId);
    return it == peers_.end() ? 0 : it->second->attempts;
}

void WatchedPeers::onConnected(const QString& nodeId) {
    auto it = peers_.find(nodeId);
    if (it == peers_.end()) return;
    it->second->attempts = 0;
    it->second->timer.reset();
}

void WatchedPeers::onDisconnected(const QString& nodeId) {
    if (peers_.count(nodeId)) schedule(nodeId);
}

void WatchedPeers::clear() { peers_.clear(); }

// Counts an attempt and arms its timer. A failed dial comes back here, so attempts follow one
// another until the count reaches maxAttempts. It then stays there, and a later disconnect is
// refused too, until onConnected() or resetAttempts() sets it to zero.
void WatchedPeers::schedule(const QString& nodeId) {
    auto it = peers_.find(nodeId);
    if (it == peers_.end()) return;
    std::shared_ptr<Peer> peer = it->second;
    if (peer->attempts >= maxAttempts) {
        logLine(QStringLiteral("[P2P] Auto-reconnect attempts exhausted for %1 (%2/%3)")
                   .arg(nodeId)
                   .arg(peer->attempts)
                   .arg(maxAttempts));
        peer->timer.reset();
        return;
    }
    peer->timer.reset();
    peer->attempts += 1;
    logLine(QStringLiteral("[P2P] Scheduling auto-reconnect to %1, attempt %2/%3 in %4s")
               .arg(nodeId)
               .arg(peer->attempts)
               .arg(maxAttempts)
               .arg(reconnectDelay.count()));
    // The peer owns the timer, so the callback holds the peer weakly; a strong reference could
    // keep the entry alive after unwatch() erased it. The alive_ token tells whether this object
    // still exists before fire() is called.
    std::weak_ptr<Peer> weak = peer;
    std::weak_ptr<bool> alive = alive_;
    peer->timer = timers_.singleShot(reconnectDelay, [this, nodeId, weak, alive] {
        auto p = weak.lock();
        if (!p || alive.expired()) return;
        fire(nodeId, p);
    });
}

void WatchedPeers::fire(const QString& nodeId, std::shared_ptr<Peer> peer) {
    auto it = peers_.find(nodeId);
    // Comparing the pointer matters when a node was unwatched and watched again: the id is found,
    // but the entry is a new one with its own count. A peer that came back by itself needs no
    // dial.
    if (it == peers_.end() || it->second != peer || functions_.isConnected(nodeId)) return;
    std::weak_ptr<bool> alive = alive_;
    auto reconnect = functions_.reconnect;
    const QString address = peer->address;
    spawnGuarded(QStringLiteral("peer reconnect"), [this, alive, reconnect, address, nodeId, peer]() -> QCoro::Task<void> {
        try {
            co_await reconnect(address);
        } catch (...) {
            logLine(QStringLiteral("[P2P] Auto-reconnect to %1 failed: %2").arg(nodeId, errorText()));
            // Only a dial that throws leads to another attempt here. One that returns normally
            // ends the chain; the count is cleared by the connected event, not at this point.
            if (alive.expired()) co_return;
            auto current = peers_.find(nodeId);
            if (current != peers_.end() && current->second == peer) schedule(nodeId);
        }
    });
}

// ---- service ------------------------------------------------------------------

struct NativeP2pService::StartUp {
    // Shared by the start-up coroutine and everyone waiting for it, so it outlives pending_. The
    // error is written before done completes.
    Completer done;
    std::exception_ptr error;
};

NativeP2pService::NativeP2pService(NativeP2pServiceDeps deps)
    : deps_(std::move(deps)),
      timers_(*deps_.timers),
      watched_(WatchedPeers::Functions{
                   [](const QString& address) { return nodeIdFor(address); },
                   [this](const QString& nodeId) { return connected_.contains(nodeId); },
                   [this](QString address) -> QCoro::Task<void> {
                       // Without a running host the redial returns quietly. That is no failure to
                       // WatchedPeers, so it schedules nothing further.
                       if (!host_ || !initialized_) co_return;
                       logLine(QStringLiteral("[P2P] Auto-reconnecting..."));
                       co_await dial(address);
                   }},
               *deps_.timers) {}

NativeP2pService::~NativeP2pService() {
    disposed_ = true;
    detach(QStringLiteral("dispose"));
}

P2pStatus NativeP2pService::status() const {
    P2pStatus s;
    s.initialized = initialized_;
    s.relayConnected = relayConnected_;
    s.connectedPeerCount = int(connected_.size());
    s.nodeAddr = nodeAddr_;
    s.nodeId = nodeId_;
    // The relay named by the ready node address wins. Until that is known the first configured
    // relay stands in, and with neither the field keeps its default.
    if (readyRelayUrl_) {
        s.relayUrl = readyRelayUrl_;
    } else if (!relayUrls_.isEmpty()) {
        s.relayUrl = relayUrls_.first();
    }
    s.peerConnectionType = connectionType_;
    return s;
}

// Gives the node id without starting the host, by deriving it from the stored secret. The result
// is cached in storedNodeId_, which reset() keeps, while nodeId_ comes from a running host.
QCoro::Task<std::optional<QString>> NativeP2pService::readOwnNodeId() {
    if (nodeId_ || storedNodeId_) co_return ownNodeId();
    QPointer<NativeP2pService> self(this);
    std::shared_ptr<NodeIdentityLoader> loader = deps_.identity;
    if (!loader) co_return std::nullopt;
    std::optional<QString> id;
    try {
        id = nodeIdOfSecret(co_await loader->load());
    } catch (...) {
        // The host's start-up tries the identity again and says why it failed.
        co_return std::nullopt;
    }
    if (!self || self->disposed_) co_return std::nullopt;
    self->storedNodeId_ = id;
    co_return self->ownNodeId();
}

void NativeP2pService::emitStatus() {
    if (!disposed_) Q_EMIT statusChanged(status());
}

// Concurrent callers share one start-up: the first creates the run, the others wait on it, and all
// get its error. A normal return doesn't prove that a host exists, because a start-up overtaken by
// reset() also ends without error; callers have to check host_ themselves.
QCoro::Task<void> NativeP2pService::initialize(std::optional<QStringList> relayUrls) {
    if (initialized_ || disposed_) co_return;
    if (std::shared_ptr<StartUp> running = pending_) {
        co_await running->done.future();
        if (running->error) std::rethrow_exception(running->error);
        co_return;
    }
    auto run = std::make_shared<StartUp>();
    pending_ = run;
    spawnGuarded(QStringLiteral("peer host start-up"), startUp(std::move(relayUrls), run));
    // The run is held locally and no member is read from here on, since the service may be gone
    // when the wait ends.
    co_await run->done.future();
    if (run->error) std::rethrow_exception(run->error);
}

// Does the work of one run: resolve the relays, load the identity, start the host, subscribe, then
// report. reset() raises the generation, so stale() is asked after each wait before members are
// touched: a run that captured generation 3 and finds 4 must not install its host.
QCoro::Task<void> NativeP2pService::startUp(std::optional<QStringList> relayUrls, std::shared_ptr<StartUp> run) {
    QPointer<NativeP2pService> self(this);
    const quint64 generation = generation_;
    auto stale = [self, generation] { return !self || self->disposed_ || self->generation_ != generation; };
    auto finish = [self, run](std::exception_ptr error) {
        run->error = error;
        // Only its own run is cleared, as pending_ may already hold a newer one after a reset().
        // This happens before the waiters wake, so one that calls initialize() again after a
        // failure starts a fresh run instead of joining this one.
        if (self && self->pending_ == run) self->pending_.reset();
        run->done.complete();
    };
    try {
        QStringList relays;
        if (relayUrls) {
            relays = *relayUrls;
        } else {
            auto resolve = deps_.resolveRelays;
            relays = (co_await resolve()).relays;
        }
        if (stale()) {
            finish(nullptr);
            co_return;
        }
        try {
            relayUrls_ = relays;
            logLine(QStringLiteral("[P2P] Starting the peer host with relays: ") + relays.join(QStringLiteral(", ")));
            std::optional<QByteArray> identity;
            std::shared_ptr<NodeIdentityLoader> loader = deps_.identity;
            try {
                if (loader) identity = co_await loader->load();
            } catch (...) {
                logLine(QStringLiteral("[P2P] Could not load the stored node identity: ") + errorText());
            }
            if (stale()) {
                finish(nullptr);
                co_return;
            }
            P2pHostStart started = deps_.startHost(relays, identity);
            host_ = started.host;
            nodeId_ = started.nodeId;
            logLine(QStringLiteral("[P2P] Host started with NodeID: ") + started.nodeId);
            subscribe(host_);
            // The member list belongs to the service, not to one host, so each new host is given
            // the last known list. It is sent in the background, and a failure doesn't stop the
            // start-up.
            if (peerFilesMembers_) {
                std::shared_ptr<P2pHostPort> host = host_;
                const QStringList members = *peerFilesMembers_;
                spawnGuarded(QStringLiteral("peer files members"), [host, members]() -> QCoro::Task<void> {
                    try {
                        co_await host->setPeerFilesMembers(members);
                    } catch (...) {
                        logLine(QStringLiteral("[P2P] Restoring the peer files members failed: ") + errorText());
                    }
                });
            }
            initialized_ = true;
            emitStatus();
        } catch (...) {
            logLine(QStringLiteral("[P2P] Failed to initialize: ") + errorText());
            throw;
        }
    } catch (...) {
        finish(std::current_exception());
        co_return;
    }
    finish(nullptr);
    // Its waiters ran inside finish(), and may have ended the service.
    if (stale()) co_return;
    // The node address arrives later; the start-up does not wait for it.
    std::shared_ptr<P2pHostPort> host = host_;
    try {
        const QString addr = co_await host->getNodeAddr();
        if (stale()) co_return;
        nodeAddr_ = addr;
        logLine(QStringLiteral("[P2P] Initial node addr: ") + addr);
        emitStatus();
    } catch (...) {
        logLine(QStringLiteral("[P2P] Failed to read the initial node addr: ") + errorText());
    }
}

// The handlers hold a QPointer because an item can arrive while the service is going away. The
// order of the five streams must match the names in detach().
void NativeP2pService::subscribe(const std::shared_ptr<P2pHostPort>& host) {
    QPointer<NativeP2pService> self(this);
    subscriptions_.push_back(host->eventStream([self](const QString& event) {
        if (self) self->handleEvent(event);
    }));
    subscriptions_.push_back(host->remoteControlStream([self](const BridgeInboundControlRequest& request) {
        if (!self || self->disposed_) return;
        logLine(QStringLiteral("[P2P] Control request: %1 from %2").arg(request.requestId, request.peerId));
        Q_EMIT self->controlRequest(request);
    }));
    subscriptions_.push_back(host->peerSyncStream([self](const BridgeInboundPeerSyncRequest& request) {
        if (!self || self->disposed_) return;
        logLine(QStringLiteral("[P2P] Peer sync request: %1 from %2").arg(request.requestId, request.peerId));
        Q_EMIT self->peerSyncRequest(request);
    }));
    subscriptions_.push_back(host->peerFilesStream([self](const BridgeInboundPeerFilesRequest& request) {
        if (!self || self->disposed_) return;
        logLine(QStringLiteral("[P2P] Peer files request: %1 from %2").arg(request.requestId, request.peerId));
        Q_EMIT self->peerFilesRequest(request);
    }));
    subscriptions_.push_back(host->peerFileGrantStream([self](const BridgePeerFileGrantRequest& request) {
        if (self && !self->disposed_) Q_EMIT self->peerFileGrantRequest(request);
    }));
}

void NativeP2pService::detach(const QString& reason) {
    static const char* names[] = {"event", "control", "peer sync", "peer files", "peer file grant"};
    for (std::size_t i = 0; i < subscriptions_.size(); ++i) {
        // Each cancel has its own guard, so one failure doesn't keep the rest from being
        // cancelled. The index picks the name by subscription order: 2 is "peer sync".
        try {
            subscriptions_[i]->cancel();
        } catch (...) {
            logLine(QStringLiteral("[P2P] Error cancelling %1 subscription on %2: %3")
                       .arg(QLatin1String(names[i % 5]), reason, errorText()));
        }
    }
    subscriptions_.clear();
}

// Returns the service to a state from which it can be initialized again. Raising the generation
// first makes a start-up in flight stale, and the subscriptions go before the host they read from.
// peerFilesMembers_ and storedNodeId_ survive, the former so that the next host gets the list.
void NativeP2pService::reset() {
    ++generation_;
    watched_.clear();
    detach(QStringLiteral("reset"));
    host_.reset();
    initialized_ = false;
    // The start-up in flight ends without effect; its waiters hear of it then.
    pending_.reset();
    relayConnected_ = false;
    nodeAddr_.reset();
    nodeId_.reset();
    relayUrls_.clear();
    connectionType_ = P2pConnectionType::none;
    readyRelayUrl_.reset();
    connected_.clear();
    emitStatus();
}

// Final, unlike reset(): initialize() returns at once afterwards, and no status is emitted.
void NativeP2pService::dispose() {
    if (disposed_) return;
    disposed_ = true;
    ++generation_;
    watched_.clear();
    detach(QStringLiteral("dispose"));
    host_.reset();
    initialized_ = false;
    pending_.reset();
}

// Turns the host's event texts into state and signals. Members are updated before a signal goes
// out, so slots and the waiters in waitForPeer() see the new state.
void NativeP2pService::handleEvent(const QString& event) {
    // Library log lines share this stream; "log:" is cut off and the rest goes to nativeLog when
    // one is set.
    if (event.startsWith(QLatin1String("log:"))) {
        if (deps_.nativeLog) deps_.nativeLog(event.mid(4));
        return;
    }
    logLine(QStringLiteral("[P2P] Event: ") + event);
    // Splits "abc:direct" into "abc" and "direct"; plain "abc" gets the type "unknown". Text after
    // a second colon is ignored.
    auto splitPeer = [](const QString& rest) {
        const QStringList pieces = rest.split(u':');
        const QString type = pieces.size() > 1 ? pieces.at(1) : QStringLiteral("unknown");
        return std::pair{pieces.at(0), type};
    };
    static const QLatin1String connectedPrefix("connected:"), changedPrefix("connection_type_changed:"),
        disconnectedPrefix("disconnected:"), readyPrefix("ready:");
    if (event.startsWith(connectedPrefix)) {
        const auto [nodeId, type] = splitPeer(event.mid(connectedPrefix.size()));
        if (!connected_.contains(nodeId)) connected_ << nodeId;
        // One type is kept for the whole service, so with several peers it is that of the latest
        // event.
        connectionType_ = p2pConnectionTypeFromText(type);
        logLine(QStringLiteral("[P2P] Peer connected: %1 (%2)").arg(nodeId, type));
        watched_.onConnected(nodeId);
        if (!disposed_) Q_EMIT peerConnected(nodeId);
        emitStatus();
    } else if (event.startsWith(changedPrefix)) {
        const auto [nodeId, type] = splitPeer(event.mid(changedPrefix.size()));
        connectionType_ = p2pConnectionTypeFromText(type);
        logLine(QStringLiteral("[P2P] Connection type changed: %1 -> %2").arg(nodeId, type));
        emitStatus();
    } else if (event.startsWith(disconnectedPrefix)) {
        const QString nodeId = event.mid(disconnectedPrefix.size());
        // The id leaves the list before the redial is scheduled, because fire() gives up on a peer
        // still listed as connected. The type falls back to none only when the last peer has gone.
        connected_.removeAll(nodeId);
        if (connected_.isEmpty()) connectionType_ = P2pConnectionType::none;
        logLine(QStringLiteral("[P2P] Peer disconnected: ") + nodeId);
        emitStatus();
        watched_.onDisconnected(nodeId);
    } else if (event == QLatin1String("relay_connected")) {
        relayConnected_ = true;
        logLine(QStringLiteral("[P2P] Connected to relay"));
        emitStatus();
    } else if (event.startsWith(readyPrefix)) {
        // The address is JSON and may contain colons, so all that follows the prefix is taken
        // unsplit.
        nodeAddr_ = event.mid(readyPrefix.size());
        readyRelayUrl_ = relayUrlOf(*nodeAddr_);
        logLine(QStringLiteral("[P2P] Node ready with addr: ") + *nodeAddr_);
        emitStatus();
    }
}

// Takes the first entry in "addrs" that has a "Relay" key: {"addrs":[{"Other":1},{"Relay":"r"}]}
// gives "r". A relay value that isn't a string is returned as its JSON text, and input that
// doesn't parse gives none.
std::optional<QString> NativeP2pService::relayUrlOf(const QString& nodeAddr) {
    try {
        const Json addr = parseJson(nodeAddr.toStdString());
        if (!addr.is_object()) return std::nullopt;
        auto addrs = addr.find("addrs");
        if (addrs == addr.end() || !addrs->is_array()) return std::nullopt;
        for (const Json& entry : *addrs) {
            if (entry.is_object() && entry.contains("Relay")) {
                const Json& relay = entry.at("Relay");
                return relay.is_string() ? std::optional(QString::fromStdString(relay.get<std::string>()))
                                         : std::optional(QString::fromStdString(relay.dump()));
            }
        }
    } catch (...) {
        logLine(QStringLiteral("[P2P] Failed to extract relay URL from nodeAddr: ") + errorText());
    }
    return std::nullopt;
}

// Accepts both forms of a peer address: "abc" is its own id, and {"id":"abc"} gives "abc". JSON
// without a string "id" gives none. An empty text comes back as an empty id, which normalizePeer()
// rejects.
std::optional<QString> NativeP2pService::nodeIdFor(const QString& address) {
    if (!address.startsWith(u'{')) return address;
    try {
        const Json addr = parseJson(address.toStdString());
        if (!addr.is_object()) return std::nullopt;
        return jsonText(addr, "id");
    } catch (...) {
        logLine(QStringLiteral("[P2P] Failed to extract node ID from EndpointAddr: ") + errorText());
    }
    return std::nullopt;
}

bool NativeP2pService::isConnectedToPeer(const QString& address) const {
    const std::optional<QString> id = nodeIdFor(address);
    return id && connected_.contains(*id);
}

QCoro::Task<void> NativeP2pService::dial(QString address) {
    if (!host_) throw std::runtime_error("P2P host not initialized");
    logLine(QStringLiteral("[P2P] Dialing endpoint: ") + address);
    std::shared_ptr<P2pHostPort> host = host_;
    co_await host->dial(address);
}

// Waits until the node is in connected_, or until the wait ends some other way, such as by the
// limit. Each peer's connect wakes it, so the list is checked after every wake: with "a" awaited,
// a signal for "b" only leads to another round.
QCoro::Task<bool> NativeP2pService::waitForPeer(QString nodeId, std::chrono::milliseconds limit) {
    if (connected_.contains(nodeId)) co_return true;
    QPointer<NativeP2pService> self(this);
    SignalAwaiter connected(this, &P2pService::peerConnected, limit, timers_);
    while (true) {
        if (!self) co_return false;
        if (self->connected_.contains(nodeId)) co_return true;
        const SignalWait outcome = co_await connected;
        if (outcome != SignalWait::emitted) co_return self && self->connected_.contains(nodeId);
    }
}

QCoro::Task<void> NativeP2pService::ensureConnected(QString address) {
    QPointer<NativeP2pService> self(this);
    if (!initialized_) {
        logLine(QStringLiteral("[P2P] Auto-initializing P2P service..."));
        co_await initialize();
        if (!self) throw std::runtime_error("P2P host initialization failed");
    }
    if (!host_) throw std::runtime_error("P2P host initialization failed");
    // The peer is watched before the dial, so it stays entered even when the dial throws, and a
    // later disconnect leads to a redial.
    watched_.watch(address);
    const std::optional<QString> id = nodeIdFor(address);
    if (isConnectedToPeer(address)) {
        logLine(QStringLiteral("[P2P] Already connected to peer"));
    } else {
        logLine(QStringLiteral("[P2P] Not connected, dialing peer..."));
        co_await dial(address);
        if (!self) co_return;
        // A short grace period whose result is ignored; normalizePeer() does the long wait and
        // reports the timeout.
        if (id) co_await waitForPeer(*id, std::chrono::milliseconds(100));
        if (!self) co_return;
    }
    if (id) watched_.resetAttempts(*id);
}

QCoro::Task<void> NativeP2pService::requireHost() {
    if (host_) co_return;
    QPointer<NativeP2pService> self(this);
    co_await initialize();
    if (!self || !self->host_) throw std::runtime_error("P2P host initialization failed");
}

// Turns a peer address into the id of a connected node. A JSON address is dialed first, while a
// plain id is only waited for. The final wait lasts up to ten seconds and then throws
// P2pTimeoutError. waitedMs is written only on success and includes the time spent dialing.
QCoro::Task<QString> NativeP2pService::normalizePeer(QString peer, qint64* waitedMs) {
    QElapsedTimer watch;
    watch.start();
    QPointer<NativeP2pService> self(this);
    const std::optional<QString> id = nodeIdFor(peer);
    if (!id || id->isEmpty()) throw std::runtime_error("Invalid peer address");
    if (peer.startsWith(u'{')) {
        co_await ensureConnected(peer);
        if (!self) throw std::runtime_error("P2P host not initialized");
    }
    const bool connected = co_await waitForPeer(*id, std::chrono::seconds(10));
    if (!connected) throw P2pTimeoutError(QStringLiteral("Timed out waiting for peer connection: ") + *id);
    if (waitedMs) *waitedMs = watch.elapsed();
    co_return *id;
}

QCoro::Task<std::optional<QString>> NativeP2pService::getNodeAddr() {
    if (!host_) co_return std::nullopt;
    std::shared_ptr<P2pHostPort> host = host_;
    co_return co_await host->getNodeAddr();
}

QCoro::Task<void> NativeP2pService::addAddressHint(QString hint) {
    if (!host_) co_return;
    std::shared_ptr<P2pHostPort> host = host_;
    co_await host->addAddressHint(hint);
}

QCoro::Task<Json> NativeP2pService::sendGraphQLRequest(QString peer, QString document, Json variables,
                                                       std::optional<QString> token,
                                                       std::optional<QString> deviceProfile) {
    QPointer<NativeP2pService> self(this);
    QString nodeId;
    // Everything up to the send is wrapped, so P2pConnectError tells the caller that the request
    // never left. Later failures keep their own types.
    try {
        co_await requireHost();
        nodeId = co_await normalizePeer(peer);
        if (!self || !self->host_) throw std::runtime_error("P2P host not initialized");
    } catch (...) {
        throw P2pConnectError(errorText());
    }
    logLine(QStringLiteral("[P2P] Sending GraphQL request to ") + nodeId);
    BridgeGraphQLRequest request;
    request.query = document;
    try {
        // Null variables are left out of the request. dump() throws on text that isn't valid
        // UTF-8; the request then goes out without variables.
        if (!variables.is_null()) request.variables = QString::fromStdString(variables.dump());
    } catch (...) {
        logLine(QStringLiteral("[P2P] Failed to encode JSON: ") + errorText());
    }
    request.authToken = token;
    request.deviceProfile = deviceProfile;
    std::shared_ptr<P2pHostPort> host = host_;
    const BridgeGraphQLResponse answer = co_await host->sendGraphqlRequest(nodeId, request);
    // An entry in "errors" fails the whole request even when data came along; an empty list or
    // text that doesn't parse counts as no error. Only the first entry's message is reported, and
    // a message of 42 becomes the text "42".
    if (const std::optional<Json> errors = decodeLogged(answer.errors); errors && errors->is_array() && !errors->empty()) {
        const Json& first = errors->front();
        std::optional<QString> message;
        if (first.is_object() && first.contains("message")) {
            const Json& m = first.at("message");
            message = m.is_string() ? QString::fromStdString(m.get<std::string>()) : QString::fromStdString(m.dump());
        }
        throw P2pGraphQLError(message.value_or(QStringLiteral("GraphQL error")));
    }
    if (std::optional<Json> data = decodeLogged(answer.data); data && data->is_object()) co_return std::move(*data);
    // Missing, unreadable or non-object data becomes {}, so the result is an object in each case.
    co_return Json::object();
}

namespace {

BridgeHlsRequest hlsRequestOf(const P2pRangeRequest& request) {
    BridgeHlsRequest out;
    out.sessionId = request.sessionId;
    out.path = request.path;
    out.rangeStart = request.rangeStart;
    out.rangeEnd = request.rangeEnd;
    out.authToken = request.authToken;
    return out;
}

}  // namespace

QCoro::Task<BridgeHlsResponse> NativeP2pService::sendHlsRequest(P2pRangeRequest request) {
    QPointer<NativeP2pService> self(this);
    co_await requireHost();
    // The clock starts after requireHost(), so start-up time is in none of the logged figures:
    // total_ms covers the peer wait (normalize_ms) and the transfer (bridge_ms).
    QElapsedTimer total;
    total.start();
    qint64 waited = 0;
    const QString nodeId = co_await normalizePeer(request.peer, &waited);
    if (!self || !self->host_) throw std::runtime_error("P2P host not initialized");
    std::shared_ptr<P2pHostPort> host = host_;
    QElapsedTimer bridge;
    bridge.start();
    const BridgeHlsRequest hls = hlsRequestOf(request);
    BridgeHlsResponse answer = co_await host->sendHlsRequest(nodeId, hls);
    logLine(QStringLiteral("[p2p_metrics_app] sendHlsRequest normalize_ms=%1 bridge_ms=%2 total_ms=%3 bytes=%4 "
                          "session=%5 path=%6")
               .arg(waited)
               .arg(bridge.elapsed())
               .arg(total.elapsed())
               .arg(answer.body.size())
               .arg(request.sessionId, request.path));
    co_return answer;
}

QCoro::Task<std::shared_ptr<P2pRangeStream>> NativeP2pService::openRangeStream(P2pRangeRequest request) {
    QPointer<NativeP2pService> self(this);
    co_await requireHost();
    qint64 waited = 0;
    const QString nodeId = co_await normalizePeer(request.peer, &waited);
    if (!self || !self->host_) throw std::runtime_error("P2P host not initialized");
    std::shared_ptr<P2pHostPort> host = host_;
    // open_ms ends when the handle is there, before this code has read a chunk of the body.
    QElapsedTimer open;
    open.start();
    const BridgeHlsRequest hls = hlsRequestOf(request);
    std::shared_ptr<P2pStreamHandle> handle = co_await host->openHlsStream(nodeId, hls);
    logLine(QStringLiteral("[p2p_metrics_app] openRangeStream normalize_ms=%1 open_ms=%2 session=%3 path=%4")
               .arg(waited)
               .arg(open.elapsed())
               .arg(request.sessionId, request.path));
    co_return std::make_shared<NativeRangeStream>(std::move(handle));
}

QCoro::Task<Json> NativeP2pService::sendPairingRequest(QString peer, QString claimCode, QString deviceName,
                                                       QString deviceType) {
    QPointer<NativeP2pService> self(this);
    co_await requireHost();
    const QString nodeId = co_await normalizePeer(peer);
    if (!self || !self->host_) throw std::runtime_error("P2P host not initialized");
    logLine(QStringLiteral("[P2P] Sending pairing request to ") + nodeId);
    BridgePairingRequest request;
    request.claimCode = claimCode;
    request.deviceName = deviceName;
    request.deviceType = deviceType;
    request.deviceOs = QString::fromLatin1(kPlatformName);
    std::shared_ptr<P2pHostPort> host = host_;
    const BridgePairingResponse answer = co_await host->sendPairingRequest(nodeId, request);
    // A refusal comes back as a normal answer, so it is turned into an exception here; an absent
    // or empty text becomes "Pairing failed".
    if (!answer.success) {
        const QString error = answer.error.value_or(QString());
        throw std::runtime_error(error.isEmpty() ? std::string("Pairing failed") : error.toStdString());
    }
    // Missing tokens are written as null, so the result has all three keys.
    auto text = [](const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); };
    Json tokens = Json::object();
    tokens["mediaToken"] = text(answer.mediaToken);
    tokens["accessToken"] = text(answer.accessToken);
    tokens["deviceToken"] = text(answer.deviceToken);
    co_return tokens;
}

// Unlike the requests above, this doesn't start the host, dial or wait; the peer text goes to the
// host as it is.
QCoro::Task<BridgePeerSyncResponse> NativeP2pService::sendPeerSync(QString peer, BridgePeerSyncRequest request) {
    if (!host_) throw std::runtime_error("P2P host not initialized");
    std::shared_ptr<P2pHostPort> host = host_;
    co_return co_await host->sendPeerSync(peer, request);
}

QCoro::Task<BridgePeerFilesResponse> NativeP2pService::sendPeerFiles(QString peer, BridgePeerFilesRequest request) {
    if (!host_) throw std::runtime_error("P2P host not initialized");
    std::shared_ptr<P2pHostPort> host = host_;
    co_return co_await host->sendPeerFiles(peer, request);
}

namespace {

// Sends an answer without waiting; a failure is logged.
QCoro::Task<void> sendAnswer(QString what, QCoro::Task<void> task) {
    // The callers drop the returned task. QCoro tasks start at once and run on without their
    // owner, so a failure has to be caught here, where nobody awaits it.
    try {
        co_await std::move(task);
    } catch (...) {
        logLine(QStringLiteral("[P2P] ") + what + QStringLiteral(" failed: ") + errorText());
    }
}

}  // namespace

// Without a host the answer is dropped, and the caller isn't told of that or of a failed send. The
// other three answers work the same way.
void NativeP2pService::respondToControl(const QString& requestId, const BridgeRemoteControlResponse& response) {
    if (host_) sendAnswer(QStringLiteral("Control answer"), host_->respondToRemoteControl(requestId, response));
}

void NativeP2pService::respondToPeerSync(const QString& requestId, const BridgePeerSyncResponse& response) {
    if (host_) sendAnswer(QStringLiteral("Peer sync answer"), host_->respondToPeerSync(requestId, response));
}

void NativeP2pService::respondToPeerFiles(const QString& requestId, const BridgePeerFilesResponse& response) {
    if (host_) sendAnswer(QStringLiteral("Peer files answer"), host_->respondToPeerFiles(requestId, response));
}

void NativeP2pService::respondPeerFileGrant(const QString& requestId, const BridgePeerFileGrantAnswer& answer) {
    if (host_) sendAnswer(QStringLiteral("Peer file grant answer"), host_->respondPeerFileGrant(requestId, answer));
}

QCoro::Task<void> NativeP2pService::setPeerFilesMembers(QStringList nodeIds) {
    // Stored before the host is checked, so a list set early, or before a reset(), reaches the
    // next host through startUp().
    peerFilesMembers_ = nodeIds;
    if (!host_) co_return;
    std::shared_ptr<P2pHostPort> host = host_;
    co_await host->setPeerFilesMembers(nodeIds);
}

QCoro::Task<void> NativeP2pService::invalidatePeerFileGrants(QString accountId) {
    // Nothing is kept for later, unlike the member list: without a host the call has no effect.
    if (!host_) co_return;
    std::shared_ptr<P2pHostPort> host = host_;
    co_await host->invalidatePeerFileGrants(accountId);
}

const Provider<NativeP2pServiceDeps> nativeP2pServiceDepsProvider{
    "nativeP2pServiceDepsProvider", [](Ref) { return NativeP2pServiceDeps{}; }};

}  // namespace tavro
