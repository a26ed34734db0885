#pragma once

// One per player: holds the screen wake lock while the player plays and
// pauses it when the application goes to the background (paused or
// detached). While a source switch is under way (the defer-pause test), the
// pause waits for the first position change after the switch. Returning to
// the foreground (resumed or inactive) cancels a pending pause; hidden
// changes nothing. After dispose() every entry point does nothing.
#include "player/core/lifecycle/app_lifecycle_state.h"
#include "player/core/player/engine/video_player.h"
#include "screen_wakelock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace lumaplane {

class PlaybackSessionPolicy : public QObject {
    Q_OBJECT
public:
    // `lifecycleState` is the application's state now (none when there is
    // none yet); `lifecycleChanges` sends its changes (none: no listener).
    PlaybackSessionPolicy(std::function<bool()> deferPause, tavro::VideoPlayer& player,
                          std::optional<tavro::AppLifecycleState> lifecycleState, QObject* lifecycleChanges,
                          ScreenWakelockCounter& wakelock = ScreenWakelockCounter::shared());
    ~PlaybackSessionPolicy() override;

    void handleLifecycle(tavro::AppLifecycleState state);
    void dispose();

    bool isBackgrounded() const { return backgrounded_; }
    bool isDisposed() const { return disposed_; }

private:
    void onPlaying(bool playing);
    void armPauseOnAdvance();
    void cancelPauseOnAdvance();
    void pauseForBackground();

    std::function<bool()> deferPause_;
    QPointer<tavro::VideoPlayer> player_;
    ScreenWakelockCounter& wakelock_;
    bool lastPlaying_ = false;
    bool disposed_ = false;
    bool backgrounded_ = false;
    QMetaObject::Connection playingSubscription_;
    QMetaObject::Connection lifecycleListener_;
    QMetaObject::Connection advanceSubscription_;
    std::chrono::milliseconds remembered_{0};
};

}  // namespace lumaplane
