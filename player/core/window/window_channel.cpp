/*
 * Carries window requests to the host and window events back from it, over one method channel.
 * Requests go through MacWindowChannel::invoke, which turns any answer but success into an
 * exception; the controller lets it pass to the caller, while the free functions at the end log
 * it. Events arrive through listen, and NativeWindowHost updates its flags before it notifies the
 * listeners. A close request is answered after the registered close work has ended, so the host
 * can wait for it. The shared channel lives in one replaceable slot.
 */
#include "player/core/window/window_channel.h"

#include "player/core/platform/host_channels.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

// The slot is a static inside the function, so it exists from the first call on, whatever the
// order in which other statics are set up. Returning a reference lets instance() fill it and
// setInstance() replace it.
std::shared_ptr<MacWindowChannel>& channelSlot() {
    static std::shared_ptr<MacWindowChannel> channel;
    return channel;
}

// An absent key and a value that is not a number give the same 0, so callers cannot tell them from
// a real 0.
double numberOrZero(const ChannelValue& map, const char* key) {
    return channelNumber(map.value(QString::fromLatin1(key))).value_or(0);
}

ChannelValue minimumSizeArguments() {
    return ChannelValue::Map{{QStringLiteral("width"), window_limits::minimumWidth},
                             {QStringLiteral("height"), window_limits::minimumHeight}};
}

ChannelValue ratioArguments(double ratio) { return ChannelValue::Map{{QStringLiteral("ratio"), ratio}}; }

}  // namespace

MacWindowChannel& MacWindowChannel::instance() {
    auto& slot = channelSlot();
    // Created on first use, so a channel set earlier through setInstance() is kept and the process
    // messenger is not touched. Setting an empty pointer makes the next call build a new one. The
    // returned reference holds no ownership: it is good while the slot or another shared pointer
    // keeps that channel.
    if (!slot) slot = std::make_shared<MacWindowChannel>(processChannelMessenger().app());
    return *slot;
}

void MacWindowChannel::setInstance(std::shared_ptr<MacWindowChannel> channel) { channelSlot() = std::move(channel); }

// Both parameters are taken by value, so they live in the coroutine while it is suspended; the
// method name is needed again for the error text.
QCoro::Task<ChannelValue> MacWindowChannel::invoke(QString method, ChannelValue arguments) {
    const MethodResult result = co_await channel_.invokeMethod(method, std::move(arguments));
    if (const auto* success = std::get_if<MethodSuccess>(&result)) co_return success->value;
    // Null when the answer is neither success nor an error, such as a method without a handler.
    // The exception then carries an empty code.
    const auto* error = std::get_if<MethodError>(&result);
    throw WindowChannelError(hostCallError(result, channelName, method), error ? error->code : QString());
}

QCoro::Task<std::vector<WorkArea>> MacWindowChannel::getWorkAreas() {
    // Declared outside the try block so that the handler below can clear it and the single
    // co_return serves both outcomes.
    std::vector<WorkArea> areas;
    try {
        const ChannelValue answer = co_await invoke(QStringLiteral("getWorkAreas"));
        if (const auto* list = answer.list()) {
            for (const auto& item : *list) {
                if (!item.map()) continue;
                const QRectF rect = rectFromChannel(item);
                // Written as a negated comparison so that NaN is dropped along with zero and
                // negative sizes.
                if (!(rect.width() > 0) || !(rect.height() > 0)) continue;
                const ChannelValue* primary = item.value(QStringLiteral("isPrimary"));
                // toBool() gives an optional, and comparing it with true makes a missing or
                // non-boolean flag count as not primary. The number 1 is therefore not primary.
                areas.push_back(WorkArea{rect, primary && primary->toBool() == true});
            }
        } else if (!answer.isNull()) {
            // Caught a few lines below, so a wrong type ends as a warning and an empty list. A
            // null answer gives an empty list without a warning.
            throw std::runtime_error("the answer is not a list");
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[MacWindowChannel] Failed to read work areas: ") +
                                    QString::fromUtf8(e.what());
        // Drops areas gathered before a failure, so callers get a full list or none, not a part of
        // one.
        areas.clear();
    }
    co_return areas;
}

namespace {

// The handler is a by-value parameter, so the coroutine keeps its own copy while it waits. Success
// is sent when the handler's task ends, which is how a slow handler delays the host's answer. An
// exception from the handler leaves this task without a success.
QCoro::Task<MethodResult> serveWindowCall(MacWindowChannel::Handler handler, MethodCall call) {
    std::optional<ChannelValue> arguments;
    // Arguments of another type are passed on as absent, so handlers can count on a map or
    // nothing.
    if (call.arguments.map()) arguments = call.arguments;
    co_await handler(call.method, std::move(arguments));
    co_return MethodSuccess{};
}

}  // namespace

void MacWindowChannel::listen(Handler handler) {
    // This lambda is not a coroutine itself. It copies the handler into serveWindowCall's frame,
    // so nothing reads the capture after a suspension.
    channel_.setMethodCallHandler(
        [handler](MethodCall call) { return serveWindowCall(handler, std::move(call)); });
}

QRectF rectFromChannel(const ChannelValue& value) {
    // The empty rectangle has no width or height, so getWorkAreas would reject it, while getBounds
    // passes it on to its caller.
    if (!value.map()) return QRectF();
    return QRectF(numberOrZero(value, "x"), numberOrZero(value, "y"), numberOrZero(value, "width"),
                  numberOrZero(value, "height"));
}

ChannelValue rectToChannel(const QRectF& rect) {
    return ChannelValue::Map{{QStringLiteral("x"), rect.left()},
                             {QStringLiteral("y"), rect.top()},
                             {QStringLiteral("width"), rect.width()},
                             {QStringLiteral("height"), rect.height()}};
}

// ---------------------------------------------------------------------------

QCoro::Task<bool> MacWindowChannelController::isFullScreen() {
    const ChannelValue answer = co_await channel_.invoke(QStringLiteral("isFullScreen"));
    // An answer that is not a boolean counts as false. A failed request is different: it throws
    // from invoke and does not reach this line.
    co_return answer.toBool().value_or(false);
}

QCoro::Task<bool> MacWindowChannelController::isMaximized() {
    const ChannelValue answer = co_await channel_.invoke(QStringLiteral("isMaximized"));
    co_return answer.toBool().value_or(false);
}

QCoro::Task<void> MacWindowChannelController::maximize() { co_await channel_.invoke(QStringLiteral("maximize")); }

QCoro::Task<void> MacWindowChannelController::unmaximize() { co_await channel_.invoke(QStringLiteral("unmaximize")); }

QCoro::Task<QRectF> MacWindowChannelController::getBounds() {
    const ChannelValue answer = co_await channel_.invoke(QStringLiteral("getBounds"));
    co_return rectFromChannel(answer);
}

QCoro::Task<void> MacWindowChannelController::setBounds(QRectF bounds) {
    co_await channel_.invoke(QStringLiteral("setBounds"), rectToChannel(bounds));
}

QCoro::Task<void> MacWindowChannelController::setMinimumSize() {
    ChannelValue size = minimumSizeArguments();
    co_await channel_.invoke(QStringLiteral("setMinimumSize"), std::move(size));
}

QCoro::Task<void> MacWindowChannelController::setAspectRatio(double ratio) {
    ChannelValue arguments = ratioArguments(ratio);
    co_await channel_.invoke(QStringLiteral("setAspectRatio"), std::move(arguments));
}

QCoro::Task<void> MacWindowChannelController::startDragging() {
    co_await channel_.invoke(QStringLiteral("startDragging"));
}

// The controller keeps a reference to the channel that is current now. A later setInstance() does
// not redirect it, and that channel must outlive it.
std::unique_ptr<WindowController> nativeWindowController() {
    return std::make_unique<MacWindowChannelController>(MacWindowChannel::instance());
}

// ---------------------------------------------------------------------------

NativeWindowHost& NativeWindowHost::instance() {
    static NativeWindowHost host;
    return host;
}

void NativeWindowHost::attachMacChannel(MacWindowChannel& channel, bool fullScreen, bool maximized) {
    macChannelAttached_ = true;
    // The states are set before listening starts, because events are compared with them. If the
    // window is already in full screen, a following "enteredFullScreen" is then a repeat and
    // notifies nobody.
    fullScreen_ = fullScreen;
    maximized_ = maximized;
    channel.listen([this](QString method, std::optional<ChannelValue> arguments) {
        return serveMacEvent(std::move(method), std::move(arguments));
    });
}

// Adding a listener twice has no further effect, so it hears each event once. The host does not
// own listeners: one must be removed before it is destroyed.
void NativeWindowHost::addListener(WindowEventListener* listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void NativeWindowHost::removeListener(WindowEventListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void NativeWindowHost::notifyAll(void (WindowEventListener::*notification)()) {
    // Iterates over a copy because a listener may add or remove others while it is being notified,
    // which would invalidate iterators into the real list. A listener added during the pass hears
    // the next event, not this one.
    const auto pass = listeners_;
    for (WindowEventListener* listener : pass) {
        // Skips a listener removed earlier in this pass. Just the pointer value is compared, so
        // one that was removed and destroyed is not touched.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
        try {
            (listener->*notification)();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[NativeWindowHost] Window listener threw: ") +
                                        describeException(std::current_exception()) + QLatin1Char('\n') +
                                        QStringLiteral("(no stack trace)");
        }
    }
}

void NativeWindowHost::applyRestore(bool maximized) {
    // The old flags are read before they are overwritten, since the notification depends on the
    // change. From maximized to not maximized it notifies; if the window was also minimized, it
    // clears both flags silently.
    const bool wasMinimized = minimized_;
    const bool wasMaximized = maximized_;
    minimized_ = false;
    maximized_ = maximized;
    if (wasMaximized && !wasMinimized && !maximized) notifyAll(&WindowEventListener::onWindowUnmaximize);
}

void NativeWindowHost::handleMacEvent(const QString& method, const ChannelValue* arguments) {
    if (method == QStringLiteral("closeRequested")) {
        notifyAll(&WindowEventListener::onWindowClose);
    } else if (method == QStringLiteral("enteredFullScreen") || method == QStringLiteral("exitedFullScreen")) {
        const bool entered = method == QStringLiteral("enteredFullScreen");
        // The host may report the same state twice; without this check listeners would act on a
        // change that did not happen.
        if (fullScreen_ == entered) return;
        fullScreen_ = entered;
        notifyAll(entered ? &WindowEventListener::onWindowEnterFullScreen : &WindowEventListener::onWindowLeaveFullScreen);
    } else if (method == QStringLiteral("maximized")) {
        // Unlike full screen, this has no check for a repeat: a second "maximized" notifies again.
        minimized_ = false;
        maximized_ = true;
        notifyAll(&WindowEventListener::onWindowMaximize);
    } else if (method == QStringLiteral("unmaximized")) {
        applyRestore(false);
    } else if (method == QStringLiteral("minimized")) {
        // The maximized flag is left as it is, so a maximized window still counts as such while
        // minimized, and applyRestore can see both.
        minimized_ = true;
    } else if (method == QStringLiteral("restored")) {
        // Without arguments or without a true flag, the window counts as not maximized. Listeners
        // are not told.
        const ChannelValue* flag = arguments ? arguments->value(QStringLiteral("maximized")) : nullptr;
        minimized_ = false;
        maximized_ = flag && flag->toBool() == true;
    } else if (method == QStringLiteral("resized")) {
        notifyAll(&WindowEventListener::onWindowResize);
    } else if (method == QStringLiteral("moved")) {
        notifyAll(&WindowEventListener::onWindowMove);
    }
}

QCoro::Task<void> NativeWindowHost::serveMacEvent(QString method, std::optional<ChannelValue> arguments) {
    // The event is handled before the wait, so that work started by onWindowClose listeners is
    // already under way when the waiters look for it.
    handleMacEvent(method, arguments ? &*arguments : nullptr);
    if (method == QStringLiteral("closeRequested")) co_await waitForCloseWork();
}

void NativeWindowHost::addCloseWaiter(std::function<QCoro::Task<void>()> waiter) {
    closeWaiters_.push_back(std::move(waiter));
}

QCoro::Task<void> NativeWindowHost::waitForCloseWork() {
    // A copy, because a waiter may suspend and others may be registered meanwhile, which could
    // move the vector's storage. Waiters run one after another, and a late one is not part of this
    // close.
    const auto waiters = closeWaiters_;
    for (const auto& waiter : waiters) {
        try {
            co_await waiter();
        } catch (...) {
            // A failed waiter is logged and the next one still runs, so a failure does not hold
            // back the answer to the host.
            qWarning().noquote() << QStringLiteral("[NativeWindowHost] Close work failed: ") +
                                        describeException(std::current_exception());
        }
    }
}

// Listeners and waiters are dropped without being called.
void NativeWindowHost::reset() {
    listeners_.clear();
    closeWaiters_.clear();
    maximized_ = minimized_ = fullScreen_ = false;
    macChannelAttached_ = false;
}

// ---------------------------------------------------------------------------

QCoro::Task<void> raiseDesktopWindow() {
    try {
        // The lookup of the shared channel is inside the try block too, so a failure there is also
        // logged.
        co_await MacWindowChannel::instance().invoke(QStringLiteral("raise"));
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[DesktopWindow] Failed to raise window: ") + QString::fromUtf8(e.what());
    }
}

namespace {

// Starts a request without waiting for it: the caller gets neither a result nor an exception. The
// action completes the log line, as in "Failed to start window drag: ...". Everything is captured
// by value, since the request can outlive the caller's variables.
void fireAndLog(QString method, ChannelValue arguments, QString action) {
    spawnGuarded(QStringLiteral("window request"), [method, arguments, action]() -> QCoro::Task<void> {
        try {
            co_await MacWindowChannel::instance().invoke(method, arguments);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[DesktopWindow] Failed to ") + action + QStringLiteral(": ") +
                                        QString::fromUtf8(e.what());
        }
    });
}

}  // namespace

void setWindowAlwaysOnTop(bool value) {
    fireAndLog(QStringLiteral("setAlwaysOnTop"), ChannelValue::Map{{QStringLiteral("value"), value}},
               QStringLiteral("set always-on-top"));
}

void startWindowDrag() {
    fireAndLog(QStringLiteral("startDragging"), ChannelValue(), QStringLiteral("start window drag"));
}

}  // namespace tavro
