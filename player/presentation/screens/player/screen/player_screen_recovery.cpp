// Keeping playback going: the health verification of a fresh stream, the
// fallback to a server transcode when the device or the connection cannot
// keep up, the reopen of a stream that died mid-play, the error view's
// retry (one per load) and the seek that needs a new server stream.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "player/core/logging/log_line.h"
#include "player/core/playback/adaptation_policy.h"
#include "player/core/playback/playback_decisions.h"
#include "player/core/playback/playback_planner.h"
#include "player/core/playback/stats/frame_stats.h"
#include "player/core/playback/stats/playback_monitor.h"
#include "player/core/playback/stats/player_signals.h"
#include "player/core/playback/stats/playback_stats_collector.h"
#include "player/core/player/glue/engine_glue.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/session/playback_problem_text.h"

#include <QDebug>

namespace tavro {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Watches a playing stream and acts when it fails, by switching to a transcode, opening the same
// plan again or showing an error. Health samples reach a policy, whose verdict starts the
// fallback; a lost stream or a moved proxy starts a reopen; both go through switchSource, as does
// a seek outside the current stream. These tasks suspend, so they hold the state alive with
// shared_from_this and check afterwards whether the load, player or transport they began with is
// still the current one. While a switch is running, a new fallback, reopen or seek gives way to
// it.
constexpr std::chrono::seconds kReopenThrottle{30};

}  // namespace

// The fraction is cut off, not rounded: 90.9 seconds is logged as 90.
QString wholeSeconds(std::chrono::microseconds t) { return QString::number(duration_cast<seconds>(t).count()); }

// ---- health verification

void PlayerScreenState::startVerification(const PlaybackPlan& plan) {
    // The earlier monitor and policy go first, so a new stream is not judged by samples taken from
    // the old one.
    stopVerification();
    if (!player_ || playingLocalFile_) return;
    const DeliveryKind kind = deliveryKindOf(plan);
    // No chosen quality counts as automatic, where a slow connection may lead to a lower stream.
    // Only the Original rung turns the bandwidth checks off.
    const bool bandwidthChecks = !qualityRung_.value_or(QualityRung::autoRung()).isOriginal();
    auto policy = std::make_shared<AdaptationPolicy>(bandwidthChecks, kind);
    monitor_ = std::make_unique<PlaybackMonitor>(std::shared_ptr<FrameStatsSampler>(samplerFor(*player_, false)),
                                                 PlayerSignals::of(*player_), timers_);
    adaptation_ = policy;
    // The handler holds the policy weakly and adaptation_ owns it, so resetting that member is
    // enough to make late samples do nothing.
    const std::weak_ptr<AdaptationPolicy> weak = policy;
    monitorSubscription_ = connect(monitor_.get(), &PlaybackMonitor::sampled, this, [this, weak](const HealthSample& s) {
        if (auto p = weak.lock()) onHealthSample(s, p);
    });
    monitor_->start();
    logLine(QStringLiteral("[PlayerScreen] Verifying ") + toName(kind) + QStringLiteral(" source"));
}

void PlayerScreenState::stopVerification() {
    disconnect(monitorSubscription_);
    // The policy is dropped even when there is no monitor, so a sample still being delivered no
    // longer finds it current.
    adaptation_.reset();
    if (monitor_) {
        // Disposal takes time, so ownership moves to a pointer held by the spawned task; monitor_
        // is free for a new monitor meanwhile.
        std::shared_ptr<PlaybackMonitor> monitor(std::move(monitor_));
        spawnGuarded(QStringLiteral("health monitor"), [monitor]() -> QCoro::Task<void> { co_await monitor->dispose(); });
    }
}

void PlayerScreenState::onHealthSample(const HealthSample& sample, const std::shared_ptr<AdaptationPolicy>& policy) {
    // A sample can arrive after verification was stopped or restarted; it counts only for the
    // policy that is still installed.
    if (!mounted_ || policy != adaptation_) return;
    const AdaptationAction action = policy->observe(sample);
    if (const auto* fallback = std::get_if<FallbackToTranscode>(&action)) {
        const FallbackToTranscode decided = *fallback;
        spawnGuarded(QStringLiteral("fallback to transcoding"), fallbackToTranscode(decided));
    }
}

// ---- fallback to transcoding

QCoro::Task<void> PlayerScreenState::fallbackToTranscode(FallbackToTranscode action) {
    auto self = shared_from_this();
    // Several samples may ask for the same fallback, and those that come during a switch end here.
    if (!transport_ || !player_ || !planInputs_ || switchingSource()) co_return;
    if (!offersTranscode(planInputs_->candidates)) {
        logLine(QStringLiteral("[PlayerScreen] No transcode offered for this file; staying on the current stream (") +
                toName(action.reason) + QStringLiteral(": ") + action.detail + u')');
        // An engine error held back for this verdict is the answer after all.
        if (deferredError_ && !playbackAdvanced_) showEngineError(*deferredError_);
        co_return;
    }
    // The position is read before the first suspension, so the new stream starts where the trouble
    // was noticed.
    const Micros position = realPosition();
    // The rate measured now comes first, then the ceiling remembered from a recent stall. With no
    // measurement and a remembered 2500 the plan is made for 2500 kbps; with neither it gets no
    // rate.
    std::optional<int> rate = action.kbps;
    if (!rate && planInputs_->recentStall) rate = planInputs_->recentStall->ceilingKbps;
    const QualityRung chosen = qualityRung_.value_or(QualityRung::autoRung());
    const PlaybackPlan plan = fallbackPlan(QualityChoice::fromRung(chosen), planInputs_->videoHeight, rate);
    logLine(QStringLiteral("[PlayerScreen] Falling back to ") + describePlan(plan) + QStringLiteral(": ") +
            toName(action.reason) + QStringLiteral(" at ") + wholeSeconds(position) + QStringLiteral("s (") +
            action.detail + u')');
    // Both are kept to be compared after the memory has been written, when another load may have
    // replaced them.
    const std::shared_ptr<PlaybackTransport> transport = transport_;
    const VideoPlayerPtr player = player_;

    if (memory_ && serverKey_) {
        std::shared_ptr<PlaybackMemory> memory = memory_;
        const QString serverKey = *serverKey_;
        const QDateTime now = clock_.now();
        try {
            if (action.reason == FailureReason::bandwidth) {
                const std::optional<double> fileKbps =
                    planInputs_->bitrateKbps ? std::optional<double>(*planInputs_->bitrateKbps) : std::nullopt;
                const auto ceiling = stallCeilingKbps(fileKbps, action.kbps);
                const auto path = currentLinkPath();
                // A stall is stored for this server and this kind of link together, and only if
                // both the link and a ceiling are known.
                if (path && ceiling) co_await memory->recordStall(serverKey, *path, *ceiling, now);
            } else if (openFailedWhileVerifying_) {
                // An expired link or a file gone from the server is no fault
                // of the file's shape; remembering it would transcode every
                // such file for two weeks.
                logLine(QStringLiteral("[PlayerScreen] Not remembering a failure: the stream could not be opened"));
            } else {
                const FailureKey key = FailureKey::fromShape(planInputs_->shape());
                co_await memory->recordFailure(serverKey, key, action.reason, now);
            }
        } catch (...) {
            logLine(QStringLiteral("[PlayerScreen] Could not update playback memory: ") +
                    describeException(std::current_exception()));
        }
    }
    // Writing the memory may have suspended this task. If the screen is gone or plays something
    // else by now, switching would disturb the wrong stream.
    if (!mounted_ || player != player_ || transport != transport_) co_return;
    // The user insists on the original: the stall stays remembered, the
    // stream stays.
    if (action.reason == FailureReason::bandwidth && chosen.isOriginal()) co_return;

    {
        const auto l10n = currentAppLocalizations();
        switch (action.reason) {
        case FailureReason::decodeFailed: showToast(l10n->playerFallbackDecodeFailed()); break;
        case FailureReason::decodeTooSlow: showToast(l10n->playerFallbackDecodeTooSlow()); break;
        case FailureReason::bandwidth: showToast(l10n->playerFallbackBandwidth()); break;
        }
    }
    try {
        const bool switched = co_await switchSource(plan, position);
        // A switch that reports false leaves the statistics as they were, so they name a fallback
        // only when one took place.
        if (switched) statsFallback_ = action;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        logLine(QStringLiteral("[PlayerScreen] Fallback failed: ") + describeException(error));
        if (mounted_) showError([error](const AppLocalizations& l10n) { return playbackFailureText(l10n, error); });
    }
}

// ---- a stream lost mid-play

void PlayerScreenState::reopenLostSource(const QString& reason, bool keepPaused, std::optional<PlaybackIssue> issue) {
    const std::uint64_t g = loads_.value();
    // One load has at most one reopen running; further reports of the same loss are dropped while
    // it does.
    if ((reopenGeneration_ && *reopenGeneration_ == g) || !player_) return;
    if (casting_) {
        logLine(QStringLiteral("[PlayerScreen] Lost source while casting; not reopening the local player"));
        return;
    }
    if (switchingSource()) {
        logLine(QStringLiteral("[PlayerScreen] Lost source during a switch; leaving it to the switch"));
        return;
    }
    const QDateTime now = clock_.now();
    // After a reopen at 12:00:00, a loss at 12:00:20 is 20000 ms later, under the 30000 limit, and
    // shows the error; one at 12:00:30 is reopened again. This keeps a dead source from being
    // reopened in a loop.
    const bool throttled = lastReopenAt_ && lastReopenAt_->msecsTo(now) < duration_cast<milliseconds>(kReopenThrottle).count();
    // A reopen needs a plan and a known position, and a local file has no stream to request again;
    // in these cases the error is shown at once.
    if (playingLocalFile_ || !plan_ || !lastRealPosition_ || throttled) {
        stopVerification();
        showLostSourceError(reason, nullptr, issue);
        return;
    }
    // The mark is set before the task is spawned, so a second report cannot slip in between.
    reopenGeneration_ = g;
    healPending_ = false;
    lastReopenAt_ = now;
    // The last known position is used rather than a fresh reading, since the engine's stream has
    // just died.
    const Micros at = *lastRealPosition_;
    logLine(QStringLiteral("[PlayerScreen] Reopening after lost source at ") + wholeSeconds(at) + QStringLiteral("s: ") +
            reason);
    const Ticket ticket = loads_.current();
    const QString why = reason;
    spawnGuarded(QStringLiteral("lost-source reopen"), runReopen(ticket, why, keepPaused, issue, at));
}

QCoro::Task<void> PlayerScreenState::runReopen(Ticket g, QString reason, bool keepPaused,
                                               std::optional<PlaybackIssue> issue, Micros at) {
    auto self = shared_from_this();
    try {
        // The local proxy heals its listener by itself and says so (see
        // onProxyHeal); a server stream is simply opened again.
        if (isCurrentLoad(g) && plan_) {
            // The plan is copied because the member may change while the switch is suspended.
            const PlaybackPlan plan = *plan_;
            const bool switched = co_await switchSource(plan, at);
            // A newer load may have taken over during the switch; then neither the error nor the
            // pause concerns it.
            if (isCurrentLoad(g)) {
                if (!switched) {
                    showLostSourceError(reason, nullptr, issue);
                } else if (keepPaused) {
                    if (VideoPlayerPtr player = player_) co_await player->pause();
                }
            }
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        logLine(QStringLiteral("[PlayerScreen] Lost-source reopen failed: ") + describeException(error));
        if (isCurrentLoad(g)) showLostSourceError(describeException(error), error, issue);
    }
    // Only this task's own mark is cleared, so a later loss in the same load may be reopened once
    // the throttle allows it.
    if (reopenGeneration_ && *reopenGeneration_ == g.value()) reopenGeneration_.reset();
    if (isCurrentLoad(g)) healPending_ = false;
}

void PlayerScreenState::onProxyHeal(ProxyHeal heal) {
    if (heal != ProxyHeal::reboundNewPort) return;
    if (!mounted_ || playingLocalFile_ || !player_ || !playbackAdvanced_ || !lastRealPosition_) return;
    if (switchingSource()) {
        // The running switch must not be interrupted, so the move is only noted here.
        healPending_ = true;
        return;
    }
    // Whether the user had paused is read before the reopen, because the new stream would
    // otherwise start playing by itself.
    const bool keepPaused = !player_->isPlaying();
    reopenLostSource(QStringLiteral("Media proxy moved to a new port"), keepPaused, PlaybackIssue::proxyMoved);
}

void PlayerScreenState::showLostSourceError(const QString& reason, std::exception_ptr error,
                                            std::optional<PlaybackIssue> issue) {
    const QString text = reason;
    showError([text, error, issue](const AppLocalizations& l10n) {
        // A known issue has its own wording and wins over the exception, which in turn wins over
        // the plain reason. The text is made when the language is supplied, so nothing translated
        // is stored here.
        if (issue) return playbackIssueText(l10n, *issue);
        if (error) return playbackErrorMessage(l10n, playbackFailureText(l10n, error));
        return playbackErrorMessage(l10n, text);
    });
    notifyRemote();
}

// ---- retry

void PlayerScreenState::retry() {
    if (!mounted_) return;
    spawnGuarded(QStringLiteral("retry"), retryTask());
}

QCoro::Task<void> PlayerScreenState::retryTask() {
    auto self = shared_from_this();
    // A second press while a retry runs joins it: the reload it started
    // is the one the user asked for.
    if (!retryDone_) {
        // Callers wait on this completer, not on the task, so several presses can share one
        // reload.
        auto done = std::make_shared<Completer>();
        retryDone_ = done;
        const std::uint64_t generation = loads_.value();
        spawnGuarded(QStringLiteral("retry"), [self, done, generation]() -> QCoro::Task<void> {
            try {
                co_await self->runRetry(generation);
            } catch (...) {
                // The waiters are released on failure too, or they would hang; the exception then
                // goes on to the guarded spawn.
                done->complete();
                // The member is cleared only if it still holds this retry's completer, so a newer
                // one is not lost.
                if (self->retryDone_ == done) self->retryDone_.reset();
                throw;
            }
            done->complete();
            if (self->retryDone_ == done) self->retryDone_.reset();
        });
    }
    const std::shared_ptr<Completer> done = retryDone_;
    // The spawned retry may already have finished and cleared the member, in which case there is
    // nothing to wait for.
    if (!done) co_return;
    auto waiter = done->wait();
    co_await waiter;
}

QCoro::Task<void> PlayerScreenState::runRetry(std::uint64_t generation) {
    auto self = shared_from_this();
    stopVerification();
    co_await disposePlayer();
    // Another load may have begun while the old player was being disposed; it brings its own
    // player, so this retry must not build a second one.
    if (!mounted_ || loads_.value() != generation) co_return;
    co_await initializePlayer();
}

// ---- seeking in real time

QCoro::Task<void> PlayerScreenState::seekToReal(Micros target) {
    auto self = shared_from_this();
    VideoPlayerPtr player = player_;
    if (!player || player->isDisposed() || switchingSource()) co_return;
    if (target < Micros(0)) target = Micros(0);
    // This comparison needs the position before the seek, so it comes ahead of any change to the
    // player.
    if (target < realPosition()) noteSeekBack();
    const Micros playerTarget = timeline_.toPlayer(target);
    const Micros playerDuration = duration_cast<Micros>(player->state().duration);
    // The target is passed both in the player's time and in real time, because a server stream may
    // begin part way into the film and not contain the wanted place.
    if (shouldRestartForSeek(fullPlaylist_, directPlay_, playerTarget, target, playerDuration, timeline_.startOffset)) {
        if (!plan_) co_return;
        const PlaybackPlan plan = *plan_;
        try {
            co_await switchSource(plan, target);
        } catch (...) {
            // A failed restart is only logged and no error view is raised from here.
            logLine(QStringLiteral("[PlayerScreen] Seek restart failed: ") + describeException(std::current_exception()));
        }
        co_return;
    }
    Micros to = playerTarget;
    // A target of 130 seconds in a 120-second stream becomes 120. A duration of zero means it is
    // not known yet, so the target is then left alone.
    if (playerDuration > Micros(0) && playerDuration < to) to = playerDuration;
    // The monitor hears of the interruption before the seek begins, so the pause in playback that
    // follows is already announced.
    if (monitor_) monitor_->noteInterruption();
    co_await player->seek(duration_cast<milliseconds>(to));
    notifyRemote();
}

}  // namespace tavro
