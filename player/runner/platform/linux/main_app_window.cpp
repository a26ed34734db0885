/*
 * Brings up App's window around the engine: plugins first, then App's load, then whatever needs
 * the finished window. The tab bar is optional, so each use of it checks the pointer.
 */
#include "player/runner/platform/linux/main_app_window.h"

#include "player/presentation/app_entry.h"
#include "player/runner/platform/linux/native_tab_bar_plugin.h"
#include "player/runner/platform/linux/vitreon_plugin.h"
#include "player/runner/platform/linux/window_chrome_plugin.h"
#include "player/runner/platform/linux/window_plugin.h"

namespace tavro::host {

MainAppWindow::MainAppWindow(ChannelEnd& hostEnd)
    : hostEnd_(hostEnd), portal_(VitreonPlugin::desktopPortal()) {}

MainAppWindow::~MainAppWindow() = default;

void MainAppWindow::attachAppMenu(AppMenu* menu) {
    if (nativeTabBar_) nativeTabBar_->setAppMenu(menu);
}

bool MainAppWindow::setUp() {
    // The lambda reads window_ at each call, because it is still null here and is set only after
    // App has loaded.
    registerHostPlugins(plugins_, hostEnd_, portal_, [this] { return static_cast<QWindow*>(window_.data()); });
    // The null argument is the window, handed over by setWindow() after the load.
    if (auto mode = NativeTabBarPlugin::modeFromEnvironment())
        nativeTabBar_ = std::make_unique<NativeTabBarPlugin>(*mode, hostEnd_, &sidebar_, &split_, nullptr, portal_);

    if (!AppEntry::load(engine_)) return false;
    window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().value(0));
    if (!window_) return false;
    // Taken before the navigation is installed, to compare with afterwards.
    const QRect frame = window_->geometry();

    windowPlugin_ = std::make_unique<WindowPlugin>(window_, hostEnd_);
    applyMainWindowLook(window_);
    if (nativeTabBar_) {
        nativeTabBar_->setWindow(window_);
        installHostNavigation(engine_, window_, nativeTabBar_.get());
    }
    // Drawing the sidebar beside App's view keeps the window where App put it.
    if (window_->geometry() != frame) window_->setGeometry(frame);
    return true;
}

}  // namespace tavro::host
