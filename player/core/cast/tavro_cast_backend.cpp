/*
 * Drives playback on a peer by sending remote control requests to its node id. Connecting says
 * hello and, when the protocol versions agree, starts two timers: one polls the peer's state, the
 * other emits a position projected from the last answer. Answers pass through handle to apply,
 * which keeps the snapshot, emits the signals and settles a load that is waiting for its item.
 * Silence and failed polls lead first to a syncing state, then to a single report of a lost
 * connection. Because requests take time, coroutines hold a share of the alive flag to learn
 * whether the backend still exists when they resume.
 */
#include "player/core/cast/tavro_cast_backend.h"

#include "player/core/cast/cast_session_manager_support.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/remote/device_roster.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QPointer>
#include <QTimer>

namespace tavro {

using Request = BridgeRemoteControlRequest;
using Response = BridgeRemoteControlResponse;

namespace {

const QString kControllerName = QStringLiteral("Tavro Player");

Request hello() { return Request::Hello{kControllerName, TavroCastBackend::kProtocolVersion}; }

bool isWelcome(const Response& response) {
    const auto* welcome = response.as<Response::Welcome>();
    // The version must be equal, not merely high enough. A Welcome with another version gives
    // false here, and connect tells it apart from a refusal afterwards.
    return welcome && welcome->protocolVersion == TavroCastBackend::kProtocolVersion;
}

}  // namespace

QCoro::Task<Response> PeerServiceControlTransport::send(QString nodeId, Request request) {
    // The shared pointer stays in the coroutine, so the host lives until the request is answered
    // even if the service lets go of it.
    std::shared_ptr<P2pHostPort> host = service_ ? service_->host() : nullptr;
    if (!host) throw std::runtime_error("the peer service is not running");
    co_return co_await host->sendRemoteControlRequest(std::move(nodeId), std::move(request));
}

std::vector<SourceId> sourceIdsOfCastDevice(const CastDevice& device) {
    std::vector<SourceId> ids;
    // Reads the comma list that probeEntry writes. Blank parts are dropped after trimming, so "a,
    // ,b" gives "a" and "b", and a device without the key gives an empty list.
    for (const QString& part : device.metadata.value(QStringLiteral("sources")).split(u',', Qt::SkipEmptyParts))
        if (const QString id = part.trimmed(); !id.isEmpty()) ids.push_back(SourceId{id});
    return ids;
}

QCoro::Task<std::optional<BridgePlaybackSnapshot>> probeTavroNodeState(std::shared_ptr<P2pControlTransport> transport,
                                                                       QString nodeId, TimerFactory& timers) {
    // A timeout, a transport error and a peer that is neither playing nor paused all end as
    // nullopt, so the caller can't tell them apart.
    try {
        const Response answer =
            co_await withTimeout(transport->send(std::move(nodeId), Request::GetState{}), TavroCastBackend::kProbeTimeout, timers);
        const auto* state = answer.as<Response::State>();
        if (state && (state->value.state == BridgePlaybackState::playing || state->value.state == BridgePlaybackState::paused))
            co_return state->value;
    } catch (...) {
    }
    co_return std::nullopt;
}

// The clock and timer initializers read parts_, not the moved-from argument, so parts_ has to be
// declared before both in the class.
TavroCastBackend::TavroCastBackend(Parts parts, QObject* parent)
    : CastBackend(parent),
      parts_(std::move(parts)),
      clock_(parts_.clock ? *parts_.clock : Clock::system()),
      timers_(parts_.timers ? *parts_.timers : TimerFactory::system()) {}

TavroCastBackend::~TavroCastBackend() {
    *alive_ = false;
    stopTimers();
}

CastPlaybackState TavroCastBackend::toPlaybackState(BridgePlaybackState state) {
    switch (state) {
    case BridgePlaybackState::loading:
    case BridgePlaybackState::buffering:
        return CastPlaybackState::buffering;
    case BridgePlaybackState::playing:
        return CastPlaybackState::playing;
    case BridgePlaybackState::paused:
        return CastPlaybackState::paused;
    // Ended and error count as idle on this signal. The switch has no default, which lets the
    // compiler warn when a new state is left out.
    case BridgePlaybackState::idle:
    case BridgePlaybackState::ended:
    case BridgePlaybackState::error:
        break;
    }
    return CastPlaybackState::idle;
}

std::chrono::milliseconds TavroCastBackend::projectedPosition(const BridgePlaybackSnapshot& snapshot, qint64 capturedAtMs,
                                                               qint64 nowMs) {
    // A playing item at 60000 ms, captured at 1000 and asked for at 3500, gives 62500. With a
    // duration of 62000 it is held to 62000, and a duration of 0 sets no limit. A paused item
    // stays where it was, and a clock that went back adds nothing.
    qint64 at = qint64(snapshot.positionMs);
    if (snapshot.state == BridgePlaybackState::playing) at += std::max<qint64>(0, nowMs - capturedAtMs);
    if (snapshot.durationMs > 0) at = std::min<qint64>(at, qint64(snapshot.durationMs));
    return std::chrono::milliseconds(at);
}

// ---- discovery

std::shared_ptr<CastDiscoveryRun> TavroCastBackend::startDiscovery(CastCapabilities) {
    auto run = std::make_shared<CastDiscoveryRun>();
    // Only the caller owns the run. Dropping it is how a caller gives up the discovery: the queued
    // call is then discarded, or the lock after the probes fails.
    std::weak_ptr<CastDiscoveryRun> weak = run;
    const std::shared_ptr<bool> alive = alive_;
    // Captures nothing and takes its values as parameters, because those are kept in the coroutine
    // while captures would die with the lambda object.
    auto deliver = [](TavroCastBackend* self, std::shared_ptr<bool> alive,
                      std::weak_ptr<CastDiscoveryRun> weak) -> QCoro::Task<void> {
        std::vector<CastDevice> found = co_await self->discover();
        auto target = weak.lock();
        if (!*alive || !target) co_return;
        Q_EMIT target->devicesChanged(QList<CastDevice>(found.begin(), found.end()));
        // Sent after the list, and for an empty list too, so a listener waiting for the end gets
        // one even when no peer answered.
        Q_EMIT target->finished();
    };
    // The list comes a loop turn later at the earliest, once the caller listens.
    QMetaObject::invokeMethod(
        run.get(),
        [this, alive, weak, deliver] {
            if (*alive) spawnGuarded(QStringLiteral("peer cast discovery"), deliver(this, alive, weak));
        },
        Qt::QueuedConnection);
    return run;
}

QCoro::Task<std::vector<CastDevice>> TavroCastBackend::discover() {
    const std::shared_ptr<bool> alive = alive_;
    std::vector<RemoteDeviceEntry> entries;
    try {
        if (parts_.entries) entries = co_await parts_.entries();
    } catch (const std::exception& e) {
        // Entries that can't be read count as none, so the discovery finishes with an empty list
        // and no error.
        logLine(QStringLiteral("[TavroCastBackend] Could not read the devices: ") + QString::fromUtf8(e.what()));
    }
    std::vector<RemoteDeviceEntry> others;
    for (const RemoteDeviceEntry& entry : entries)
        if (entry.nodeId.compare(parts_.ownNodeId, Qt::CaseInsensitive) != 0) others.push_back(entry);
    // Needed before the wait below: with no probe to run, nothing would ever complete it.
    if (others.empty()) co_return std::vector<CastDevice>{};
    // Every device is probed at once, each within its own time limit.
    auto found = std::make_shared<std::vector<std::optional<CastDevice>>>(others.size());
    // Counts the probes still out. With three devices it goes 3, 2, 1, 0, and whichever probe
    // comes last completes the wait. This relies on probeEntry turning its errors into nullopt,
    // since a probe that threw would never count down.
    auto remaining = std::make_shared<std::size_t>(others.size());
    Completer done;
    for (std::size_t i = 0; i < others.size(); ++i) {
        auto one = [](Parts parts, TimerFactory* timers, RemoteDeviceEntry entry,
                      std::shared_ptr<std::vector<std::optional<CastDevice>>> found,
                      std::shared_ptr<std::size_t> remaining, std::size_t index, Completer done) -> QCoro::Task<void> {
            (*found)[index] = co_await probeEntry(parts, *timers, entry);
            if (--*remaining == 0) done.complete();
        };
        spawnGuarded(QStringLiteral("peer cast probe"), one(parts_, &timers_, others[i], found, remaining, i, done));
    }
    co_await done.future();
    std::vector<CastDevice> devices;
    if (!*alive) co_return devices;
    // Each probe filled the slot of its own index, so the result follows the order of the entries
    // and not the order of the answers.
    for (const auto& device : *found)
        if (device) devices.push_back(*device);
    co_return devices;
}

QCoro::Task<std::optional<CastDevice>> TavroCastBackend::probeEntry(Parts parts, TimerFactory& timers,
                                                                   RemoteDeviceEntry entry) {
    // The hello and the state question each get the full time limit, one after the other, so a
    // slow device can take twice kProbeTimeout plus the time instancesOf needs.
    const std::shared_ptr<P2pControlTransport> transport = parts.transport;
    try {
        const Response answer = co_await withTimeout(transport->send(entry.nodeId, hello()), kProbeTimeout, timers);
        if (!isWelcome(answer)) co_return std::nullopt;
        CastDevice device{entry.nodeId, answer.as<Response::Welcome>()->targetName, CastProtocolKind::tavro};
        device.metadata.insert(QStringLiteral("nodeId"), entry.nodeId);
        if (parts.instancesOf) {
            QStringList ids;
            // An error here reaches the outer catch and drops the device, unlike a failed state
            // question below.
            for (const SourceId& id : co_await parts.instancesOf(entry.nodeId)) ids << id.value;
            if (!ids.isEmpty()) device.metadata.insert(QStringLiteral("sources"), ids.join(u','));
        }
        // Its own try block, because the device has already answered the hello. A failed question
        // about its state only marks the device and keeps it in the list.
        try {
            const Response state =
                co_await withTimeout(transport->send(entry.nodeId, Request::GetState{}), kProbeTimeout, timers);
            if (const auto* s = state.as<Response::State>();
                s && (s->value.state == BridgePlaybackState::playing || s->value.state == BridgePlaybackState::paused))
                device.metadata.insert(QStringLiteral("nowPlayingTitle"), s->value.title);
        } catch (...) {
            device.metadata.insert(QStringLiteral("statusUnavailable"), QStringLiteral("true"));
        }
        co_return device;
    } catch (...) {
        co_return std::nullopt;
    }
}

// ---- the session

QCoro::Task<Response> TavroCastBackend::send(Request request, bool report) {
    // As this is a coroutine, the caller meets the exception when it awaits the task.
    if (!nodeId_) throw CastBackendException(QStringLiteral("Not connected to a Tavro target."), CastFailureKind::connectionLost);
    const std::shared_ptr<bool> alive = alive_;
    const std::shared_ptr<P2pControlTransport> transport = parts_.transport;
    // Taken before the wait, because a connect or disconnect in the meantime changes the member,
    // and the failure should be named by how things stood when the request left.
    const bool welcomed = welcomed_;
    std::exception_ptr failure;
    try {
        co_return co_await transport->send(*nodeId_, std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    // A peer that never welcomed this device is unreachable, and one that did is a lost
    // connection.
    const CastFailureKind kind = welcomed ? CastFailureKind::connectionLost : CastFailureKind::unreachable;
    // Polling passes false for report: it counts its failures itself, and one missed answer is not
    // yet a loss. The exception below is thrown in either case.
    if (report && *alive && !disposed_) emitFailure(kind);
    throw CastBackendException(QStringLiteral("Could not reach the Tavro target: ") + describeException(failure), kind);
}

QCoro::Task<void> TavroCastBackend::connect(CastDevice device) {
    const std::shared_ptr<bool> alive = alive_;
    // A load still waiting on the previous target returns without an error.
    settleLoad(std::nullopt);
    // A device that carries no node id in its metadata is addressed by its own id.
    nodeId_ = device.metadata.value(QStringLiteral("nodeId"), device.id);
    device_ = device;
    welcomed_ = false;
    // Sequence numbers belong to one target. Kept from the last one, a high number would make
    // apply drop the new target's lower ones.
    lastSequence_.reset();
    last_.reset();
    capturedAtMs_ = 0;
    Response answer;
    try {
        answer = co_await send(hello());
    } catch (...) {
        if (*alive) {
            // Without the node id, later commands fail at once as not connected and do not go to a
            // target that never answered.
            nodeId_.reset();
            device_.reset();
        }
        throw;
    }
    if (!*alive) co_return;
    if (isWelcome(answer)) {
        welcomed_ = true;
        if (disposed_) co_return;
        // Must be set before polling starts, as the timer measures silence from it. Left at 0, the
        // first tick would see a huge gap and report the connection lost.
        lastContactMs_ = now();
        failedPolls_ = 0;
        lostTold_ = false;
        setSyncing(false);
        startPolling();
        co_return;
    }
    // Cleared before the failure is emitted, so a slot that reacts to it finds the backend
    // unconnected.
    nodeId_.reset();
    device_.reset();
    // A Welcome that gets this far can only have the wrong version, since the matching one
    // returned above.
    if (const auto* welcome = answer.as<Response::Welcome>()) {
        emitFailure(CastFailureKind::unknown);
        throw CastBackendException(QStringLiteral("The Tavro target speaks protocol version %1, not %2.")
                                       .arg(welcome->protocolVersion)
                                       .arg(kProtocolVersion),
                                   CastFailureKind::unknown);
    }
    const CastFailureKind kind =
        answer.is<Response::NotAuthorized>() ? CastFailureKind::notAuthorized : CastFailureKind::targetRefused;
    emitFailure(kind);
    throw CastBackendException(QStringLiteral("The Tavro target refused this device."), kind);
}

void TavroCastBackend::startPolling() {
    // Ends the timers of an earlier connect, so a reconnect never has two sets running.
    stopTimers();
    // The timers call back later, so they hold a pointer that turns null when the backend is
    // deleted.
    const QPointer<TavroCastBackend> self(this);
    pollTimer_ = timers_.periodic(kPollEvery, [self] {
        if (!self) return;
        // Measured on each tick, whether or not a request is out. While one hangs, poll returns at
        // once and counts no failure, so this gap is the only sign of trouble.
        const qint64 silent = self->now() - self->lastContactMs_;
        if (silent > kSyncingAfter.count()) self->setSyncing(true);
        // A gone peer's request hangs until the network gives up on it, far
        // later than a failed poll would tell.
        if (silent >= kLostAfter.count()) self->tellLost();
        spawnGuarded(QStringLiteral("peer cast poll"), self->poll());
    });
    tickTimer_ = timers_.periodic(kTickEvery, [self] {
        if (!self || !self->last_) return;
        // Moves the position on between polls. Nothing is stored, so the next tick starts again
        // from the same snapshot and errors don't add up.
        Q_EMIT self->positionChanged(projectedPosition(*self->last_, self->capturedAtMs_, self->now()));
    });
}

void TavroCastBackend::stopTimers() {
    pollTimer_.reset();
    tickTimer_.reset();
}

QCoro::Task<void> TavroCastBackend::poll() {
    // One state request at a time. Timer ticks and the polls after a command share this flag, and
    // the later caller returns without waiting for the answer.
    if (!nodeId_ || pollInFlight_) co_return;
    const std::shared_ptr<bool> alive = alive_;
    const QString asked = *nodeId_;
    pollInFlight_ = true;
    std::optional<Response> answer;
    try {
        // The failure is swallowed here and shows only as an empty answer, which the counting
        // below deals with.
        answer = co_await send(Request::GetState{}, false);
    } catch (...) {
    }
    if (!*alive) co_return;
    // Cleared before the target is compared, since returning first would leave the flag set and
    // block all later polls.
    pollInFlight_ = false;
    // True as well after a disconnect, when nodeId_ is empty. An answer from the old target must
    // not touch the state of the new one.
    if (nodeId_ != asked) co_return;  // the target changed meanwhile
    if (answer) {
        // Any answer counts as contact, even an error or a refusal, because it shows that the peer
        // is there.
        lastContactMs_ = now();
        lostTold_ = false;
        // After silence the answer is taken as it is: a peer that played on
        // unchanged answers the snapshot it had, and the state lost meanwhile
        // is published again from it.
        if (std::exchange(failedPolls_, 0) > 0) lastSequence_.reset();
        // Comes before syncing ends, so listeners have the fresh state by the time they hear that
        // it is current.
        handle(*answer);
        setSyncing(false);
        co_return;
    }
    ++failedPolls_;
    if (failedPolls_ == 1) setSyncing(true);
    // Equality keeps a third or later failure from coming here again. Polling goes on after the
    // report, so a peer that returns is picked up.
    if (failedPolls_ == 2) tellLost();
}

void TavroCastBackend::tellLost() {
    // Both the silence check and the second failed poll can arrive here for the same outage. The
    // first reports it, and the flag stays set until an answer, a connect or a disconnect clears
    // it.
    if (std::exchange(lostTold_, true)) return;
    emitFailure(CastFailureKind::connectionLost);
    settleLoad(CastBackendException(QStringLiteral("The Tavro target stopped answering while it opened the item."),
                                    CastFailureKind::connectionLost));
}

// Tells listeners about an answer and never throws; command and loadMedia turn a refusal into an
// exception afterwards. Answers without a branch here, such as Accepted, change nothing.
void TavroCastBackend::handle(const Response& response) {
    if (response.is<Response::Error>()) {
        emitFailure(CastFailureKind::unknown);
    } else if (response.is<Response::NotPlaying>()) {
        // The target plays nothing now: what it last played no longer moves on.
        if (last_ && last_->state != BridgePlaybackState::idle) {
            // Changing the state in the kept snapshot stops the projected position, while
            // snapshot() can still name the item and where it was.
            last_->state = BridgePlaybackState::idle;
            if (!disposed_) Q_EMIT stateChanged(CastPlaybackState::idle);
        }
        emitFailure(CastFailureKind::notPlaying);
    } else if (response.is<Response::NotAuthorized>()) {
        emitFailure(CastFailureKind::notAuthorized);
    } else if (const auto* state = response.as<Response::State>()) {
        apply(state->value);
    }
}

// The throwing side of what handle signals. An answer that refuses nothing, such as a State or
// Accepted, gives nullopt.
std::optional<CastBackendException> TavroCastBackend::refusal(const Response& response) {
    if (response.is<Response::NotAuthorized>())
        return CastBackendException(QStringLiteral("The Tavro target refused this device."), CastFailureKind::notAuthorized);
    if (response.is<Response::NotPlaying>())
        return CastBackendException(QStringLiteral("Nothing is playing on the Tavro target."), CastFailureKind::notPlaying);
    if (const auto* error = response.as<Response::Error>())
        return CastBackendException(QStringLiteral("The Tavro target failed: ") + error->value, CastFailureKind::unknown);
    if (response.is<Response::Unsupported>())
        return CastBackendException(QStringLiteral("The Tavro target does not support this."), CastFailureKind::unknown);
    return std::nullopt;
}

bool TavroCastBackend::PendingLoad::matches(const BridgePlaybackSnapshot& snapshot) const {
    // A target names an episode by its own id; the show it belongs to may
    // not be known there yet.
    if (episodeId) return snapshot.episodeId == episodeId;
    // An item sent without an episode doesn't match a snapshot that names one, even under the same
    // media item id.
    return !snapshot.episodeId && snapshot.mediaItemId == mediaItemId;
}

void TavroCastBackend::settleLoad(std::optional<CastBackendException> failure) {
    // The member is emptied before the waiter is woken, so a second call from a timer or a slot
    // finds nothing to settle.
    const std::shared_ptr<PendingLoad> pending = std::exchange(pendingLoad_, nullptr);
    if (!pending) return;
    // Stored before completing, because the load reads it as soon as it resumes. No failure means
    // a normal return, which serves a started item and an abandoned load alike.
    pending->failure = std::move(failure);
    pending->settled.complete();
}

void TavroCastBackend::apply(const BridgePlaybackSnapshot& snapshot) {
    // Until the target has opened the item it was sent, what it played
    // before is not this cast's.
    if (pendingLoad_ && !pendingLoad_->matches(snapshot)) return;
    // Drops repeats and late arrivals: after sequence 7, another 7 or a 6 is ignored and an 8 is
    // taken. Snapshots turned away by the pending load above never reach this, so they don't
    // advance the number.
    if (lastSequence_ && snapshot.sequence <= *lastSequence_) return;
    lastSequence_ = snapshot.sequence;
    last_ = snapshot;
    // Belongs to the snapshot stored just before: projections add the time since this moment, so
    // the two must change together.
    capturedAtMs_ = now();
    if (!disposed_) {
        Q_EMIT stateChanged(toPlaybackState(snapshot.state));
        Q_EMIT durationChanged(std::chrono::milliseconds(qint64(snapshot.durationMs)));
        // Both times are the same, so no time is added and the position is only held to the
        // duration.
        Q_EMIT positionChanged(projectedPosition(snapshot, capturedAtMs_, capturedAtMs_));
    }
    // Looked up again after the signals, since a slot that disconnected has settled the load by
    // now.
    if (!pendingLoad_) return;
    // Turns off the shorter check for an item that was never opened. States such as loading or
    // buffering get this far and leave the load waiting to play.
    pendingLoad_->seen = true;
    if (snapshot.state == BridgePlaybackState::playing || snapshot.state == BridgePlaybackState::paused)
        settleLoad(std::nullopt);
    else if (snapshot.state == BridgePlaybackState::error)
        settleLoad(CastBackendException(QStringLiteral("The Tavro target could not play the item."),
                                        CastFailureKind::mediaLoadFailed));
}

void TavroCastBackend::setSyncing(bool syncing) {
    // Callers set this freely on each poll, and listeners hear only the changes.
    if (syncing == syncing_) return;
    syncing_ = syncing;
    if (!disposed_) Q_EMIT syncingChanged(syncing);
}

void TavroCastBackend::emitFailure(CastFailureKind kind) {
    if (!disposed_) Q_EMIT failed(kind);
}

QCoro::Task<void> TavroCastBackend::command(Request request) {
    const std::shared_ptr<bool> alive = alive_;
    // A request that does not reach the target is on the failure signal
    // already, and thrown to the caller too.
    const Response answer = co_await send(std::move(request));
    if (!*alive) co_return;
    // Signals go out before the exception at the end, so listeners know of a refusal by the time
    // the caller does.
    handle(answer);
    // Fetches the effect of the command now, without waiting for the next tick. After
    // NotAuthorized a state request would serve no purpose.
    if (!answer.is<Response::NotAuthorized>()) co_await poll();
    if (!*alive) co_return;
    if (std::optional<CastBackendException> failure = refusal(answer)) throw *failure;
}

QCoro::Task<void> TavroCastBackend::loadMedia(CastMediaRequest request) {
    if (!request.contentRef)
        throw CastBackendException(
            QStringLiteral("A Tavro target resolves its own stream and needs a content reference, not a URL."),
            CastFailureKind::mediaLoadFailed);
    // A reference into the coroutine's own parameter, so it stays valid across the waits below.
    const TavroContentRef& ref = *request.contentRef;
    BridgeLoadContentRequest load;
    load.mediaItemId = ref.mediaItemId;
    load.episodeId = ref.episodeId;
    // Clamped before the cast, because a negative start would wrap to a huge unsigned position.
    load.positionMs = quint64(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(request.startPosition).count()));
    load.subtitleTrack = ref.subtitleTrackId;
    load.autoplay = true;
    load.serverInstanceId = ref.serverInstanceId;
    // Prepared here but installed only after the target accepts. Until then snapshots of the item
    // playing now still pass, and a refused load leaves them untouched.
    auto pending = std::make_shared<PendingLoad>();
    pending->mediaItemId = ref.mediaItemId;
    pending->episodeId = ref.episodeId;

    const std::shared_ptr<bool> alive = alive_;
    const Response answer = co_await send(Request::LoadContent{load});
    if (!*alive) co_return;
    handle(answer);
    // Thrown apart from the check below so the caller learns that access was denied and doesn't
    // see a failed load.
    if (answer.is<Response::NotAuthorized>()) throw *refusal(answer);
    if (!answer.is<Response::Accepted>())
        throw CastBackendException(QStringLiteral("The Tavro target would not open the item."),
                                   CastFailureKind::mediaLoadFailed);

    // Accepted only means the target will try: the load is done once it
    // plays the item, and has failed when it shows an error instead, stops
    // answering, or has not opened (or started) the item in time.
    pendingLoad_ = pending;
    const QPointer<TavroCastBackend> self(this);
    // Both timers belong to this coroutine and go away with it. The comparison with pending keeps
    // a late one from failing a load that came after this one.
    const std::unique_ptr<Timer> unopened = timers_.singleShot(kOpenWithin, [self, pending] {
        if (self && self->pendingLoad_ == pending && !pending->seen)
            self->settleLoad(CastBackendException(QStringLiteral("The Tavro target did not open the item."),
                                                  CastFailureKind::mediaLoadFailed));
    });
    // Runs from the same moment as the first timer, not from the opening, and applies even when
    // the item has been seen.
    const std::unique_ptr<Timer> unplayed = timers_.singleShot(kPlayWithin, [self, pending] {
        if (self && self->pendingLoad_ == pending)
            self->settleLoad(CastBackendException(QStringLiteral("The Tavro target did not start the item."),
                                                  CastFailureKind::mediaLoadFailed));
    });
    // Asks at once, so an item that already plays is noticed before the next tick.
    co_await poll();
    if (!*alive) co_return;
    const Completer settled = pending->settled;
    co_await settled.future();
    if (!*alive) co_return;
    // The local share of pending keeps the result readable, as settleLoad has already emptied the
    // member.
    if (pending->failure) throw *pending->failure;
}

// Each of these returns only after the command's answer and the poll that follows it, and throws
// if the target refused.
QCoro::Task<void> TavroCastBackend::play() { co_await command(Request::Play{}); }
QCoro::Task<void> TavroCastBackend::pause() { co_await command(Request::Pause{}); }
QCoro::Task<void> TavroCastBackend::stop() { co_await command(Request::Stop{}); }

QCoro::Task<void> TavroCastBackend::seek(std::chrono::microseconds position) {
    // Cuts to whole milliseconds, so 1500999 microseconds become 1500, and a negative position
    // becomes 0 before the unsigned cast.
    const qint64 ms = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
    co_await command(Request::Seek{quint64(ms)});
}

QCoro::Task<void> TavroCastBackend::selectSubtitle(std::optional<CastSubtitleTrack> track) {
    Request::SelectSubtitleTrack select;
    // Without a track the id keeps its default, and the request is sent all the same.
    if (track) select.id = track->id;
    co_await command(select);
}

QCoro::Task<std::optional<QString>> TavroCastBackend::probeReceiverContentUrl(CastDevice device) {
    const QString nodeId = device.metadata.value(QStringLiteral("nodeId"), device.id);
    try {
        // Goes straight to the transport and not through send, so it needs no connection and emits
        // no failure.
        const Response answer = co_await withTimeout(parts_.transport->send(nodeId, Request::GetState{}), kProbeTimeout, timers_);
        const auto* state = answer.as<Response::State>();
        if (!state || !state->value.mediaItemId) co_return std::nullopt;
        QString url = *state->value.mediaItemId;
        // The result is an identifier built from ids, not an address: item "m1" gives "m1", and
        // its episode "e3" gives "m1:e3". The playback state plays no part in it.
        if (state->value.episodeId) url += u':' + *state->value.episodeId;
        co_return url;
    } catch (...) {
        co_return std::nullopt;
    }
}

std::optional<CastTargetSnapshot> TavroCastBackend::snapshot() const {
    if (!last_) return std::nullopt;
    CastTargetSnapshot s;
    s.mediaItemId = last_->mediaItemId;
    s.episodeId = last_->episodeId;
    // The position as it was at capturedAtMs, not projected. A reader who wants the present one
    // has to add the time since then while playing is true.
    s.position = std::chrono::milliseconds(qint64(last_->positionMs));
    s.duration = std::chrono::milliseconds(qint64(last_->durationMs));
    s.playing = last_->state == BridgePlaybackState::playing;
    s.capturedAtMs = capturedAtMs_;
    s.selectedAudioTrackId = last_->selectedAudio;
    s.selectedSubtitleTrackId = last_->selectedSubtitle;
    for (const BridgeTrackInfo& t : last_->subtitleTracks) s.subtitleTracks.push_back({t.id, t.label, t.language});
    s.imageUrl = last_->imageUrl;
    return s;
}

void TavroCastBackend::forget() {
    stopTimers();
    // A load still waiting is given up quietly: whoever disconnected has
    // moved on.
    settleLoad(std::nullopt);
    // A poll still out compares its node id with this one when it resumes, and so drops its
    // answer. That poll also clears its in-flight flag itself, which is why the flag isn't reset
    // here.
    nodeId_.reset();
    device_.reset();
    welcomed_ = false;
    lastSequence_.reset();
    last_.reset();
    capturedAtMs_ = 0;
    // Zero would read as endless silence, which does no harm only because the timers are stopped
    // and connect sets a new time before starting them.
    lastContactMs_ = 0;
    failedPolls_ = 0;
    lostTold_ = false;
    setSyncing(false);
}

QCoro::Task<void> TavroCastBackend::disconnect() {
    // Only local state is dropped. No request goes out, so the target isn't told and nothing here
    // stops its playback.
    forget();
    co_return;
}

void TavroCastBackend::dispose() {
    // Set first, so that nothing that follows can emit a state or a failure. The waiting load then
    // returns without an error.
    disposed_ = true;
    stopTimers();
    settleLoad(std::nullopt);
}

}  // namespace tavro
