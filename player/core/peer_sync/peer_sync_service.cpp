/*
 * Keeps watched states, pins and the member list in step between paired devices, and handles
 * pairing and leaving. After start(), syncAll visits the other members and syncWithPeer trades
 * records with each, while onInbound answers the same exchange from the other side; both sides
 * merge through the store and end in afterExchange. A host pairs through startPairingOffer and
 * handlePairRequest, a joiner through completePairHandshake. Coroutines can outlive the service,
 * so they check a QPointer after waiting before they use members again; generation_, leaving_ and
 * secret_ tell them whether the group was left meanwhile.
 */
#include "player/core/peer_sync/peer_sync_service.h"

#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/relay_api_client.h"
#include "player/domain/platform_name.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/json/json.h"

#include <QDebug>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace tavro {

using namespace std::chrono_literals;

namespace {

void syncLog(const QString& line) { qInfo().noquote() << QStringLiteral("[PeerSyncService] ") + line; }

// The failure's class name without namespaces, for lines that must not carry
// its text.
QString failureType(std::exception_ptr error) { return exceptionTypeName(error).section(QStringLiteral("::"), -1); }

const QString kPlatform = QString::fromLatin1(kPlatformName);

BridgeWirePeerMember toWire(const PeerMember& m) {
    return {m.nodeId, m.deviceName, m.platform, m.endpointAddrJson, m.updatedAt, m.revoked};
}
PeerMember fromWire(const BridgeWirePeerMember& m) {
    return {m.nodeId, m.deviceName, m.platform, m.endpointAddrJson, m.updatedAtMs, m.revoked};
}
// landedAt is left out: it is a stamp of this store's own clock and has no meaning on another
// device.
BridgeWireWatchRecord toWire(const PeerWatchRecord& r) {
    return {r.key, r.watched, r.positionSeconds ? std::optional<qint64>(*r.positionSeconds) : std::nullopt,
            r.durationSeconds ? std::optional<qint64>(*r.durationSeconds) : std::nullopt, r.updatedAt};
}
std::optional<int> toSeconds(const std::optional<qint64>& value) {
    if (!value) return std::nullopt;
    // Values from a peer are clamped where the JSON reader would throw, so one odd number does not
    // spoil the whole exchange: -5 becomes 0 and 3000000000 becomes 2147483647.
    return int(std::clamp<qint64>(*value, 0, std::numeric_limits<int>::max()));
}
PeerWatchRecord fromWire(const BridgeWireWatchRecord& r) {
    // The closing 0 is landedAt. The arrival time is handed to mergeRemote separately, as the
    // moment of the merge.
    return {r.key, r.watched, toSeconds(r.positionSeconds), toSeconds(r.durationSeconds), r.updatedAtMs, 0};
}
BridgeWirePinRecord toWire(const PeerPinRecord& r) {
    return {r.key, r.groupKey, r.isShow, r.tmdbId, r.pinned, r.updatedAt};
}
PeerPinRecord fromWire(const BridgeWirePinRecord& r) { return {r.key, r.groupKey, r.isShow, r.tmdbId, r.pinned, r.updatedAtMs, 0}; }

// T cannot be deduced from the argument, so callers name it; W then picks the matching fromWire
// overload.
template <typename T, typename W>
std::vector<T> fromWireList(const QList<W>& list) {
    std::vector<T> out;
    out.reserve(list.size());
    for (const W& w : list) out.push_back(fromWire(w));
    return out;
}
template <typename R>
auto toWireList(const R& records) {
    QList<decltype(toWire(*std::begin(records)))> out;
    for (const auto& r : records) out.push_back(toWire(r));
    return out;
}
template <typename V>
QList<decltype(toWire(std::declval<V>()))> mapValuesToWire(const std::map<QString, V>& map) {
    QList<decltype(toWire(std::declval<V>()))> out;
    // The map keys can be dropped because each record carries its own key.
    for (const auto& [key, value] : map) out.push_back(toWire(value));
    return out;
}

Json parseObject(const QString& text, const char* what) {
    Json value = parseJson(text.toUtf8());
    if (!value.is_object()) throw PeerPairingError(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    return value;
}

// The text member `key`, else `otherKey`; none when neither is a text.
std::optional<QString> textMember(const Json& object, const char* key, const char* otherKey = nullptr) {
    auto found = object.find(key);
    // The second spelling is looked up only when the first is absent; a first member that is not a
    // text gives none.
    if (found == object.end() && otherKey) found = object.find(otherKey);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

QString nodeIdOfAddress(const QString& address) {
    const std::optional<QString> id = textMember(parseObject(address, "The node address"), "id");
    if (!id) throw PeerPairingError(QStringLiteral("The node address has no id"));
    return *id;
}

}  // namespace

// ---- transport

QCoro::Task<void> P2pPeerSyncTransport::initialize() {
    // Calls that cannot do their work without the link throw. Address hints, address lookups and
    // replies do nothing or return none instead, so callers need no check of their own.
    if (!p2p_) throw P2pConnectError(QStringLiteral("The peer link is not available"));
    co_await p2p_->initialize();
}

std::optional<QString> P2pPeerSyncTransport::nodeId() const { return p2p_ ? p2p_->ownNodeId() : std::nullopt; }

QCoro::Task<std::optional<QString>> P2pPeerSyncTransport::nodeAddr() {
    if (!p2p_) co_return std::nullopt;
    auto p2p = p2p_;
    std::optional<QString> addr = co_await p2p->getNodeAddr();
    // When no address comes back from the request, the one the link already holds is used.
    co_return addr ? addr : p2p->nodeAddr();
}

QCoro::Task<void> P2pPeerSyncTransport::addAddressHint(QString endpointAddrJson) {
    if (p2p_) co_await p2p_->addAddressHint(std::move(endpointAddrJson));
}

QCoro::Task<void> P2pPeerSyncTransport::dial(QString endpointAddrJson) {
    if (!p2p_) throw P2pConnectError(QStringLiteral("The peer link is not available"));
    co_await p2p_->dial(std::move(endpointAddrJson));
}

QCoro::Task<BridgePeerSyncResponse> P2pPeerSyncTransport::sendPeerSync(QString nodeId, BridgePeerSyncRequest request) {
    if (!p2p_) throw P2pConnectError(QStringLiteral("The peer link is not available"));
    co_return co_await p2p_->sendPeerSync(std::move(nodeId), std::move(request));
}

void P2pPeerSyncTransport::respondToPeerSync(const QString& requestId, const BridgePeerSyncResponse& response) {
    if (p2p_) p2p_->respondToPeerSync(requestId, response);
}

// ---- service

P2pPeerSyncService::P2pPeerSyncService(PeerSyncServiceDeps deps) : deps_(std::move(deps)) {
    // Later code calls the hooks without a null test, so a default set has to exist from here on.
    if (!deps_.hooks) deps_.hooks = std::make_shared<BackupPairingHooks>();
}

P2pPeerSyncService::~P2pPeerSyncService() { dispose(); }

QString P2pPeerSyncService::selfId() const { return deps_.transport->nodeId().value_or(QString()); }

// Contains revoked members and this device itself. The list is sent to peers as it is, which is
// how revocations spread; callers that want partners must filter it.
std::vector<PeerMember> P2pPeerSyncService::roster() const {
    std::vector<PeerMember> out;
    for (const auto& [id, member] : deps_.store->members()) out.push_back(member);
    return out;
}

QCoro::Task<void> P2pPeerSyncService::start() {
    QPointer<P2pPeerSyncService> self = this;
    NativeAuthStorage storage = deps_.storage;
    const std::optional<QString> stored = co_await storage.read(QLatin1String(kSecretKey));
    if (!self) co_return;
    if (stored) {
        try {
            // If the stored text does not read, secret_ stays empty. The device then acts as one
            // in no group, and start() goes on.
            secret_ = PeerGroupSecret::fromBase64Url(*stored);
        } catch (const std::exception&) {
            syncLog(QStringLiteral("Stored group secret does not read; this device is in no group"));
        }
    }
    try {
        const QString name = deps_.deviceName ? deps_.deviceName().trimmed() : QString();
        if (!name.isEmpty()) {
            deviceName_ = name;
            const QString me = selfId();
            if (!me.isEmpty()) {
                const std::optional<PeerMember> own = deps_.store->member(me);
                // The new time must pass the old one even if the clock was set back: with an old
                // time of 5000 and a clock at 4000 the entry gets 5001. Otherwise the other
                // members would keep the former name.
                if (own && own->deviceName != name)
                    co_await deps_.store->putMember(own->copyWith(std::max(now(), own->updatedAt + 1), name));
            }
        }
    } catch (...) {
    }
    if (!self || disposed_) co_return;
    // The events are connected even without a secret, because a device in no group yet can host a
    // pairing. The isEmpty() test keeps a second start() from connecting twice and handling each
    // request twice.
    if (P2pService* events = deps_.transport->events(); events && subscriptions_.isEmpty()) {
        subscriptions_ << connect(events, &P2pService::peerSyncRequest, this, &P2pPeerSyncService::onInbound);
        subscriptions_ << connect(events, &P2pService::peerConnected, this, [this](const QString&) {
            spawnGuarded(QStringLiteral("peer sync on connect"), syncAll());
        });
    }
    if (!secret_) co_return;
    // In a group: the peer host starts now, then the first pass runs.
    spawnGuarded(QStringLiteral("peer sync at start"), [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        auto transport = self->deps_.transport;
        try {
            co_await transport->initialize();
        } catch (const std::exception& e) {
            syncLog(QStringLiteral("P2P host not ready for startup sync: ") + QString::fromUtf8(e.what()));
            co_return;
        }
        // The first pass ignores cooldowns and leaves out nobody but this device and revoked
        // members.
        if (self) co_await self->syncAll(std::nullopt, true);
    });
}

// Running coroutines are not cancelled here; they notice the end through their own checks. A
// second call finds nothing left to undo, so calling it before the destructor does is fine.
void P2pPeerSyncService::dispose() {
    disposed_ = true;
    for (const QMetaObject::Connection& c : std::as_const(subscriptions_)) disconnect(c);
    subscriptions_.clear();
    offerTimer_.reset();
    mutationTimer_.reset();
}

bool P2pPeerSyncService::isPaired() const {
    if (!secret_) return false;
    // This device has a roster entry too, so it must not count as a partner. Ids are lowercased
    // because the same id may arrive in different letter case.
    const QString me = selfId().toLower();
    for (const auto& [id, member] : deps_.store->members())
        if (!member.revoked && member.nodeId.toLower() != me) return true;
    return false;
}

QStringList P2pPeerSyncService::activeMemberIds() const {
    // While the device is leaving, the list is already empty, although the secret and the roster
    // are still there.
    if (!secret_ || leaving_) return {};
    const QString me = selfId().toLower();
    QStringList ids;
    for (const auto& [id, member] : deps_.store->members())
        if (!member.revoked && member.nodeId.toLower() != me) ids << member.nodeId;
    ids.sort();
    return ids;
}

std::optional<PeerMember> P2pPeerSyncService::knownMember(const QString& nodeId) const {
    // The exact lookup covers the usual case; the scan finds an entry whose id differs only in
    // letter case.
    if (auto exact = deps_.store->member(nodeId)) return exact;
    const QString lower = nodeId.toLower();
    for (const auto& [id, member] : deps_.store->members())
        if (member.nodeId.toLower() == lower) return member;
    return std::nullopt;
}

bool P2pPeerSyncService::authorizes(const QString& nodeId, const QString& proof) const {
    if (!secret_ || leaving_) return false;
    // The proof shows that the sender holds the group secret. That is not enough alone: revoking a
    // member does not change the secret, so the roster check below is what keeps a revoked device
    // out.
    if (!secret_->verifyAuthProof(proof, nodeId)) return false;
    const std::optional<PeerMember> member = knownMember(nodeId);
    return member && !member->revoked;
}

void P2pPeerSyncService::notifyLocalMutation() {
    // The first change starts the timer and later ones do not extend it: changes at 0, 200 and 400
    // ms lead to one pass at 500 ms.
    if (mutationTimer_ || disposed_) return;
    mutationTimer_ = deps_.timers->singleShot(500ms, [this] {
        // Cleared before the pass starts, so a change made during the pass can set a new timer.
        mutationTimer_.reset();
        spawnGuarded(QStringLiteral("peer sync after a local change"), syncAll());
    });
}

QCoro::Task<void> P2pPeerSyncService::syncAll(std::optional<QString> exceptPeer, bool ignoreCooldown) {
    if (!secret_) co_return;
    QPointer<P2pPeerSyncService> self = this;
    const QString me = selfId().toLower();
    const QString except = exceptPeer.value_or(QString()).toLower();
    // The partners are copied first because the roster can change while the loop below waits for
    // an answer.
    std::vector<PeerMember> partners;
    for (const PeerMember& member : roster()) {
        const QString id = member.nodeId.toLower();
        if (member.revoked || (!me.isEmpty() && id == me) || (exceptPeer && id == except)) continue;
        partners.push_back(member);
    }
    for (const PeerMember& member : partners) {
        // Checked for each partner, since the group may be left in the middle of a pass.
        if (!self || !secret_) co_return;
        if (!ignoreCooldown) {
            const auto failed = cooldown_.constFind(member.nodeId.toLower());
            if (failed != cooldown_.cend() && now() - *failed < kCooldownMs) continue;
        }
        // Members are visited one after another. syncWithPeer catches its own failures, so an
        // unreachable member does not end the pass for the rest.
        co_await syncWithPeer(member);
    }
}

QCoro::Task<void> P2pPeerSyncService::syncWithPeer(PeerMember member) {
    QPointer<P2pPeerSyncService> self = this;
    // leaveGroup raises generation_. An answer that arrives after leaving, even if the device has
    // joined a group again by then, no longer matches and is dropped.
    const int generation = generation_;
    if (!secret_) co_return;
    auto transport = deps_.transport;
    auto store = deps_.store;
    const QString peer = member.nodeId;
    const auto stale = [&] { return !self || generation != generation_ || leaving_ || !secret_; };
    try {
        if (member.endpointAddrJson) {
            co_await transport->addAddressHint(*member.endpointAddrJson);
            if (!self) co_return;
        }
        // Without a watermark both marks are 0, so the first exchange sends and asks for
        // everything that landed after 0.
        const PeerWatermark mark = store->watermark(peer).value_or(PeerWatermark{});
        qint64 sent = mark.lastSentLandedAt;
        const std::vector<PeerWatchRecord> watches = store->watchRecordsSince(sent);
        const std::vector<PeerPinRecord> pins = store->pinRecordsSince(sent);
        // The new mark comes from the records actually collected: from 100, with watches landed at
        // 120 and 150 and a pin at 130, it becomes 150. A record that lands while the answer is
        // awaited is not counted as sent.
        for (const auto& r : watches) sent = std::max(sent, r.landedAt);
        for (const auto& r : pins) sent = std::max(sent, r.landedAt);
        const std::optional<QString> addr = co_await transport->nodeAddr();
        if (!self || !secret_) co_return;

        BridgePeerSyncRequest::Sync request;
        request.authProof = secret_->authProof(selfId());
        request.senderEndpointAddrJson = addr;
        request.roster = toWireList(roster());
        // This is the peer's own clock from its last answer. The peer compares it with its own
        // arrival stamps, so the two devices' clocks need not agree.
        request.sinceLandedMs = mark.lastPeerNowMs;
        request.watchRecords = toWireList(watches);
        request.pinRecords = toWireList(pins);
        const BridgePeerSyncResponse answer = co_await transport->sendPeerSync(peer, request);
        if (stale()) co_return;
        // The peer may have been revoked while its answer was under way, so its standing is read
        // again before anything from it is merged.
        const std::optional<PeerMember> known = knownMember(peer);
        if (!known || known->revoked) co_return;

        if (const auto* ack = answer.as<BridgePeerSyncResponse::SyncAck>()) {
            cooldown_.remove(peer.toLower());
            const qint64 at = now();
            const QSet<QString> rosterChanged =
                co_await store->mergeRoster(fromWireList<PeerMember>(ack->roster), at, peer);
            if (stale()) co_return;
            const PeerMergeResult merged = co_await store->mergeRemote(
                at, fromWireList<PeerWatchRecord>(ack->watchRecords), fromWireList<PeerPinRecord>(ack->pinRecords));
            if (!self) co_return;
            // Written only after both merges are done. If something fails earlier, the old mark
            // stays and the same records are sent again, which does no harm because an equal
            // version does not win.
            co_await store->setWatermark(peer, PeerWatermark{sent, ack->peerNowMs, at});
            if (!self) co_return;
            co_await afterExchange(peer, merged, !rosterChanged.isEmpty());
        } else if (answer.is<BridgePeerSyncResponse::NotAuthorized>()) {
            // A refusal counts like a failed exchange: passes that respect the cooldown skip this
            // peer for kCooldownMs.
            putCooldown(peer);
        }
    } catch (...) {
        if (self) putCooldown(peer);
    }
}

void P2pPeerSyncService::onInbound(const BridgeInboundPeerSyncRequest& request) {
    if (disposed_) return;
    // A request whose handling fails is still answered: the sender would
    // otherwise wait out its time limit, which closes the peer connection.
    auto answered = std::make_shared<bool>(false);
    // Holds the transport and the request id but not the service, so a handler can still answer
    // after the service is gone.
    Reply reply = [transport = deps_.transport, requestId = request.requestId, answered](const BridgePeerSyncResponse& r) {
        *answered = true;
        transport->respondToPeerSync(requestId, r);
    };
    // Wraps a handler so that a failure sends the given answer, but only if none has gone out: an
    // error in afterExchange, which runs after the reply, sends no second one. The error is thrown
    // on to spawnGuarded.
    const auto answerFailure = [reply, answered](QCoro::Task<void> task, BridgePeerSyncResponse failure) {
        return [task = std::move(task), reply, answered, failure]() mutable -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
                if (!*answered) reply(failure);
                throw;
            }
        };
    };
    if (const auto* pair = request.request.as<BridgePeerSyncRequest::Pair>())
        spawnGuarded(QStringLiteral("peer pairing request"),
                     answerFailure(handlePairRequest(request.peerId, request.sourceAddress, reply, *pair),
                                   BridgePeerSyncResponse::PairRejected{QStringLiteral("Pairing failed")}));
    else if (const auto* sync = request.request.as<BridgePeerSyncRequest::Sync>())
        spawnGuarded(QStringLiteral("peer sync request"), answerFailure(handleSyncRequest(request.peerId, reply, *sync),
                                                                        BridgePeerSyncResponse::NotAuthorized{}));
}

QCoro::Task<void> P2pPeerSyncService::handleSyncRequest(QString peer, Reply reply, BridgePeerSyncRequest::Sync sync) {
    QPointer<P2pPeerSyncService> self = this;
    const int generation = generation_;
    auto transport = deps_.transport;
    auto store = deps_.store;
    if (!authorizes(peer, sync.authProof)) {
        reply(BridgePeerSyncResponse::NotAuthorized{});
        co_return;
    }
    // One time serves for both merges and goes back as peerNowMs. It is taken before the merges,
    // so what lands here later lies after it and is found by the sender's next request.
    const qint64 at = now();
    const QSet<QString> rosterChanged = co_await store->mergeRoster(fromWireList<PeerMember>(sync.roster), at, peer);
    if (!self || generation != generation_ || leaving_ || !secret_) {
        reply(BridgePeerSyncResponse::NotAuthorized{});
        co_return;
    }
    // The peer has just proved reachable, so the next pass from this side should not skip it.
    cooldown_.remove(peer.toLower());
    const std::vector<PeerWatchRecord> inWatches = fromWireList<PeerWatchRecord>(sync.watchRecords);
    const std::vector<PeerPinRecord> inPins = fromWireList<PeerPinRecord>(sync.pinRecords);
    const PeerMergeResult merged = co_await store->mergeRemote(at, inWatches, inPins);
    if (!self) co_return;
    if (sync.senderEndpointAddrJson) {
        co_await transport->addAddressHint(*sync.senderEndpointAddrJson);
        if (!self) co_return;
    }

    BridgePeerSyncResponse::SyncAck ack;
    QSet<QString> sentKeys;
    for (const auto& r : inWatches) sentKeys.insert(r.key);
    for (const PeerWatchRecord& r : store->watchRecordsSince(sync.sinceLandedMs))
        if (!sentKeys.contains(r.key)) ack.watchRecords << toWire(r);
    for (const PeerWatchRecord& theirs : inWatches) {
        // A changed key means the sender's version was taken over, so there is nothing to return.
        if (merged.changedWatchKeys.contains(theirs.key)) continue;
        const std::optional<PeerWatchRecord> mine = store->watchRecord(theirs.key);
        // Here the local version held. If it differs, it goes back even when it landed long before
        // sinceLandedMs: for a sender at position 100 with time 5 and a local record at 300 with
        // time 9, the answer carries the 300. Without this the sender would keep the losing
        // version.
        if (mine && (mine->watched != theirs.watched || mine->positionSeconds != theirs.positionSeconds ||
                     mine->durationSeconds != theirs.durationSeconds || mine->updatedAt != theirs.updatedAt))
            ack.watchRecords << toWire(*mine);
    }
    QSet<QString> sentPins;
    for (const auto& r : inPins) sentPins.insert(r.key);
    for (const PeerPinRecord& r : store->pinRecordsSince(sync.sinceLandedMs))
        if (!sentPins.contains(r.key)) ack.pinRecords << toWire(r);
    // Incoming pins carry only the full key, so the whole map is fetched once and searched by it.
    const std::map<QString, PeerPinRecord> allPins = store->allPinRecords();
    for (const PeerPinRecord& theirs : inPins) {
        if (merged.changedPinKeys.contains(theirs.key)) continue;
        const auto mine = allPins.find(theirs.key);
        // These are the fields that pinRecordWins compares; if they are equal, neither side has
        // anything to learn.
        if (mine != allPins.end() && (mine->second.pinned != theirs.pinned || mine->second.tmdbId != theirs.tmdbId ||
                                      mine->second.updatedAt != theirs.updatedAt))
            ack.pinRecords << toWire(mine->second);
    }
    ack.roster = toWireList(roster());
    ack.peerNowMs = at;
    // The answer goes out before afterExchange, so the sender does not wait for the change
    // callback.
    reply(ack);

    co_await afterExchange(peer, merged, !rosterChanged.isEmpty());
}

QCoro::Task<void> P2pPeerSyncService::afterExchange(QString peer, PeerMergeResult merged, bool rosterChanged) {
    QPointer<P2pPeerSyncService> self = this;
    // Emitted after each finished exchange, even if no record changed.
    Q_EMIT stateChanged();
    const bool keysChanged = !merged.changedWatchKeys.isEmpty() || !merged.changedPinKeys.isEmpty();
    if (keysChanged && deps_.remoteChanges) {
        // A local copy keeps the callback alive through the wait, even if the service and its
        // deps_ are destroyed meanwhile.
        auto remoteChanges = deps_.remoteChanges;
        co_await remoteChanges(merged.changedWatchKeys, merged.changedPinKeys);
        if (!self) co_return;
    }
    // What changed here goes on to the members the peer may not reach.
    if (keysChanged || rosterChanged) spawnGuarded(QStringLiteral("peer sync follow-up"), syncAll(peer, false));
}

// Tells the others first and forgets the group afterwards, since the farewell pass still needs the
// secret and the roster.
QCoro::Task<void> P2pPeerSyncService::leaveGroup() {
    QPointer<P2pPeerSyncService> self = this;
    // From here on inbound syncs are refused, and syncWithPeer still sends but drops the answers,
    // so nothing is merged from a group being left.
    leaving_ = true;
    try {
        const QString me = selfId();
        if (!me.isEmpty()) {
            const std::optional<PeerMember> own = deps_.store->member(me);
            // The own entry is marked revoked with a time at least one past the old one, so it
            // wins over the active entry that the others hold.
            const PeerMember revoked = own ? own->copyWith(std::max(now(), own->updatedAt + 1), std::nullopt, true)
                                           : PeerMember{me, deviceName_, kPlatform, std::nullopt, now(), true};
            co_await deps_.store->putMember(revoked);
            if (!self) co_return;
        }
        try {
            // A farewell is tried for at most 3 seconds; members that are offline must not keep
            // the device in the group.
            co_await withTimeout(syncAll(std::nullopt, true), 3s, *deps_.timers);
        } catch (...) {
        }
        if (!self) co_return;
        withdrawOffer(false);
        // Raised before the secret goes, so exchanges that are still waiting drop their results.
        ++generation_;
        NativeAuthStorage storage = deps_.storage;
        co_await storage.remove(QLatin1String(kSecretKey));
        if (!self) co_return;
        secret_.reset();
        co_await deps_.store->clearRoster();
        if (!self) co_return;
        leaving_ = false;
        Q_EMIT leftGroup();
        Q_EMIT stateChanged();
    } catch (...) {
        // After a failure the flag must come down again, or inbound syncs would be refused from
        // then on.
        if (self) leaving_ = false;
        throw;
    }
}

QCoro::Task<void> P2pPeerSyncService::revokePeer(QString nodeId) {
    QPointer<P2pPeerSyncService> self = this;
    auto hooks = deps_.hooks;
    TimerFactory* timers = deps_.timers;
    const std::optional<PeerMember> old = deps_.store->member(nodeId);
    const PeerMember revoked = old ? old->copyWith(std::max(now(), old->updatedAt + 1), std::nullopt, true)
                                   : PeerMember{nodeId, QStringLiteral("Unknown"), QStringLiteral("unknown"),
                                                std::nullopt, now(), true};
    co_await deps_.store->putMember(revoked);
    if (!self) co_return;
    // Cooldowns are ignored so that the news reaches as many members as possible at once. The
    // revoked device itself is skipped, as its entry already says revoked.
    co_await syncAll(std::nullopt, true);
    if (!self) co_return;
    Q_EMIT stateChanged();
    try {
        // The revocation already stands by now; a failure or timeout here only leaves a log line.
        co_await withTimeout(hooks->notePeerRevoked(nodeId, old ? std::optional(old->deviceName) : std::nullopt), 10s,
                             *timers);
    } catch (...) {
        syncLog(QStringLiteral("Revocation not recorded for the backup: ") + failureType(std::current_exception()));
    }
}

// ---- pairing

QString P2pPeerSyncService::generateCode() {
    // I, L, O, 0 and 1 are absent, as they are easily confused when read aloud or typed. The 31
    // signs left give 31^6, about 887 million codes.
    static const QString alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");
    QString code;
    for (int i = 0; i < 6; ++i) code += alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size())));
    return code;
}

// Both sides of a comparison pass through here, so "ab2-3 cd" matches "AB23CD".
QString P2pPeerSyncService::normalizeCode(const QString& code) {
    QString out;
    for (const QChar c : code)
        if (!c.isSpace() && c != u'-') out += c;
    return out.toUpper();
}

QCoro::Task<PeerGroupSecret> P2pPeerSyncService::ensureSecret() {
    if (secret_) {
        PeerGroupSecret held = *secret_;
        co_return held;
    }
    QPointer<P2pPeerSyncService> self = this;
    NativeAuthStorage storage = deps_.storage;
    std::optional<PeerGroupSecret> secret;
    if (const std::optional<QString> stored = co_await storage.read(QLatin1String(kSecretKey))) {
        try {
            secret = PeerGroupSecret::fromBase64Url(*stored);
        } catch (const std::exception&) {
        }
    }
    // Reached when nothing is stored or when the stored text does not read; in both cases a new
    // group begins.
    if (!secret) {
        secret = PeerGroupSecret::generate();
        co_await storage.write(QLatin1String(kSecretKey), secret->toBase64Url());
    }
    if (!self) throw PeerPairingError(QStringLiteral("The peer sync has ended"));
    // secret_ may have been set while storage was awaited. The value already held then stays and
    // is the one returned.
    if (!secret_) secret_ = secret;
    // A copy: the task's promise moves what it is given.
    PeerGroupSecret held = *secret_;
    co_return held;
}

QCoro::Task<ActivePairingOffer> P2pPeerSyncService::startPairingOffer() {
    QPointer<P2pPeerSyncService> self = this;
    const auto gone = [] { return PeerPairingError(QStringLiteral("The peer sync has ended")); };
    auto transport = deps_.transport;
    auto relay = deps_.relay;
    co_await transport->initialize();
    const std::optional<QString> addr = co_await transport->nodeAddr();
    if (!self) throw gone();
    // The address is the core of both the QR code and the published claim, so there is no offer
    // without it.
    if (!addr) throw PeerPairingError(QStringLiteral("P2P nodeAddr is not available"));
    const PeerGroupSecret secret = co_await ensureSecret();
    if (!self) throw gone();
    const QString me = selfId();
    if (!me.isEmpty()) {
        const std::optional<PeerMember> own = deps_.store->member(me);
        // A host that is not in its own roster, or is marked revoked there after leaving, enters
        // itself anew. The joiner receives this roster and would otherwise have no active entry
        // for the host.
        if (!own || own->revoked) {
            co_await deps_.store->putMember(
                PeerMember{me, deviceName_, kPlatform, addr, own ? std::max(now(), own->updatedAt + 1) : now(), false});
            if (!self) throw gone();
        }
    }
    ActivePairingOffer offer;
    offer.code = generateCode();
    // Without a relay service there is nowhere to publish the code: the
    // offer is the QR code alone (its code still proves the joiner).
    if (relay && relay->configured()) {
        try {
            const BridgeSealedClaim claim =
                co_await relay->publishClaimCode(offer.code, QStringLiteral("peer:") + secret.groupId(), *addr);
            // If publishing fails, lookupKey stays empty; the QR code still works, and
            // withdrawOffer has no claim to delete.
            offer.lookupKey = claim.lookupKey;
        } catch (const std::exception& e) {
            syncLog(QStringLiteral("Claim code not published: ") + QString::fromUtf8(e.what()));
        }
        if (!self) throw gone();
    }
    Json qr = Json::object();
    // pairWithQr reads these same names, so both places have to change together.
    qr["node_addr"] = addr->toStdString();
    qr["claim_code"] = offer.code.toStdString();
    offer.qrPayload = QString::fromStdString(qr.dump());
    offer.expiresAtMs = now() + kOfferLifetimeMs;
    offerTimer_.reset();
    offer_ = offer;
    // The tries counted against an earlier offer do not carry over to the new code.
    wrongCodes_.clear();
    offerTimer_ = deps_.timers->singleShot(std::chrono::milliseconds(kOfferLifetimeMs), [this] { withdrawOffer(true); });
    Q_EMIT stateChanged();
    co_return offer;
}

QCoro::Task<void> P2pPeerSyncService::cancelPairingOffer() {
    withdrawOffer(true);
    co_return;
}

// The offer is gone at once, while its claim is deleted in the background and a failure there is
// ignored. Callers that emit stateChanged themselves pass false.
void P2pPeerSyncService::withdrawOffer(bool announce) {
    if (!offer_) return;
    const std::optional<QString> lookupKey = offer_->lookupKey;
    offer_.reset();
    offerTimer_.reset();
    wrongCodes_.clear();
    if (lookupKey && deps_.relay) {
        spawnGuarded(QStringLiteral("claim delete"), [relay = deps_.relay, key = *lookupKey]() -> QCoro::Task<void> {
            try {
                co_await relay->deleteClaimCode(key);
            } catch (...) {
            }
        });
    }
    if (announce) Q_EMIT stateChanged();
}

QCoro::Task<void> P2pPeerSyncService::handlePairRequest(QString peer, QString source, Reply reply,
                                                       BridgePeerSyncRequest::Pair pair) {
    QPointer<P2pPeerSyncService> self = this;
    auto transport = deps_.transport;
    auto store = deps_.store;
    auto hooks = deps_.hooks;
    TimerFactory* timers = deps_.timers;
    const auto reject = [&](const QString& reason) { reply(BridgePeerSyncResponse::PairRejected{reason}); };
    // The first limit shuts out one node or address after 5 wrong codes while others can still
    // pair. The second withdraws the offer as soon as 5 different addresses have each sent a wrong
    // code.
    constexpr int kWrongCodesPerSender = 5;
    constexpr int kSourcesWithWrongCodes = 5;
    const QString sender = peer.toLower();
    // A request whose address is not known counts as an address of its own.
    const QString from = source.isEmpty() ? QStringLiteral("node:") + sender : source;
    // A node or an address that has used up its tries finds the offer gone,
    // as the offer's only guesser would.
    if (!offer_ || now() > offer_->expiresAtMs || wrongCodes_.byNode.value(sender) >= kWrongCodesPerSender ||
        wrongCodes_.bySource.value(from) >= kWrongCodesPerSender) {
        reject(QStringLiteral("No active pairing offer or offer expired"));
        co_return;
    }
    if (normalizeCode(pair.claimCode) != normalizeCode(offer_->code)) {
        ++wrongCodes_.byNode[sender];
        ++wrongCodes_.bySource[from];
        // Only addresses with a wrong code are in the table, because the value() lookups above
        // insert nothing. withdrawOffer clears both tables.
        if (wrongCodes_.bySource.size() >= kSourcesWithWrongCodes) {
            withdrawOffer(true);
            Q_EMIT offerWithdrawnForWrongCodes();
        }
        reject(QStringLiteral("Invalid pairing code"));
        co_return;
    }
    // Taken back before the first wait, so a code admits one device: a second request with the
    // same code finds no offer.
    withdrawOffer(false);

    const std::optional<PeerMember> old = store->member(peer);
    // A device revoked earlier can return this way. Its new time lies past the revocation, and
    // this host, not the joiner, passes the entry on, so other members accept it.
    const PeerMember joiner{peer, pair.deviceName, pair.platform, pair.endpointAddrJson,
                            old ? std::max(now(), old->updatedAt + 1) : now(), false};
    co_await store->putMember(joiner);
    if (!self) co_return;
    if (pair.endpointAddrJson) {
        co_await transport->addAddressHint(*pair.endpointAddrJson);
        if (!self) co_return;
    }
    const int generation = generation_;
    const auto left = [&] { return !self || generation != generation_ || leaving_ || !secret_; };
    std::optional<BackupCloudStore> cloud;
    try {
        cloud = co_await withTimeout(hooks->cloudStoreForPair(), 10s, *timers);
    } catch (...) {
        syncLog(QStringLiteral("No backup store for the joiner: ") + failureType(std::current_exception()));
    }
    // Leaving may have finished during the wait. The secret must not be handed out then, and
    // secret_ may be empty, which the code below could not read.
    if (left()) {
        reject(QStringLiteral("This device left its group"));
        co_return;
    }
    std::optional<QString> vaultId;
    // The vault is used only when there is no cloud store and the joiner sent both of its keys, so
    // the answer never carries both a store and a vault id.
    if (!cloud && pair.backupSigner && pair.backupBox) {
        try {
            vaultId = co_await withTimeout(
                hooks->addMemberForPair(peer, *pair.backupSigner, *pair.backupBox, now() + 10'000), 10s, *timers);
        } catch (...) {
            syncLog(QStringLiteral("Joiner not added to the backup: ") + failureType(std::current_exception()));
        }
        if (left()) {
            reject(QStringLiteral("This device left its group"));
            co_return;
        }
    }
    BridgePeerSyncResponse::Paired paired;
    paired.groupSecretBase64 = secret_->toBase64Url();
    paired.roster = toWireList(roster());
    // The joiner starts without a watermark, so it gets all records and not just recent ones.
    paired.watchRecords = mapValuesToWire(store->allWatchRecords());
    paired.pinRecords = mapValuesToWire(store->allPinRecords());
    paired.vaultId = vaultId;
    if (cloud) {
        paired.backupStore = cloud->store;
        paired.backupAccount = cloud->account;
    }
    reply(paired);
    // The entry is read again because it may have changed during the waits; joiner is the fallback
    // if it is gone.
    Q_EMIT peerPaired(store->member(peer).value_or(joiner));
    Q_EMIT stateChanged();
    // Tells the other members about the newcomer, which is itself left out as it has just received
    // everything.
    spawnGuarded(QStringLiteral("peer sync after pairing"), syncAll(peer, true));
}

QCoro::Task<void> P2pPeerSyncService::completePairHandshake(QString code, QString hostAddr, QString hostNodeId) {
    QPointer<P2pPeerSyncService> self = this;
    const auto gone = [] { return PeerPairingError(QStringLiteral("The peer sync has ended")); };
    auto transport = deps_.transport;
    auto store = deps_.store;
    auto hooks = deps_.hooks;
    TimerFactory* timers = deps_.timers;
    co_await transport->addAddressHint(hostAddr);
    co_await transport->dial(hostAddr);
    const std::optional<QString> myAddr = co_await transport->nodeAddr();
    std::optional<BackupPairKeys> keys;
    try {
        // Backup keys are optional: if they cannot be had, the pairing goes on and the request
        // simply carries none.
        keys = co_await hooks->pairKeys();
    } catch (...) {
        syncLog(QStringLiteral("No backup keys to pair with: ") + failureType(std::current_exception()));
    }
    if (!self) throw gone();
    BridgePeerSyncRequest::Pair request{code, deviceName_, kPlatform, myAddr,
                                        keys ? std::optional(keys->signer) : std::nullopt,
                                        keys ? std::optional(keys->box) : std::nullopt};
    const BridgePeerSyncResponse answer = co_await transport->sendPeerSync(hostNodeId, request);
    if (!self) throw gone();
    if (const auto* rejected = answer.as<BridgePeerSyncResponse::PairRejected>())
        throw PeerPairingError(QStringLiteral("Pairing rejected: ") + rejected->reason);
    const auto* paired = answer.as<BridgePeerSyncResponse::Paired>();
    if (!paired) throw PeerPairingError(QStringLiteral("Unexpected pairing response: ") + toString(answer));
    const BridgePeerSyncResponse::Paired accepted = *paired;

    // Read before anything is stored, so an unreadable secret ends the pairing with the present
    // state untouched.
    const PeerGroupSecret secret = PeerGroupSecret::fromBase64Url(accepted.groupSecretBase64);
    secret_ = secret;
    NativeAuthStorage storage = deps_.storage;
    co_await storage.write(QLatin1String(kSecretKey), secret.toBase64Url());
    if (!self) throw gone();
    const QString me = selfId();
    if (!me.isEmpty()) {
        const std::optional<PeerMember> own = store->member(me);
        // The device enters itself with its current address; an earlier entry, perhaps a revoked
        // one from a former group, is passed by the later time.
        co_await store->putMember(
            PeerMember{me, deviceName_, kPlatform, myAddr, own ? std::max(now(), own->updatedAt + 1) : now(), false});
        if (!self) throw gone();
    }
    const qint64 at = now();
    co_await store->mergeRoster(fromWireList<PeerMember>(accepted.roster), at, hostNodeId);
    const PeerMergeResult merged = co_await store->mergeRemote(at, fromWireList<PeerWatchRecord>(accepted.watchRecords),
                                                               fromWireList<PeerPinRecord>(accepted.pinRecords));
    if (!self) throw gone();
    if ((!merged.changedWatchKeys.isEmpty() || !merged.changedPinKeys.isEmpty()) && deps_.remoteChanges) {
        co_await deps_.remoteChanges(merged.changedWatchKeys, merged.changedPinKeys);
        if (!self) throw gone();
    }
    // The host has sent its records but has not yet seen those this device held before; this pass
    // delivers them.
    co_await syncAll(std::nullopt, true);
    if (!self) throw gone();
    Q_EMIT stateChanged();
    // Without keys the request offered none, so there is no vault to join. Failures in this step
    // and the next are only logged, because the pairing is already complete.
    if (accepted.vaultId && keys) {
        try {
            co_await withTimeout(hooks->adoptVault(*accepted.vaultId), 10s, *timers);
        } catch (...) {
            syncLog(QStringLiteral("Group backup not joined: ") + failureType(std::current_exception()));
        }
    }
    if (accepted.backupStore) {
        try {
            co_await withTimeout(hooks->noteStoreHint(*accepted.backupStore, accepted.backupAccount), 10s, *timers);
        } catch (...) {
            syncLog(QStringLiteral("Backup store hint not kept: ") + failureType(std::current_exception()));
        }
    }
}

QCoro::Task<void> P2pPeerSyncService::pairWithQr(QString qrText) {
    QPointer<P2pPeerSyncService> self = this;
    auto transport = deps_.transport;
    co_await transport->initialize();
    if (!self) throw PeerPairingError(QStringLiteral("The peer sync has ended"));
    const Json qr = parseObject(qrText, "The QR code");
    // Both spellings of each name are accepted.
    const std::optional<QString> addr = textMember(qr, "node_addr", "nodeAddr");
    const std::optional<QString> code = textMember(qr, "claim_code", "claimCode");
    if (!addr || !code) throw PeerPairingError(QStringLiteral("The QR code has no node address or code"));
    co_await completePairHandshake(*code, *addr, nodeIdOfAddress(*addr));
}

bool P2pPeerSyncService::pairingCodesAvailable() const { return deps_.relay && deps_.relay->configured(); }

QCoro::Task<void> P2pPeerSyncService::pairWithCode(QString code) {
    QPointer<P2pPeerSyncService> self = this;
    auto transport = deps_.transport;
    auto relay = deps_.relay;
    // Nothing is started for a code nobody can look up.
    if (relay && !relay->configured()) throw NoRelayServiceError();
    co_await transport->initialize();
    if (!relay) throw PeerPairingError(QStringLiteral("The relay service is not available"));
    const ClaimResolveResult claim = co_await relay->resolveClaimCode(code);
    if (!self) throw PeerPairingError(QStringLiteral("The peer sync has ended"));
    // The code is passed on as it was typed; the host normalizes it before comparing.
    co_await completePairHandshake(code, claim.nodeAddr, nodeIdOfAddress(claim.nodeAddr));
}

}  // namespace tavro
