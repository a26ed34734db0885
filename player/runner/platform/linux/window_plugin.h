#pragma once

// The host's handler of the window channel ("player/window") on Linux: App's
// window requests carried out on the main QWindow with QScreen for the
// screens, and the window's changes sent back to App as events.
//
// Coordinates are logical points from the primary screen's top-left corner.
// The aspect-ratio lock is the X11 WM_NORMAL_HINTS aspect, set again after Qt
// rewrites the hints; on Wayland the call is accepted without a lock.
#include "player/foundation/channels/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>

#include <memory>
#include <optional>

namespace tavro::host {

class WindowPlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("player/window");

    WindowPlugin(QWindow* window, ChannelEnd& hostEnd, QObject* parent = nullptr);
    ~WindowPlugin() override;

    // One request from App (also the test entry).
    QCoro::Task<MethodResult> handle(MethodCall call);

    // The close request waits this long for App at most.
    static constexpr int closeAnswerLimitMs = 3000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sendEvent(const QString& method, ChannelValue arguments = {});
    void onStateChanged(Qt::WindowStates state);
    void reportResize();
    // Writes the aspect lock (of the content) into the window's size hints.
    void applyAspect();
    // The frame asked for, made to give the content the locked shape.
    void fitFrameToContentAspect(QPoint& position, QSize& size, const QMargins& margins) const;
    QCoro::Task<void> askAppToClose();
    bool zoomed() const;

    QPointer<QWindow> window_;
    MethodChannel channel_;
    double aspect_ = 0;
    // The maximized state last reported, from construction on.
    bool lastMaximized_ = false;
    Qt::WindowStates lastState_ = Qt::WindowNoState;
    // A frame position asked for before the window manager had decorated
    // the window; set again once the frame's size is known.
    std::optional<QPoint> pendingFramePosition_;
    // A frame size asked for before the window manager had framed the
    // window: the client was given the whole size and shrinks once the
    // frame's margins are known.
    std::optional<QSize> pendingFrameSize_;
    bool closeApproved_ = false;
    bool closeAsked_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The frame and the screens in channel coordinates (tests read them too).
QPoint channelOrigin();

}  // namespace tavro::host
