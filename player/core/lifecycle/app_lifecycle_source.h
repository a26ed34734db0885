#pragma once

// Turns what the window system reports about the application into the
// lifecycle states the rest of the player reacts to (relock, foreground
// tracking, refresh after an absence).
//
// What a Linux desktop can report:
//  - focus: Qt's application state is active while one of our windows has the
//    keyboard focus and inactive otherwise (X11 and Wayland alike);
//  - minimised: X11 window managers announce it, so a minimised window counts
//    as hidden; Wayland compositors do not tell a client that it was
//    minimised, so there a minimised window stays "inactive";
//  - hidden: every window of ours closed or hidden;
//  - suspended: no Linux platform plugin reports it, so "paused" only comes
//    from platforms that do;
//  - quitting: the application's aboutToQuit gives "detached".
#include "player/core/lifecycle/app_lifecycle_state.h"
#include "player/foundation/state/provider.h"

#include <QObject>

#include <memory>
#include <optional>

class QEvent;

namespace tavro {

// The lifecycle state for one observation; none while the application has
// no window yet (nothing to report before the first window is shown).
std::optional<AppLifecycleState> lifecycleStateFor(Qt::ApplicationState state, int visibleWindows,
                                                   int minimisedWindows, bool hadWindow);

class AppLifecycleSource : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycleSource(QObject* parent = nullptr);

    // The last state reported; resumed until the window system says otherwise.
    AppLifecycleState state() const { return state_; }

Q_SIGNALS:
    // Sent once per change, never for a repetition.
    void changed(tavro::AppLifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleReevaluate();
    void reevaluate();
    void report(AppLifecycleState state);

    AppLifecycleState state_ = AppLifecycleState::resumed;
    bool hadWindow_ = false;
    bool detached_ = false;
    bool queued_ = false;
};

// The process's one lifecycle source, for services that react to the
// application coming back to the foreground.
extern const Provider<std::shared_ptr<AppLifecycleSource>> appLifecycleSourceProvider;

}  // namespace tavro
