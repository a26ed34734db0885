/*
 * Decides from its inputs and from pointer and tap events whether the chrome shows, and passes
 * each change on to the window buttons, QML and the controller. Changes of visibility run through
 * setVisible, while restartHideTimer arms the single hide timer, and only if mayHide allows it.
 * Inputs set before start are merely stored; start then attaches the controller and arms the timer
 * from them. The controller calls back into whichever chrome is attached, and the gesture object
 * decides whether a tap on the video reaches toggle.
 */
#include "player/presentation/widgets/video_controls/chrome_visibility.h"

#include "player/core/window/window_channel.h"
#include "player/presentation/widgets/window_chrome/window_chrome.h"

#include <QLineF>
#include <QMetaObject>

namespace tavro {

namespace {

// The window's own requests: its buttons through the window chrome, the drag
// through the window channel (both log their failures).
ChromeWindowActions& defaultActions() {
    static ChromeWindowActions actions{[](bool hidden) { setWindowButtonsHidden(hidden); }, [] { startWindowDrag(); }};
    return actions;
}

// Returns a reference to the pointer so that the setter can assign it. Null selects the system
// timers. A chrome picks its factory when constructed and keeps a reference, so the factory must
// outlive it.
TimerFactory*& defaultTimers() {
    static TimerFactory* timers = nullptr;
    return timers;
}

}  // namespace

// ---- controller

void ChromeVisibilityController::show() {
    if (attached_) attached_->show();
}

bool ChromeVisibilityController::blocksBack() const {
    return attached_ && attached_->isVisible();
}

void ChromeVisibilityController::attach(ChromeVisibility* state) {
    attached_ = state;
}

// Ignores a chrome that is no longer the attached one: when a rebuilt chrome attaches before the
// old one is destroyed, the late detach must not drop the new one.
void ChromeVisibilityController::detach(ChromeVisibility* state) {
    if (attached_ == state) attached_ = nullptr;
}

// ---- surface gesture

void PlaybackSurfaceGesture::press(QPointF position) {
    downPosition_ = position;
    dragging_ = false;
}

// Measures from the press point, not from the previous move, so slow movement adds up. From
// (10,10), a move to (14,14) is about 5.7 and returns false; (10,18) is exactly 8 and starts the
// drag. Later moves of that press return false.
bool PlaybackSurfaceGesture::move(QPointF position, bool dragAllowed) {
    if (!dragAllowed || !downPosition_ || dragging_) return false;
    if (QLineF(*downPosition_, position).length() < dragDistance) return false;
    dragging_ = true;
    return true;
}

// Relies on the drag flag outliving release, which clears only the press point, because the tap is
// reported after the release. Reading the flag also clears it, so one drag swallows one tap.
bool PlaybackSurfaceGesture::tap() {
    if (dragging_) {
        dragging_ = false;
        return false;
    }
    return true;
}

// ---- visibility machine

ChromeVisibility::ChromeVisibility(QObject* parent)
    : ChromeVisibility(defaultTimers() ? *defaultTimers() : TimerFactory::system(), defaultActions(), parent) {}

ChromeVisibility::ChromeVisibility(TimerFactory& timers, ChromeWindowActions actions, QObject* parent)
    : QObject(parent), timers_(timers), actions_(std::move(actions)) {}

ChromeVisibility::~ChromeVisibility() {
    if (controller_) controller_->detach(this);
    cancelHideTimer();
    // A chrome removed while hidden would otherwise leave the window without its buttons.
    if (started_ && actions_.setWindowButtonsHidden) actions_.setWindowButtonsHidden(false);
}

void ChromeVisibility::setDefaultWindowActions(ChromeWindowActions actions) {
    defaultActions() = std::move(actions);
}

void ChromeVisibility::setDefaultTimerFactory(TimerFactory* timers) {
    defaultTimers() = timers;
}

void ChromeVisibility::start() {
    if (started_) return;
    started_ = true;
    if (controller_) controller_->attach(this);
    restartHideTimer();
    if (actions_.setWindowButtonsHidden) actions_.setWindowButtonsHidden(false);
}

void ChromeVisibility::setPlaying(bool playing) {
    if (playing_ == playing) return;
    playing_ = playing;
    Q_EMIT playingChanged();
    playbackInputsChanged();
}

void ChromeVisibility::setHoldVisible(bool hold) {
    if (holdVisible_ == hold) return;
    holdVisible_ = hold;
    Q_EMIT holdVisibleChanged();
    playbackInputsChanged();
}

// Paused or held: shown for good; playing again: hidden 3 s later.
void ChromeVisibility::playbackInputsChanged() {
    // QML assigns properties before componentComplete; start reads the stored values afterwards.
    if (!started_) return;
    ++updatingInputs_;
    if (!playing_ || holdVisible_) {
        cancelHideTimer();
        show();
    } else {
        restartHideTimer();
    }
    --updatingInputs_;
}

// Losing the route leaves a running timer alone: when it fires, mayHide is asked again and
// refuses. No timer is left then, so regaining the route has to arm a new one with the full delay.
void ChromeVisibility::setRouteCurrent(bool current) {
    if (routeCurrent_ == current) return;
    routeCurrent_ = current;
    Q_EMIT routeCurrentChanged();
    if (started_ && routeCurrent_) restartHideTimer();
}

void ChromeVisibility::setWindowDragEnabled(bool enabled) {
    if (windowDragEnabled_ == enabled) return;
    windowDragEnabled_ = enabled;
    Q_EMIT windowDragEnabledChanged();
}

void ChromeVisibility::setController(ChromeVisibilityController* controller) {
    if (controller_ == controller) return;
    if (controller_) controller_->detach(this);
    controller_ = controller;
    if (started_ && controller_) controller_->attach(this);
    Q_EMIT controllerChanged();
}

void ChromeVisibility::setVisible(bool visible) {
    visible_ = visible;
    if (actions_.setWindowButtonsHidden) actions_.setWindowButtonsHidden(!visible);
    Q_EMIT visibleChanged();
    notifyController();
}

void ChromeVisibility::notifyController() {
    if (!controller_) return;
    // A counter rather than a flag, since a handler of a signal emitted during the update may set
    // another input and nest a second update.
    if (updatingInputs_ == 0) {
        controller_->notify();
        return;
    }
    QPointer<ChromeVisibilityController> expected = controller_;
    QMetaObject::invokeMethod(
        this,
        [this, expected] {
            if (expected && controller_ == expected) expected->notify();
        },
        Qt::QueuedConnection);
}

void ChromeVisibility::show() {
    Q_EMIT input();
    if (!visible_) setVisible(true);
    restartHideTimer();
}

// Does not ask mayHide, so a tap can hide the chrome even while paused; callers that must respect
// the holds check first.
void ChromeVisibility::hide() {
    cancelHideTimer();
    if (visible_) setVisible(false);
}

void ChromeVisibility::toggle() {
    if (visible_)
        hide();
    else
        show();
}

void ChromeVisibility::restartHideTimer() {
    cancelHideTimer();
    if (!mayHide()) return;
    QPointer<ChromeVisibility> self(this);
    hideTimer_ = timers_.singleShot(hideDelay, [self] {
        if (!self) return;
        self->hideTimer_.reset();
        if (self->mayHide()) self->hide();
    });
}

// Movement under a running timer is ignored, so it neither extends the delay nor emits input. With
// no timer running, as while paused, each move goes through show.
void ChromeVisibility::pointerMoved() {
    if (!visible_ || !hideTimerRunning()) show();
}

void ChromeVisibility::pointerExitedPlayer() {
    if (mayHide()) hide();
}

void ChromeVisibility::setPointerOverChrome(bool over) {
    if (pointerOverChrome_ == over) return;
    pointerOverChrome_ = over;
    Q_EMIT pointerOverChromeChanged();
}

void ChromeVisibility::pointerEnteredControls() {
    setPointerOverChrome(true);
    Q_EMIT input();
    cancelHideTimer();
}

void ChromeVisibility::pointerExitedControls() {
    // The flag must be cleared before the restart, or mayHide would still refuse and no timer
    // would be armed.
    setPointerOverChrome(false);
    restartHideTimer();
}

void ChromeVisibility::pointerPressedOnControls() {
    Q_EMIT input();
}

void ChromeVisibility::videoPressed(QPointF position) {
    gesture_.press(position);
}

void ChromeVisibility::videoMoved(QPointF position) {
    if (gesture_.move(position, windowDragEnabled_) && actions_.startWindowDrag) actions_.startWindowDrag();
}

void ChromeVisibility::videoReleased() {
    gesture_.release();
}

void ChromeVisibility::videoTapped() {
    if (gesture_.tap()) toggle();
}

void ChromeVisibility::videoDoubleTapped() {
    Q_EMIT doubleTapped();
}

}  // namespace tavro
