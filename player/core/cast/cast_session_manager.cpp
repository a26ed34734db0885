/*
 * Runs a cast from picking a device to ending it, as coroutines over one chosen backend. A start
 * resolves a route to the media, connects, loads with fallbacks, then publishes a session through
 * sessionChanged and saves a record from which the cast can be restored. Seeking, subtitle changes
 * and moving to another device either act on the live stream or feed the remembered request back
 * into a new start. Starts, connects and stops can overlap, so shared state such as backend_,
 * deps_, held_ and session_ is guarded by a generation counter that a newer operation raises. The
 * free functions at the top hold the seek and subtitle arithmetic and touch no state.
 */
#include "player/core/cast/cast_session_manager.h"
#include "player/core/cast/cast_session_manager_support.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace tavro {

using std::chrono::microseconds;

namespace {

// Thirty seconds in microseconds: how far ahead of the current position a seek on an HLS cast may
// go before the stream is started afresh.
constexpr microseconds kRestartAhead{30'000'000};

// The task's failure, null when it succeeded.
struct Outcome {
    std::exception_ptr failure;
};
// Turns a thrown failure into a returned value. C++ forbids co_await inside a catch handler, so
// callers that must await cleanup, or test whether the manager still exists, before rethrowing
// keep the exception here and deal with it afterwards.
QCoro::Task<Outcome> outcomeOf(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}

bool isTavroDevice(const CastDevice& device) { return device.protocol == CastProtocolKind::tavro; }

}  // namespace

// Works in whole milliseconds: 45 s of 60 s gives 0.75. A duration that is zero, negative or under
// one millisecond gives 0, which also avoids the division by zero, and a position outside the
// media is held to 0 or 1.
double castProgressFraction(microseconds position, microseconds duration) {
    const qint64 total = duration.count() / 1000;
    if (total <= 0) return 0;
    return std::clamp(double(position.count() / 1000) / double(total), 0.0, 1.0);
}

// Zero and negative durations both stand for unknown; loadOnRoute also stores a missing duration
// as zero.
bool hasKnownDuration(microseconds duration) { return duration.count() > 0; }

// With an unknown duration there is no upper end to hold to, so just negative targets are changed.
// For a 60 s item, 75 s becomes 60 s and -5 s becomes 0.
microseconds clampSeekTarget(microseconds target, microseconds duration) {
    if (target.count() < 0) return microseconds(0);
    if (hasKnownDuration(duration) && target > duration) return duration;
    return target;
}

// Gives nothing when the duration is unknown, since a fraction of it would have no meaning.
// Otherwise the result is rounded to a whole millisecond: 0.25 of 10 s is 2500 ms, returned as
// 2'500'000 microseconds.
std::optional<microseconds> seekTargetForFraction(microseconds duration, double fraction) {
    if (!hasKnownDuration(duration)) return std::nullopt;
    const double ms = std::clamp(fraction, 0.0, 1.0) * double(duration.count() / 1000);
    return microseconds(qint64(std::llround(ms)) * 1000);
}

// An HLS stream begins at startOffset, so an earlier target is not in it, and a target too far
// ahead is better served by a new stream. With an offset of 600 s and a position of 700 s, 590 s
// restarts, 650 s and 730 s do not, and 731 s does. The limit itself still counts as near.
bool shouldRestartCastForSeek(microseconds current, CastMediaKind kind, microseconds startOffset, microseconds target) {
    if (kind != CastMediaKind::hls) return false;
    return target < startOffset || target - current > kRestartAhead;
}

// Puts the selected track first and leaves the others in their order. No selection, an unknown id
// or a track that is already first returns the list as it came.
std::vector<CastSubtitleTrack> orderSubtitlesForLoad(std::vector<CastSubtitleTrack> tracks,
                                                     const std::optional<QString>& selectedId) {
    if (!selectedId) return tracks;
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const CastSubtitleTrack& t) { return t.id == *selectedId; });
    if (it == tracks.end() || it == tracks.begin()) return tracks;
    // Rotating just the range up to and including the match moves that one element: [A, B, C] with
    // C selected becomes [C, A, B]. A swap would have disturbed the order of the rest.
    std::rotate(tracks.begin(), it, it + 1);
    return tracks;
}

// The parameter is moved into parts_ and the later initialisers read the member, so parts_ has to
// be declared before clock_, registry_ and backend_. The LAN backend is the starting choice, so
// backend_ has a value before the first connect.
DefaultCastSessionManager::DefaultCastSessionManager(CastSessionManagerParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), clock_(parts_.clock ? *parts_.clock : Clock::system()),
      registry_(parts_.lan, parts_.peer), backend_(parts_.lan) {}

// The rest of the teardown, such as LAN access, deps and the held server session, is in dispose(),
// which is not run from here.
DefaultCastSessionManager::~DefaultCastSessionManager() { cancelSubscriptions(); }

// Wall-clock time, used to stamp the stored record and to judge whether it has expired. Elapsed
// playback in pullToLocal uses the monotonic clock instead, which a change of the system time does
// not move.
QDateTime DefaultCastSessionManager::now() const { return QDateTime::fromMSecsSinceEpoch(clock_.nowMs()); }

// A missing peer gives false, even though backend_ could otherwise compare equal to null.
bool DefaultCastSessionManager::isPeerBackend() const {
    auto peer = registry_.peer();
    return peer && backend_ == peer;
}

// The one place here that sets session_ to a new value and tells listeners, with nullopt meaning
// that there is no cast. Once dispose() has closed the stream it does nothing, so a coroutine that
// finishes late emits no signal.
void DefaultCastSessionManager::publish(std::optional<CastSession> session) {
    if (streamClosed_) return;
    // Whatever the caller put in isSyncing is overwritten from the backend in use now, so backend_
    // should be switched before the session that belongs to it is published.
    if (session) session->isSyncing = isPeerBackend() && backend_->isSyncing();
    session_ = session;
    Q_EMIT sessionChanged(session_);
}

// --- starting -------------------------------------------------------------

QCoro::Task<void> DefaultCastSessionManager::startCast(CastDevice device, CastLaunchRequest request) {
    // The manager can be destroyed while a coroutine is suspended. This weak pointer lives in the
    // coroutine's own frame, so it can be tested after a co_await without touching the object;
    // once it has expired, no member may be used and the coroutine just returns.
    std::weak_ptr<int> alive = alive_;
    if (!castDeviceOpens(device, request.content))
        throw CastBackendException(QStringLiteral("Tavro players can only play items from Tavro."),
                                   CastFailureKind::tavroItemsOnly);
    std::shared_ptr<CastBackend> backend = registry_.forProtocol(device.protocol);
    // Content from Tavro itself needs no source binding, so a sink left from an earlier source
    // cast is told that playback stopped before the new cast begins. It is taken out of sink_
    // before the await, so that an overlapping call cannot stop it a second time.
    if (std::holds_alternative<TavroCastContent>(request.content) && sink_) {
        auto sink = std::exchange(sink_, nullptr);
        binding_.reset();
        bindingContent_.reset();
        co_await sink->stopped();
        if (alive.expired()) co_return;
    }
    // From here earlier operations are superseded: they compare their own number with generation_
    // after an await and give way when it differs. This start keeps its number to make the same
    // test.
    const int generation = ++generation_;
    std::shared_ptr<TavroCastDeps> deps;
    if (const auto* own = std::get_if<TavroCastContent>(&request.content)) {
        const SourceId source = own->sourceId;
        // The deps belong to this start until adoptDeps stores them in deps_. Until then nothing
        // else would release them, which is why the lines after startCastOn compare deps with
        // deps_.
        deps = co_await parts_.tavroDeps(source);
        if (alive.expired()) co_return;
        if (!deps)
            throw CastBackendException(QStringLiteral("This Tavro server is no longer available."),
                                       CastFailureKind::unreachable);
    }
    std::exception_ptr failure;
    try {
        co_await startCastOn(backend, device, request, deps, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (failure) {
        // If this start is still current and had already adopted its deps, they are taken out of
        // deps_ first. The comparison on the next line then finds them different and releases
        // them.
        if (deps && deps == deps_ && generation == generation_) deps_.reset();
        if (deps != deps_) releaseDeps(deps);
        std::rethrow_exception(failure);
    }
    // A start that was superseded before adoptDeps returns normally, but its deps were not handed
    // over, so they are released here.
    if (deps && deps != deps_) releaseDeps(deps);
}

// Resolves a route, connects if needed, takes over the shared state, then loads. Up to the point
// where backend_ is assigned, a failure leaves the running cast's state as it was; after it, a
// failure ends with the backend disconnected and, if this start is still current, an empty session
// published.
QCoro::Task<void> DefaultCastSessionManager::startCastOn(std::shared_ptr<CastBackend> backend, CastDevice device,
                                                         CastLaunchRequest request, std::shared_ptr<TavroCastDeps> deps,
                                                         int generation) {
    std::weak_ptr<int> alive = alive_;
    // Remembers whether LAN access was on before this start, so that a failed start switches off
    // only what it may have switched on itself.
    const bool lanAtEntry = lanOn_;
    // Collects the server sessions opened by the first route and by retries. On success one of
    // them may be kept and the others ended; on failure they are ended together. It is shared
    // because resolveRoute adds to it from another coroutine.
    auto opened = std::make_shared<ServerSessions>();
    CastRoute route;
    if (!isTavroDevice(device)) {
        std::optional<CastRoute> resolved;
        std::exception_ptr failure;
        try {
            resolved = co_await resolveRoute(deps, request, device, opened, false, false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
        if (failure || !resolved) {
            co_await abandonStart(lanAtEntry, opened);
            if (failure) std::rethrow_exception(failure);
            throw CastBackendException(QStringLiteral("No usable route to the receiver: the server is unreachable and "
                                                      "this device has no LAN address to serve from."),
                                       CastFailureKind::unreachable);
        }
        route = *resolved;
    } else {
        // A Tavro receiver gets a content reference instead of a URL, so no route is resolved. The
        // url stays empty, and these values just give loadOnRoute and the stored record a kind.
        route.kind = CastRouteKind::directServer;
        route.mediaKind = CastMediaKind::hls;
    }

    const auto connected = backend->connectedDevice();
    // The connection is reused when the backend holds this very device and the published session
    // says connected. A session that is still connecting does not count, so the start connects for
    // itself.
    const bool alreadyConnected = connected && connected->id == device.id && session_ &&
                                  session_->connectionState == CastConnectionState::connected;
    if (!alreadyConnected) {
        QCoro::Task<void> connecting = backend->connect(device);
        const std::exception_ptr failure = (co_await outcomeOf(std::move(connecting))).failure;
        if (alive.expired()) co_return;
        if (failure) {
            co_await abandonStart(lanAtEntry, opened);
            if (alive.expired()) co_return;
            // A newer operation has taken over, so the failure is logged and not thrown: it must
            // not be shown as the failure of the newer one.
            if (generation != generation_) {
                logLine(QStringLiteral("[CastSessionManager] A superseded start could not connect: ") +
                        castErrorText(failure));
                co_return;
            }
            std::rethrow_exception(failure);
        }
    }
    if (generation != generation_) {
        const auto now = backend->connectedDevice();
        // The newer operation may be aimed at the same device and may need this connection. It is
        // dropped only when the published session is not for this device, since then nothing would
        // use or close it.
        if (now && now->id == device.id && !(session_ && session_->device.id == device.id))
            disconnectQuietly(backend, "[CastSessionManager] Ignoring disconnect error after a superseded start: ");
        co_await abandonStart(lanAtEntry, opened);
        co_return;
    }
    // The point where this start takes over. The deps must be adopted before loading, because
    // loadOnRoute passes the timeline to deps_->progress.
    backend_ = backend;
    adoptDeps(deps);
    listenToBackend(request);

    CastRoute loaded = route;
    std::exception_ptr failure;
    try {
        // A Tavro receiver gets a single attempt, as the fallbacks choose between routes and it
        // has none. For the others, loaded may end up a different route from the one first
        // resolved.
        if (isTavroDevice(device)) co_await loadOnRoute(route, device, request, backend, generation);
        else loaded = co_await loadWithRetries(route, device, request, backend, deps, opened, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (failure) {
        // Done ahead of the disconnect, so that the disconnect this start causes is not taken for
        // a lost connection. A superseded start leaves the subscriptions alone, since they may by
        // now belong to the newer one.
        if (generation == generation_) cancelSubscriptions();
        try {
            co_await backend->disconnect();
        } catch (...) {
        }
        if (alive.expired()) co_return;
        co_await abandonStart(lanAtEntry, opened);
        if (alive.expired()) co_return;
        if (generation == generation_) publish(std::nullopt);
        std::rethrow_exception(failure);
    }
    if (generation != generation_) {
        co_await abandonStart(lanAtEntry, opened);
        co_return;
    }
    co_await adoptHlsSession(loaded.sessionId, opened);
    if (alive.expired()) co_return;
    // A bridge route is served from this device and needs LAN access to stay on. For other routes
    // it is switched off again, unless it was already on when the start began.
    if (loaded.kind != CastRouteKind::localBridge && !lanAtEntry) co_await disableLanQuietly();
}

// A session that fails to end does not keep the following ones from being ended. No member is
// touched, so there is no check for a destroyed manager.
QCoro::Task<void> DefaultCastSessionManager::endServerSessionsQuietly(ServerSessions sessions) {
    for (ServerSession& session : sessions) {
        try {
            co_await session.end();
        } catch (...) {
        }
    }
}

// Undoes what route resolving may have done. The list is emptied before the first await, so a
// second call with the same list ends nothing twice. Server sessions are ended before LAN access
// goes off.
QCoro::Task<void> DefaultCastSessionManager::abandonStart(bool lanAtEntry, std::shared_ptr<ServerSessions> opened) {
    std::weak_ptr<int> alive = alive_;
    ServerSessions sessions = std::exchange(*opened, {});
    co_await endServerSessionsQuietly(std::move(sessions));
    if (alive.expired()) co_return;
    if (!lanAtEntry) co_await disableLanQuietly();
}

// Makes the session with newId the held one and ends the rest. With A held, B and C opened and C
// loaded, A and B are ended and C is held. Without a newId, the held session and the opened ones
// are ended and nothing is held.
QCoro::Task<void> DefaultCastSessionManager::adoptHlsSession(std::optional<QString> newId,
                                                             std::shared_ptr<ServerSessions> opened) {
    std::weak_ptr<int> alive = alive_;
    ServerSessions ending;
    if (held_ && held_->id != newId) ending.push_back(*std::exchange(held_, std::nullopt));
    std::optional<ServerSession> kept;
    for (ServerSession& session : *opened) {
        if (newId && session.id == *newId) kept = session;
        else ending.push_back(session);
    }
    // Emptied before the await below, so that a later abandonStart on the same list cannot end the
    // session that was just kept.
    opened->clear();
    if (kept) held_ = kept;
    else if (!(held_ && newId && held_->id == *newId)) held_.reset();
    co_await endServerSessionsQuietly(std::move(ending));
    if (alive.expired()) co_return;
}

// --- routes ---------------------------------------------------------------

QCoro::Task<std::optional<CastRoute>> DefaultCastSessionManager::resolveRoute(std::shared_ptr<TavroCastDeps> deps,
                                                                              CastLaunchRequest request, CastDevice device,
                                                                              std::shared_ptr<ServerSessions> opened,
                                                                              bool forceBridge, bool forceTranscode) {
    std::weak_ptr<int> alive = alive_;
    // Content from another source goes through its binding, which chooses the route; forceBridge
    // plays no part there. Content from Tavro goes through the resolver in deps and gives no route
    // without them.
    if (const auto* source = std::get_if<SourceCastContent>(&request.content)) {
        const SourceCastContent content = *source;
        std::shared_ptr<SourceCastBinding> binding = co_await bindingFor(content);
        if (alive.expired()) co_return std::nullopt;
        CastRoute route = co_await binding->resolve(forceTranscode, device.protocol, request.selectedSubtitleTrackId);
        if (alive.expired()) co_return std::nullopt;
        if (route.sessionId) {
            const QString id = *route.sessionId;
            // The closure holds the binding, so the session can still be ended after binding_ has
            // been replaced by one for another item.
            opened->push_back(ServerSession{id, [binding, id]() { return binding->endServerSession(id); }});
        }
        co_return route;
    }
    const auto* own = std::get_if<TavroCastContent>(&request.content);
    if (!own || !deps) co_return std::nullopt;
    const QString fileId = own->fileId;
    std::shared_ptr<CastRouteResolver> resolver = deps->makeResolver();
    // The resolver may prefer the bridge unasked. LAN access is then switched on before resolving,
    // because a bridge route has to be reachable by the receiver.
    const bool useBridge = forceBridge || resolver->prefersBridge();
    bool turnedOn = false;
    if (useBridge && !lanOn_) {
        co_await enableLan();
        if (alive.expired()) co_return std::nullopt;
        turnedOn = true;
    }
    std::optional<CastRoute> route = co_await resolver->resolve(
        fileId, forceBridge, forceTranscode, device.protocol, request.startPosition.value_or(microseconds(0)),
        request.subtitles);
    if (alive.expired()) co_return std::nullopt;
    if (route && route->sessionId) {
        const QString id = *route->sessionId;
        auto streaming = deps->streaming;
        opened->push_back(ServerSession{id, [streaming, id]() { return streaming->end(id); }});
    }
    // Undone here when no route came of it. If resolve throws, LAN access stays on, and the
    // caller's abandonStart switches it off.
    if (!route && turnedOn) co_await disableLanQuietly();
    co_return route;
}

QCoro::Task<std::shared_ptr<SourceCastBinding>> DefaultCastSessionManager::bindingFor(SourceCastContent content) {
    std::weak_ptr<int> alive = alive_;
    // The same item in another version is a different stream, so both the item and the version
    // have to match for the cached binding to be used.
    if (binding_ && bindingContent_ && bindingContent_->item == content.item &&
        bindingContent_->versionId == content.versionId) {
        // A copy: the task's promise moves from a returned lvalue of its own
        // type, which would empty the cached binding.
        std::shared_ptr<SourceCastBinding> cached = binding_;
        co_return cached;
    }
    const int generation = generation_;
    std::shared_ptr<SourceCastBinding> binding = co_await parts_.bindSource(content);
    if (alive.expired()) co_return binding;
    // A newer operation during the await may have chosen other content. The binding is then still
    // returned to its caller, but it does not replace the cache, and the sink is left alone.
    if (generation == generation_) {
        binding_ = binding;
        bindingContent_ = content;
        if (auto sink = std::exchange(sink_, nullptr)) co_await sink->stopped();
    }
    co_return binding;
}

// --- loading --------------------------------------------------------------

QCoro::Task<CastRoute> DefaultCastSessionManager::loadWithRetries(CastRoute first, CastDevice device,
                                                                  CastLaunchRequest request,
                                                                  std::shared_ptr<CastBackend> backend,
                                                                  std::shared_ptr<TavroCastDeps> deps,
                                                                  std::shared_ptr<ServerSessions> opened,
                                                                  int generation) {
    // Makes at most three loads. Only a CastBackendException leads to a retry; other exceptions
    // pass straight through. The returned route is the one that loaded, and the failure thrown is
    // that of the last load tried.
    std::weak_ptr<int> alive = alive_;
    std::optional<CastBackendException> firstFailure;
    try {
        co_await loadOnRoute(first, device, request, backend, generation);
        co_return first;
    } catch (const CastBackendException& e) {
        firstFailure = e;
    }
    if (alive.expired()) co_return first;
    std::optional<CastRoute> second = co_await retryRouteFor(*firstFailure, first, device, request, deps, opened);
    if (alive.expired()) co_return first;
    if (!second) throw *firstFailure;
    std::optional<CastBackendException> secondFailure;
    try {
        co_await loadOnRoute(*second, device, request, backend, generation);
        co_return *second;
    } catch (const CastBackendException& e) {
        secondFailure = e;
    }
    if (alive.expired()) co_return first;
    // The third attempt is for one path: the receiver rejected the media on a direct route and the
    // bridge did not help either. Changing the way the media is delivered was then not enough, so
    // the media itself is transcoded.
    const bool bridgeAfterDirect = firstFailure->kind() == CastFailureKind::mediaLoadFailed &&
                                   first.kind == CastRouteKind::directServer &&
                                   second->kind == CastRouteKind::localBridge;
    if (!bridgeAfterDirect) throw *secondFailure;
    std::optional<CastRoute> third = co_await resolveRoute(deps, request, device, opened, false, true);
    if (alive.expired()) co_return first;
    if (!third) throw *secondFailure;
    logLine(QStringLiteral("[CastSessionManager] Bridge retry also failed, retrying with TRANSCODE"));
    co_await loadOnRoute(*third, device, request, backend, generation);
    co_return *third;
}

// Picks the second route from the kind of failure. For Tavro content on a direct route,
// unreachable leads to the bridge, and rejected media leads to the bridge or, failing that, to a
// transcode; other kinds give up. failure is a reference into loadWithRetries, which stays
// suspended until this returns.
QCoro::Task<std::optional<CastRoute>> DefaultCastSessionManager::retryRouteFor(const CastBackendException& failure,
                                                                               CastRoute route, CastDevice device,
                                                                               CastLaunchRequest request,
                                                                               std::shared_ptr<TavroCastDeps> deps,
                                                                               std::shared_ptr<ServerSessions> opened) {
    const bool bridge = route.kind == CastRouteKind::localBridge;
    if (std::holds_alternative<SourceCastContent>(request.content)) {
        // Other sources have no bridge step: one transcode is tried, on Chromecast, and only if
        // the route was not already a transcode. Repeating the same kind of route would fail the
        // same way.
        if (failure.kind() == CastFailureKind::mediaLoadFailed && device.protocol == CastProtocolKind::chromecast &&
            !bridge && !route.transcode) {
            logLine(QStringLiteral("[CastSessionManager] Source media rejected, retrying with a transcode"));
            co_return co_await resolveRoute(deps, request, device, opened, false, true);
        }
        co_return std::nullopt;
    }
    if (bridge) co_return std::nullopt;
    if (failure.kind() == CastFailureKind::unreachable) {
        logLine(QStringLiteral("[CastSessionManager] Direct route failed, retrying via bridge"));
        co_return co_await resolveRoute(deps, request, device, opened, true, false);
    }
    if (failure.kind() != CastFailureKind::mediaLoadFailed) co_return std::nullopt;
    std::weak_ptr<int> alive = alive_;
    std::optional<CastRoute> viaBridge = co_await resolveRoute(deps, request, device, opened, true, false);
    if (alive.expired()) co_return std::nullopt;
    if (viaBridge) {
        logLine(QStringLiteral("[CastSessionManager] Media rejected on direct route, retrying via bridge"));
        co_return viaBridge;
    }
    // The rejected URL already asked for a transcode, so asking again would bring nothing new.
    if (route.url.contains(QStringLiteral("strategy=TRANSCODE"))) co_return std::nullopt;
    logLine(QStringLiteral("[CastSessionManager] Media rejected, retrying with TRANSCODE"));
    co_return co_await resolveRoute(deps, request, device, opened, false, true);
}

// Sends one route to the backend, then records what was loaded in liveRequest_, the store and
// session_. It can run several times in one start, once for each route tried, and a load that
// throws leaves the stored record as it was.
QCoro::Task<void> DefaultCastSessionManager::loadOnRoute(CastRoute route, CastDevice device, CastLaunchRequest request,
                                                         std::shared_ptr<CastBackend> backend, int generation) {
    std::weak_ptr<int> alive = alive_;
    const std::vector<CastSubtitleTrack> ordered =
        orderSubtitlesForLoad(isTavroDevice(device) ? request.subtitles : route.subtitles, request.selectedSubtitleTrackId);
    std::vector<CastSubtitleTrack> sendable;
    // A burnt-in track is part of the picture, so the receiver is not offered it as a separate
    // one. It stays in ordered, which is what the session lists for the user to choose from.
    std::copy_if(ordered.begin(), ordered.end(), std::back_inserter(sendable),
                 [](const CastSubtitleTrack& t) { return !t.burnIn; });

    // Set before toPlayer is used below, because the start position has to be expressed on this
    // route's timeline and not on the previous one's.
    timeline_ = StreamTimeline{route.startOffset, request.duration};
    if (deps_ && deps_->progress) deps_->progress->setTimeline(timeline_);

    std::optional<TavroContentRef> ref;
    const auto* own = std::get_if<TavroCastContent>(&request.content);
    if (isTavroDevice(device) && own) {
        // For an episode with a known show, the first field is the show and the second the
        // episode. Other content has its own id in the first field, and an instance that cannot be
        // looked up gives an empty string.
        ref = TavroContentRef{own->isEpisode() && own->showId ? *own->showId : own->mediaId,
                              own->isEpisode() ? std::optional<QString>(own->mediaId) : std::nullopt,
                              request.selectedSubtitleTrackId,
                              parts_.instanceIdOfSource ? parts_.instanceIdOfSource(own->sourceId).value_or(QString())
                                                        : QString()};
    }
    const microseconds start = request.startPosition.value_or(microseconds(0));
    CastMediaRequest media{route.url, route.mediaKind, request.title, timeline_.toPlayer(start), sendable, ref};
    // Cleared so that a state reported for an earlier load is not published for this one. A state
    // that arrives during the load is used for the new session below, with buffering as the
    // fallback.
    reportedState_.reset();
    co_await backend->loadMedia(media);
    if (alive.expired()) co_return;

    std::optional<CastSubtitleTrack> selected;
    if (generation == generation_) {
        subtitles_ = ordered;
        if (request.selectedSubtitleTrackId) {
            for (const CastSubtitleTrack& t : ordered)
                if (t.id == *request.selectedSubtitleTrackId) selected = t;
        }
        selectedSubtitle_ = selected;
        // Tracks were sent but none is chosen, so the receiver is told explicitly to show none. A
        // chosen burnt-in track does not come this way, as it counts as selected.
        if (!sendable.empty() && !selected) {
            co_await backend->selectSubtitle(std::nullopt);
            if (alive.expired() || generation != generation_) co_return;
        }
        // A requested id that is missing from a non-empty list is dropped. With an empty list
        // there is nothing to check it against, so it is kept: a request rebuilt by
        // requestFromStored has no tracks but still carries the id.
        const std::optional<QString> selectedId =
            selected ? std::optional<QString>(selected->id)
                     : (ordered.empty() ? request.selectedSubtitleTrackId : std::nullopt);
        liveRequest_ = request.withSelectedSubtitle(selectedId);
    }

    // This is what receiverStillPlaying later compares with the receiver's answer. Other sources
    // store an empty string, which matches nothing, so such casts are not taken over by
    // restoreSession. Tavro receivers get an id instead of a URL: show s1 and episode e4 give
    // "s1:e4".
    QString mediaUrl = withoutMediaCredentials(route.url);
    if (std::holds_alternative<SourceCastContent>(request.content)) {
        mediaUrl.clear();
    } else if (isTavroDevice(device) && own) {
        mediaUrl = own->isEpisode() ? own->showId.value_or(own->mediaId) + QLatin1Char(':') + own->mediaId : own->mediaId;
    }
    PersistedCastSession stored{device,
                                request.content,
                                request.title,
                                start,
                                route.kind,
                                now(),
                                request.duration.value_or(microseconds(0)),
                                mediaUrl,
                                liveRequest_ ? liveRequest_->selectedSubtitleTrackId : request.selectedSubtitleTrackId};
    parts_.store->save(stored);
    persisted_ = stored;

    if (generation == generation_) {
        CastSession session;
        session.device = device;
        session.mediaInfo = CastMediaInfo{request.title, std::nullopt, request.duration.value_or(microseconds(0)), start};
        session.playbackState = reportedState_.value_or(CastPlaybackState::buffering);
        session.connectionState = CastConnectionState::connected;
        session.subtitles = ordered;
        session.selectedSubtitle = selected;
        publish(session);
    }
}

// --- controls -------------------------------------------------------------

QCoro::Task<void> DefaultCastSessionManager::play() {
    // The local copy keeps the backend alive while its task is suspended, even if backend_ is
    // switched in the meantime. The other controls do the same.
    auto backend = backend_;
    co_await backend->play();
}

QCoro::Task<void> DefaultCastSessionManager::pause() {
    auto backend = backend_;
    co_await backend->pause();
}

// While restarting_ is set, seeks and burnt-in subtitle changes are ignored, so they do not pile
// up new starts. The failure is caught first and thrown again after the flag is cleared; otherwise
// one failed restart would leave the cast deaf to later seeks.
QCoro::Task<void> DefaultCastSessionManager::restartCast(CastDevice device, CastLaunchRequest request) {
    std::weak_ptr<int> alive = alive_;
    restarting_ = true;
    QCoro::Task<void> started = startCast(device, request);
    const std::exception_ptr failure = (co_await outcomeOf(std::move(started))).failure;
    if (alive.expired()) co_return;
    restarting_ = false;
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> DefaultCastSessionManager::seek(microseconds target) {
    if (restarting_) co_return;
    // Casts of other sources skip the restart check and always seek within their stream.
    if (liveRequest_ && persisted_ && !std::holds_alternative<SourceCastContent>(liveRequest_->content)) {
        // Only Chromecast counts as HLS here, so the other protocols never restart for a seek. On
        // a Chromecast at 100 s with no offset, 130 s is a plain seek, while 131 s starts the cast
        // again from there.
        const CastMediaKind kind =
            persisted_->device.protocol == CastProtocolKind::chromecast ? CastMediaKind::hls : CastMediaKind::progressive;
        const microseconds current =
            session_ && session_->mediaInfo ? session_->mediaInfo->position.value_or(microseconds(0)) : microseconds(0);
        if (shouldRestartCastForSeek(current, kind, timeline_.startOffset, target)) {
            const CastDevice device = persisted_->device;
            const CastLaunchRequest request = liveRequest_->withStartPosition(target);
            co_await restartCast(device, request);
            co_return;
        }
    }
    auto backend = backend_;
    // Targets are given in the item's own time, while the receiver counts from the start of its
    // stream.
    co_await backend->seek(timeline_.toPlayer(target));
}

QCoro::Task<void> DefaultCastSessionManager::selectSubtitle(std::optional<CastSubtitleTrack> track) {
    std::weak_ptr<int> alive = alive_;
    // Burnt-in text cannot be switched on or off in a running stream. The cast is therefore
    // started again from the current position if either the new track or the present one is burnt
    // in.
    if (liveRequest_ && persisted_ && ((track && track->burnIn) || (selectedSubtitle_ && selectedSubtitle_->burnIn))) {
        if (restarting_) co_return;
        const microseconds at = session_ && session_->mediaInfo && session_->mediaInfo->position
                                    ? *session_->mediaInfo->position
                                    : liveRequest_->startPosition.value_or(microseconds(0));
        const CastDevice device = persisted_->device;
        const CastLaunchRequest request = liveRequest_->withStartPosition(at).withSelectedSubtitle(
            track ? std::optional<QString>(track->id) : std::nullopt);
        co_await restartCast(device, request);
        co_return;
    }
    auto backend = backend_;
    co_await backend->selectSubtitle(track);
    if (alive.expired()) co_return;
    // Recorded after the backend has accepted the change, so a failure leaves the remembered track
    // as it was. The live request and the stored record are updated too, so that a later restart
    // or restore brings the same track.
    selectedSubtitle_ = track;
    const std::optional<QString> id = track ? std::optional<QString>(track->id) : std::nullopt;
    if (liveRequest_) liveRequest_ = liveRequest_->withSelectedSubtitle(id);
    if (persisted_) {
        persisted_->selectedSubtitleTrackId = id;
        parts_.store->save(*persisted_);
    }
    if (session_) {
        CastSession s = *session_;
        s.subtitles = subtitles_;
        s.selectedSubtitle = track;
        publish(s);
    }
}

// Connects without loading anything. The backend is looked up before generation_ is raised, so a
// protocol without a backend throws and leaves the running operation undisturbed.
QCoro::Task<void> DefaultCastSessionManager::connectTo(CastDevice device) {
    std::weak_ptr<int> alive = alive_;
    std::shared_ptr<CastBackend> backend = registry_.forProtocol(device.protocol);
    const int generation = ++generation_;
    CastSession connecting;
    connecting.device = device;
    connecting.playbackState = CastPlaybackState::idle;
    connecting.connectionState = CastConnectionState::connecting;
    publish(connecting);
    QCoro::Task<void> connected = backend->connect(device);
    const std::exception_ptr failure = (co_await outcomeOf(std::move(connected))).failure;
    if (alive.expired()) co_return;
    if (failure) {
        if (generation != generation_) {
            // Given up (Cancel, or another device picked): nobody waits for its failure.
            logLine(QStringLiteral("[CastSessionManager] A superseded connect failed: ") + castErrorText(failure));
            co_return;
        }
        cancelSubscriptions();
        publish(std::nullopt);
        std::rethrow_exception(failure);
    }
    if (generation != generation_) {
        const auto now = backend->connectedDevice();
        // As in startCastOn, the connection is dropped only if the published session is for
        // another device or there is none.
        if (now && now->id == device.id && !(session_ && session_->device.id == device.id))
            disconnectQuietly(backend, "[CastSessionManager] Ignoring disconnect error after a superseded connect: ");
        co_return;
    }
    backend_ = backend;
    CastSession session;
    session.device = device;
    session.connectionState = CastConnectionState::connected;
    // The receiver is already playing something, so the session shows its title at once. Position
    // and duration are placeholders of zero, and the state is buffering.
    if (isTavroDevice(device) && device.metadata.contains(QStringLiteral("nowPlayingTitle"))) {
        listenToBackendForAdoption();
        session.mediaInfo = CastMediaInfo{device.metadata.value(QStringLiteral("nowPlayingTitle")), std::nullopt,
                                          microseconds(0), microseconds(0)};
        session.playbackState = CastPlaybackState::buffering;
    } else {
        listenForConnectionLoss();
        session.playbackState = CastPlaybackState::idle;
    }
    publish(session);
}

// Moves the current cast to another device, from the last known position or, without one, from
// where the request began. Needs a live request; calling it without one is a programming error,
// hence the logic_error.
QCoro::Task<void> DefaultCastSessionManager::retargetTo(CastDevice device) {
    if (!liveRequest_) throw std::logic_error("retargetTo called with no live request");
    const microseconds at = session_ && session_->mediaInfo && session_->mediaInfo->position
                                ? *session_->mediaInfo->position
                                : liveRequest_->startPosition.value_or(microseconds(0));
    const CastLaunchRequest request = liveRequest_->withStartPosition(at);
    co_await startCast(device, request);
}

// The subtitle list is not part of the record and stays empty; the chosen id is kept. An unknown
// duration was saved as zero and comes back as zero, which hasKnownDuration treats as unknown.
CastLaunchRequest DefaultCastSessionManager::requestFromStored(const PersistedCastSession& stored) const {
    CastLaunchRequest request{stored.content, stored.title, stored.position, {}, stored.duration,
                              stored.selectedSubtitleTrackId};
    return request;
}

// Prefers the record in memory to the stored one. Unlike restoreSession, it does not ask what the
// receiver is playing or whether the record has expired: it starts the cast anew.
QCoro::Task<void> DefaultCastSessionManager::reconnectStoredSession() {
    std::optional<PersistedCastSession> stored = persisted_ ? persisted_ : parts_.store->load();
    if (!stored)
        throw CastBackendException(QStringLiteral("There is no cast session to reconnect to."),
                                   CastFailureKind::noSessionToReconnect);
    const CastDevice device = stored->device;
    const CastLaunchRequest request = requestFromStored(*stored);
    co_await startCast(device, request);
}

// --- restore --------------------------------------------------------------

QCoro::Task<bool> DefaultCastSessionManager::receiverStillPlaying(std::shared_ptr<CastBackend> backend,
                                                                  PersistedCastSession stored) {
    // Answers true only for an exact match with the stored URL. A failed probe, no answer or an
    // empty stored URL gives false, so that something another user has started on the receiver is
    // not taken over.
    std::optional<QString> playing;
    try {
        playing = co_await backend->probeReceiverContentUrl(stored.device);
    } catch (...) {
        logLine(QStringLiteral("[CastSessionManager] Receiver probe failed: ") + castErrorText(std::current_exception()));
        co_return false;
    }
    if (!playing) {
        logLine(QStringLiteral("[CastSessionManager] Cannot tell what the receiver is playing; discarding the stored "
                               "session rather than taking it over"));
        co_return false;
    }
    if (!stored.mediaUrl.isEmpty() && *playing == stored.mediaUrl) co_return true;
    logLine(QStringLiteral("[CastSessionManager] Receiver is playing something else; discarding the stored session"));
    co_return false;
}

// Takes over a cast left from an earlier run. Until the connection stands, nothing shared is
// changed except the store. The record is cleared when it has expired, its server is gone, the
// receiver plays something else or the connect fails.
QCoro::Task<bool> DefaultCastSessionManager::restoreSession() {
    std::weak_ptr<int> alive = alive_;
    const std::optional<PersistedCastSession> stored = parts_.store->load();
    if (!stored) co_return false;
    if (stored->isExpired(now())) {
        parts_.store->clear();
        co_return false;
    }
    std::shared_ptr<CastBackend> backend;
    try {
        backend = registry_.forProtocol(stored->device.protocol);
    } catch (const CastBackendException&) {
        co_return false;  // the peer backend may not be ready yet: the record stays
    }
    std::shared_ptr<TavroCastDeps> deps;
    if (const auto* own = std::get_if<TavroCastContent>(&stored->content)) {
        const SourceId source = own->sourceId;
        deps = co_await parts_.tavroDeps(source);
        if (alive.expired()) co_return false;
        if (!deps) {
            parts_.store->clear();
            co_return false;
        }
    }
    const bool stillPlaying = co_await receiverStillPlaying(backend, *stored);
    if (alive.expired()) co_return false;
    if (!stillPlaying) {
        releaseDeps(deps);
        parts_.store->clear();
        co_return false;
    }
    try {
        co_await backend->connect(stored->device);
    } catch (...) {
        if (alive.expired()) co_return false;
        logLine(QStringLiteral("[CastSessionManager] Reconnect failed: ") + castErrorText(std::current_exception()));
        // The deps are not adopted until the connection stands, so they have to be released by
        // hand on this path and the one above.
        releaseDeps(deps);
        parts_.store->clear();
        co_return false;
    }
    if (alive.expired()) co_return false;
    backend_ = backend;
    persisted_ = stored;
    adoptDeps(deps);
    const CastLaunchRequest request = requestFromStored(*stored);
    liveRequest_ = request;
    listenToBackend(request);

    // A bridge stream was served from this device, so the old URL cannot be relied on and the
    // media is loaded again on a new bridge route. On a direct route the receiver simply plays on,
    // and publishing a session is enough.
    if (stored->routeKind == CastRouteKind::localBridge) {
        const bool reloaded = co_await reloadBridgeSession(backend, stored->device, request, deps);
        if (alive.expired()) co_return false;
        if (!reloaded) {
            // Dropped only if they are still the adopted ones; a start that came in between may
            // have put its own there.
            if (deps_ == deps) adoptDeps(nullptr);
            parts_.store->clear();
            co_return false;
        }
        co_return true;
    }
    CastSession session;
    session.device = stored->device;
    session.mediaInfo = CastMediaInfo{stored->title, std::nullopt, stored->duration, stored->position};
    session.playbackState = CastPlaybackState::buffering;
    session.connectionState = CastConnectionState::connected;
    publish(session);
    co_return true;
}

// Resolves with the bridge forced and loads from the stored position. Failures are logged and
// returned as false, since the caller has a record to clear and nobody to show an error to.
QCoro::Task<bool> DefaultCastSessionManager::reloadBridgeSession(std::shared_ptr<CastBackend> backend, CastDevice device,
                                                                 CastLaunchRequest request,
                                                                 std::shared_ptr<TavroCastDeps> deps) {
    std::weak_ptr<int> alive = alive_;
    const int generation = generation_;
    const bool lanAtEntry = lanOn_;
    auto opened = std::make_shared<ServerSessions>();
    std::exception_ptr failure;
    try {
        std::optional<CastRoute> route = co_await resolveRoute(deps, request, device, opened, true, false);
        if (alive.expired()) co_return false;
        if (!route) {
            co_await abandonStart(lanAtEntry, opened);
            co_return false;
        }
        co_await loadOnRoute(*route, device, request, backend, generation);
        if (alive.expired()) co_return false;
        co_await adoptHlsSession(route->sessionId, opened);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return false;
    logLine(QStringLiteral("[CastSessionManager] Bridge restore failed: ") + castErrorText(failure));
    cancelSubscriptions();
    co_await abandonStart(lanAtEntry, opened);
    if (alive.expired()) co_return false;
    try {
        co_await backend->disconnect();
    } catch (...) {
    }
    co_return false;
}

// --- pulling back and ending ------------------------------------------------

QCoro::Task<std::optional<PulledSession>> DefaultCastSessionManager::pullToLocal() {
    std::weak_ptr<int> alive = alive_;
    if (!isPeerBackend()) co_return std::nullopt;
    // The position and tracks are read before the pause and the stop, because after those the
    // receiver may no longer have them to give.
    const std::optional<CastTargetSnapshot> snapshot = backend_->snapshot();
    if (!snapshot) co_return std::nullopt;
    microseconds position = snapshot->position;
    if (snapshot->playing && snapshot->capturedAtMs) {
        // Adds the time played since the snapshot: 60 s captured at 5000 ms and read at 8000 ms
        // gives 63 s, or 62 s if the item ends there. A capture time ahead of the clock counts as
        // zero elapsed, and a paused snapshot is used as it is.
        const qint64 elapsed = std::max<qint64>(0, clock_.monotonicMs() - *snapshot->capturedAtMs);
        position += std::chrono::milliseconds(elapsed);
        if (snapshot->duration.count() > 0 && position > snapshot->duration) position = snapshot->duration;
    }
    PulledSession pulled{snapshot->mediaItemId, snapshot->episodeId, position, snapshot->selectedAudioTrackId,
                         snapshot->selectedSubtitleTrackId};
    auto backend = backend_;
    try {
        co_await backend->pause();
    } catch (...) {
        if (alive.expired()) co_return std::nullopt;
        logLine(QStringLiteral("[CastSessionManager] Ignoring pause error during pull: ") +
                castErrorText(std::current_exception()));
    }
    if (alive.expired()) co_return std::nullopt;
    // Playback goes on here from the projected position; the item's resume
    // gets the same.
    co_await stopCastKeeping(position);
    co_return pulled;
}

QCoro::Task<void> DefaultCastSessionManager::stopCast() { co_await stopCastKeeping(std::nullopt); }

// Raises the generation so that starts still running give way. Failures of the report and of the
// stop are swallowed, as neither may keep the session from being ended.
QCoro::Task<void> DefaultCastSessionManager::stopCastKeeping(std::optional<microseconds> reached) {
    std::weak_ptr<int> alive = alive_;
    const int generation = ++generation_;
    cancelSubscriptions();
    // Before the session goes: local playback that follows the cast starts
    // from the item's resume.
    QCoro::Task<Outcome> kept = outcomeOf(reportReached(reached));
    auto backend = backend_;
    try {
        co_await backend->stop();
    } catch (...) {
        if (alive.expired()) co_return;
        logLine(QStringLiteral("[CastSessionManager] Ignoring stop error: ") + castErrorText(std::current_exception()));
    }
    co_await std::move(kept);
    if (alive.expired()) co_return;
    // The sink stays in sink_ during the await and is reset in endSession.
    if (auto sink = sink_) {
        co_await sink->stopped();
        if (alive.expired()) co_return;
    }
    co_await endSession(generation);
}

// Leaves the cast without sending the receiver a stop, which is the difference from stopCast. The
// reached position is still reported, and a failure to do so is ignored.
QCoro::Task<void> DefaultCastSessionManager::detach() {
    std::weak_ptr<int> alive = alive_;
    const int generation = ++generation_;
    cancelSubscriptions();
    co_await outcomeOf(reportReached(std::nullopt));
    if (alive.expired()) co_return;
    co_await endSession(generation);
}

// Takes the session down in order: connection, stored record, server session, LAN access, shared
// state. The generation is tested after each await, because a start that came in meanwhile owns
// this state and must not have it cleared.
QCoro::Task<void> DefaultCastSessionManager::endSession(int generation) {
    std::weak_ptr<int> alive = alive_;
    auto backend = backend_;
    co_await backend->disconnect();
    if (alive.expired() || generation != generation_) co_return;
    parts_.store->clear();
    if (auto held = std::exchange(held_, std::nullopt)) {
        co_await endServerSessionsQuietly({*held});
        if (alive.expired() || generation != generation_) co_return;
    }
    co_await disableLanQuietly();
    if (alive.expired() || generation != generation_) co_return;
    forgetCast();
    sink_.reset();
    binding_.reset();
    bindingContent_.reset();
    publish(std::nullopt);
}

// --- LAN access, deps, disposal ---------------------------------------------

QCoro::Task<void> DefaultCastSessionManager::enableLan() {
    if (lanOn_) co_return;
    co_await parts_.setLanAccess(true);
    lanOn_ = true;
}

QCoro::Task<void> DefaultCastSessionManager::disableLanQuietly() {
    if (!lanOn_) co_return;
    std::weak_ptr<int> alive = alive_;
    try {
        co_await parts_.setLanAccess(false);
    } catch (...) {
        if (alive.expired()) co_return;
        logLine(QStringLiteral("[CastSessionManager] Failed to disable LAN access: ") + castErrorText(std::current_exception()));
        // lanOn_ stays true after a failure, so a later call tries again instead of taking the
        // access to be off.
        co_return;
    }
    if (alive.expired()) co_return;
    lanOn_ = false;
}

// Stores the deps of the cast in use and releases those they replace. Adopting the same ones again
// releases nothing, and null just lets go of the present ones.
void DefaultCastSessionManager::adoptDeps(std::shared_ptr<TavroCastDeps> deps) {
    auto previous = std::exchange(deps_, deps);
    if (previous && previous != deps) releaseDeps(previous);
}

void DefaultCastSessionManager::releaseDeps(std::shared_ptr<TavroCastDeps> deps) {
    if (!deps || !deps->release) return;
    // The deps go in as a parameter and not as a capture. The coroutine frame keeps its
    // parameters, while captures live in the lambda object, which is destroyed at the end of this
    // statement, perhaps with the release still suspended.
    spawnGuarded(QStringLiteral("cast deps release"), [](std::shared_ptr<TavroCastDeps> d) -> QCoro::Task<void> {
        try {
            co_await d->release();
        } catch (...) {
            logLine(QStringLiteral("[CastSessionManager] Ignoring deps release error: ") + castErrorText(std::current_exception()));
        }
    }(deps));
}

// Starts the disconnect without waiting for it and logs a failure with the given prefix. The
// backend is passed by shared pointer, so it outlives the manager if the disconnect does.
void DefaultCastSessionManager::disconnectQuietly(std::shared_ptr<CastBackend> backend, const char* onFailure) {
    const QString prefix = QString::fromLatin1(onFailure);
    spawnGuarded(QStringLiteral("cast disconnect"), [](std::shared_ptr<CastBackend> b, QString prefix) -> QCoro::Task<void> {
        try {
            co_await b->disconnect();
        } catch (...) {
            logLine(prefix + castErrorText(std::current_exception()));
        }
    }(backend, prefix));
}

void DefaultCastSessionManager::dispose() {
    cancelSubscriptions();
    // A cast left playing is taken over from the stored record at the next
    // start; it holds where the cast had got to (the source hears of it
    // through saveReachedPosition as the application quits).
    if (const auto reached = reachedPosition(); persisted_ && reached) {
        persisted_->position = *reached;
        persisted_->savedAt = now();
        parts_.store->save(*persisted_);
    }
    const bool hadSession = session_.has_value();
    std::optional<ServerSession> held = std::exchange(held_, std::nullopt);
    session_.reset();
    adoptDeps(nullptr);
    // backend_ is asked to disconnect, not to stop. dispose() is no coroutine and cannot wait, so
    // this and the tasks below are spawned to finish by themselves.
    if (hadSession) disconnectQuietly(backend_, "[CastSessionManager] Ignoring disconnect error on dispose: ");
    if (held) spawnGuarded(QStringLiteral("cast server session end"), held->end());
    if (lanOn_ && parts_.setLanAccess) {
        lanOn_ = false;
        spawnGuarded(QStringLiteral("cast LAN access off"), parts_.setLanAccess(false));
    }
    // From here publish() does nothing, so coroutines still running cannot bring back a session or
    // emit sessionChanged.
    streamClosed_ = true;
}

}  // namespace tavro
