#pragma once

// The host's main window: App's engine and window, the sidebar split beside
// App's view (TAVRO_HOST_NAV), the plugins registered with the engine, and
// the handlers of the window's own channels (tab bar, window control).
//
// setUp() brings them up in this order: the split and its outline; the
// registered plugins and the tab bar handler, which App asks as it loads
// (a call before its handler exists counts as a missing host); App loaded
// into its window; the window-control handler; the window's dark look and
// the player's background, so nothing light shows before App draws; the
// host's sidebar beside App's view, the window keeping its place and size.
#include "player/core/theme/portal_settings_client.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/runner/platform/linux/host_plugins.h"
#include "player/runner/platform/linux/sidebar_outline.h"
#include "player/runner/platform/linux/split_view_controller.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <memory>

namespace tavro::host {

class AppMenu;
class NativeTabBarPlugin;
class WindowPlugin;

class MainAppWindow {
public:
    explicit MainAppWindow(ChannelEnd& hostEnd);
    ~MainAppWindow();
    MainAppWindow(const MainAppWindow&) = delete;
    MainAppWindow& operator=(const MainAppWindow&) = delete;

    // False when App could not be loaded.
    bool setUp();

    QQmlApplicationEngine& engine() { return engine_; }
    // App's window, once set up.
    QQuickWindow* window() const { return window_; }
    ChannelEnd& hostEnd() { return hostEnd_; }
    // The desktop's settings portal, or null without a session bus.
    const std::shared_ptr<PortalSettingsClient>& portal() const { return portal_; }
    SplitViewController& split() { return split_; }
    // The application menus, made once launch has finished: the sidebar
    // puts its View menu items there.
    void attachAppMenu(AppMenu* menu);

private:
    ChannelEnd& hostEnd_;
    std::shared_ptr<PortalSettingsClient> portal_;
    SidebarOutline sidebar_;
    SplitViewController split_;
    // Outlives App's items, which show it.
    std::unique_ptr<NativeTabBarPlugin> nativeTabBar_;
    QQmlApplicationEngine engine_;
    QPointer<QQuickWindow> window_;
    // Gone before App's window: the surface's views are its children.
    HostPluginRegistry plugins_;
    std::unique_ptr<WindowPlugin> windowPlugin_;
};

}  // namespace tavro::host
