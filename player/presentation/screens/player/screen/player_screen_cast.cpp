// Casting from the player screen: handing a load to the chosen cast target,
// the device picker of the chrome, the placeholder shown while a receiver
// plays, seeks on the receiver, and local playback again once the cast ends.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "player/core/logging/log_line.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/session/source_playback_session.h"
#include "player/presentation/screens/player/stats/stats_context.h"

#include <QDebug>

namespace tavro {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

namespace {

// 0:01:30.000000
QString castTimeText(std::chrono::microseconds at) {
    const qint64 us = at.count();
    const qint64 totalSeconds = us / 1'000'000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(totalSeconds / 3600)
        .arg((totalSeconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(us % 1'000'000, 6, 10, QLatin1Char('0'));
}

}  // namespace

// ---- what the screen shows

bool PlayerScreenState::castSupported() const {
    return session_ && session_->features().contains(PlaybackFeature::cast);
}

bool PlayerScreenState::castButtonShown() const {
    return castSupported() && container_.read(castCapabilitiesProvider).allowsCasting();
}

bool PlayerScreenState::castPlaceholderShown() const {
    return castSupported() && casting_ && castSession_.has_value();
}

int PlayerScreenState::castConnectionIndex() const { return static_cast<int>(castConnection_); }

QString PlayerScreenState::castTooltip() const {
    const auto l10n = currentAppLocalizations();
    const auto device = container_.read(castDisplayDeviceProvider);
    const QString name = device && !device->name.isEmpty() ? device->name : l10n->castDeviceFallbackName();
    switch (castConnection_) {
    case CastConnection::none:
        break;
    case CastConnection::connecting:
        return l10n->castTooltipConnecting(name);
    case CastConnection::connectedIdle:
        return l10n->castTooltipConnected(name);
    case CastConnection::casting:
        return l10n->castTooltipCasting(name);
    case CastConnection::chosenOffline:
        return l10n->castTooltipOffline(name);
    }
    return l10n->castTooltipIdle();
}

bool PlayerScreenState::castLost() const {
    return castSession_ && castSession_->connectionState == CastConnectionState::lost;
}

QString PlayerScreenState::castStatus() const {
    if (!castSession_) return {};
    const auto l10n = currentAppLocalizations();
    const QString& name = castSession_->device.name;
    if (castLost()) return l10n->castBarStaleStatus(name);
    // The film ran out on the receiver, which keeps it ready to play again.
    if (castSession_->playbackState == CastPlaybackState::idle) return l10n->castBarIdleTitle(name);
    return l10n->castBarAmbientStatus(name);
}

QString PlayerScreenState::castTitle() const {
    if (params_.title && !params_.title->isEmpty()) return *params_.title;
    return currentAppLocalizations()->playerUntitled();
}

std::optional<std::chrono::microseconds> PlayerScreenState::castPosition() const {
    if (!castSession_ || !castSession_->mediaInfo) return std::nullopt;
    return castSession_->mediaInfo->position;
}

QVariantMap PlayerScreenState::castSkipSegment() const {
    if (!castPlaceholderShown() || castLost() || castSession_->isSyncing) return {};
    const Micros position = castPosition().value_or(Micros(0));
    const auto segment = segments_.segmentAt(position);
    if (!segment) return {};
    QVariantMap view = segmentView(*segment);
    view.insert(QStringLiteral("positionMs"), qint64(duration_cast<milliseconds>(position).count()));
    return view;
}

void PlayerScreenState::castSkipToMs(qint64 target) {
    const Micros at = duration_cast<Micros>(milliseconds(target));
    spawnGuarded(QStringLiteral("cast seek"), castSeekToReal(at));
}

// ---- the shared cast state

namespace {

bool playsOnTheReceiver(const std::optional<CastSession>& session) {
    return session && session->connectionState == CastConnectionState::connected &&
           (session->playbackState == CastPlaybackState::playing || session->playbackState == CastPlaybackState::buffering);
}

}  // namespace

void PlayerScreenState::attachCast() {
    const QPointer<PlayerScreenState> guard(this);
    casting_ = container_.read(isCastingProvider);
    castSession_ = container_.read(castSessionProvider);
    castPlaysThere_ = playsOnTheReceiver(castSession_);
    castConnection_ = container_.read(castConnectionProvider);
    castingSubscription_ = container_.listen(isCastingProvider, [guard](const auto&, const bool& casting) {
        if (guard) guard->onCastingChanged(casting);
    });
    castSessionSubscription_ =
        container_.listen(castSessionProvider, [guard](const auto&, const std::optional<CastSession>& session) {
            if (guard) guard->onCastSession(session);
        });
    castConnectionSubscription_ =
        container_.listen(castConnectionProvider, [guard](const auto&, const CastConnection& connection) {
            if (!guard) return;
            guard->castConnection_ = connection;
            Q_EMIT guard->castChanged();
        });
    // The session (and with it whether the item casts) is known from here.
    Q_EMIT castChanged();
}

void PlayerScreenState::detachCast() {
    castingSubscription_.close();
    castSessionSubscription_.close();
    castConnectionSubscription_.close();
}

void PlayerScreenState::onCastingChanged(bool casting) {
    if (!mounted_ || casting == casting_) return;
    casting_ = casting;
    Q_EMIT castChanged();
    if (casting) {
        stopVerification();
        stopStatsCollector();
        return;
    }
    // A load under way plays here by itself when its hand-off fails (the
    // failed start ends the cast it replaced) or finds no receiver.
    if (isLoading_ && !errorText_) {
        castReachedAt_.reset();
        return;
    }
    spawnGuarded(QStringLiteral("local playback after casting"), restartLocalPlayback());
}

void PlayerScreenState::onCastSession(const std::optional<CastSession>& session) {
    if (!mounted_) return;
    castSession_ = session;
    // Never two films at once: a cast of another film that plays again
    // there (its lost receiver reconnected) while this one plays here
    // pauses this one where it is.
    const bool playsThere = playsOnTheReceiver(session);
    if (playsThere && !std::exchange(castPlaysThere_, true) && !isLoading_) {
        if (VideoPlayerPtr player = player_; player && !player->isDisposed() && player->isPlaying()) {
            logLine(QStringLiteral("[PlayerScreen] The cast plays again on the receiver; pausing here"));
            spawnGuarded(QStringLiteral("pause beside the cast"),
                         [](VideoPlayerPtr paused) -> QCoro::Task<void> { co_await paused->pause(); }(player));
        }
    }
    castPlaysThere_ = playsThere;
    if (session && session->mediaInfo && session->mediaInfo->position) castReachedAt_ = *session->mediaInfo->position;
    Q_EMIT castChanged();
    if (!session || !session->mediaInfo || !session->mediaInfo->position ||
        session->connectionState == CastConnectionState::lost)
        return;
    const std::weak_ptr<PlayerScreenState> weak = weak_from_this();
    segments_.maybeAutoSkip(*session->mediaInfo->position, [weak](milliseconds to) {
        if (auto screen = weak.lock()) screen->castSkipToMs(to.count());
    });
}

QCoro::Task<void> PlayerScreenState::restartLocalPlayback() {
    auto self = shared_from_this();
    stopVerification();
    // Playback goes on here from where the receiver had got to, unasked.
    if (const std::optional<Micros> reached = std::exchange(castReachedAt_, std::nullopt))
        resumeOverride_ = int(duration_cast<std::chrono::seconds>(*reached).count());
    co_await disposePlayer();
    if (!mounted_) co_return;
    isLoading_ = true;
    errorText_ = nullptr;
    redraw();
    if (!mounted_) co_return;
    co_await initializePlayer();
}

// ---- handing a load to the cast target

CastContent PlayerScreenState::castContent(const QString& fileId) const {
    if (dynamic_cast<const SourcePlaybackSession*>(session_.get())) {
        SourceCastContent content;
        content.item = session_->item();
        content.versionId = session_->fileId();
        return content;
    }
    TavroCastContent content;
    content.sourceId = session_->item().sourceId;
    content.fileId = fileId;
    content.mediaId = params_.itemId;
    content.mediaType = params_.mediaType;
    content.showId = showId_;
    return content;
}

bool PlayerScreenState::castsOwnSubtitles() const {
    return !dynamic_cast<const SourcePlaybackSession*>(session_.get());
}

std::vector<CastSubtitleTrack> PlayerScreenState::castSubtitleTracks() const {
    std::vector<CastSubtitleTrack> tracks;
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    for (const SubtitleTrack& track : subtitleTracks_) {
        if (!track.deliverable || !CastSubtitleTrack::isServableTrackId(track.trackId)) continue;
        CastSubtitleTrack cast;
        cast.id = track.trackId;
        cast.url = track.url.value_or(QString());
        cast.label = track.title && !track.title->isEmpty() ? *track.title
                                                            : formatters.languageName(track.language).value_or(QString());
        cast.language = track.language && !track.language->isEmpty() ? *track.language : QStringLiteral("und");
        tracks.push_back(cast);
    }
    return tracks;
}

std::optional<PlayerScreenState::Micros> PlayerScreenState::knownCastDuration() const {
    if (!player_) return timeline_.totalDuration;
    const auto engineDuration = duration_cast<Micros>(player_->state().duration);
    if (engineDuration <= Micros(0)) return std::nullopt;
    const Micros resolved = timeline_.resolveDuration(engineDuration);
    if (resolved <= Micros(0)) return std::nullopt;
    return resolved;
}

void PlayerScreenState::showCastFailure(std::exception_ptr error, const CastDevice& device) {
    if (!mounted_) return;
    const auto l10n = currentAppLocalizations();
    try {
        std::rethrow_exception(error);
    } catch (const CastBackendException& failure) {
        const bool peer = device.protocol == CastProtocolKind::tavro;
        showToast(castErrorMessage(*l10n, failure, peer), ToastKind::error);
    } catch (...) {
        showToast(l10n->castStartFailed(describeException(error)), ToastKind::error);
    }
}

QCoro::Task<bool> PlayerScreenState::castToTargetIfSet(ResumePlan resume, QString fileId, Ticket g) {
    auto self = shared_from_this();
    const bool handed = co_await handOffToCastTarget(resume, std::move(fileId), g);
    if (handed)
        stepAsideForCast();
    else
        playHereBesideCast();
    co_return handed;
}

void PlayerScreenState::stepAsideForCast() {
    // A cast that ran already (another film's, whose receiver now has this
    // one) never changed whether there is a cast.
    if (container_.read(isCastingProvider)) onCastingChanged(true);
}

void PlayerScreenState::endLocalLoadForCast() {
    if (!isLoading_ && !errorText_) return;
    logLine(QStringLiteral("[PlayerScreen] Cast started while loading here; ending the local load"));
    // Every step of the load (and a retry of it) stops here; what it opened
    // is closed, and neither its spinner nor its failure shows again.
    loads_.supersede();
    isLoading_ = false;
    errorText_ = nullptr;
    loadingStep_.reset();
    redraw();
    // The screen comes in as an argument: the coroutine's frame holds it
    // past the first suspension, which a lambda's capture would not.
    spawnGuarded(QStringLiteral("end the local load"),
                 [](std::shared_ptr<PlayerScreenState> screen) -> QCoro::Task<void> {
                     co_await screen->disposePlayer();
                     co_await screen->terminateHlsSession();
                 }(shared_from_this()));
}

void PlayerScreenState::playHereBesideCast() {
    // The film plays here, and a cast of another film that still runs (its
    // receiver lost, or a download, which is never cast) does not cover it;
    // that cast ending later is not this film's end either.
    if (!mounted_ || !casting_) return;
    casting_ = false;
    castReachedAt_.reset();
    Q_EMIT castChanged();
}

QCoro::Task<bool> PlayerScreenState::handOffToCastTarget(ResumePlan resume, QString fileId, Ticket g) {
    auto self = shared_from_this();
    if (!castSupported()) co_return false;
    // The device of the cast that runs, or else the one chosen for the next
    // playback: a film played while another is cast (or after one ended on
    // the receiver) replaces it there, whichever picker started that cast.
    // A receiver the connection to was lost is not handed the film: a frozen
    // one would hold it for the whole wait before it played here.
    const std::optional<CastSession> running = container_.read(castSessionProvider);
    const std::optional<CastDevice> target = running && running->connectionState != CastConnectionState::lost
                                                 ? std::optional<CastDevice>(running->device)
                                                 : container_.read(castTargetProvider);
    if (!target) co_return false;
    if (fileId == kOfflineFileId) {
        if (mounted_) showToast(currentAppLocalizations()->castDownloadsCannotCast());
        co_return false;
    }
    // A target the picker would not have offered for this film (another
    // player, for a film of a source other than the own server) is not
    // handed it: the film plays here, and that is no failed cast.
    if (!castDeviceOpens(*target, castContent(fileId))) {
        logLine(QStringLiteral("[PlayerScreen] ") + target->name +
                QStringLiteral(" opens only the own server's items; playing here"));
        if (mounted_) showToast(currentAppLocalizations()->castPlayersTavroItemsOnly());
        co_return false;
    }
    std::exception_ptr failure;
    try {
        auto manager = co_await container_.future(castSessionManagerProvider);
        if (!isCurrentLoad(g)) co_return false;
        if (!manager) throw std::runtime_error("no cast receiver on this device");
        CastLaunchRequest request{castContent(fileId), castTitle(), resume.position, {}, knownCastDuration(), {}};
        if (castsOwnSubtitles()) request.subtitles = castSubtitleTracks();
        const CastDevice device = *target;
        co_await manager->startCast(device, request);
        // The receiver has it: the load is over, and the placeholder shows
        // what plays there.
        if (mounted_ && isCurrentLoad(g)) {
            isLoading_ = false;
            loadingStep_.reset();
            redraw();
        }
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    logLine(QStringLiteral("[PlayerScreen] Cast target failed, playing locally: ") + describeException(failure));
    showCastFailure(failure, *target);
    co_return false;
}

// ---- the chrome's cast button

void PlayerScreenState::showCastDevicePicker() {
    spawnGuarded(QStringLiteral("cast device picker"), showCastDevicePickerTask());
}

QCoro::Task<void> PlayerScreenState::showCastDevicePickerTask() {
    auto self = shared_from_this();
    if (!castSupported()) co_return;
    const CastDevicePicker picker = container_.read(castDevicePickerProvider);
    QObject* context = host_.data();
    const std::optional<CastDevice> device =
        co_await picker(context, session_ ? castPickOptionsFor(castContent(params_.fileId)) : CastPickOptions{});
    if (!device || !mounted_) co_return;
    std::exception_ptr failure;
    try {
        auto manager = co_await container_.future(castSessionManagerProvider);
        if (!manager) throw std::runtime_error("no cast receiver on this device");
        const std::optional<Micros> start =
            player_ ? std::optional<Micros>(realPosition()) : std::optional<Micros>();
        std::vector<CastSubtitleTrack> subtitles;
        std::optional<QString> selectedId;
        if (castsOwnSubtitles()) {
            subtitles = castSubtitleTracks();
            if (selectedSubtitle_) {
                for (const CastSubtitleTrack& track : subtitles)
                    if (track.id == selectedSubtitle_->trackId) selectedId = track.id;
            }
        } else if (auto source = std::dynamic_pointer_cast<SourcePlaybackSession>(session_)) {
            const std::optional<SubtitleTrack> selected = selectedSubtitle_;
            selectedId = co_await source->receiverSubtitleIdFor(selected);
        }
        if (!mounted_) co_return;
        CastLaunchRequest request{castContent(params_.fileId), castTitle(), start, std::move(subtitles),
                                  knownCastDuration(), selectedId};
        const CastDevice chosen = *device;
        // The cast starts first: a failed start leaves local playback running.
        co_await manager->startCast(chosen, request);
        if (mounted_) endLocalLoadForCast();
        if (mounted_) stepAsideForCast();
        if (VideoPlayerPtr player = player_; player && !player->isDisposed()) co_await player->pause();
        if (mounted_) showToast(currentAppLocalizations()->castBarCastingTo(chosen.name));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const CastBackendException&) {
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Unexpected error starting cast: ") + describeException(failure));
    }
    showCastFailure(failure, *device);
}

// ---- seeks on the receiver

QCoro::Task<void> PlayerScreenState::castSeekToReal(Micros target) {
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        auto manager = co_await container_.future(castSessionManagerProvider);
        if (!manager) throw std::runtime_error("no cast receiver on this device");
        co_await manager->seek(target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logLine(QStringLiteral("[PlayerScreen] Cast skip to ") + castTimeText(target) + QStringLiteral(" failed: ") +
                describeException(failure));
}

}  // namespace tavro
