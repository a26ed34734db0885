#pragma once

// The show/hide machine of the playback chrome and the player screen's handle
// on it.
//
// While the video plays the chrome fades out 3 s after it was last revealed;
// pointer movement, taps, presses on the controls and the screen's key
// commands (through the controller) bring it back. It stays while paused,
// while the pointer rests on a control, while the progress bar is dragged
// (holdVisible) and while a sheet or dialog covers the player's route.
// The fade itself is drawn by the view from `visible`.
#include "player/foundation/async/clock.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace tavro {

class ChromeVisibility;

// What the chrome asks of the window: hide or show the window buttons while
// it fades out or in, and start moving the window with the pointer. Both are
// best effort.
struct ChromeWindowActions {
    std::function<void(bool hidden)> setWindowButtonsHidden = [](bool) {};
    std::function<void()> startWindowDrag = [] {};
};

// The player screen's handle on the chrome: lives as long as the screen,
// outlives rebuilds of the chrome; at most one chrome is attached at a time.
class ChromeVisibilityController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool chromeVisible READ isChromeVisible NOTIFY changed)
    Q_PROPERTY(bool blocksBack READ blocksBack NOTIFY changed)

public:
    using QObject::QObject;

    // Reveals the attached chrome and restarts its hide timer, as a pointer
    // reveal does; nothing without an attached chrome.
    Q_INVOKABLE void show();
    // True while a chrome is attached and shown.
    bool blocksBack() const;
    bool isChromeVisible() const { return blocksBack(); }
    ChromeVisibility* attached() const { return attached_; }

Q_SIGNALS:
    // The attached chrome was shown or hidden.
    void changed();

private:
    friend class ChromeVisibility;
    void attach(ChromeVisibility* state);
    void detach(ChromeVisibility* state);
    void notify() { Q_EMIT changed(); }

    QPointer<ChromeVisibility> attached_;
};

// Turns presses on the video into taps and drags: a press followed by a move
// of 8 logical pixels starts a window drag, and the tap that ends it is
// swallowed.
class PlaybackSurfaceGesture {
public:
    static constexpr double dragDistance = 8;

    void press(QPointF position);
    // True when this move starts the window drag (only when dragging is
    // allowed).
    bool move(QPointF position, bool dragAllowed);
    void release() { downPosition_.reset(); }
    // True when the tap should toggle the chrome.
    bool tap();
    bool dragging() const { return dragging_; }

private:
    std::optional<QPointF> downPosition_;
    bool dragging_ = false;
};

class ChromeVisibility : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY playingChanged)
    Q_PROPERTY(bool holdVisible READ holdVisible WRITE setHoldVisible NOTIFY holdVisibleChanged)
    Q_PROPERTY(bool routeCurrent READ routeCurrent WRITE setRouteCurrent NOTIFY routeCurrentChanged)
    Q_PROPERTY(bool windowDragEnabled READ windowDragEnabled WRITE setWindowDragEnabled NOTIFY windowDragEnabledChanged)
    Q_PROPERTY(tavro::ChromeVisibilityController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(bool pointerOverChrome READ pointerOverChrome NOTIFY pointerOverChromeChanged)

public:
    static constexpr std::chrono::milliseconds hideDelay{3000};
    static constexpr std::chrono::milliseconds fadeInDuration{150};
    static constexpr std::chrono::milliseconds fadeOutDuration{200};

    explicit ChromeVisibility(QObject* parent = nullptr);
    ChromeVisibility(TimerFactory& timers, ChromeWindowActions actions, QObject* parent = nullptr);
    ~ChromeVisibility() override;

    // The process-wide window actions used by chromes made from QML; the
    // window chrome installs its own at start-up.
    static void setDefaultWindowActions(ChromeWindowActions actions);
    // Timers of chromes made from QML afterwards (tests pin them).
    static void setDefaultTimerFactory(TimerFactory* timers);

    // Attaches to the controller, shows and starts the hide timer. QML calls
    // it when the component is complete; C++ owners call it once.
    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

    bool playing() const { return playing_; }
    void setPlaying(bool playing);
    bool holdVisible() const { return holdVisible_; }
    void setHoldVisible(bool hold);
    bool routeCurrent() const { return routeCurrent_; }
    void setRouteCurrent(bool current);
    bool windowDragEnabled() const { return windowDragEnabled_; }
    void setWindowDragEnabled(bool enabled);
    ChromeVisibilityController* controller() const { return controller_; }
    void setController(ChromeVisibilityController* controller);

    bool isVisible() const { return visible_; }
    bool pointerOverChrome() const { return pointerOverChrome_; }
    bool hideTimerRunning() const { return hideTimer_ && hideTimer_->isActive(); }

    Q_INVOKABLE void show();
    Q_INVOKABLE void hide();
    Q_INVOKABLE void toggle();

    // Pointer events of the view.
    Q_INVOKABLE void pointerMoved();
    Q_INVOKABLE void pointerExitedPlayer();
    Q_INVOKABLE void pointerEnteredControls();
    Q_INVOKABLE void pointerExitedControls();
    Q_INVOKABLE void pointerPressedOnControls();
    // The surface under the content: presses, moves and taps on the video.
    Q_INVOKABLE void videoPressed(QPointF position);
    Q_INVOKABLE void videoMoved(QPointF position);
    Q_INVOKABLE void videoReleased();
    Q_INVOKABLE void videoTapped();
    Q_INVOKABLE void videoDoubleTapped();

Q_SIGNALS:
    void playingChanged();
    void holdVisibleChanged();
    void routeCurrentChanged();
    void windowDragEnabledChanged();
    void controllerChanged();
    void visibleChanged();
    void pointerOverChromeChanged();
    // User input worth noting (the up-next countdown's grace).
    void input();
    void doubleTapped();

private:
    bool mayHide() const { return playing_ && !holdVisible_ && !pointerOverChrome_ && routeCurrent_; }
    void playbackInputsChanged();
    void restartHideTimer();
    void cancelHideTimer() { hideTimer_.reset(); }
    void setVisible(bool visible);
    // Tells the controller about a change of `visible`; changes that come
    // from new inputs (bindings being evaluated) are told after the current
    // turn, and only while the same controller is still attached.
    void notifyController();
    void setPointerOverChrome(bool over);

    TimerFactory& timers_;
    ChromeWindowActions actions_;
    QPointer<ChromeVisibilityController> controller_;
    std::unique_ptr<Timer> hideTimer_;
    PlaybackSurfaceGesture gesture_;
    bool started_ = false;
    bool playing_ = false;
    bool holdVisible_ = false;
    bool routeCurrent_ = true;
    bool windowDragEnabled_ = true;
    bool visible_ = true;
    bool pointerOverChrome_ = false;
    int updatingInputs_ = 0;
};

}  // namespace tavro
