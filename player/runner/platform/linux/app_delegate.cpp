#include "player/runner/platform/linux/app_delegate.h"

#include "player/core/startup/build_channel.h"
#include "player/core/update/feed_update_controller.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/presentation/app_entry.h"
#include "player/runner/platform/linux/app_menu.h"
#include "player/runner/platform/linux/cloudkit_plugin.h"
#include "player/runner/platform/linux/host_menus.h"
#include "player/runner/platform/linux/main_app_window.h"
#include "player/runner/platform/linux/termination_signal.h"
#include "player/runner/platform/linux/window_chrome_plugin.h"

#include <QDebug>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace tavro::host {

AppDelegate::AppDelegate() {
    // Nothing of ours reads it: the video engine's libraries do, as they load.
    qputenv("MPVBUNDLE", "true");
}

AppDelegate::~AppDelegate() = default;

int AppDelegate::run(int& argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("tavro"));
    QCoreApplication::setApplicationName(QStringLiteral("tavro_player"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRO_VERSION));
    // The window manager shows the window title as given: the display name
    // is that title, so nothing is appended to it.
    QGuiApplication::setApplicationDisplayName(applicationTitle(build_channel::current()));
    // The video engine renders with OpenGL into the scene graph.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    application_ = AppEntry::createApplication(argc, argv);

    window_ = std::make_unique<MainAppWindow>(processChannelMessenger().host());
    if (!window_->setUp()) return 1;
    applicationDidFinishLaunching();
    // From here on SIGTERM and SIGINT close the window as Quit does.
    closeWindowOnTerminationSignal(window_->window());

    QQmlApplicationEngine& engine = window_->engine();
    // TAVRO_SCREENSHOT=<file.png>: once the application has settled, save
    // the window and its visible texts, then quit (ui tests).
    const QString screenshot = qEnvironmentVariable("TAVRO_SCREENSHOT");
    if (!screenshot.isEmpty()) AppEntry::captureWhenSettled(engine, screenshot);
    // TAVRO_OBSERVE=<folder>: on SIGUSR1, write what the window shows there
    // (journey tests that drive this executable from outside).
    const QString observe = qEnvironmentVariable("TAVRO_OBSERVE");
    if (!observe.isEmpty()) AppEntry::observeOnSignal(engine, observe);
    return application_->exec();
}

void AppDelegate::applicationDidFinishLaunching() {
    ChannelEnd& hostEnd = window_->hostEnd();
    QQuickWindow* window = window_->window();
    // Update checks exist only where a release feed is configured.
    if (const QUrl feed(configuredUpdateFeed()); !feed.isEmpty()) {
        if (FeedUpdateController::isAcceptableFeed(feed)) {
            updateNotices_ = std::make_unique<DesktopUpdateNotifier>();
            updates_ = std::make_unique<FeedUpdateController>(
                feed, QCoreApplication::applicationVersion(),
                [this] { return updaterDelegate_.allowedChannels(); }, *updateNotices_);
            updater_ = std::make_unique<UpdaterPlugin>(hostEnd, updaterDelegate_, [this] { updates_->startCheck(); });
            // What a check finds reaches App's update state as well as the desktop.
            updates_->onFinding([this](const std::optional<FeedRelease>& release) {
                if (updater_) updater_->setAvailableRelease(release);
            });
        } else {
            qWarning().noquote() << QStringLiteral("[Updater] Ignoring a feed that is not https: ") +
                                        feed.toDisplayString();
        }
    }
    windowChrome_ = std::make_unique<WindowChromePlugin>(window, hostEnd, window_->portal());
    appMenu_ = std::make_unique<AppMenu>(window, hostEnd);
    if (updates_) appMenu_->setUpdateCheck([this] { updates_->startCheck(); });
    window_->attachAppMenu(appMenu_.get());
    menus_ = std::make_unique<HostMenus>(*appMenu_, window_->engine(), window);
    // This build has no cloud database: the backup channel answers as a
    // build without iCloud unless the host's info file enables it.
    cloudKit_ = std::make_unique<CloudKitPlugin>(hostEnd, CloudKitPlugin::enabledInBundle(),
                                                 CloudKitPlugin::DatabaseFactory{});
}

}  // namespace tavro::host
