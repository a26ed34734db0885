/*
 * Paints the window dark before the app draws, and turns a double click in the window's top band
 * into the desktop's title-bar action in two steps. The event filter only stamps the time of the
 * click; the action runs when the app's report finds a recent stamp. Reading the desktop's setting
 * is asynchronous, so the plugin and its window may be gone when the answer comes, and both are
 * checked again before the window is touched.
 */
#include "player/runner/platform/linux/window_chrome_plugin.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QWindow>

#include <xcb/xcb.h>

namespace tavro::host {

namespace {
// Wraps a result that is already known in a task, so that both branches of the channel handler
// return the same type.
QCoro::Task<MethodResult> ready(MethodResult result) { co_return result; }

// Depth-first search for the first non-empty text, as the setting may come nested inside other
// values: a container holding "minimize" yields "minimize". A value without text yields an empty
// string.
QString textOf(const PortalValue& value) {
    if (value.kind == PortalValue::Kind::text) return value.text;
    for (const auto& child : value.children)
        if (QString text = textOf(child); !text.isEmpty()) return text;
    return {};
}
}  // namespace

void applyMainWindowLook(QWindow* window) {
    if (!window) return;
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) quick->setColor(QColor(11, 11, 12));
    // Null when Qt does not run on X11, for example on Wayland; the property below is then
    // skipped.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    static const char name[] = "_GTK_THEME_VARIANT";
    static const char utf8[] = "UTF8_STRING";
    // Both requests go out before either reply is awaited, which costs one round trip instead of
    // two. The lengths leave out the terminating zero, as X11 names are counted.
    auto variantCookie = xcb_intern_atom(connection, 0, sizeof(name) - 1, name);
    auto typeCookie = xcb_intern_atom(connection, 0, sizeof(utf8) - 1, utf8);
    xcb_intern_atom_reply_t* variant = xcb_intern_atom_reply(connection, variantCookie, nullptr);
    xcb_intern_atom_reply_t* type = xcb_intern_atom_reply(connection, typeCookie, nullptr);
    if (variant && type) {
        static const char dark[] = "dark";
        // winId() creates the native window if there is none yet. The data is 4 items of 8 bits.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                            variant->atom, type->atom, 8, sizeof(dark) - 1, dark);
        xcb_flush(connection);
    }
    // xcb hands its replies over to the caller to free; a failed request gives null, which free()
    // accepts.
    free(variant);
    free(type);
}

WindowChromePlugin::WindowChromePlugin(QWindow* window, ChannelEnd& hostEnd,
                                       std::shared_ptr<PortalSettingsClient> portal, Clock& clock, QObject* parent)
    : QObject(parent), window_(window), channel_(channelName, hostEnd), portal_(std::move(portal)), clock_(clock) {
    // The handler holds a guarded pointer, so a call that arrives after the plugin is destroyed is
    // answered instead of reaching a dead object.
    QPointer<WindowChromePlugin> self(this);
    channel_.setMethodCallHandler([self](MethodCall call) {
        if (!self) return ready(MethodNotImplemented{});
        return self->handle(std::move(call));
    });
    if (window_) window_->installEventFilter(this);
}

WindowChromePlugin::~WindowChromePlugin() { channel_.setMethodCallHandler({}); }

bool WindowChromePlugin::leavesTitleBarToApp() const {
    if (!window_ || (window_->windowStates() & Qt::WindowFullScreen)) return false;
    // A title bar of the desktop's makes the frame's top thicker than its
    // bottom edge; without one (no frame, or a plain border) the window's
    // top band is App's title bar.
    const QMargins frame = window_->frameMargins();
    // With a top of 30 and a bottom of 4 the desktop draws the title bar; 0 and 0, or 1 and 1,
    // leave it to the app.
    return frame.top() <= frame.bottom();
}

bool WindowChromePlugin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Stamped and passed on: App decides whether it hit empty space.
        if (mouse->button() == Qt::LeftButton && mouse->position().y() < titleBandHeight && leavesTitleBarToApp())
            divertedDoubleClickAt_ = clock_.monotonicMs();
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<MethodResult> WindowChromePlugin::handle(MethodCall call) {
    if (call.method == QLatin1String("setTrafficLightsHidden")) {
        const ChannelValue* hidden = call.arguments.value(QStringLiteral("hidden"));
        // A missing or non-boolean "hidden" clears the flag rather than keeping its last value.
        buttonsHidden_ = hidden && hidden->toBool().value_or(false);
        co_return MethodSuccess{};
    }
    if (call.method == QLatin1String("titleBarPointerDown")) {
        // Without a stamp this is false. A report 200 ms after the click counts, one at exactly
        // 500 ms does not.
        const bool recent = divertedDoubleClickAt_ &&
                            clock_.monotonicMs() - *divertedDoubleClickAt_ < pointerDownReportWindowMs;
        // Cleared before the wait below, so a second report that arrives meanwhile cannot start
        // the action again; a stale stamp is dropped too.
        divertedDoubleClickAt_.reset();
        if (recent) {
            QPointer<WindowChromePlugin> self(this);
            co_await performTitleBarDoubleClick();
            Q_UNUSED(self);
        }
        co_return MethodSuccess{};
    }
    co_return MethodNotImplemented{};
}

QCoro::Task<void> WindowChromePlugin::performTitleBarDoubleClick() {
    QPointer<WindowChromePlugin> self(this);
    QString action;
    if (portal_) {
        // This copy keeps the client alive through the wait even if the plugin is deleted.
        auto portal = portal_;
        try {
            const PortalValue value = co_await portal->readSetting(QStringLiteral("org.gnome.desktop.wm.preferences"),
                                                                   QStringLiteral("action-double-click-titlebar"));
            // If the read throws instead, the action stays empty and the window toggles between
            // maximized and normal, as it does without a portal.
            action = textOf(value);
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("[WindowChrome] No title-bar double-click action: ") +
                                     QString::fromUtf8(e.what());
        }
    }
    // Either may have been destroyed during the wait.
    if (!self || !self->window_) co_return;
    QWindow& w = *self->window_;
    if (action == QLatin1String("minimize")) {
        w.showMinimized();
    } else if (action == QLatin1String("none")) {
        // The user asked for nothing.
    } else if (w.windowStates() & Qt::WindowMaximized) {
        w.showNormal();
    } else {
        w.showMaximized();
    }
}

}  // namespace tavro::host
