// What the player screen does on the user's commands besides playing and
// pausing: keys, relative seeks, full screen, always on top and the
// picture's fit or fill.
#include "player/presentation/screens/player/screen/player_screen_state.h"

#include "player/core/player/glue/video_scaling_prefs.h"
#include "player/core/window/window_channel.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QDebug>
#include <QQuickWindow>

namespace tavro {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// ---- keys

bool PlayerScreenState::handleKey(int key, int modifiers, bool autoRepeat) {
    // This copy holds the player for the whole call, even if a command run below replaces player_.
    VideoPlayerPtr player = player_;
    // While a receiver plays, keys are not the screen's; nor once the error
    // view stands in for the picture (a stream lost for good): nothing plays
    // there, so Escape leaves as it does before a player exists.
    if (!player || player->isDisposed() || autoRepeat || castPlaceholderShown() || hasError()) return false;
    // Counted before the key is resolved, so a key that maps to no command still counts as input,
    // while auto-repeats and the keys refused above do not.
    noteInput();
    // A snapshot of the screen taken for this one press: resolvePlayerKey decides from these
    // values and has no access to the state object itself.
    PlayerKeyContext context;
    context.hasNext = hasNext();
    context.hasPrevious = hasPrevious();
    context.upNextShowing = upNextShown();
    context.fullscreenAvailable = fullscreenAvailable();
    context.isFullscreen = isFullscreen();
    context.shiftPressed = (modifiers & Qt::ShiftModifier) != 0;
    context.playbackEnded = player->isCompleted();
    context.volume = player->volume();
    const auto command = resolvePlayerKey(key, context);
    // False hands the key back to the caller as not handled.
    if (!command) return false;
    // Episode keys return the answer of handleEpisodeNavKey, which weighs the key against what is
    // available. Every other command counts as handled once it is started, whatever its
    // asynchronous work comes to.
    if (std::holds_alternative<KeyEpisodeNav>(*command))
        return handleEpisodeNavKey(
                   key, hasNext(), hasPrevious(), [this] { playNext(); }, [this] { playPrevious(); }) ==
               KeyHandling::handled;
    runKeyCommand(*command);
    return true;
}

// Picks the branch by the command's type at compile time. Player actions are spawned and not
// awaited, so this returns before the engine has necessarily acted on them.
void PlayerScreenState::runKeyCommand(const PlayerKeyCommand& command) {
    VideoPlayerPtr player = player_;
    if (!player) return;
    // The player is passed as a parameter because a coroutine copies its parameters into its
    // frame, while captures stay in the lambda object, which is gone once the action has been
    // started. The captured volume below is read before the first suspension, as QCoro tasks start
    // at once.
    const auto run = [player](QString what, std::function<QCoro::Task<void>(VideoPlayerPtr)> action) {
        spawnGuarded(std::move(what), action(player));
    };
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // Both kinds carry their offset in `by`, and skipBy reveals the chrome itself, so no
            // signal is needed here.
            if constexpr (std::is_same_v<C, KeySeekBy> || std::is_same_v<C, KeyMediaSkip>) {
                skipBy(c.by);
            } else if constexpr (std::is_same_v<C, KeySetVolume>) {
                const double volume = c.volume;
                run(QStringLiteral("volume"), [volume](VideoPlayerPtr p) -> QCoro::Task<void> {
                    co_await p->setVolume(volume);
                });
            } else if constexpr (std::is_same_v<C, KeyTogglePlay>) {
                run(QStringLiteral("play or pause"),
                    [](VideoPlayerPtr p) -> QCoro::Task<void> { co_await p->playOrPause(); });
                // Here the command decides whether the chrome appears; the separate play and pause
                // commands reveal it every time.
                if (c.revealChrome) Q_EMIT revealChrome();
            } else if constexpr (std::is_same_v<C, KeyPlay>) {
                run(QStringLiteral("play"), [](VideoPlayerPtr p) -> QCoro::Task<void> { co_await p->play(); });
                Q_EMIT revealChrome();
            } else if constexpr (std::is_same_v<C, KeyPause>) {
                run(QStringLiteral("pause"), [](VideoPlayerPtr p) -> QCoro::Task<void> { co_await p->pause(); });
                Q_EMIT revealChrome();
            } else if constexpr (std::is_same_v<C, KeyToggleFullscreen>) {
                toggleFullscreen();
            } else if constexpr (std::is_same_v<C, KeyExitFullscreen>) {
                // Unlike toggleFullscreen, this does not attach a controller first: without one
                // there is no full screen to leave.
                if (fullscreen_) fullscreen_->exit();
            } else if constexpr (std::is_same_v<C, KeyToggleAlwaysOnTop>) {
                toggleAlwaysOnTop();
            } else if constexpr (std::is_same_v<C, KeyToggleScaling>) {
                toggleScaling();
            } else if constexpr (std::is_same_v<C, KeyNudgeSubtitle>) {
                spawnGuarded(QStringLiteral("subtitle nudge"), subtitleDelay().nudge(c.milliseconds));
            } else if constexpr (std::is_same_v<C, KeyNextEpisode>) {
                playNext();
            } else if constexpr (std::is_same_v<C, KeyPreviousEpisode>) {
                playPrevious();
            } else if constexpr (std::is_same_v<C, KeyCancelUpNext>) {
                cancelUpNext();
            } else {
                // Escape with nothing to cancel or leave is swallowed.
            }
        },
        command);
}

// Seeks relative to the real position. At 95 s a delta of -10 s gives a target of 85 s; at 4 s it
// gives -6 s, which is passed on as it is for the seek to clamp.
void PlayerScreenState::skipBy(milliseconds delta) {
    VideoPlayerPtr player = player_;
    if (!player || player->isDisposed()) return;
    // The seek clamps the target to the media.
    const Micros target = realPosition() + duration_cast<Micros>(delta);
    spawnGuarded(QStringLiteral("skip"), seekToReal(target));
    Q_EMIT revealChrome();
}

// ---- full screen and the window

void PlayerScreenState::attachFullscreen() {
    // Repeated calls keep the first controller. Before the host sits in a window nothing is
    // created, so a later call can still attach.
    if (fullscreen_ || !host_ || !host_->window()) return;
    QQuickWindow* window = host_->window();
    // Held as the plain window: its visibility still changes while the
    // window is being destroyed, after the Qt Quick part of it is gone.
    const QPointer<QWindow> target(window);
    // Adapts the window for the controller: one function reads the present value, the other
    // subscribes to changes.
    FullscreenSignal signal;
    signal.value = [target] { return target && target->visibility() == QWindow::FullScreen; };
    // Returns the function that ends the subscription, an empty one if the window has gone, so the
    // caller needs no special case. The listener hears every visibility change: going from
    // windowed to maximized reports false again.
    signal.listen = [target](std::function<void(bool)> listener) -> std::function<void()> {
        if (!target) return [] {};
        auto connection = QObject::connect(target.data(), &QWindow::visibilityChanged,
                                           [listener](QWindow::Visibility v) { listener(v == QWindow::FullScreen); });
        return [connection] { QObject::disconnect(connection); };
    };
    fullscreen_ = std::make_unique<FullscreenController>(std::move(signal), NativeFullscreenBackend::forWindow(window));
    // The report is passed on even when the screen is not mounted; only the redraw depends on
    // that.
    connect(fullscreen_.get(), &FullscreenController::isFullscreenChanged, this, [this] {
        fullscreenReportSignal().set(fullscreen_->report());
        if (mounted_) redraw();
    });
    // Attached after the handler is connected, so a change signalled during attach is heard. The
    // report is then set once by hand, because attach may find nothing changed and the signal
    // would lack a starting value.
    fullscreen_->attach();
    fullscreenReportSignal().set(fullscreen_->report());
}

void PlayerScreenState::toggleFullscreen() {
    if (!fullscreen_) attachFullscreen();
    // Checked again because attachFullscreen leaves the controller empty without a window; the
    // toggle then does nothing.
    if (fullscreen_) spawnGuarded(QStringLiteral("full screen"), fullscreen_->toggle());
}

void PlayerScreenState::toggleAlwaysOnTop() {
    // The flag holds what was asked for: it is flipped and drawn before the window is told, and no
    // result is read back.
    alwaysOnTop_ = !alwaysOnTop_;
    redraw();
    setWindowAlwaysOnTop(alwaysOnTop_);
}

// ---- fit or fill

QCoro::Task<void> PlayerScreenState::loadScaling() {
    // Keeps the state alive across the waits, since members are used after each of them.
    auto self = shared_from_this();
    const VideoScaling stored = co_await VideoScalingPrefs::load();
    // The user may have toggled while the stored value was loading. If they chose fill and fit was
    // stored, applying it now would undo their choice.
    if (scalingChosen_ || !mounted_ || stored == scaling_) co_return;
    // Set directly, not through setScaling, which would mark this as the user's choice, save it
    // again and show a toast.
    scaling_ = stored;
    redraw();
    co_await applyScaling();
}

void PlayerScreenState::toggleScaling() {
    setScaling(scaling_ == VideoScaling::fit ? VideoScaling::fill : VideoScaling::fit);
}

void PlayerScreenState::setScaling(VideoScaling scaling) {
    // Choosing the current scaling saves nothing, shows no toast and does not count as a choice,
    // so a pending load may still apply.
    if (scaling == scaling_) return;
    // Makes a loadScaling that is still waiting drop its stored value.
    scalingChosen_ = true;
    scaling_ = scaling;
    redraw();
    // Applying and saving are separate tasks, so the choice is saved even when the engine cannot
    // take it.
    spawnGuarded(QStringLiteral("scaling"), applyScaling());
    spawnGuarded(QStringLiteral("scaling save"), VideoScalingPrefs::save(scaling));
    const auto l10n = currentAppLocalizations();
    showToast(AppFormatters(*l10n).videoScalingToast(scaling));
}

// Fill crops the picture to the view ("panscan" 1), fit letterboxes it.
QCoro::Task<void> PlayerScreenState::applyScaling() {
    auto self = shared_from_this();
    VideoPlayerPtr player = player_;
    // Without an engine there is no property to set; scaling_ keeps the choice for a later call.
    if (!player || player->isDisposed() || !player->isEngineBacked()) co_return;
    try {
        // Reads scaling_ here instead of taking it as an argument, so each run sends the value
        // current at that moment.
        co_await player->setProperty(QStringLiteral("panscan"),
                                     scaling_ == VideoScaling::fill ? QStringLiteral("1.0") : QStringLiteral("0.0"));
    } catch (...) {
        // A failure is only logged: playback goes on, and scaling_ stays as chosen.
        qInfo().noquote() << QStringLiteral("[PlayerScreen] Could not apply the scaling: ") +
                                 describeException(std::current_exception());
    }
}

// ---- quality

bool PlayerScreenState::hasQuality() const {
    // Until the plan inputs exist the video height is passed as unknown, not as zero.
    return qualityControlAvailable(playingLocalFile_, plan_, planInputs_ ? planInputs_->videoHeight : std::nullopt);
}

QString PlayerScreenState::qualityLabel() const {
    // With no rung chosen, the choice counts as automatic; the rung in effect is passed beside it
    // so the label can take both into account.
    const QualityRung rung = qualityControlRung(effectiveRung_, qualityRung_.value_or(QualityRung::autoRung()));
    const auto l10n = currentAppLocalizations();
    return AppFormatters(*l10n).qualityName(rung);
}

}  // namespace tavro
