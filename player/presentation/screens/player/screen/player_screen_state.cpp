// The player screen's life and its load: construction, start, another file
// in the same screen, the end and its release order; the load pipeline from
// the session to the engine open; the engine open itself and the callbacks
// of a running player.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "packages/lumaplane/src/playback_session_policy.h"
#include "player/core/logging/log_line.h"
#include "player/presentation/screens/player/up_next/up_next_controller.h"
#include "player/core/downloads/download_providers.h"
#include "player/core/playback/local_playback_progress.h"
#include "player/core/player/glue/engine_glue.h"
#include "player/core/player/glue/mpv_log_forwarder.h"
#include "player/core/player/engine/mpv_properties.h"
#include "player/core/playback/playing_source.h"
#include "player/core/playback/stats/playback_monitor.h"
#include "player/core/playback/stats/player_signals.h"
#include "player/core/settings/playback_settings.h"
#include "player/core/window/player_window.h"
#include "player/core/window/window_channel.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/state/clock_providers.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/session/playback_problem_text.h"
#include "player/presentation/widgets/play_buttons/resume_dialog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QStandardPaths>

namespace tavro {

using namespace std::chrono_literals;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// The resume dialog is reached through a provider, so `resumePlanFor` asks a plain function and a
// container can supply another question in its place.
const Provider<ResumeQuestion> resumeQuestionProvider{"resumeQuestionProvider", [](Ref) {
    return ResumeQuestion([](QQuickItem* context, int saved, int duration) {
        return showResumeDialog(context, saved, duration);
    });
}};

namespace {

// A regular file at `path` (not a folder, device or socket).
bool regularFileAt(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

}  // namespace

// Construction only wires the object up. The coroutines below call `shared_from_this()`, which
// needs an owning `shared_ptr` to exist already, so no loading can happen here and it waits for
// `start()`.
PlayerScreenState::PlayerScreenState(ProviderContainer& container, PlayerScreenParams params, QQuickItem* host)
    : container_(container),
      host_(host),
      params_(std::move(params)),
      clock_(*container.read(clockProvider)),
      timers_(*container.read(timerFactoryProvider)),
      qualityLadder_{QualityRung::original()},
      chromePlayer_(std::make_unique<ChromePlayer>()) {
    retranslateOnLocaleChange(this);
    // Both objects have C++ owners, this one a `shared_ptr` and the chrome player a `unique_ptr`.
    // Without the explicit ownership, the QML engine could claim a parentless object handed to it
    // and garbage-collect it, which would delete it a second time.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(chromePlayer_.get(), QQmlEngine::CppOwnership);
}

PlayerScreenState::~PlayerScreenState() = default;

// ---- start, new parameters, end

void PlayerScreenState::start() {
    // A second call does nothing, and `started_` is not cleared by `end()`, so an ended screen
    // cannot be started again.
    if (started_) return;
    started_ = true;
    // This has to be set before anything below runs: `setLoadingStep` drops steps while unmounted,
    // and `setPlayer` would detach the player services instead of attaching them.
    mounted_ = true;
    spawnGuarded(QStringLiteral("scaling"), loadScaling());
    // The load takes its session from `session_` and its resume request from `resumeOverride_`,
    // not from `params_`, so both are filled in before the load is spawned.
    resumeOverride_ = params_.resume;
    session_ = params_.session;
    attachServices();
    attachRemoteTarget();
    attachCast();
    attachWindowSizer();
    spawnGuarded(QStringLiteral("auto-skip preferences"), loadAutoSkipPreference());
    attachFullscreen();
    // A QCoro task runs at once up to its first suspension, so `initializePlayer()` already starts
    // working while this argument is evaluated. That is why it comes after the services, the cast
    // and the window are attached.
    spawnGuarded(QStringLiteral("player load"), initializePlayer());
}

void PlayerScreenState::didUpdateParams(PlayerScreenParams params) {
    // The old key and session are read out first because the move below overwrites them.
    const QString previousKey = params_.mediaKey();
    const auto previousSession = params_.session;
    params_ = std::move(params);
    // With an unchanged media key the new parameters are only stored: a changed title shows up at
    // the next `title()` call, while playback goes on untouched.
    if (previousKey == params_.mediaKey()) return;
    // A different session takes over `session_` and claims the playing source before the switch is
    // spawned, because the load that follows reads `session_`.
    if (params_.session != previousSession) {
        session_ = params_.session;
        container_.notifier(playingSourceProvider)->claim(this, session_->item().sourceId);
        Q_EMIT castChanged();
    }
    spawnGuarded(QStringLiteral("file switch"), switchToFile());
}

// Everything is released in one synchronous pass, with the slow parts spawned as tasks that hold
// their own references. Ending a screen that never started does nothing, and a second end returns
// at once.
void PlayerScreenState::end() {
    if (ended_ || !started_) return;
    ended_ = true;
    mounted_ = false;
    // Every ticket handed out so far turns stale here, so a load suspended in a `co_await` stops
    // at its next `isCurrentLoad` check instead of installing a player on an ended screen.
    loads_.supersede();
    // The detaching below may drop the last outside reference to the screen, so this one keeps it
    // alive until the function returns.
    auto self = shared_from_this();

    detachRemoteTarget();
    detachCast();
    detachServices();
    detachPlayerServices();
    stopVerification();
    cancelEmbeddedPreferenceBackstop();
    discardSidecars();
    if (fullscreen_) {
        if (fullscreen_->isFullscreen()) fullscreen_->exit();
        fullscreen_->dispose();
    }
    if (alwaysOnTop_) setWindowAlwaysOnTop(false);
    detachWindowSizer();

    // The last position goes to the source; an exit right now waits for it.
    spawnGuarded(QStringLiteral("player end"), PlayerExitGuard::instance().track(saveProgress()));
    // The task holds the screen through its own `self`, so the proxy and the transport session are
    // still released after `end()` has returned.
    spawnGuarded(QStringLiteral("end streaming session"), terminateHlsSession());
    cancelPlayerSubscriptions();
    // `saveProgress()` above has already run to its first suspension and copied both `progress_`
    // and `player_` into locals. Clearing these members before that call would leave it nothing to
    // save.
    if (progress_) {
        progress_->stopSync();
        progress_->dispose();
        progress_.reset();
    }
    // The save above and the release below are tracked by the exit guard themselves, so the
    // registered release has nothing left to do and is withdrawn.
    if (exitRegistration_) {
        exitRegistration_->unregister();
        exitRegistration_.reset();
    }
    // The local copy keeps the player alive across `setPlayer(nullptr)`, which takes it away from
    // the chrome and the services before its disposal begins.
    VideoPlayerPtr player = player_;
    setPlayer(nullptr);
    if (player) spawnGuarded(QStringLiteral("player release"), PlayerExitGuard::instance().track(releasePlayer(player)));
    if (subtitleDelay_) subtitleDelay_->dispose();
    if (upNext_) upNext_->dispose();
}

// The parameter is taken by value on purpose: it lives in the coroutine's frame and so holds the
// player until `dispose()` has finished.
QCoro::Task<void> PlayerScreenState::releasePlayer(VideoPlayerPtr player) { co_await player->dispose(); }

// ---- view state

QString PlayerScreenState::loadingText() const {
    // The step is stored rather than its text, so each call words it in the locale of that moment.
    if (!loadingStep_) return {};
    const auto l10n = currentAppLocalizations();
    return AppFormatters(*l10n).loadingStepText(*loadingStep_);
}

QString PlayerScreenState::errorText() const {
    // What is stored is a function from localizations to text. An error already on screen
    // therefore changes language with the app.
    if (!errorText_) return {};
    const auto l10n = currentAppLocalizations();
    return errorText_(*l10n);
}

QString PlayerScreenState::title() const {
    // A non-empty title from the parameters wins; the one from the fetched detail stands in, and
    // until that arrives the title is empty.
    if (params_.title && !params_.title->isEmpty()) return *params_.title;
    if (detail_ && detail_->title) return *detail_->title;
    return {};
}

// The engine counts from the start of the stream it was given, which need not be the start of the
// film. `timeline_` translates, so callers work in film time here and get zero without a player.
PlayerScreenState::Micros PlayerScreenState::realPosition() const {
    if (!player_) return Micros(0);
    return timeline_.toReal(duration_cast<Micros>(player_->state().position));
}

PlayerScreenState::Micros PlayerScreenState::realMediaDuration() const {
    // The engine's own duration is only an input: the timeline decides between it and the total it
    // already holds. Zero is passed while no player exists.
    return timeline_.resolveDuration(player_ ? duration_cast<Micros>(player_->state().duration) : Micros(0));
}

// There is no ticket or mounted check in here, so a caller that has awaited something must make
// sure its load is still current before calling. Loading ends together with the error, so the
// screen doesn't show both.
void PlayerScreenState::showError(std::function<QString(const AppLocalizations&)> text) {
    errorText_ = std::move(text);
    isLoading_ = false;
    redraw();
}

void PlayerScreenState::setLoadingStep(const LoadingStep& step) {
    if (!mounted_) return;
    loadingStep_ = step;
    redraw();
}

// Taking the value also clears it, so a requested resume position counts for one load only. A
// later load without a new request falls back to the saved position.
std::optional<int> PlayerScreenState::consumeResumeOverride() { return std::exchange(resumeOverride_, std::nullopt); }

// ---- commands

void PlayerScreenState::seekToRealMs(qint64 target) {
    spawnGuarded(QStringLiteral("seek"), seekToReal(duration_cast<Micros>(milliseconds(target))));
}

void PlayerScreenState::togglePlayPause() {
    // The lambda captures this copy of the pointer and not the member, so the command reaches the
    // player it was meant for even if `player_` changes meanwhile. A missing or disposed player
    // makes the toggle do nothing.
    if (VideoPlayerPtr player = player_; player && !player->isDisposed())
        spawnGuarded(QStringLiteral("play or pause"), [player]() -> QCoro::Task<void> { co_await player->playOrPause(); });
}

// ---- the load

void PlayerScreenState::resetPerFileState() {
    qualityLadder_ = {QualityRung::original()};
    effectiveRung_.reset();
    plan_.reset();
    planInputs_.reset();
    playingLocalFile_ = false;
    progressStore_.reset();
    if (progress_) {
        progress_->dispose();
        progress_.reset();
    }
    // Left set, this flag would keep the next file from getting its watched save in
    // `onPlaybackProgress`.
    watchedReported_ = false;
    savedPositionSeconds_.reset();
    savedDurationSeconds_.reset();
    lastWatchedAt_.reset();
    runtimeMinutes_.reset();
    detail_.reset();
    realDuration_.reset();
    fileBytes_.reset();
    // Both may be empty in the parameters; for an episode `fetchDetail` fills the gaps.
    showId_ = params_.showId;
    seasonNumber_ = params_.seasonNumber;
    resetTracksForFile();
    lastRealPosition_.reset();
    lastReopenAt_.reset();
    healPending_ = false;
    openFailedWhileVerifying_ = false;
}

// One load from a blank state to a playing file or an error text. The new ticket marks this load
// as the current one, and every step after a suspension compares against it.
QCoro::Task<void> PlayerScreenState::initializePlayer() {
    auto self = shared_from_this();
    const Ticket g = loads_.next();
    resetPerFileState();
    resetUpNextForLoad();
    isLoading_ = true;
    errorText_ = nullptr;
    loadingStep_.reset();
    redraw();
    // The exception is carried out of the handler because C++ does not allow `co_await` inside a
    // `catch` block, and the cleanup below has to await.
    std::exception_ptr error;
    try {
        co_await runLoad(g);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Errors of a stale load are dropped without a trace on screen, including the
        // `SupersededLoad` that `openPlayerAndStart` throws. The screen then belongs to a newer
        // load or has ended.
        if (!isCurrentLoad(g)) co_return;
        logLine(QStringLiteral("Error initializing player: ") + describeException(error));
        co_await disposePlayer();
        // Disposing the player suspends again, so a newer load may have begun meanwhile and must
        // not receive this one's error.
        if (!isCurrentLoad(g)) co_return;
        showError([error](const AppLocalizations& l10n) { return playbackFailureText(l10n, error); });
    }
}

// A downloaded copy is preferred; otherwise the load goes through preparation, candidates, plan,
// resume position, cast target and transport to the engine. Each `co_await` is a point where
// another file may be chosen or the screen may end, which is why the ticket is checked again after
// them, before members are written.
QCoro::Task<void> PlayerScreenState::runLoad(Ticket g) {
    auto self = shared_from_this();
    // `didUpdateParams` can replace `session_` while this load is suspended. The local copy keeps
    // the whole load on one session.
    std::shared_ptr<PlaybackSession> session = session_;
    const bool offline = !session->reachable();

    std::shared_ptr<DownloadService> downloads;
    try {
        downloads = co_await container_.future(downloadManagerProvider);
    } catch (...) {
        // Without the download store the item still streams.
        logLine(QStringLiteral("[PlayerScreen] Downloads unavailable: ") + describeException(std::current_exception()));
    }
    // When the download store failed, `downloads` is null and counts as "no copy": an unreachable
    // session then reports the item as unavailable offline, a reachable one streams it.
    if (!isCurrentLoad(g)) co_return;
    const auto download = downloads ? downloads->getDownloaded(session->item()) : std::nullopt;

    if (offline) {
        if (!download) {
            showError([](const AppLocalizations& l10n) {
                return playbackIssueText(l10n, PlaybackIssue::notAvailableOffline);
            });
            co_return;
        }
        const auto path = co_await resolveDownloadedFilePath(download->filePath);
        if (!isCurrentLoad(g)) co_return;
        if (!path) {
            showError([](const AppLocalizations& l10n) { return playbackIssueText(l10n, PlaybackIssue::downloadMissing); });
            co_return;
        }
        // Offline no detail is fetched, so the download record is the only source for the runtime.
        // `resolveRealDuration` falls back on it when no saved duration exists.
        if (download->durationMinutes && *download->durationMinutes > 0) runtimeMinutes_ = download->durationMinutes;
        co_await playDownloadedCopy(g, *path, false);
        co_return;
    }
    if (download) {
        const auto path = co_await resolveDownloadedFilePath(download->filePath);
        if (!isCurrentLoad(g)) co_return;
        // A record whose file is gone is no error while the source is reachable: the load falls
        // through to streaming.
        if (path) {
            logLine(QStringLiteral("Playing from local file: ") + *path);
            co_await playDownloadedCopy(g, *path, true);
            co_return;
        }
        logLine(QStringLiteral("Downloaded file not found, falling back to streaming"));
    }

    // Streaming.
    const QPointer<PlayerScreenState> guard(this);
    // The callbacks hold a `QPointer` instead of `self`, so a session that keeps them does not
    // keep the screen alive. Once the screen is destroyed, `isCurrent` answers false and a loading
    // step is ignored.
    const std::function<bool()> isCurrent = [g, guard] { return guard && guard->isCurrentLoad(g); };
    const SetLoadingStep showStep = [guard](const LoadingStep& step) {
        if (guard) guard->setLoadingStep(step);
    };
    // The address of this screen serves as the owner key for the media proxy;
    // `terminateHlsSession` releases by the same key, so the two casts have to match.
    auto prepared = co_await session->prepareStreaming(isCurrent, showStep, static_cast<ProxyOwner>(this));
    if (!isCurrentLoad(g)) co_return;
    // The session noticed for itself that it was overtaken, which ends the load without an error.
    if (std::holds_alternative<StreamingSuperseded>(prepared)) co_return;
    if (const auto* unavailable = std::get_if<StreamingUnavailable>(&prepared)) {
        const PlaybackProblem problem = unavailable->problem;
        showError([problem](const AppLocalizations& l10n) { return playbackProblemText(l10n, problem); });
        co_return;
    }
    StreamingSetup setup = std::get<StreamingReady>(prepared).setup;
    progress_ = setup.progress;

    // A route that carries `kOfflineFileId` names no particular file, so candidates are asked for
    // the whole item and the offer has to say which file to play.
    const CandidateScope scope = params_.fileId == kOfflineFileId ? CandidateScope::item : CandidateScope::file;
    // The request is under way from this line, since QCoro tasks start eagerly, and it runs
    // alongside the fetches below. Its answer is collected only after them, which saves one round
    // of waiting.
    auto candidates = std::make_shared<QCoro::Task<CandidatesAnswer>>(session->candidates(scope));
    co_await fetchProgressAndEpisodes(g);
    if (!isCurrentLoad(g)) co_return;
    LoadingStep checking;
    checking.kind = LoadingStepKind::checkingCompatibility;
    setLoadingStep(checking);

    CandidatesAnswer answer = co_await std::move(*candidates);
    if (!isCurrentLoad(g)) co_return;
    CandidateScope offerScope = scope;
    // When the named file is rejected, the item is asked once more as a whole. With file A in the
    // parameters and an item offer for file B, `offerScope` becomes `item` and B is what gets
    // planned, opened and kept in `fileId_`.
    if (scope == CandidateScope::file && answer.serverRejected) {
        answer = co_await session->candidates(CandidateScope::item);
        if (!isCurrentLoad(g)) co_return;
        offerScope = CandidateScope::item;
    }
    const std::optional<PlaybackOffer> offer = answer.offer;
    // An offer without languages leaves the earlier preference in place.
    if (offer && offer->preferredAudioLanguages) preferredAudioLanguages_ = *offer->preferredAudioLanguages;

    QString fileId = params_.fileId;
    if (offerScope == CandidateScope::item) {
        // Without a file id there is nothing to open. The exception travels up to
        // `initializePlayer`, which turns it into the error text.
        if (!offer || offer->fileId.isEmpty()) throw PlaybackIssueException(PlaybackIssue::noFileOffered);
        fileId = offer->fileId;
    }

    // This settles `qualityRung_`, which the plan inputs read below, so it cannot move behind
    // them.
    co_await resolveQualityForFile(offer, g);
    if (!isCurrentLoad(g)) co_return;
    auto memory = co_await openPlaybackMemory();
    if (!isCurrentLoad(g)) co_return;
    memory_ = memory;
    serverKey_ = setup.serverKey;
    viaPeer_ = setup.viaPeer;
    fileId_ = fileId;

    // `currentLinkPath` looks at `viaPeer_`, so it has to be called after that member was set for
    // this load.
    const auto path = currentLinkPath();
    PlanInputs inputs;
    if (offer) inputs.candidates = offer->strategies;
    inputs.choice = QualityChoice::fromRung(qualityRung_.value_or(QualityRung::autoRung()));
    if (offer) {
        inputs.videoHeight = offer->height;
        inputs.bitrateKbps = kbpsFromBitsPerSecond(offer->bitrate);
        inputs.hdrFormat = offer->hdrFormat;
        inputs.dolbyVisionProfile = offer->dolbyVisionProfile;
    }
    const QDateTime now = clock_.now();
    // A stall is remembered per server and link path, so with an unknown path none is looked up.
    // Known failures need only the server.
    if (memory && path) inputs.recentStall = memory->recentStall(setup.serverKey, *path, now);
    if (memory) inputs.knownFailures = memory->failuresFor(setup.serverKey, now);

    const PlaybackPlan plan = planPlayback(inputs);
    const FileShape shape = inputs.shape();
    logLine(QStringLiteral("[PlayerScreen] Plan: ") + describePlan(plan) + QStringLiteral(" shape=") + shape.label + u'/' +
            QString::number(shape.heightBucket) + QStringLiteral(" bitrateKbps=") +
            (inputs.bitrateKbps ? QString::number(*inputs.bitrateKbps) : QStringLiteral("null")) +
            QStringLiteral(" path=") + (path ? toName(*path) : QStringLiteral("unknown")) +
            QStringLiteral(" stallCeilingKbps=") +
            (inputs.recentStall ? QString::number(inputs.recentStall->ceilingKbps) : QStringLiteral("null")));
    plan_ = plan;
    planInputs_ = inputs;
    // This flag later decides whether the engine's duration may replace the known one and whether
    // the end is checked against the listed file size.
    directPlay_ = std::holds_alternative<DirectPlayPlan>(plan);
    // The progress fetch must be finished by now, because the saved duration and the runtime it
    // stored stand in when the offer has no duration.
    realDuration_ = resolveRealDuration(offer);
    if (offer) fileBytes_ = offer->sizeBytes;
    // A provisional timeline for the resume question and the cast; `applySource` replaces it with
    // the one the transport reports.
    timeline_ = StreamTimeline{Micros(0), realDuration_};

    const auto resume = co_await resumePlanFor(g, realDuration_);
    // An empty plan ends the load here, before anything is cast or opened.
    if (!resume || !isCurrentLoad(g)) co_return;
    const ResumePlan castStart = *resume;
    const bool cast = co_await castToTargetIfSet(castStart, fileId, g);
    // Once the cast target has taken the item, no transport or local engine is opened.
    if (cast || !isCurrentLoad(g)) co_return;

    if (transport_) {
        // The former stream's session ends before a new transport is created. The local copy holds
        // that transport through the wait, even if the member changes.
        auto previous = transport_;
        co_await previous->endSession();
        if (!isCurrentLoad(g)) co_return;
    }
    auto transport = setup.createTransport(false);
    // The member is set before `open` is awaited, so an `end()` or a file switch in the middle of
    // it can find the session and close it.
    transport_ = transport;
    const PlaybackSource source = co_await transport->open(plan, fileId, showStep, resume->position, realDuration_);
    if (!isCurrentLoad(g)) {
        // A newer load may already have put its own transport in the member, so it is cleared only
        // if it is still this one. The session opened here is ended either way.
        if (transport_ == transport) transport_.reset();
        co_await transport->endSession();
        co_return;
    }
    applySource(source);
    // Named, never a braced or converted temporary: g++ 12 destroys those
    // twice when they are a coroutine's argument.
    const std::optional<PlaybackPlan> verifying = plan;
    // A source that already begins at the resume position leaves `start` at its default, since
    // jumping there again would skip further into the film.
    ResumePlan start;
    if (source.seekToResume) start = *resume;
    co_await openPlayerAndStart(source.url, source.headers, g, start, verifying);
}

// Plays a file from disk. `withReporter` is true when the source is reachable: progress then comes
// from both the source and the local store, while without it only the local store is read.
QCoro::Task<void> PlayerScreenState::playDownloadedCopy(Ticket g, QString path, bool withReporter) {
    auto self = shared_from_this();
    std::shared_ptr<PlaybackSession> session = session_;
    if (withReporter) {
        // Progress is an extra for a file that is already on disk: a failure is logged and the
        // copy plays without it.
        try {
            auto progress = co_await session->openProgress();
            if (!isCurrentLoad(g)) co_return;
            progress_ = progress;
            co_await fetchProgressAndEpisodes(g);
        } catch (...) {
            logLine(QStringLiteral("Could not initialize progress sync: ") + describeException(std::current_exception()));
        }
        if (!isCurrentLoad(g)) co_return;
    }
    // `fileBytes_` stays empty on this route. `adoptEngineDuration` therefore takes the engine's
    // length without comparing sizes, and `judgeEnd` accepts the end as real.
    directPlay_ = true;
    playingLocalFile_ = true;
    progressStore_ = co_await openProgressStore();
    if (!isCurrentLoad(g)) co_return;
    std::optional<LocalPlaybackProgress> local;
    if (progressStore_) local = progressStore_->get(progressKey(session->item()));
    // The copy may have been watched offline since the last report, so the newer of the two
    // records counts. It must be picked before `resolveRealDuration`, which reads the saved
    // duration, and before the resume question, which reads the saved position.
    if (withReporter) {
        const auto picked = pickNewerProgress(local, savedDurationSeconds_, lastWatchedAt_, savedPositionSeconds_);
        savedPositionSeconds_ = picked.positionSeconds;
        savedDurationSeconds_ = picked.durationSeconds;
    } else if (local) {
        savedPositionSeconds_ = local->positionSeconds;
        savedDurationSeconds_ = local->durationSeconds;
    }
    realDuration_ = resolveRealDuration(std::nullopt);
    timeline_ = StreamTimeline{Micros(0), realDuration_};
    const auto resume = co_await resumePlanFor(g, realDuration_);
    if (!resume || !isCurrentLoad(g)) co_return;
    const ResumePlan castStart = *resume;
    const QString routeFileId = params_.fileId;
    const bool cast = co_await castToTargetIfSet(castStart, routeFileId, g);
    if (cast || !isCurrentLoad(g)) co_return;
    const QMap<QString, QString> noHeaders;
    // An empty plan tells `openPlayerAndStart` that there is nothing to verify.
    const std::optional<PlaybackPlan> nothingToVerify;
    co_await openPlayerAndStart(path, noHeaders, g, *resume, nothingToVerify);
}

// Combines the requested position, the saved one and the user's answer into a start position.
// Callers treat an empty result as "stop the load".
QCoro::Task<std::optional<ResumePlan>> PlayerScreenState::resumePlanFor(Ticket g, std::optional<Micros> duration) {
    auto self = shared_from_this();
    const QPointer<PlayerScreenState> guard(this);
    const ResumeQuestion question = container_.read(resumeQuestionProvider);
    // The wrapper checks the ticket at the moment of asking, so a load that was overtaken doesn't
    // open a dialog over its successor. The lambda is no coroutine itself; it only returns the
    // task of one.
    AskResume ask = [guard, g, question](int saved, int total) -> QCoro::Task<std::optional<bool>> {
        if (!guard || !guard->isCurrentLoad(g)) return []() -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; }();
        return question(guard->host_.data(), saved, total);
    };
    co_return co_await resolveResumePlan(ask, mounted_, duration, consumeResumeOverride(), savedPositionSeconds_);
}

QCoro::Task<void> PlayerScreenState::fetchProgressAndEpisodes(Ticket g) {
    auto self = shared_from_this();
    // Each entry is a coroutine lambda whose captures live in the function object, not in the
    // coroutine's frame. The vector is therefore moved into `runIsolated`, whose frame owns the
    // functions while they run.
    std::vector<std::pair<QString, std::function<QCoro::Task<void>()>>> fetches;
    fetches.emplace_back(QStringLiteral("detail and subtitle preference"),
                         [self, g]() -> QCoro::Task<void> {
                             // These two share an entry so that they run in order: the detail
                             // brings the show id, the season and the server's subtitle tracks
                             // before the preference is fetched.
                             co_await self->fetchDetail(g);
                             co_await self->fetchSubtitlePreference(g);
                         });
    fetches.emplace_back(QStringLiteral("season, sequence and segments"),
                         [self, g]() -> QCoro::Task<void> { co_await self->fetchUpNextAndSegments(g); });
    fetches.emplace_back(QStringLiteral("subtitle offsets"),
                         [self, g]() -> QCoro::Task<void> { co_await self->loadSubtitleOffsets(g); });
    co_await runIsolated(std::move(fetches));
}

QCoro::Task<void> PlayerScreenState::fetchDetail(Ticket g) {
    auto self = shared_from_this();
    std::shared_ptr<PlaybackSession> session = session_;
    const auto detail = co_await session->detail();
    // A missing detail leaves the saved position, durations and title empty, as
    // `resetPerFileState` set them. A late answer for an overtaken load is thrown away.
    if (!isCurrentLoad(g) || !detail) co_return;
    savedPositionSeconds_ = detail->positionSeconds;
    savedDurationSeconds_ = detail->durationSeconds;
    lastWatchedAt_ = detail->lastWatchedAt;
    runtimeMinutes_ = detail->runtimeMinutes;
    // Ids given with the parameters win, and the detail only fills what they left open.
    if (params_.isEpisode()) {
        if (!showId_) showId_ = detail->showId;
        if (!seasonNumber_) seasonNumber_ = detail->seasonNumber;
    }
    detail_ = detail;
    if (detail->subtitles) {
        serverSubtitleTracks_ = *detail->subtitles;
        refreshSubtitleTracks();
    }
    redraw();
}

// Settles on a rung the file really offers. With 1080p carried over from the last file and a
// ladder of original and 720p, the rung is not found and becomes auto. The result stays in
// `qualityRung_`, so the stored default is read only while that member is empty.
QCoro::Task<void> PlayerScreenState::resolveQualityForFile(std::optional<PlaybackOffer> offer, Ticket g) {
    auto self = shared_from_this();
    qualityLadder_ = offeredQualityLadder(offer);
    QualityRung rung = qualityRung_ ? *qualityRung_ : co_await storedDefaultQuality();
    if (!isCurrentLoad(g)) co_return;
    if (!rung.isAuto() && std::find(qualityLadder_.begin(), qualityLadder_.end(), rung) == qualityLadder_.end())
        rung = QualityRung::autoRung();
    qualityRung_ = rung;
}

// An unreadable setting and an unknown key both come out as auto, so a damaged preference cannot
// stop a load.
QCoro::Task<QualityRung> PlayerScreenState::storedDefaultQuality() {
    auto self = shared_from_this();
    try {
        auto settings = container_.read(playbackSettingsProvider);
        const QString key = co_await settings->getDefaultQuality();
        co_return QualityRung::fromStorageKey(key).value_or(QualityRung::autoRung());
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Could not read default quality: ") +
                describeException(std::current_exception()));
    }
    co_return QualityRung::autoRung();
}

QCoro::Task<std::shared_ptr<PlaybackMemory>> PlayerScreenState::openPlaybackMemory() {
    auto self = shared_from_this();
    try {
        // The await sits inside the `try`, so a failed future is caught here and the caller sees a
        // null pointer. Playback then plans without remembered stalls and failures.
        co_return co_await container_.future(playbackMemoryProvider);
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Playback memory unavailable: ") +
                describeException(std::current_exception()));
    }
    co_return std::shared_ptr<PlaybackMemory>();
}

QCoro::Task<std::shared_ptr<PlaybackProgressStore>> PlayerScreenState::openProgressStore() {
    auto self = shared_from_this();
    try {
        // As with the playback memory, failure gives a null store, and the downloaded copy plays
        // without a local position being read or written.
        co_return co_await container_.future(playbackProgressStoreProvider);
    } catch (...) {
        logLine(QStringLiteral("Could not open local progress store: ") + describeException(std::current_exception()));
    }
    co_return std::shared_ptr<PlaybackProgressStore>();
}

// The first positive value wins, from the most exact to the roughest: the offer, the saved
// duration, the runtime in minutes. An offer of 5423.5 s gives 5,423,500 ms; without it a saved
// 5400 s counts, and failing that a runtime of 90 min. Zero at any stage means unknown and passes
// on to the next.
std::optional<PlayerScreenState::Micros> PlayerScreenState::resolveRealDuration(
    const std::optional<PlaybackOffer>& offer) const {
    if (offer && offer->duration && *offer->duration > 0)
        return duration_cast<Micros>(milliseconds(qRound64(*offer->duration * 1000)));
    if (savedDurationSeconds_ && *savedDurationSeconds_ > 0)
        return duration_cast<Micros>(std::chrono::seconds(*savedDurationSeconds_));
    if (runtimeMinutes_ && *runtimeMinutes_ > 0) return duration_cast<Micros>(std::chrono::minutes(*runtimeMinutes_));
    return std::nullopt;
}

std::optional<LinkPath> PlayerScreenState::currentLinkPath() const {
    // Both conditions are needed for a peer link, the session's feature and `viaPeer_`; everything
    // else counts as plain HTTP.
    if (!session_->features().contains(PlaybackFeature::tavroConnection) || !viaPeer_) return LinkPath::http;
    // Peer links report their connection type once the peer status exists.
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> PlayerScreenState::resolveDownloadedFilePath(QString path) {
    // The recorded path is tried first, so the fallbacks below matter only when no regular file is
    // there.
    if (regularFileAt(path)) co_return path;
    try {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The download folder may have moved since the record was written.
        const QString candidate = defaultDownloadDirectory() + u'/' + path.section(u'/', -1);
        if (candidate != path && regularFileAt(candidate)) {
            logLine(QStringLiteral("[PlayerScreen] Found file at standard path: ") + candidate);
            co_return candidate;
        }
        // The whole recorded path is appended to the documents folder as it stands: `/a/film.mkv`
        // becomes the folder followed by `/a/film.mkv`. No separator is added, so this relies on a
        // leading slash.
        const QString doubled = docs + path;
        if (regularFileAt(doubled)) {
            logLine(QStringLiteral("[PlayerScreen] Found file at doubled path: ") + doubled);
            co_return doubled;
        }
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Error resolving download path: ") +
                describeException(std::current_exception()));
    }
    co_return std::nullopt;
}

// Takes over what the transport actually delivers, which may differ from the plan. It must run
// before the engine opens, because positions are translated through this timeline from then on.
void PlayerScreenState::applySource(const PlaybackSource& source) {
    fullPlaylist_ = source.fullPlaylist;
    timeline_ = source.timeline;
    effectiveRung_ = source.rung;
    // The timeline's total only fills a gap here and does not override a duration already known
    // from the offer or the records.
    if (!realDuration_) realDuration_ = timeline_.totalDuration;
    if (progress_) progress_->setTimeline(timeline_);
    logLine(QStringLiteral("[PlayerScreen] Stream timeline: ") + timeline_.toString());
    redraw();
}

// ---- the engine open

void PlayerScreenState::setPlayer(VideoPlayerPtr player) {
    if (player == player_) return;
    player_ = std::move(player);
    // `player` has been moved from at this point, so the lines from here on must use the member.
    progressSubject_ = player_ ? std::make_shared<EngineProgressSubject>(player_) : nullptr;
    chromePlayer_->setPlayer(player_);
    if (mounted_) attachPlayerServices(player_);
    else detachPlayerServices();
    if (mounted_) applyEngineSubtitleSize();
    redraw();
}

// Creates a player, hooks it up, opens the media, waits for its tracks and only then starts
// playback. After each wait `bailIfPlayerSuperseded` decides whether to go on. A player that was
// overtaken is still returned, though already disposed or about to be, so the result alone does
// not prove that it plays.
QCoro::Task<VideoPlayerPtr> PlayerScreenState::openPlayerAndStart(QString url, QMap<QString, QString> headers,
                                                                  Ticket g, ResumePlan resume,
                                                                  std::optional<PlaybackPlan> verifying) {
    auto self = shared_from_this();
    if (mounted_) {
        loadingStep_.reset();
        redraw();
    }
    if (!isCurrentLoad(g)) throw SupersededLoad();
    const VideoOutputPath path = VideoOutputPath::texture;
    logLine(QStringLiteral("[PlayerScreen] Video output: texture (failedEarlier=false)"));

    const PlayerFactory factory = container_.read(playbackPlayerFactoryProvider);
    VideoPlayerPtr player = factory(playerConfigurationFor(path));
    logForwarder_ = std::make_unique<MpvLogForwarder>(clock_);
    auto logSubscription = std::shared_ptr<MpvLogForwarder::Subscription>(logForwarder_->attach(*player));
    // The subscription is owned by this handler, so log forwarding ends when the player reports
    // its disposal, or at the latest when the player object goes and takes the connection with it.
    connect(player.get(), &VideoPlayer::disposed, player.get(), [logSubscription]() mutable { logSubscription.reset(); });
    // From here on `end()` and a file switch can find and dispose the new player, even while it is
    // still opening.
    setPlayer(player);

    // A reopen within the same load comes through here again. The old registration goes first, so
    // an exit does not run two releases for one screen.
    if (exitRegistration_) exitRegistration_->unregister();
    // With a strong reference, the registered release would keep the screen alive for as long as
    // it stays registered.
    const QPointer<PlayerScreenState> guard(this);
    // An application exit (the window closed, Quit, a termination signal)
    // keeps what was watched since the last report: the position is saved
    // before the player goes, and the exit waits for both.
    exitRegistration_ = PlayerExitGuard::instance().registerRelease([guard]() -> QCoro::Task<void> {
        if (!guard) co_return;
        auto self = guard->shared_from_this();
        // A failed save is caught so that the player is still disposed on the way out.
        try {
            co_await self->saveProgress();
        } catch (...) {
            logLine(QStringLiteral("[PlayerScreen] Could not save the position on exit: ") +
                    describeException(std::current_exception()));
        }
        co_await self->disposePlayerNow();
    });

    // Errors are judged by this flag: before any advance they mean the open failed, afterwards
    // that a running stream broke off.
    playbackAdvanced_ = false;
    furthestPosition_ = Micros(0);
    const int settle = beginTracksSettle();
    subAddedTracks_.clear();
    // The handlers are connected before `open`, so errors and tracks reported while opening are
    // not lost.
    subscribePlayer(player);
    co_await applySdrTonemap(*player, path);
    co_await AudioLanguage::apply(*player, preferredAudioLanguages_);
    if (co_await bailIfPlayerSuperseded(player, g)) co_return player;
    // A downloaded copy is never verified, even if a plan was passed in.
    if (verifying && !playingLocalFile_) startVerification(*verifying);
    statsFallback_.reset();
    // Deferred errors belong to one open. They are cleared before `open`, so those left by an
    // earlier attempt are not taken for this one's.
    openFailedWhileVerifying_ = false;
    deferredError_.reset();

    const EngineMedia media = mediaStartingAt(url, headers, resume.position);
    std::optional<milliseconds> start;
    // The cast cuts off fractions of a millisecond: a start at 1,234,567 µs is passed on as 1234
    // ms.
    if (media.start) start = duration_cast<milliseconds>(*media.start);
    const Media opened(media.url, media.headers, start);
    co_await player->open(opened, false);
    if (co_await bailIfPlayerSuperseded(player, g)) co_return player;
    armEmbeddedPreferenceBackstop(player, settle);

    // The wait has a cap. Without tracks by then the open goes on, and tracks that appear later
    // arrive through `tracksChanged`.
    const bool ready = co_await awaitRealTracks(*player, timers_);
    if (co_await bailIfPlayerSuperseded(player, g)) co_return player;
    settleTracks(settle, player);
    if (!ready) logLine(QStringLiteral("[PlayerScreen] No tracks reported before the cap; continuing"));
    onTracksChanged();
    co_await applyScaling();
    if (co_await bailIfPlayerSuperseded(player, g)) co_return player;

    // Progress is measured from the resume position: after resuming at 600 s, a report of 600 s is
    // no advance, one of 601 s is. Left at zero, the first report would already count as playback.
    furthestPosition_ = resume.position;
    // Playing is requested only now, after tracks and scaling are settled, and only if the
    // parameters ask for it.
    if (params_.autoplay) {
        co_await player->play();
        if (co_await bailIfPlayerSuperseded(player, g)) co_return player;
    }
    if (progress_ && progressSubject_) {
        progress_->setTimeline(timeline_);
        progress_->start(progressSubject_, params_.itemId, params_.mediaType);
    }
    // Positions are listened to last of all. Connected earlier, the jump to the resume position
    // during the open would be measured against zero and set `playbackAdvanced_`.
    playerConnections_.push_back(
        connect(player.get(), &VideoPlayer::positionChanged, this, [this] { onPlaybackProgress(); }));
    if (mounted_) {
        isLoading_ = false;
        redraw();
    }
    co_return player;
}

// Answers true when the caller must stop. If the ticket is stale but the player is still
// installed, it is removed and disposed here; if another has replaced it or it was taken out,
// whoever did that disposes it.
QCoro::Task<bool> PlayerScreenState::bailIfPlayerSuperseded(VideoPlayerPtr player, Ticket g) {
    auto self = shared_from_this();
    if (isCurrentLoad(g) && player == player_) co_return false;
    if (player == player_) {
        // Disconnecting comes before disposal, so signals sent while the player shuts down do not
        // reach the handlers.
        cancelPlayerSubscriptions();
        setPlayer(nullptr);
        co_await player->dispose();
    }
    co_return true;
}

void PlayerScreenState::subscribePlayer(const VideoPlayerPtr& player) {
    // The list holds connections for one player at a time. Clearing it first keeps a second call
    // from delivering each signal twice.
    cancelPlayerSubscriptions();
    VideoPlayer* p = player.get();
    playerConnections_.push_back(connect(p, &VideoPlayer::error, this, [this](const QString& text) {
        onPlaybackError(text);
    }));
    playerConnections_.push_back(connect(p, &VideoPlayer::completedChanged, this, [this](bool completed) {
        if (completed) onPlaybackCompleted();
    }));
    playerConnections_.push_back(connect(p, &VideoPlayer::playingChanged, this, [this] { publishNowPlaying(); }));
    // Remote control hears of what changes its snapshot.
    for (auto change : {&VideoPlayer::bufferingChanged, &VideoPlayer::completedChanged})
        playerConnections_.push_back(connect(p, change, this, [this] { notifyRemote(); }));
    playerConnections_.push_back(connect(p, &VideoPlayer::volumeChanged, this, [this] { notifyRemote(); }));
    playerConnections_.push_back(connect(p, &VideoPlayer::durationChanged, this, [this](milliseconds duration) {
        onEngineDuration(duration);
        notifyRemote();
    }));
    playerConnections_.push_back(connect(p, &VideoPlayer::tracksChanged, this, [this] { onTracksChanged(); }));
    playerConnections_.push_back(connect(p, &VideoPlayer::trackChanged, this, [this] {
        if (!mounted_) return;
        syncSelectedAudioTrack();
        syncSelectedSubtitleTrack();
        redraw();
    }));
}

void PlayerScreenState::cancelPlayerSubscriptions() {
    for (const auto& connection : playerConnections_) disconnect(connection);
    playerConnections_.clear();
}

void PlayerScreenState::onPlaybackProgress() {
    if (!player_ || !mounted_) return;
    const Micros position = duration_cast<Micros>(player_->state().position);
    // Only a new furthest point counts as an advance. Repeated reports while paused and a seek
    // backwards change nothing: with the furthest at 600 s, 598 s is ignored and 601 s sets the
    // flag.
    if (furthestPosition_ < position) {
        furthestPosition_ = position;
        playbackAdvanced_ = true;
    }
    // The position is remembered only after a real advance and with a known duration, so a zero
    // reported by an opening player cannot overwrite the last good one.
    if (playbackAdvanced_ && player_->state().duration > milliseconds(0)) lastRealPosition_ = timeline_.toReal(position);
    if (progress_ && !watchedReported_ && progress_->isWatched(EngineProgressSubject(player_))) {
        logLine(QStringLiteral("Content is considered watched (90% complete)"));
        // The flag is set before the save is spawned, so the next position report does not start a
        // second one.
        watchedReported_ = true;
        spawnGuarded(QStringLiteral("watched save"), saveProgress());
    }
    onUpNextProgress();
}

namespace {

// An engine property read as a whole number; none when it has no value.
QCoro::Task<std::optional<qint64>> engineBytes(VideoPlayerPtr player, QLatin1StringView name) {
    // An empty or non-numeric property leaves `ok` false and gives no value, as does an
    // `EngineError`. Callers then skip the size comparison.
    if (!player->isEngineBacked()) co_return std::nullopt;
    try {
        bool ok = false;
        const qint64 value = (co_await player->getProperty(QString(name))).toLongLong(&ok);
        if (ok) co_return value;
    } catch (const EngineError&) {
    }
    co_return std::nullopt;
}

}  // namespace

// A direct play from the start hands the engine the whole file, so the length
// it reads is the file's own: it replaces whatever stood in before it knew
// (the offer's, the saved or the lookup's runtime), for the bar, the progress
// reports and the stored position alike. A stream from an offset or a
// transcode keeps the total it was opened with, and so does a stream the
// engine finds well smaller than the file its source lists (cut short since
// the listing, or a server that hid its size): what little it holds is not
// the file's length, and playing it through is not watching the film.
void PlayerScreenState::onEngineDuration(milliseconds duration) {
    if (!directPlay_ || timeline_.startOffset != Micros(0) || duration <= milliseconds(0)) return;
    // The current ticket goes along because reading the file size suspends, and the measured
    // length must not land in the timeline of the next file.
    spawnGuarded(QStringLiteral("engine duration"), adoptEngineDuration(duration_cast<Micros>(duration), loads_.current()));
}

QCoro::Task<void> PlayerScreenState::adoptEngineDuration(Micros measured, Ticket g) {
    auto self = shared_from_this();
    VideoPlayerPtr player = player_;
    if (!player) co_return;
    const std::optional<qint64> listed = fileBytes_;
    // The engine is asked for its size only if the source listed one, since there is nothing to
    // compare otherwise.
    const std::optional<qint64> size = listed ? co_await engineBytes(player, mpv::fileSize) : std::nullopt;
    if (!isCurrentLoad(g) || player != player_ || timeline_.totalDuration == measured) co_return;
    if (listed && size && fallsWellShort(*size, *listed)) {
        logLine(QStringLiteral("[PlayerScreen] The engine reads %1 of the %2 bytes listed; keeping the length %3")
                    .arg(QString::number(*size), QString::number(*listed),
                         timeline_.totalDuration ? wholeSeconds(*timeline_.totalDuration) + u's' : QStringLiteral("unknown")));
        co_return;
    }
    // The total is kept in three places, the timeline, `realDuration_` and the progress reporter,
    // and all are updated together so that the bar and the reports agree.
    timeline_.totalDuration = measured;
    realDuration_ = measured;
    if (progress_) progress_->setTimeline(timeline_);
    logLine(QStringLiteral("[PlayerScreen] Stream timeline from the engine's duration: ") + timeline_.toString());
    if (mounted_) redraw();
}

void PlayerScreenState::onPlaybackCompleted() {
    if (!mounted_) return;
    spawnGuarded(QStringLiteral("judging the end"), judgeEnd(loads_.current()));
}

// An end reached in a file the engine finds well smaller than its source
// lists (cut short since the listing) is the file's data running out,
// whatever the engine took for the end: it is shown as such, and neither
// counts the item as finished nor goes on to the next. The measure is the
// size the engine learned for the stream, not how far it read: a container
// may keep its index behind the last frame (an MP4 written without moving
// it to the front), read once at the start and passed over at the end. A
// server that hides the size is caught by the engine itself. Only a direct
// play reads the file itself.
QCoro::Task<void> PlayerScreenState::judgeEnd(Ticket g) {
    auto self = shared_from_this();
    VideoPlayerPtr player = player_;
    if (!player) co_return;
    const std::optional<qint64> listed = fileBytes_;
    const std::optional<qint64> size =
        directPlay_ && listed ? co_await engineBytes(player, mpv::fileSize) : std::nullopt;
    // The user may have sought back while the size was being read. The player is then no longer at
    // its end, and nothing is judged.
    if (!isCurrentLoad(g) || player != player_ || !player->state().completed) co_return;
    if (size && listed && fallsWellShort(*size, *listed)) {
        // The text is built around `kUnreadableMediaError` and takes the ordinary error route, so
        // a cut-off file ends up like any other media whose data ran out.
        onPlaybackError(QStringLiteral("%1: the stream holds %2 bytes of the %3 listed for the file")
                            .arg(kUnreadableMediaError, QString::number(*size), QString::number(*listed)));
        co_return;
    }
    logLine(QStringLiteral("[PlayerScreen] Playback completed"));
    onUpNextCompleted();
}

// The order of the tests matters. Harmless reports go first, then failures no retry can cure, then
// a source lost midway, which is reopened. What remains goes to a verification still undecided, or
// is shown if playback never advanced.
void PlayerScreenState::onPlaybackError(const QString& text) {
    // No sound device or a hardware decoder the engine probed and could not
    // use is no playback fault: the picture plays on (decoded in software),
    // and the log says why.
    if (audioOutputUnavailable(text)) {
        logLine(QStringLiteral("[PlayerScreen] No sound device: playing without sound"));
        return;
    }
    if (hardwareDecoderUnavailable(text)) {
        logLine(QStringLiteral("[PlayerScreen] Hardware decoder unavailable: ") + text);
        return;
    }
    logLine(QStringLiteral("[PlayerScreen] Playback error: ") + text);
    if (!mounted_) return;
    // The data ran out before the media's end: playback has stopped there
    // for good, whether or not it advanced, and nothing verification could
    // choose would read the file further. A server whose certificate is not
    // trusted, that speaks no TLS the player accepts, or that redirects where
    // the player does not follow refuses every stream and every reopen alike.
    if (mediaUnreadable(text) || refusedByTheNetworkLayer(text)) {
        stopVerification();
        showEngineError(text);
        return;
    }
    // Only a stream that has already played is reopened. The same error before any advance is a
    // failed open and goes on to the tests below.
    if (playbackAdvanced_ && sourceLost(text)) {
        reopenLostSource(text);
        return;
    }
    if (adaptation_ && adaptation_->kind() != DeliveryKind::transcode && !adaptation_->decided()) {
        logLine(QStringLiteral("[PlayerScreen] Deferring error to verification: ") + text);
        if (sourceLost(text)) openFailedWhileVerifying_ = true;
        // The open failing is the verdict the engine's own lines before it
        // led to: it names the failure (a file that is there cannot be
        // played), not the demuxer's words.
        if (!deferredError_ || (engineOpenFailed(text) && !engineOpenFailed(*deferredError_))) deferredError_ = text;
        return;
    }
    // Once playback has advanced, any other error is only logged and the picture goes on.
    if (playbackAdvanced_) return;
    showEngineError(text);
}

void PlayerScreenState::showEngineError(const QString& text) {
    // A plain open failure says little about its cause, so the source is asked before a text is
    // chosen. Failures with a known cause are shown directly.
    if (engineOpenFailed(text) && !mediaUnreadable(text) && !refusedByTheNetworkLayer(text)) {
        spawnGuarded(QStringLiteral("naming an open failure"), nameOpenFailure(text, loads_.current()));
        return;
    }
    // The lambda outlives this call and `text` is a reference, so it needs a copy of its own.
    const QString message = text;
    showError([message](const AppLocalizations& l10n) { return playbackErrorMessage(l10n, message); });
    notifyRemote();
}

// "Could not open" says the file may have been moved or deleted: where the
// source can be asked, that is said only when the file is gone; one still
// there is a file that cannot be played (damaged, or in a format the engine
// does not read).
QCoro::Task<void> PlayerScreenState::nameOpenFailure(QString text, Ticket g) {
    auto self = shared_from_this();
    std::shared_ptr<PlaybackSession> session = session_;
    std::optional<bool> there;
    try {
        // The question gets five seconds. On a timeout `there` stays empty and the engine's own
        // message is shown below.
        if (session) there = co_await withTimeout(session->playedFileIsThere(), 5s, timers_);
    } catch (const TimeoutError&) {
        logLine(QStringLiteral("[PlayerScreen] No answer whether the file is still there"));
    }
    if (!isCurrentLoad(g)) co_return;
    // The comparison holds only for a definite yes; an empty answer and a no both take the other
    // branch.
    if (there == true) {
        logLine(QStringLiteral("[PlayerScreen] The file is there but cannot be played"));
        showError([](const AppLocalizations& l10n) { return l10n.playbackErrorCannotPlay(); });
    } else {
        showError([text](const AppLocalizations& l10n) { return playbackErrorMessage(l10n, text); });
    }
    notifyRemote();
}

// ---- releases

QCoro::Task<void> PlayerScreenState::disposePlayer() {
    auto self = shared_from_this();
    // The registration is withdrawn first, so an exit during the disposal does not run the same
    // release again. Tracking the task instead still makes the exit wait for it.
    if (exitRegistration_) {
        exitRegistration_->unregister();
        exitRegistration_.reset();
    }
    co_await PlayerExitGuard::instance().track(disposePlayerNow());
}

// The bare release without touching the exit registration, which is why the registered callback
// can call it from within an exit.
QCoro::Task<void> PlayerScreenState::disposePlayerNow() {
    auto self = shared_from_this();
    VideoPlayerPtr player = player_;
    // The member is cleared before the wait, so other code already sees no player while the old
    // one is shutting down.
    setPlayer(nullptr);
    cancelPlayerSubscriptions();
    stopVerification();
    cancelEmbeddedPreferenceBackstop();
    // Reporting only stops here. The reporter object stays until `resetPerFileState` or `end()`
    // disposes it.
    if (progress_) progress_->stopSync();
    if (player) co_await player->dispose();
}

QCoro::Task<void> PlayerScreenState::terminateHlsSession() {
    auto self = shared_from_this();
    try {
        if (auto proxy = container_.read(mediaProxyProvider)) {
            co_await proxy->release(static_cast<ProxyOwner>(this));
            logLine(QStringLiteral("[PlayerScreen] Media proxy released"));
        }
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] Error stopping local proxy: ") + describeException(std::current_exception()));
    }
    // This stands outside the `try`, so a proxy that fails to release does not leave the
    // transport's session open.
    if (auto transport = transport_) co_await transport->endSession();
}

// A reporter takes precedence over the local store, so only a downloaded copy without one is
// recorded locally. Failures of the reporter pass on to the caller, which has to guard the call;
// failures of the local store are logged here.
QCoro::Task<void> PlayerScreenState::saveProgress() {
    auto self = shared_from_this();
    VideoPlayerPtr player = player_;
    if (!player || player->isDisposed()) co_return;
    if (progress_) {
        // `end()` resets the member while this save is still pending, so the save works on its own
        // reference.
        auto progress = progress_;
        co_await progress->save(std::make_shared<EngineProgressSubject>(player), params_.itemId, params_.mediaType);
        co_return;
    }
    if (playingLocalFile_ && progressStore_) {
        const Micros position = realPosition();
        const Micros duration = realMediaDuration();
        try {
            recordLocalProgress(*progressStore_, session_->item(), params_.mediaType, position, duration, clock_.now());
        } catch (...) {
            logLine(QStringLiteral("[PlayerScreen] Could not save the local position: ") +
                    describeException(std::current_exception()));
        }
    }
}

QCoro::Task<void> PlayerScreenState::switchToFile() {
    auto self = shared_from_this();
    // Every load, reopen or retry of the old file stops here.
    loads_.supersede();
    // The ticket is read after superseding, so it marks this switch as the latest. When the user
    // goes to B and at once to C, the second switch makes B's ticket stale.
    const Ticket g = loads_.current();
    stopVerification();
    // Each step of the teardown has its own `try`, so a failed save does not keep the old player
    // or its session open.
    try {
        co_await saveProgress();
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] File switch: save progress failed: ") +
                describeException(std::current_exception()));
    }
    try {
        co_await disposePlayer();
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] File switch: dispose player failed: ") +
                describeException(std::current_exception()));
    }
    try {
        co_await terminateHlsSession();
    } catch (...) {
        logLine(QStringLiteral("[PlayerScreen] File switch: end session failed: ") +
                describeException(std::current_exception()));
    }
    // Of several quick switches only the last gets past this line and loads. The earlier ones have
    // merely helped with the teardown.
    if (!isCurrentLoad(g)) co_return;
    discardSidecars();
    // The previous load consumed its override, so the new parameters' request is put in place
    // before the next load reads it.
    resumeOverride_ = params_.resume;
    co_await initializePlayer();
}

// `openPlayerAndStart` takes its factory from here for every open, so a container can supply
// another kind of player without a change to the load.
const Provider<PlayerFactory> playbackPlayerFactoryProvider{"playbackPlayerFactoryProvider",
                                                            [](Ref) { return enginePlayerFactory(); }};

}  // namespace tavro
