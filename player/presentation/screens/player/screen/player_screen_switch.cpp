// Changing what the engine plays without leaving the screen: the one source
// switch (the running player opens the new stream; the old server session
// ends only once the new one advanced) and the quality picker built on it.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "player/core/logging/log_line.h"
#include "player/core/player/glue/engine_glue.h"
#include "player/core/playback/playback_decisions.h"
#include "player/core/playback/playback_planner.h"
#include "player/core/playback/stats/playback_stats_collector.h"
#include "player/core/settings/playback_settings.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/session/playback_problem_text.h"
#include "player/presentation/widgets/pickers/choosers.h"

#include <QDebug>

namespace tavro {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Counts as switching while the gate is closed around switchSource's body or while the transport
// reports a replacement of its own. It is false when there is no transport and the gate is open.
bool PlayerScreenState::switchingSource() const {
    return switchGate_.isHeld() || (transport_ && transport_->switching());
}

QCoro::Task<bool> PlayerScreenState::switchSource(PlaybackPlan plan, Micros startAt) {
    auto self = shared_from_this();
    // Switches are not queued: a call during a running switch gets false and changes nothing. The
    // body dereferences fileId_, so it has to be set here.
    if (switchingSource() || !transport_ || !player_ || !fileId_) co_return false;
    const std::shared_ptr<PlaybackTransport> transport = transport_;
    const VideoPlayerPtr player = player_;
    // A coroutine lambda reads its captures from the closure, so the closure stays in a named
    // local until the await on the gate has ended.
    const std::function<QCoro::Task<bool>()> body = [self, this, transport, player, plan, startAt]() -> QCoro::Task<bool> {
        if (player != player_) co_return false;
        // Progress is saved while the old source is still applied; attachSource later replaces the
        // source and resets furthestPosition_.
        co_await saveProgress();
        // An intent already held wins over asking the engine. Otherwise it is captured now,
        // because opening the new stream replaces the tracks it would be read from.
        std::optional<SubtitleIntent> intent = subtitleIntent_;
        if (!intent) intent = co_await captureSubtitleIntent(player);
        // The screen may have closed or loaded something else during the awaits above, so the
        // members are compared with the objects this switch began with.
        if (!mounted_ || transport != transport_ || player != player_) co_return false;
        stopVerification();
        if (statsCollector_) statsCollector_->rebind();
        const QString fileId = *fileId_;
        const SetLoadingStep logStep = [](const LoadingStep& step) {
            logLine(QStringLiteral("[PlayerScreen] ") + step.toString());
        };
        // The transport calls this with the source it prepared and gets back a feed of the
        // engine's positions, from which it can see the new stream move.
        const AttachSource attach = [self, this, player, startAt](PlaybackSource source) -> QCoro::Task<PositionFeed> {
            co_return co_await attachSource(player, source, startAt);
        };
        const std::optional<Micros> total = realDuration_;
        const PlaybackSource source = co_await transport->replaceSource(plan, attach, fileId, logStep, startAt, total);
        // Nothing below suspends, so plan, source, error and tracks change together. If
        // replaceSource throws, none of them is reached and plan_ still names the old plan.
        if (!mounted_ || transport != transport_) co_return false;
        holdSubtitleIntent(intent);
        plan_ = plan;
        directPlay_ = std::holds_alternative<DirectPlayPlan>(plan);
        // attachSource applied the source it was handed; this applies the one replaceSource
        // returned.
        applySource(source);
        errorText_ = nullptr;
        refreshSubtitleTracks();
        // The selected track belongs to the old stream. With an intent it is cleared here and
        // restoreSubtitleIntent picks again once the gate has opened.
        if (intent) selectedSubtitle_.reset();
        redraw();
        startVerification(plan);
        co_return true;
    };
    // The exception is kept rather than handled at once: co_await is not allowed inside a catch
    // block, and a pending heal must be dealt with even after a failed switch.
    std::exception_ptr failure;
    bool switched = false;
    try {
        switched = co_await switchGate_.closeWhile<bool>(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (switched) {
        // The new stream already plays at this point, so a subtitle failure is only logged and the
        // switch still returns true.
        try {
            co_await restoreSubtitleIntent();
        } catch (...) {
            logLine(QStringLiteral("[PlayerScreen] Could not restore the subtitles after a switch: ") +
                    describeException(std::current_exception()));
        }
    }
    // A heal that came in while the switch ran is handled now.
    if (healPending_ && mounted_ && reopenGeneration_ != loads_.value()) {
        // Cleared before the call, so that a heal marked pending again during it is not wiped out.
        healPending_ = false;
        onProxyHeal(ProxyHeal::reboundNewPort);
    }
    if (failure) std::rethrow_exception(failure);
    co_return switched;
}

// Points the running player at a new source and returns once play() has been awaited. Screen state
// is reset before the open, so positions of the new stream are not measured against the old one.
QCoro::Task<PositionFeed> PlayerScreenState::attachSource(VideoPlayerPtr player, PlaybackSource source, Micros startAt) {
    auto self = shared_from_this();
    applySource(source);
    Micros start(0);
    // startAt is a position in the film and the engine needs one in its own stream, hence
    // toPlayer. A result before the stream's start, say -2 s, becomes 0; a source without
    // seekToResume starts at 0 too.
    if (source.seekToResume) start = std::max(Micros(0), source.timeline.toPlayer(startAt));
    playbackAdvanced_ = false;
    furthestPosition_ = start;
    const EngineMedia media = mediaStartingAt(source.url, source.headers, start);
    std::optional<milliseconds> at;
    // The cast drops the part below a millisecond: 1,234,567 µs becomes 1234 ms.
    if (media.start) at = duration_cast<milliseconds>(*media.start);
    // This number marks the settling round; the backstop and the spawned task below both carry it.
    const int settle = beginTracksSettle();
    subAddedTracks_.clear();
    const Media opened(media.url, media.headers, at);
    co_await player->open(opened, false);
    armEmbeddedPreferenceBackstop(player, settle);
    onTracksChanged();
    co_await player->play();
    // The real tracks of the new stream settle this round, without holding
    // up the switch.
    const std::weak_ptr<PlayerScreenState> weak = self;
    TimerFactory* timers = &timers_;
    // The task holds the player strongly but the screen only weakly, so waiting for tracks does
    // not keep a closed screen alive.
    spawnGuarded(QStringLiteral("tracks settle"), [weak, player, settle, timers]() -> QCoro::Task<void> {
        co_await awaitRealTracks(*player, *timers);
        auto screen = weak.lock();
        if (screen && screen->settleTracks(settle, player)) screen->onTracksChanged();
    });
    PositionFeed feed;
    // The feed does not own the player; the QPointer turns null once the player is destroyed.
    const QPointer<VideoPlayer> target(player.get());
    feed.subscribe = [target](std::function<void(milliseconds)> onPosition,
                              std::function<void()> onClosed) -> std::function<void()> {
        // Subscribing after the player is gone reports the close at once and returns an
        // unsubscriber that does nothing.
        if (!target) {
            if (onClosed) onClosed();
            return [] {};
        }
        // onPosition is called unchecked and must not be empty, whereas onClosed may be.
        auto position = QObject::connect(target.data(), &VideoPlayer::positionChanged, target.data(),
                                         [onPosition](milliseconds p) { onPosition(p); });
        auto gone = QObject::connect(target.data(), &VideoPlayer::disposed, target.data(), [onClosed] {
            if (onClosed) onClosed();
        });
        // Unsubscribing uses the connection handles, not the player, so it also works after the
        // player was destroyed.
        return [position, gone] {
            QObject::disconnect(position);
            QObject::disconnect(gone);
        };
    };
    co_return feed;
}

// ---- the quality picker

void PlayerScreenState::showQualitySelector() {
    spawnGuarded(QStringLiteral("quality chooser"), showQualitySelectorTask());
}

QString PlayerScreenState::autoDeliverySubtitle() const {
    const auto l10n = currentAppLocalizations();
    const AppFormatters formatters(*l10n);
    const QualityRung chosen = qualityRung_.value_or(QualityRung::autoRung());
    // While Auto is chosen and a plan exists, the caption describes what actually plays. Otherwise
    // the lines below plan Auto on a copy of the inputs, to tell what it would do.
    if (chosen.isAuto() && plan_) return formatters.autoDeliverySubtitle(*plan_, effectiveRung_).value_or(QString());
    if (!planInputs_) return l10n->qualityAutoPreference();
    PlanInputs inputs = *planInputs_;
    inputs.choice = QualityChoice::fromRung(QualityRung::autoRung());
    return formatters.autoDeliverySubtitle(planPlayback(inputs)).value_or(QString());
}

// Plans the Original rung without playing it: direct play stays direct, HLS that copies is
// lossless, other HLS is a transcode. Unknown inputs also count as a transcode.
OriginalDelivery PlayerScreenState::originalDelivery() const {
    if (!planInputs_) return OriginalDelivery::transcode;
    PlanInputs inputs = *planInputs_;
    inputs.choice = QualityChoice::fromRung(QualityRung::original());
    const PlaybackPlan plan = planPlayback(inputs);
    if (std::holds_alternative<DirectPlayPlan>(plan)) return OriginalDelivery::directPlay;
    return std::get<HlsPlan>(plan).strategy == HlsStrategy::copy ? OriginalDelivery::lossless
                                                                  : OriginalDelivery::transcode;
}

std::optional<QString> PlayerScreenState::qualityClampNote() const {
    if (!plan_ || !std::holds_alternative<HlsPlan>(*plan_) || !effectiveRung_ || !effectiveRung_->maxHeight)
        return std::nullopt;
    const QualityRung& planned = std::get<HlsPlan>(*plan_).rung;
    // A note appears only when the limit lowers the plan. With an effective height of 720, a
    // planned 1080 or an unbounded rung gives a note, and a planned 480 gives none.
    if (planned.maxHeight && *planned.maxHeight <= *effectiveRung_->maxHeight) return std::nullopt;
    const auto l10n = currentAppLocalizations();
    return l10n->qualityClampNote(AppFormatters(*l10n).qualityName(*effectiveRung_));
}

QCoro::Task<void> PlayerScreenState::showQualitySelectorTask() {
    auto self = shared_from_this();
    if (switchingSource()) co_return;
    const QualityRung previous = qualityRung_.value_or(QualityRung::autoRung());
    std::vector<QualityRung> rungs{QualityRung::autoRung()};
    rungs.insert(rungs.end(), qualityLadder_.begin(), qualityLadder_.end());
    QualityPickerOptions options;
    options.clampNote = qualityClampNote();
    options.statsEnabled = StatsOverlayEnabled::isOn(container_.read(statsOverlayEnabledProvider));
    const std::weak_ptr<PlayerScreenState> weak = self;
    options.onStatsChanged = [weak](bool on) {
        if (auto screen = weak.lock())
            spawnGuarded(QStringLiteral("statistics switch"),
                         screen->container_.notifier(statsOverlayEnabledProvider)->set(on));
    };
    const QString autoCaption = autoDeliverySubtitle();
    const OriginalDelivery original = originalDelivery();
    const auto picked = co_await showQualityPicker(host_.data(), rungs, previous, autoCaption, original, options);
    // The picker can stay open for long, so the screen and the gate are checked again after it.
    // Cancelling or picking the same rung ends here.
    if (!picked || *picked == previous || !mounted_ || switchingSource()) co_return;
    // Taken once for both attempts: after a pick at 60 s, a fallback to the previous quality also
    // reopens at 60 s, wherever the failed attempt left the engine.
    const Micros realPositionAtPick = realPosition();

    QualityChoiceSteps steps;
    steps.setRung = [weak](const QualityRung& rung) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->qualityRung_ = rung;
        if (screen->mounted_) screen->redraw();
    };
    steps.switchTo = [weak, realPositionAtPick](QualityRung rung, bool isFallback) -> QCoro::Task<bool> {
        auto screen = weak.lock();
        if (!screen || !screen->planInputs_) co_return false;
        PlanInputs inputs = *screen->planInputs_;
        inputs.choice = QualityChoice::fromRung(rung);
        const PlaybackPlan plan = planPlayback(inputs);
        const QString description = describePlan(plan);
        // Two rungs can lead to the same stream, such as Auto and Original for a file that plays
        // directly. Then only the stored plan changes and the engine is left alone.
        if (qualityPickNeedsReopen(screen->plan_, isFallback, plan)) {
            logLine(QStringLiteral("[PlayerScreen] Quality change: ") + description);
            const auto l10n = currentAppLocalizations();
            const QString name = AppFormatters(*l10n).qualityName(rung);
            screen->showToast(isFallback ? l10n->playerReturningQuality(name) : l10n->playerSwitchingQuality(name));
            co_return co_await screen->switchSource(plan, realPositionAtPick);
        }
        logLine(QStringLiteral("[PlayerScreen] Quality change: ") + description + QStringLiteral(" (already playing)"));
        if (screen->mounted_) {
            screen->plan_ = plan;
            screen->redraw();
        }
        co_return true;
    };
    // The settings object is captured itself, so storing the choice does not depend on the screen
    // still existing.
    auto settings = container_.read(playbackSettingsProvider);
    steps.persist = [settings](QualityRung rung) -> QCoro::Task<void> {
        const QString key = rung.storageKey();
        co_await settings->setDefaultQuality(key);
    };
    steps.isCurrent = [weak] {
        auto screen = weak.lock();
        return screen && screen->mounted_;
    };
    steps.onError = [weak](std::exception_ptr error) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->showError([error](const AppLocalizations& l10n) { return playbackFailureText(l10n, error); });
    };
    const QualityRung chosen = *picked;
    // The steps hold the screen weakly, but self keeps it alive in this frame until the choice has
    // been applied.
    co_await applyQualityChoice(steps, chosen, previous);
}

}  // namespace tavro
