#pragma once

// The host's start-up, in three stages:
//
// 1. Construction, first thing in the process, before any thread: the
//    update track's delegate, and MPVBUNDLE=true for the video engine's
//    libraries, which read it when they load.
// 2. The application and its main window (MainAppWindow::setUp: App, the
//    sidebar split, the registered plugins, the window's own channels).
// 3. Launch finished: the update checks and "player/updater" (only where a
//    release feed is configured), "player/window_chrome", the application
//    menus and tray, and the iCloud backup channel.
//
// The delegate owns the application, the window and what launch made, and
// lets them go in the reverse order at the end.
#include "player/runner/platform/linux/updater_plugin.h"

#include <QGuiApplication>

#include <memory>

namespace tavro {
class FeedUpdateController;
}

namespace tavro::host {

class AppMenu;
class CloudKitPlugin;
class HostMenus;
class MainAppWindow;
class WindowChromePlugin;

class AppDelegate {
public:
    AppDelegate();
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Stages 2 and 3, then the event loop; its exit code. `argc` outlives
    // the application, which keeps a reference to it.
    int run(int& argc, char** argv);

    const UpdaterDelegate& updaterDelegate() const { return updaterDelegate_; }
    // Before launch has finished there is none.
    AppMenu* appMenu() const { return appMenu_.get(); }

private:
    void applicationDidFinishLaunching();

    UpdaterDelegate updaterDelegate_;
    std::unique_ptr<QGuiApplication> application_;
    std::unique_ptr<MainAppWindow> window_;
    std::unique_ptr<DesktopUpdateNotifier> updateNotices_;
    std::unique_ptr<FeedUpdateController> updates_;
    std::unique_ptr<UpdaterPlugin> updater_;
    std::unique_ptr<WindowChromePlugin> windowChrome_;
    std::unique_ptr<AppMenu> appMenu_;
    std::unique_ptr<HostMenus> menus_;
    std::unique_ptr<CloudKitPlugin> cloudKit_;
};

}  // namespace tavro::host
