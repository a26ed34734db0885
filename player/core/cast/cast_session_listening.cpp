// The cast session manager listening to its backend: state, progress,
// connection loss and the adopted session's extras.
#include "player/core/cast/cast_session_manager.h"
#include "player/core/cast/cast_session_manager_support.h"

#include "player/foundation/async/spawn.h"

namespace tavro {

using std::chrono::microseconds;

// --- listening ------------------------------------------------------------

void DefaultCastSessionManager::cancelSubscriptions() {
    // The list is emptied before the first disconnect, so the member holds no stale connections
    // and a second call finds nothing to do.
    for (const auto& c : std::exchange(subscriptions_, {})) QObject::disconnect(c);
}

// Adds to subscriptions_ without clearing it, so it has to run after cancelSubscriptions, as both
// callers here do. For other backends it does nothing.
void DefaultCastSessionManager::listenForSync() {
    if (!isPeerBackend()) return;
    // A peer that answers again after it was marked lost is followed again.
    subscriptions_.push_back(QObject::connect(backend_.get(), &CastBackend::syncingChanged, this, [this](bool syncing) {
        if (!session_) return;
        CastSession s = *session_;
        if (!syncing && s.connectionState == CastConnectionState::lost) s.connectionState = CastConnectionState::connected;
        publish(s);
    }));
}

// Starts following a cast this manager launched. Old connections go first, since otherwise each
// signal would be handled twice. The report times and places are cleared so that the new cast's
// first position is neither held back by the spacing nor taken for one already sent.
void DefaultCastSessionManager::listenToBackend(const CastLaunchRequest& request) {
    cancelSubscriptions();
    listenForSync();
    knownDuration_ = request.duration.value_or(microseconds(0));
    lastSyncMs_.reset();
    lastReportedReal_.reset();
    // Opens a progress sink only for content from a source, and only if none is held yet. The open
    // runs on its own, and until it finishes reportProgress sends nothing for such content.
    if (std::holds_alternative<SourceCastContent>(request.content) && !sink_ && binding_) {
        std::weak_ptr<int> alive = alive_;
        auto binding = binding_;
        // The lambda takes parameters and captures nothing, because the closure is gone after this
        // statement while the coroutine may still be waiting. Its parameters are copied into the
        // coroutine frame.
        spawnGuarded(QStringLiteral("cast progress sink"), [](DefaultCastSessionManager* self, std::weak_ptr<int> alive,
                                                             std::shared_ptr<SourceCastBinding> binding) -> QCoro::Task<void> {
            auto sink = co_await binding->openProgress();
            // The manager may have been destroyed during the wait, so `self` must not be touched
            // before this check. The next line drops a sink whose binding has been replaced, or
            // that arrives after another was set.
            if (alive.expired()) co_return;
            if (self->binding_ == binding && !self->sink_) self->sink_ = sink;
        }(this, alive, binding));
    }
    // The handlers read timeline_ through `this` at each signal, so a timeline set later applies
    // without connecting again.
    timeline_ = StreamTimeline{microseconds(0), request.duration};
    // The position handler outlives this call, so it captures a copy and not the caller's
    // reference.
    const CastLaunchRequest live = request;
    CastBackend* backend = backend_.get();
    subscriptions_.push_back(QObject::connect(backend, &CastBackend::durationChanged, this, [this](microseconds d) {
        // Zero or a negative value means the receiver does not know, and must not replace the
        // duration that came with the request.
        if (d.count() <= 0) return;
        knownDuration_ = d;
        if (session_ && session_->mediaInfo) {
            CastSession s = *session_;
            s.mediaInfo->duration = d;
            publish(s);
        }
    }));
    subscriptions_.push_back(QObject::connect(backend, &CastBackend::positionChanged, this, [this, live](microseconds p) {
        // A receiver that has stopped or gone away reports the start again;
        // the viewer's place stays where the playing receiver left it.
        if (stateOrIdle(session_) == CastPlaybackState::idle && session_ && session_->mediaInfo) return;
        if (session_ && session_->mediaInfo) {
            CastSession s = *session_;
            s.mediaInfo->position = timeline_.toReal(p);
            publish(s);
        }
        // Runs after the publish. The session thus holds each new position even when the spacing
        // skips its report, and keepReachedPosition can send it later.
        syncProgress(live, p);
    }));
    followStateAndLoss(backend, "[CastSessionManager] Receiver lost; marking session stale");
}

// Shared by launched and adopted casts, which differ here only in the logged line. It appends its
// connections, so the caller must have cleared the old ones.
void DefaultCastSessionManager::followStateAndLoss(CastBackend* backend, const char* lostLine) {
    subscriptions_.push_back(QObject::connect(backend, &CastBackend::stateChanged, this, [this](CastPlaybackState state) {
        // Remembered even when there is no session to publish it in.
        reportedState_ = state;
        if (!session_) return;
        // The receiver ended playback (its film ran out, or it was stopped
        // there): where it got to is kept for the item's resume.
        if (state == CastPlaybackState::idle && session_->playbackState != CastPlaybackState::idle) keepReachedPosition();
        CastSession s = *session_;
        s.playbackState = state;
        publish(s);
    }));
    const QString line = QString::fromLatin1(lostLine);
    subscriptions_.push_back(QObject::connect(backend, &CastBackend::failed, this, [this, line](CastFailureKind kind) {
        // Only these two kinds end the connection. Other failures leave the session as it is.
        if (kind != CastFailureKind::connectionLost && kind != CastFailureKind::notAuthorized) return;
        logLine(line);
        if (!session_) return;
        // Comes before the session turns idle because the report takes both the position and the
        // paused state from session_. The idle test stops a loss after a normal end from reporting
        // again.
        if (session_->playbackState != CastPlaybackState::idle) keepReachedPosition();
        CastSession s = *session_;
        s.connectionState = CastConnectionState::lost;
        s.playbackState = CastPlaybackState::idle;
        publish(s);
    }));
}

// Used while nothing is loaded, so it follows neither position nor state, and a loss changes only
// the connection state.
void DefaultCastSessionManager::listenForConnectionLoss() {
    cancelSubscriptions();
    subscriptions_.push_back(QObject::connect(backend_.get(), &CastBackend::failed, this, [this](CastFailureKind kind) {
        if (kind != CastFailureKind::connectionLost && kind != CastFailureKind::notAuthorized) return;
        logLine(QStringLiteral("[CastSessionManager] Receiver lost while idle"));
        if (!session_) return;
        CastSession s = *session_;
        s.connectionState = CastConnectionState::lost;
        publish(s);
    }));
}

// Drops everything that ties the manager to a cast it started. With no live request and a zero
// duration, reportReached has nothing to send, so the handlers shared with launched casts write no
// progress for an adopted one.
void DefaultCastSessionManager::forgetCast() {
    adoptDeps(nullptr);
    persisted_.reset();
    liveRequest_.reset();
    knownDuration_ = microseconds(0);
    lastSyncMs_.reset();
    lastReportedReal_.reset();
    subtitles_.clear();
    selectedSubtitle_.reset();
}

// Follows playback that this manager did not start. There is no request to report against, so
// positions are only published and syncProgress is not called.
void DefaultCastSessionManager::listenToBackendForAdoption() {
    cancelSubscriptions();
    listenForSync();
    forgetCast();
    timeline_ = StreamTimeline{};
    CastBackend* backend = backend_.get();
    subscriptions_.push_back(QObject::connect(backend, &CastBackend::durationChanged, this, [this](microseconds d) {
        if (d.count() <= 0 || !session_ || !session_->mediaInfo) return;
        CastSession s = *session_;
        s.mediaInfo->duration = d;
        // Stored without publishing, because applyAdoptedSnapshotExtras starts from session_ and
        // publishes at its end. The duration and the extras then go out in one update.
        session_ = s;
        applyAdoptedSnapshotExtras();
    }));
    subscriptions_.push_back(QObject::connect(backend, &CastBackend::positionChanged, this, [this](microseconds p) {
        if (!session_ || !session_->mediaInfo) return;
        CastSession s = *session_;
        // Taken as it comes, without the timeline conversion used for launched casts.
        s.mediaInfo->position = p;
        publish(s);
    }));
    followStateAndLoss(backend, "[CastSessionManager] Adopted receiver lost; marking session stale");
}

// Without a snapshot the tracks, selection and image stay as they were, but the session is still
// published, which the duration handler relies on.
void DefaultCastSessionManager::applyAdoptedSnapshotExtras() {
    if (!session_) return;
    CastSession s = *session_;
    if (const auto snapshot = backend_->snapshot()) {
        std::vector<CastSubtitleTrack> tracks;
        for (const auto& track : snapshot->subtitleTracks)
            tracks.push_back(CastSubtitleTrack{track.id, QString(), track.label, track.language.value_or(QString())});
        // Cleared first, so a selected id that matches none of the listed tracks leaves no
        // selection. The tracks get an empty url since the snapshot is read only for id, label and
        // language.
        s.selectedSubtitle.reset();
        for (const auto& track : tracks)
            if (snapshot->selectedSubtitleTrackId && track.id == *snapshot->selectedSubtitleTrackId) s.selectedSubtitle = track;
        s.subtitles = tracks;
        if (s.mediaInfo) s.mediaInfo->imageUrl = snapshot->imageUrl;
    }
    publish(s);
}

void DefaultCastSessionManager::syncProgress(const CastLaunchRequest& request, microseconds playerPosition) {
    if (!hasKnownDuration(knownDuration_)) return;
    const qint64 nowMs = clock_.monotonicMs();
    // Elapsed milliseconds are scaled by 1000 to compare with the spacing, and a report is due
    // once the full spacing has passed. For a spacing of 5,000,000, 4999 ms is skipped and 5000 ms
    // goes through. The first report of a cast has no earlier time and is not held back.
    if (lastSyncMs_ && (nowMs - *lastSyncMs_) * 1000 <= kSyncSpacing.count() - 1) return;
    // The sink or progress service stays alive while its report runs, even
    // once the cast ended.
    spawnGuarded(QStringLiteral("cast progress"), reportProgress(request, timeline_.toReal(playerPosition)));
}

namespace {

QCoro::Task<void> nothingToReport() { co_return; }

// A free coroutine that owns its sink through a by-value shared_ptr, so it uses no member of the
// manager while suspended.
QCoro::Task<void> reportToSink(std::shared_ptr<CastProgressSink> sink, microseconds duration, bool paused,
                               microseconds real) {
    co_await sink->report(duration, paused, real);
}

QCoro::Task<void> reportToServer(std::shared_ptr<ProgressService> progress, QString id, bool episode,
                                 microseconds playerPosition, microseconds duration) {
    if (episode)
        co_await progress->syncEpisodePosition(id, playerPosition, duration);
    else
        co_await progress->syncMoviePosition(id, playerPosition, duration);
}

}  // namespace

// Deliberately not a coroutine: it reads the request reference and the members at once, then hands
// copies to a free coroutine. Turning it into one would leave `request` dangling after a
// suspension.
QCoro::Task<void> DefaultCastSessionManager::reportProgress(const CastLaunchRequest& request, microseconds real) {
    // Set before anything is sent, so a failed report also waits out the spacing before the next
    // periodic one.
    lastSyncMs_ = clock_.monotonicMs();
    lastReportedReal_ = real;
    // The stored session is updated first and for either kind of content, even when there is no
    // sink or service to report to.
    if (persisted_) {
        persisted_->position = real;
        persisted_->savedAt = now();
        parts_.store->save(*persisted_);
    }
    if (std::holds_alternative<SourceCastContent>(request.content)) {
        if (!sink_) return nothingToReport();
        const bool paused = stateOrIdle(session_) == CastPlaybackState::paused;
        return reportToSink(sink_, knownDuration_, paused, real);
    }
    const auto* own = std::get_if<TavroCastContent>(&request.content);
    if (!own || !deps_ || !deps_->progress) return nothingToReport();
    // The server call takes a player position, so the real position is converted back here.
    return reportToServer(deps_->progress, own->mediaId, own->isEpisode(), timeline_.toPlayer(real), knownDuration_);
}

std::optional<microseconds> DefaultCastSessionManager::reachedPosition() const {
    if (!session_ || !session_->mediaInfo) return std::nullopt;
    return session_->mediaInfo->position;
}

// Reports `at` when given, otherwise the position last published. It needs a live request, a known
// duration and a position, and sends nothing if one is missing. After a periodic report at 91 s, a
// stop at 91 s sends nothing more and a stop at 93 s sends 93.
QCoro::Task<void> DefaultCastSessionManager::reportReached(std::optional<microseconds> at) {
    const std::optional<microseconds> real = at ? at : reachedPosition();
    if (!liveRequest_ || !hasKnownDuration(knownDuration_) || !real) return nothingToReport();
    // The source already has this place from the last periodic report.
    if (real == lastReportedReal_) return nothingToReport();
    return reportProgress(*liveRequest_, *real);
}

// Does not wait for the report. The position is still read before this returns, because
// reportReached runs as an argument, so the caller may change the session right afterwards.
void DefaultCastSessionManager::keepReachedPosition() {
    spawnGuarded(QStringLiteral("cast position kept"), reportReached(std::nullopt));
}

// The same report as keepReachedPosition, but returned as a task for callers that must wait until
// it is done.
QCoro::Task<void> DefaultCastSessionManager::saveReachedPosition() { return reportReached(std::nullopt); }

}  // namespace tavro
