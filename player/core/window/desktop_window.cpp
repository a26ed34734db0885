/*
 * Builds the window objects at start-up and keeps them in one process-wide slot. initDesktopWindow
 * reads the native window's state, attaches the host, then creates the geometry controller, the
 * session that depends on it, and the two signal controllers. The slot is filled last, so the
 * accessors return null until everything is built, and createPlayerWindowSizer then hands out the
 * no-op sizer.
 */
#include "player/core/window/desktop_window.h"
#include "player/core/window/window_log.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box.h"

#include <QDebug>

namespace tavro {

namespace {

// Everything start-up creates lives for the process.
struct DesktopWindow {
    // Members are destroyed in reverse order, so each window and the store must stay declared
    // before the controllers that receive them by reference, and the geometry controller before
    // the session.
    std::unique_ptr<WindowController> geometryWindow;
    std::unique_ptr<WindowGeometryStore> store;
    std::unique_ptr<WindowGeometryController> geometry;
    bool geometryRegistered = false;
    std::unique_ptr<WindowController> sessionWindow;
    std::unique_ptr<PlayerWindowSession> session;
    std::unique_ptr<WindowController> signalWindow;
    std::unique_ptr<WindowFullscreenController> fullscreen;
    std::unique_ptr<WindowMaximizedController> maximized;
};

std::unique_ptr<DesktopWindow>& desktop() {
    static std::unique_ptr<DesktopWindow> instance;
    return instance;
}

QCoro::Task<std::vector<WorkArea>> readWorkAreas() { return MacWindowChannel::instance().getWorkAreas(); }

QCoro::Task<std::unique_ptr<WindowGeometryStore>> openStore(const DesktopWindowDeps& deps) {
    try {
        // A missing opener takes the same path as a failing one: it is logged and the in-memory
        // store is used.
        if (!deps.openGeometryBox) throw std::runtime_error("no key-value store");
        auto box = co_await deps.openGeometryBox();
        co_return std::make_unique<PersistentWindowGeometryStore>(std::move(box));
    } catch (...) {
        logWindowFailure(QStringLiteral("[DesktopWindow] Failed to open geometry box: "), std::current_exception());
    }
    co_return std::make_unique<InMemoryWindowGeometryStore>();
}

}  // namespace

QCoro::Task<void> initDesktopWindow(DesktopWindowDeps deps) {
    NativeWindowHost& host = NativeWindowHost::instance();
    try {
        // This probe serves only the two state reads. If either throws, the channel is not
        // attached and the slot stays empty.
        auto probe = nativeWindowController();
        const bool fullScreen = co_await probe->isFullScreen();
        const bool maximized = co_await probe->isMaximized();
        host.attachMacChannel(MacWindowChannel::instance(), fullScreen, maximized);
    } catch (...) {
        logWindowFailure(QStringLiteral("[DesktopWindow] Failed to find the native window: "), std::current_exception());
        co_return;
    }

    auto state = std::make_unique<DesktopWindow>();
    DesktopWindow& d = *state;
    d.store = co_await openStore(deps);
    d.geometryWindow = nativeWindowController();
    d.geometry = std::make_unique<WindowGeometryController>(*d.geometryWindow, *d.store, &readWorkAreas, *deps.timers);
    // Restoring before registration keeps window events that arrive meanwhile from reaching the
    // controller through the host.
    co_await d.geometry->restore();
    host.addListener(d.geometry.get());
    WindowGeometryController* geometry = d.geometry.get();
    host.addCloseWaiter([geometry] { return geometry->closeWork(); });
    d.geometryRegistered = true;

    d.sessionWindow = nativeWindowController();
    d.session = std::make_unique<PlayerWindowSession>(*d.sessionWindow, *d.geometry, &runAfterCurrentFrame, *deps.timers);
    host.addListener(d.session.get());

    d.signalWindow = nativeWindowController();
    d.fullscreen = std::make_unique<WindowFullscreenController>(*d.signalWindow, windowFullscreenSignal());
    co_await d.fullscreen->seed();
    host.addListener(d.fullscreen.get());
    d.maximized = std::make_unique<WindowMaximizedController>(*d.signalWindow, windowMaximizedSignal());
    co_await d.maximized->seed();
    host.addListener(d.maximized.get());

    // Moving the unique_ptr leaves the object where it is, so the raw pointers already given to
    // the host stay valid.
    desktop() = std::move(state);
}

WindowGeometryController* desktopGeometryController() {
    const auto& d = desktop();
    return d && d->geometryRegistered ? d->geometry.get() : nullptr;
}

PlayerWindowSession* desktopPlayerWindowSession() {
    const auto& d = desktop();
    return d ? d->session.get() : nullptr;
}

// The host goes first because it holds raw pointers to listeners that the slot owns. The signals
// live outside the slot and must be cleared separately.
void resetDesktopWindowForTesting() {
    NativeWindowHost::instance().reset();
    desktop().reset();
    windowFullscreenSignal().set(false);
    windowMaximizedSignal().set(false);
}

std::unique_ptr<PlayerWindowSizer> createPlayerWindowSizer() {
    PlayerWindowSession* session = desktopPlayerWindowSession();
    if (!desktopGeometryController() || !session) return std::make_unique<NoopPlayerWindowSizer>();
    // The sizer stops hearing window events when it is detached or destroyed.
    auto self = std::make_shared<WindowEventListener*>(nullptr);
    // The dispose callback is needed before the sizer exists, so it shares a cell that is filled
    // in right after construction.
    auto sizer = std::make_unique<NativePlayerWindowSizer>(nativeWindowController(), *session, &readWorkAreas, [self] {
        if (*self) NativeWindowHost::instance().removeListener(*self);
    });
    *self = sizer.get();
    NativeWindowHost::instance().addListener(sizer.get());
    return sizer;
}

}  // namespace tavro
