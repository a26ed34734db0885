#include "player/runner/platform/linux/window_plugin.h"

#include <QCloseEvent>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tavro::host {

namespace {

QCoro::Task<MethodResult> ready(MethodResult result) { co_return result; }

MethodResult noWindow() { return MethodError{QStringLiteral("no_window"), QStringLiteral("The app window is gone"), {}}; }

// The call's argument goes back as the details.
MethodResult badArgs(const QString& method, const ChannelValue& arguments) {
    return MethodError{QStringLiteral("bad_args"), QStringLiteral("Bad arguments for ") + method, arguments};
}

ChannelValue rectValue(const QRectF& r) {
    return ChannelValue::Map{{QStringLiteral("x"), r.x()},
                             {QStringLiteral("y"), r.y()},
                             {QStringLiteral("width"), r.width()},
                             {QStringLiteral("height"), r.height()}};
}

std::optional<double> number(const ChannelValue& map, const char* key) {
    const ChannelValue* v = map.value(QString::fromLatin1(key));
    const auto value = v ? v->toDouble() : std::nullopt;
    // NaN or an infinity is no size or position.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// The client's size inside a frame of `frame` with `margins`, never empty.
QSize clientSizeIn(QSize frame, const QMargins& margins) {
    return {std::max(1, frame.width() - margins.left() - margins.right()),
            std::max(1, frame.height() - margins.top() - margins.bottom())};
}

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

QPoint channelOrigin() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().topLeft() : QPoint();
}

WindowPlugin::WindowPlugin(QWindow* window, ChannelEnd& hostEnd, QObject* parent)
    : QObject(parent), window_(window), channel_(channelName, hostEnd) {
    std::weak_ptr<bool> alive = alive_;
    channel_.setMethodCallHandler([this, alive](MethodCall call) {
        if (alive.expired()) return ready(MethodNotImplemented{});
        return handle(std::move(call));
    });
    if (window_) {
        window_->installEventFilter(this);
        lastState_ = window_->windowStates();
        lastMaximized_ = zoomed();
        connect(window_, &QWindow::windowStateChanged, this, &WindowPlugin::onStateChanged);
    }
}

WindowPlugin::~WindowPlugin() {
    *alive_ = false;
    channel_.setMethodCallHandler({});
}

bool WindowPlugin::zoomed() const {
    if (!window_) return false;
    const Qt::WindowStates s = window_->windowStates();
    return (s & Qt::WindowMaximized) && !(s & Qt::WindowMinimized) && !(s & Qt::WindowFullScreen);
}

void WindowPlugin::sendEvent(const QString& method, ChannelValue arguments) {
    auto call = channel_.invokeMethod(method, std::move(arguments));
    Q_UNUSED(call);
}

void WindowPlugin::reportResize() {
    sendEvent(QStringLiteral("resized"));
    const bool now = zoomed();
    if (lastMaximized_ != now) {
        lastMaximized_ = now;
        sendEvent(now ? QStringLiteral("maximized") : QStringLiteral("unmaximized"));
    }
}

void WindowPlugin::onStateChanged(Qt::WindowStates state) {
    const Qt::WindowStates before = lastState_;
    lastState_ = state;
    const bool wasFull = before & Qt::WindowFullScreen;
    const bool isFull = state & Qt::WindowFullScreen;
    if (!wasFull && isFull) sendEvent(QStringLiteral("enteredFullScreen"));
    if (wasFull && !isFull) sendEvent(QStringLiteral("exitedFullScreen"));
    const bool wasMin = before & Qt::WindowMinimized;
    const bool isMin = state & Qt::WindowMinimized;
    if (!wasMin && isMin) sendEvent(QStringLiteral("minimized"));
    if (wasMin && !isMin) {
        lastMaximized_ = zoomed();
        sendEvent(QStringLiteral("restored"), ChannelValue::Map{{QStringLiteral("maximized"), lastMaximized_}});
    }
    // A change of the maximized state without a size change still reaches App.
    const bool now = zoomed();
    if (lastMaximized_ != now && !isMin && !wasMin) {
        lastMaximized_ = now;
        sendEvent(now ? QStringLiteral("maximized") : QStringLiteral("unmaximized"));
    }
}

bool WindowPlugin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Resize:
            reportResize();
            if (aspect_ > 0) QTimer::singleShot(0, this, [this] { applyAspect(); });
            break;
        case QEvent::Move:
            if (const QMargins m = window_->frameMargins(); !m.isNull()) {
                if (const auto frame = std::exchange(pendingFrameSize_, std::nullopt))
                    window_->resize(clientSizeIn(*frame, m));
                if (const auto wanted = std::exchange(pendingFramePosition_, std::nullopt);
                    wanted && window_->framePosition() != *wanted) {
                    window_->setPosition(*wanted + QPoint(m.left(), m.top()));
                    break;  // the corrected move reports itself
                }
            }
            sendEvent(QStringLiteral("moved"));
            // Qt writes the size hints afresh on a move, without the lock.
            if (aspect_ > 0) QTimer::singleShot(0, this, [this] { applyAspect(); });
            break;
        case QEvent::Close:
            if (!closeApproved_) {
                event->ignore();
                if (!closeAsked_) {
                    closeAsked_ = true;
                    auto task = askAppToClose();
                    Q_UNUSED(task);
                }
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<void> WindowPlugin::askAppToClose() {
    std::weak_ptr<bool> alive = alive_;
    // App writes what it must (a pending geometry save) before it answers;
    // a hung App does not keep the window open for ever.
    auto answered = std::make_shared<bool>(false);
    auto finish = [this, alive, answered] {
        if (alive.expired() || *answered) return;
        *answered = true;
        closeApproved_ = true;
        if (window_) window_->close();
    };
    QTimer::singleShot(closeAnswerLimitMs, this, finish);
    co_await channel_.invokeMethod(QStringLiteral("closeRequested"));
    if (alive.expired()) co_return;
    finish();
}

void WindowPlugin::fitFrameToContentAspect(QPoint& position, QSize& size, const QMargins& margins) const {
    // App fits the frame to the video's shape; the lock holds the content
    // (the decoration is outside it). The frame grows by the decoration's
    // share about the same centre, so the video fills the client and fitting
    // the grown frame again asks for the same frame (the odd pixel goes up:
    // App rounds a half away from the top).
    const QSize client = clientSizeIn(size, margins);
    const int grow = std::max(1, int(std::lround(client.width() / aspect_))) - client.height();
    const int up = int(std::ceil(grow / 2.0));
    const QScreen* screen = window_ ? window_->screen() : nullptr;
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const bool fits = area.isNull() || (position.y() - up >= area.top() && position.y() - up + size.height() + grow <= area.bottom() + 1);
    if (fits) {
        position.ry() -= up;
        size.rheight() += grow;
        return;
    }
    // No room above or below: narrower instead, about the same centre.
    const int contentWidth = std::max(1, int(std::lround(client.height() * aspect_)));
    const int narrow = client.width() - contentWidth;
    position.rx() += narrow / 2;
    size.rwidth() -= narrow;
}

void WindowPlugin::applyAspect() {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window_ || !window_->handle()) return;
    const auto id = xcb_window_t(window_->winId());
    xcb_size_hints_t hints{};
    xcb_icccm_get_wm_size_hints_reply(connection, xcb_icccm_get_wm_normal_hints(connection, id), &hints, nullptr);
    const xcb_size_hints_t before = hints;
    if (aspect_ > 0) {
        const int32_t den = 10000;
        const auto num = int32_t(std::lround(aspect_ * den));
        xcb_icccm_size_hints_set_aspect(&hints, num, den, num, den);
    } else {
        hints.flags &= ~uint32_t(XCB_ICCCM_SIZE_HINT_P_ASPECT);
    }
    // The position in the hints is where the client was when Qt last wrote
    // them; the window manager reads it again with the new hints.
    // Native pixels, of the client or (north-west gravity) of the frame.
    if (hints.flags & (XCB_ICCCM_SIZE_HINT_US_POSITION | XCB_ICCCM_SIZE_HINT_P_POSITION)) {
        const QPlatformWindow* native = window_->handle();
        QPoint at = native->geometry().topLeft();
        if ((hints.flags & XCB_ICCCM_SIZE_HINT_P_WIN_GRAVITY) && hints.win_gravity == XCB_GRAVITY_NORTH_WEST)
            at -= QPoint(native->frameMargins().left(), native->frameMargins().top());
        hints.x = at.x();
        hints.y = at.y();
    }
    // Writing makes the window manager fit the window again, which resizes it
    // and brings us back here: only a change is written.
    if (std::memcmp(&before, &hints, sizeof hints) == 0) return;
    xcb_icccm_set_wm_normal_hints(connection, id, &hints);
    xcb_flush(connection);
}

QCoro::Task<MethodResult> WindowPlugin::handle(MethodCall call) {
    const QString& m = call.method;
    const ChannelValue& args = call.arguments;
    if (m == QStringLiteral("getWorkAreas")) {
        ChannelValue::List areas;
        const QPoint origin = channelOrigin();
        QScreen* primary = QGuiApplication::primaryScreen();
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect r = screen->availableGeometry().translated(-origin);
            ChannelValue area = rectValue(QRectF(r));
            auto map = *area.map();
            map.emplace_back(QStringLiteral("isPrimary"), screen == primary);
            areas.push_back(std::move(map));
        }
        co_return MethodSuccess{std::move(areas)};
    }
    if (!window_) co_return noWindow();
    QWindow& w = *window_;
    if (m == QStringLiteral("getBounds")) {
        co_return MethodSuccess{rectValue(QRectF(w.frameGeometry().translated(-channelOrigin())))};
    }
    if (m == QStringLiteral("setBounds")) {
        const auto x = number(args, "x"), y = number(args, "y");
        const auto width = number(args, "width"), height = number(args, "height");
        if (!x || !y || !width || !height || *width <= 0 || *height <= 0) {
            co_return badArgs(m, args);
        }
        const QMargins margins = w.frameMargins();
        const QPoint origin = channelOrigin();
        // The client goes inside the frame that was asked for. Window managers
        // differ in how they read a position (and the frame's size may not be
        // known yet), so the first move that follows is checked and corrected.
        QPoint framePosition = QPoint(int(std::lround(*x)), int(std::lround(*y))) + origin;
        QSize frameSize(int(std::lround(*width)), int(std::lround(*height)));
        if (aspect_ > 0 && !margins.isNull()) fitFrameToContentAspect(framePosition, frameSize, margins);
        // A window already there gets no move to check, and a check left
        // waiting would pull the user's next drag back here.
        if (margins.isNull() || w.framePosition() != framePosition) pendingFramePosition_ = framePosition;
        else pendingFramePosition_.reset();
        pendingFrameSize_ = margins.isNull() ? std::optional<QSize>(frameSize) : std::nullopt;
        w.setPosition(framePosition + QPoint(margins.left(), margins.top()));
        w.resize(clientSizeIn(frameSize, margins));
        if (aspect_ > 0) applyAspect();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("isMaximized")) co_return MethodSuccess{zoomed()};
    if (m == QStringLiteral("isFullScreen")) co_return MethodSuccess{bool(w.windowStates() & Qt::WindowFullScreen)};
    if (m == QStringLiteral("maximize")) {
        if (!zoomed()) w.showMaximized();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("unmaximize")) {
        if (zoomed()) w.showNormal();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("minimize")) {
        w.showMinimized();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("close")) {
        w.close();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("enterFullScreen")) {
        if (!(w.windowStates() & Qt::WindowFullScreen)) w.showFullScreen();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("exitFullScreen")) {
        if (w.windowStates() & Qt::WindowFullScreen) w.showNormal();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setMinimumSize")) {
        const auto width = number(args, "width"), height = number(args, "height");
        if (!width || !height) co_return badArgs(m, args);
        w.setMinimumSize(QSize(int(std::lround(*width)), int(std::lround(*height))));
        if (aspect_ > 0) applyAspect();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setAspectRatio")) {
        const auto ratio = number(args, "ratio");
        if (!ratio) co_return badArgs(m, args);
        aspect_ = *ratio > 0 ? *ratio : 0;
        applyAspect();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("startDragging")) {
        w.startSystemMove();
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("setAlwaysOnTop")) {
        const ChannelValue* value = args.value(QStringLiteral("value"));
        const auto flag = value ? value->toBool() : std::nullopt;
        if (!flag) co_return badArgs(m, args);
        w.setFlag(Qt::WindowStaysOnTopHint, *flag);
        co_return MethodSuccess{};
    }
    if (m == QStringLiteral("raise")) {
        w.raise();
        w.requestActivate();
        co_return MethodSuccess{};
    }
    co_return MethodNotImplemented{};
}

}  // namespace tavro::host
