#pragma once

// The window channel ("player/window"): App's client of it, the controller
// every window request goes through, and the hub that turns the host's window
// events into notifications for the window listeners.
//
// App does not own its window; the host does. Requests go to the host as
// method calls, and the host sends what the window does (move, resize,
// maximize, full screen, minimize, close) back as calls on the same channel.
#include "player/core/window/window_geometry.h"
#include "player/foundation/channels/method_channel.h"

#include <QRectF>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

// A window request the host did not carry out: no handler, not implemented,
// or an error ("no_window", "bad_args").
class WindowChannelError : public std::runtime_error {
public:
    WindowChannelError(const QString& message, QString code)
        : std::runtime_error(message.toStdString()), code_(std::move(code)) {}
    // The host's error code; "" for a missing handler or method.
    const QString& code() const { return code_; }

private:
    QString code_;
};

// What wants to hear about the window. Every notification does nothing unless
// overridden.
class WindowEventListener {
public:
    virtual ~WindowEventListener() = default;
    virtual void onWindowClose() {}
    virtual void onWindowEnterFullScreen() {}
    virtual void onWindowLeaveFullScreen() {}
    virtual void onWindowMaximize() {}
    virtual void onWindowUnmaximize() {}
    virtual void onWindowResize() {}
    virtual void onWindowMove() {}
};

// Requests to the window. Failures throw (WindowChannelError for the host's
// answers) and are the caller's to log.
class WindowController {
public:
    virtual ~WindowController() = default;
    virtual QCoro::Task<bool> isFullScreen() = 0;
    virtual QCoro::Task<bool> isMaximized() = 0;
    virtual QCoro::Task<void> maximize() = 0;
    virtual QCoro::Task<void> unmaximize() = 0;
    virtual QCoro::Task<QRectF> getBounds() = 0;
    virtual QCoro::Task<void> setBounds(QRectF bounds) = 0;
    // Always the minimum window size, 720 × 480.
    virtual QCoro::Task<void> setMinimumSize() = 0;
    // 0 removes the lock.
    virtual QCoro::Task<void> setAspectRatio(double ratio) = 0;
    virtual QCoro::Task<void> startDragging() = 0;
};

// The client of "player/window": one shared instance over App's channel end.
class MacWindowChannel {
public:
    static inline const QString channelName = QStringLiteral("player/window");
    // Answers one host call; the call is answered when the task ends.
    using Handler = std::function<QCoro::Task<void>(QString method, std::optional<ChannelValue> arguments)>;

    explicit MacWindowChannel(ChannelEnd& end) : channel_(channelName, end) {}

    // The process's instance (App's end of the process messenger); tests
    // replace it with one over their own messenger.
    static MacWindowChannel& instance();
    static void setInstance(std::shared_ptr<MacWindowChannel> channel);

    // The answer of a request; throws WindowChannelError when there is none.
    QCoro::Task<ChannelValue> invoke(QString method, ChannelValue arguments = {});
    // The screens' usable areas; never fails (logs and answers none).
    QCoro::Task<std::vector<WorkArea>> getWorkAreas();
    // Makes `handler` receive the host's calls (arguments only when a map).
    void listen(Handler handler);

private:
    MethodChannel channel_;
};

class MacWindowChannelController final : public WindowController {
public:
    explicit MacWindowChannelController(MacWindowChannel& channel) : channel_(channel) {}

    QCoro::Task<bool> isFullScreen() override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<void> maximize() override;
    QCoro::Task<void> unmaximize() override;
    QCoro::Task<QRectF> getBounds() override;
    QCoro::Task<void> setBounds(QRectF bounds) override;
    QCoro::Task<void> setMinimumSize() override;
    QCoro::Task<void> setAspectRatio(double ratio) override;
    QCoro::Task<void> startDragging() override;

private:
    MacWindowChannel& channel_;
};

// A fresh controller over the shared channel (controllers hold no state).
std::unique_ptr<WindowController> nativeWindowController();

// {"x", "y", "width", "height"}: absent or non-numeric values count as 0.
QRectF rectFromChannel(const ChannelValue& value);
ChannelValue rectToChannel(const QRectF& rect);

// The process-wide hub of window events.
class NativeWindowHost {
public:
    static NativeWindowHost& instance();

    // Takes the host's events from now on, starting from the given states.
    void attachMacChannel(MacWindowChannel& channel, bool fullScreen, bool maximized);
    bool isAttached() const { return macChannelAttached_; }

    void addListener(WindowEventListener* listener);
    void removeListener(WindowEventListener* listener);

    // One host event, by method name.
    void handleMacEvent(const QString& method, const ChannelValue* arguments);
    // The same as a channel call: "closeRequested" is answered once the close
    // work has finished.
    QCoro::Task<void> serveMacEvent(QString method, std::optional<ChannelValue> arguments);

    // Work that must end before the host may close the window (a pending
    // geometry save). The host's "closeRequested" is answered only when every
    // registered waiter has finished.
    void addCloseWaiter(std::function<QCoro::Task<void>()> waiter);
    QCoro::Task<void> waitForCloseWork();

    bool maximized() const { return maximized_; }
    bool minimized() const { return minimized_; }
    bool fullScreen() const { return fullScreen_; }

    // Back to a fresh host (tests).
    void reset();

private:
    void notifyAll(void (WindowEventListener::*notification)());
    void applyRestore(bool maximized);

    std::vector<WindowEventListener*> listeners_;
    std::vector<std::function<QCoro::Task<void>()>> closeWaiters_;
    bool maximized_ = false;
    bool minimized_ = false;
    bool fullScreen_ = false;
    bool macChannelAttached_ = false;
};

// Process-wide window requests that never fail (each logs its failure).
QCoro::Task<void> raiseDesktopWindow();
void setWindowAlwaysOnTop(bool value);
void startWindowDrag();

}  // namespace tavro
