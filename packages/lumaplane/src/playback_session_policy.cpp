/*
 * Turns one player's playing changes into holds on the wake lock, and background transitions into
 * pauses. onPlaying() keeps the holds balanced through lastPlaying_, while handleLifecycle()
 * either pauses at once or, during a source switch, arms a listener on the position that pauses
 * later. dispose() gives back the hold and cuts the connections, and the destructor runs it too.
 */
#include "playback_session_policy.h"

#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace lumaplane {

using tavro::AppLifecycleState;

namespace {
bool isBackground(AppLifecycleState state) {
    return state == AppLifecycleState::paused || state == AppLifecycleState::detached;
}
}  // namespace

PlaybackSessionPolicy::PlaybackSessionPolicy(std::function<bool()> deferPause, tavro::VideoPlayer& player,
                                             std::optional<AppLifecycleState> lifecycleState,
                                             QObject* lifecycleChanges, ScreenWakelockCounter& wakelock)
    : deferPause_(std::move(deferPause)), player_(&player), wakelock_(wakelock) {
    backgrounded_ = lifecycleState && isBackground(*lifecycleState);
    playingSubscription_ =
        connect(&player, &tavro::VideoPlayer::playingChanged, this, [this](bool playing) { onPlaying(playing); });
    if (auto* source = qobject_cast<tavro::AppLifecycleSource*>(lifecycleChanges))
        lifecycleListener_ = connect(source, &tavro::AppLifecycleSource::changed, this,
                                     [this](AppLifecycleState state) { handleLifecycle(state); });
    // The signal reports only later changes, so a player that is already playing is picked up
    // here. backgrounded_ must be set by then, because onPlaying() reads it.
    onPlaying(player.isPlaying());
}

PlaybackSessionPolicy::~PlaybackSessionPolicy() { dispose(); }

void PlaybackSessionPolicy::onPlaying(bool playing) {
    // Dropping repeats makes acquire() and release() alternate strictly, so this policy has at
    // most one hold on the shared counter.
    if (disposed_ || playing == lastPlaying_) return;
    // Playback that starts in the background is not paused at once; it waits for the first
    // position change outside a source switch.
    if (playing && backgrounded_) armPauseOnAdvance();
    if (!playing) cancelPauseOnAdvance();
    lastPlaying_ = playing;
    if (playing) {
        wakelock_.acquire();
        qInfo().noquote() << QStringLiteral("[lumaplane] wakelock on");
    } else {
        wakelock_.release();
        qInfo().noquote() << QStringLiteral("[lumaplane] wakelock off");
    }
}

void PlaybackSessionPolicy::handleLifecycle(AppLifecycleState state) {
    if (disposed_) return;
    if (state == AppLifecycleState::inactive || state == AppLifecycleState::resumed) {
        backgrounded_ = false;
        cancelPauseOnAdvance();
    }
    if (!isBackground(state)) return;
    backgrounded_ = true;
    if (!player_ || !player_->isPlaying()) return;
    // An empty deferPause_ counts as no switch under way, so the pause is immediate.
    if (deferPause_ && deferPause_()) armPauseOnAdvance();
    else pauseForBackground();
}

void PlaybackSessionPolicy::pauseForBackground() {
    qInfo().noquote() << QStringLiteral("[lumaplane] paused for background");
    if (player_) tavro::spawnGuarded(QStringLiteral("pause for background"), player_->pause());
}

void PlaybackSessionPolicy::armPauseOnAdvance() {
    cancelPauseOnAdvance();
    if (!player_) return;
    // With 12000 ms remembered, a report of 12000 is ignored and one of 12040 pauses. If
    // deferPause_ still holds at 12040, the listener stays armed and a later report decides.
    remembered_ = player_->state().position;
    advanceSubscription_ = connect(player_, &tavro::VideoPlayer::positionChanged, this,
                                   [this](std::chrono::milliseconds position) {
                                       if (position == remembered_) return;
                                       if (deferPause_ && deferPause_()) return;
                                       cancelPauseOnAdvance();
                                       if (backgrounded_ && player_ && player_->isPlaying()) pauseForBackground();
                                   });
}

void PlaybackSessionPolicy::cancelPauseOnAdvance() {
    if (advanceSubscription_) disconnect(advanceSubscription_);
    advanceSubscription_ = {};
}

void PlaybackSessionPolicy::dispose() {
    if (disposed_) return;
    // Must come before disposed_ is set: onPlaying() returns early after that, and the wake lock
    // hold would never be released.
    onPlaying(false);
    disposed_ = true;
    cancelPauseOnAdvance();
    disconnect(playingSubscription_);
    disconnect(lifecycleListener_);
}

}  // namespace lumaplane
