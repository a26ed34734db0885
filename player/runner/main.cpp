// Tavro_Player: the host executable. It creates the application, the QML
// engine and the window, and hands the engine to App.
#include "player/core/startup/build_channel.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/presentation/app_entry.h"
#include "player/runner/platform/linux/app_menu.h"
#include "player/runner/platform/linux/cloudkit_plugin.h"
#include "player/runner/platform/linux/host_menus.h"
#include "player/runner/platform/linux/mpv_surface_plugin.h"
#include "player/runner/platform/linux/vitreon_plugin.h"
#include "player/runner/platform/linux/native_tab_bar_plugin.h"
#include "player/runner/platform/linux/updater_plugin.h"
#include "player/runner/platform/linux/window_chrome_plugin.h"
#include "player/runner/platform/linux/window_plugin.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <exception>
#include <memory>

int main(int argc, char** argv) {
    // The engine reads this at load, before any thread of ours exists.
    qputenv("MPVBUNDLE", "true");
    // Every line from here on is logged.
    tavro::AppEntry::installLogSink();
    try {
        QCoreApplication::setOrganizationName(QStringLiteral("tavro"));
        QCoreApplication::setApplicationName(QStringLiteral("tavro_player"));
        QCoreApplication::setApplicationVersion(QStringLiteral(TAVRO_VERSION));
        // The window manager shows the window title as given: the display name
        // is that title, so nothing is appended to it.
        QGuiApplication::setApplicationDisplayName(tavro::applicationTitle(tavro::build_channel::current()));
        // The video engine renders with OpenGL into the scene graph.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        std::unique_ptr<QGuiApplication> app = tavro::AppEntry::createApplication(argc, argv);

        // The host's handlers are in place before App's first call reaches them.
        tavro::ChannelEnd& hostEnd = tavro::processChannelMessenger().host();
        const auto portal = tavro::host::VitreonPlugin::desktopPortal();
        std::unique_ptr<tavro::host::NativeTabBarPlugin> nav;
        if (auto mode = tavro::host::NativeTabBarPlugin::modeFromEnvironment()) {
            nav = std::make_unique<tavro::host::NativeTabBarPlugin>(*mode, hostEnd, portal);
        }
        tavro::host::VitreonPlugin glassAccessibility(hostEnd, portal);

        QQmlApplicationEngine engine;
        if (!tavro::AppEntry::load(engine)) return 1;
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        tavro::host::applyMainWindowLook(window);
        tavro::host::WindowPlugin windowPlugin(window, hostEnd);
        tavro::host::WindowChromePlugin windowChrome(window, hostEnd, portal);
        // Update checks exist only where a release feed is configured.
        tavro::host::UpdaterDelegate updaterDelegate;
        std::unique_ptr<tavro::host::DesktopUpdateNotifier> updateNotices;
        std::unique_ptr<tavro::FeedUpdateController> updates;
        std::unique_ptr<tavro::host::UpdaterPlugin> updater;
        if (const QUrl feed(tavro::host::configuredUpdateFeed()); !feed.isEmpty()) {
            if (tavro::FeedUpdateController::isAcceptableFeed(feed)) {
                updateNotices = std::make_unique<tavro::host::DesktopUpdateNotifier>();
                updates = std::make_unique<tavro::FeedUpdateController>(
                    feed, QCoreApplication::applicationVersion(),
                    [&updaterDelegate] { return updaterDelegate.allowedChannels(); }, *updateNotices);
                updater = std::make_unique<tavro::host::UpdaterPlugin>(hostEnd, updaterDelegate,
                                                                       [&updates] { updates->startCheck(); });
                updates->onFinding([&updater](const std::optional<tavro::FeedRelease>& release) {
                    if (updater) updater->setAvailableRelease(release);
                });
            } else {
                qWarning().noquote() << QStringLiteral("[Updater] Ignoring a feed that is not https: ") +
                                            feed.toDisplayString();
            }
        }
        tavro::host::AppMenu appMenu(window, hostEnd);
        if (updates) appMenu.setUpdateCheck([&updates] { updates->startCheck(); });
        tavro::host::HostMenus menus(appMenu, engine, window);
        // This build has no cloud database: the backup channel answers as a
        // build without iCloud unless the host's info file enables it.
        tavro::host::CloudKitPlugin cloudKit(hostEnd, tavro::host::CloudKitPlugin::enabledInBundle(), {});
        // The video surface's host half: engines render into X11 child
        // windows of the application window.
        tavro::host::MpvSurfacePlugin surface(
            hostEnd, tavro::host::MpvSurfacePlugin::Environment::live([window] { return static_cast<QWindow*>(window); }));
        surface.registerViewFactory();
        if (nav && window) tavro::host::installHostNavigation(engine, window, nav.get());
        // TAVRO_SCREENSHOT=<file.png>: once the application has settled,
        // save the window and its visible texts, then quit (ui tests).
        const QString screenshot = qEnvironmentVariable("TAVRO_SCREENSHOT");
        if (!screenshot.isEmpty()) tavro::AppEntry::captureWhenSettled(engine, screenshot);
        // TAVRO_OBSERVE=<folder>: on SIGUSR1, write what the window shows
        // there (journey tests that drive this executable from outside).
        const QString observe = qEnvironmentVariable("TAVRO_OBSERVE");
        if (!observe.isEmpty()) tavro::AppEntry::observeOnSignal(engine, observe);
        return app->exec();
    } catch (...) {
        tavro::AppEntry::reportFatal(std::current_exception());
        return 1;
    }
}
