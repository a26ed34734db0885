#include "player/presentation/app/app_services.h"

#include "player/core/auth/device_info_service.h"
#include "player/core/backup/backup_controller.h"
#include "player/core/cast/cast_session.h"
#include "player/core/downloads/download_providers.h"
#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/lifecycle/first_page_shown.h"
#include "player/core/logging/log_line.h"
#include "player/core/logging/log_uploader.h"
#include "player/core/logging/log_uploader_provider.h"
#include "player/core/media_session/local_playback.h"
#include "player/core/media_session/media_session_providers.h"
#include "player/core/navigation/navigator.h"
#include "player/core/p2p/media_proxy.h"
#include "player/core/p2p/node_registrations.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/peer_services.h"
#include "player/core/platform/host_channels.h"
#include "player/core/platform/window_background.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/queries/invalidator.h"
#include "player/core/remote/remote_control_receiver.h"
#include "player/core/router/app_router.h"
#include "player/core/router/legacy_routes.h"
#include "player/core/router/push_route_safely.h"
#include "player/core/settings/settings_navigation.h"
#include "player/presentation/screens/settings/opening/settings_opening.h"
#include "player/presentation/app/app_status.h"
#include "player/presentation/app/menu_navigation.h"
#include "player/core/sources/files/cast/files_cast_bridge.h"
#include "player/core/sources/files/peer_files_sources.h"
#include "player/core/sources/files/smb_native.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/core/sources/reconnect/app_foreground.h"
#include "player/core/sources/reconnect/connection_refresh_bus.h"
#include "player/core/sources/reconnect/connectivity_changes.h"
#include "player/core/sources/reconnect/source_reconnector.h"
#include "player/core/sources/source_selection.h"
#include "player/core/storage/app_store.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

namespace tavro {

namespace {

QString currentError() { return describeException(std::current_exception()); }

QCoro::Task<void> invalidateOnResume(ProviderContainer* container, std::weak_ptr<bool> alive) {
    try {
        auto invalidator = container->read(invalidatorProvider);
        co_await invalidator->invalidateAll();
    } catch (...) {
        logLine(QStringLiteral("[MyApp] Resume invalidation failed: ") + currentError());
    }
    if (alive.expired()) co_return;
    try {
        auto downloads = co_await container->future(downloadManagerProvider);
        if (downloads) co_await downloads->recoverStuckDownloads();
    } catch (...) {
        logLine(QStringLiteral("[MyApp] Download recovery on resume failed: ") + currentError());
    }
}

QCoro::Task<void> flushLogs(LogUploader* uploader) {
    try {
        co_await uploader->flushNow();
    } catch (...) {
        logLine(QStringLiteral("[MyApp] Log flush failed: ") + currentError());
    }
}

bool anyRegistrationSucceeded(const std::map<SourceId, RegistrationStatus>& statuses) {
    for (const auto& [source, status] : statuses) {
        if (std::holds_alternative<RegistrationSucceeded>(status)) return true;
    }
    return false;
}

bool defaultPeerFilesIndexOpen() {
    return appStoreReady() && appBoxStore().isOpen(QStringLiteral("peer_files_index"));
}

// The time since the person last pressed, moved the pointer or typed in a
// window (a child of that window, watching its events).
class InputQuiet : public QObject {
public:
    explicit InputQuiet(QWindow* window) : QObject(window) {
        since_.start();
        window->installEventFilter(this);
    }
    qint64 quietFor() const { return since_.elapsed(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
            since_.restart();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer since_;
};

}  // namespace

QCoro::Task<void> handleControlRequest(std::function<QCoro::Task<bool>()> isEnabled,
                                       std::function<QCoro::Task<void>(BridgeInboundControlRequest)> handle,
                                       BridgeInboundControlRequest request,
                                       std::function<void(const QString&, const BridgeRemoteControlResponse&)> respond) {
    const QString requestId = request.requestId;
    try {
        const bool enabled = co_await isEnabled();
        if (!enabled) {
            const BridgeRemoteControlResponse refused = BridgeRemoteControlResponse::NotAuthorized{};
            respond(request.requestId, refused);
            co_return;
        }
        co_await handle(std::move(request));
    } catch (...) {
        logLine(QStringLiteral("[MyApp] Remote control request handling failed: ") + currentError());
        // Answered all the same: a request left unanswered would make the
        // sender's time limit close the whole peer connection, streams too.
        try {
            const BridgeRemoteControlResponse failed = BridgeRemoteControlResponse::Error{QStringLiteral("request failed")};
            respond(requestId, failed);
        } catch (...) {
            logLine(QStringLiteral("[MyApp] Remote control error answer failed: ") + currentError());
        }
    }
}

std::shared_ptr<RemoteControlReceiver> attachRemoteControlReceiver(ProviderContainer& root, QObject* context) {
    ProviderContainer* container = &root;
    // The receiver listens to the service without starting its host:
    // requests can only arrive once something that needs a peer has
    // started it (pairing, an own server reached over the peer link,
    // a registration with one).
    std::shared_ptr<P2pService> p2p = container->read(p2pServiceProvider);
    if (!p2p) throw std::runtime_error("the peer link is not available in this build");
    RemoteControlReceiverDeps deps;
    deps.deviceName = DeviceInfoService(getAuthStorage()).getDeviceName();
    deps.controller = container->read(remoteTargetControllerProvider);
    deps.roster = std::make_shared<CurrentDeviceRoster>([container] { return container->read(mergedRosterProvider); });
    deps.instancesOf = [container](QString nodeId) -> QCoro::Task<std::vector<SourceId>> {
        MergedRoster roster = container->read(mergedRosterProvider);
        co_return co_await roster.instancesOf(nodeId);
    };
    deps.instanceIdOf = &tavroInstanceIdOfSource;
    std::weak_ptr<P2pService> weakP2p = p2p;
    deps.respond = [weakP2p](const QString& requestId, const BridgeRemoteControlResponse& response) {
        if (auto service = weakP2p.lock()) service->respondToControl(requestId, response);
    };
    const RemoteControlReceiverFactory factory = container->read(remoteControlReceiverFactoryProvider);
    std::shared_ptr<RemoteControlReceiver> made = factory(deps);
    std::weak_ptr<RemoteControlReceiver> receiver = made;
    auto respond = deps.respond;
    QObject::connect(p2p.get(), &P2pService::controlRequest, context,
                     [container, receiver, respond](const BridgeInboundControlRequest& request) {
                         // Asked again for every request: control may have been switched off since.
                         std::function<QCoro::Task<bool>()> isEnabled = [container]() -> QCoro::Task<bool> {
                             auto current = co_await container->future(remoteControlSettingsProvider);
                             co_return current->controllableEnabled();
                         };
                         std::function<QCoro::Task<void>(BridgeInboundControlRequest)> handle =
                             [receiver](BridgeInboundControlRequest r) -> QCoro::Task<void> {
                             if (auto target = receiver.lock()) co_await target->handle(std::move(r));
                         };
                         BridgeInboundControlRequest copy = request;
                         spawnGuarded(QStringLiteral("remote control request"),
                                      handleControlRequest(isEnabled, handle, copy, respond));
                     });
    return made;
}

AppServices::AppServices(ProviderContainer& container, QObject* parent)
    : AppServices(container, Options{}, parent) {}

AppServices::AppServices(ProviderContainer& container, Options options, QObject* parent)
    : QObject(parent), container_(container), options_(std::move(options)) {
    if (!options_.now) options_.now = [] { return QDateTime::currentDateTime(); };
    if (!options_.peerFilesIndexOpen) options_.peerFilesIndexOpen = &defaultPeerFilesIndexOpen;
    if (!options_.afterFirstPage)
        options_.afterFirstPage = [this](std::function<void()> run) {
            AppStatus* status = AppStatus::instance();
            if (status->isSettled())
                run();
            else
                connect(status, &AppStatus::settled, this, std::move(run), Qt::SingleShotConnection);
        };
    start();
}

AppServices::~AppServices() {
    *alive_ = false;
    delete settingsInputQuiet_.data();
    if (menu_) menu_->detach();
    if (windowFrame_) windowFrame_->dispose();
}

// A while after the first page, when start-up's own work has long ended:
// the settings dialog is made and drawn once out of sight, so that its first
// opening only shows it (building it and its renderer's first shaders took
// about half a second in the software rasterizer). Not while a popup is
// open over the pages, a film plays, or the application has not settled
// (a page on its way, work a screen holds), nor within a few seconds of the
// person's last press, pointer move or key (the main thread is busy for a
// moment, and the dialog opens and closes out of sight under their hands);
// a few more tries later then.
void AppServices::prepareSettingsDialogLater() {
    const auto rootNavigator = [this]() -> Navigator* {
        const std::shared_ptr<AppRouter> router = container_.read(appRouterProvider);
        return router ? router->rootNavigator() : nullptr;
    };
    if (settingsPrepareTries_++ >= 5 || keptSettingsDialog()) {
        delete settingsInputQuiet_.data();
        return;
    }
    if (!settingsInputQuiet_) {
        Navigator* root = rootNavigator();
        QQuickItem* view = root ? root->view() : nullptr;
        if (QWindow* window = view ? view->window() : nullptr) settingsInputQuiet_ = new InputQuiet(window);
    }
    QTimer::singleShot(std::chrono::seconds(8), this, [this, rootNavigator] {
        if (keptSettingsDialog()) {
            delete settingsInputQuiet_.data();
            return;
        }
        Navigator* root = rootNavigator();
        const auto* quiet = static_cast<const InputQuiet*>(settingsInputQuiet_.data());
        if (!root || !root->isMounted() || (root->top() && root->top()->isPopup()) || !quiet ||
            quiet->quietFor() < 3000 || container_.read(localPlaybackActiveProvider) ||
            !AppStatus::instance()->isSettled()) {
            prepareSettingsDialogLater();
            return;
        }
        delete settingsInputQuiet_.data();
        spawnGuarded(QStringLiteral("settings dialog ahead"), prepareSettingsDialog(container_));
    });
}

void AppServices::start() {
    ProviderContainer* container = &container_;
    // The lifecycle first, so that nothing started below misses a change.
    auto lifecycle = container_.read(appLifecycleSourceProvider);
    connect(lifecycle.get(), &AppLifecycleSource::changed, this, &AppServices::onLifecycle);
    diagnostics_ = container_.listen(diagnosticsProvider, [](const auto&, const auto&) {});
    // The window background the host draws follows the palette.
    windowBackground_ = publishWindowBackground(container_);
    // Refresh on connectivity changes, and the reconnector.
    container_.read(networkChangeRefreshProvider);
    container_.read(sourceReconnectorProvider);
    // The device profile's probe starts with its first read. It opens the
    // video engine's library, hundreds of milliseconds of loading that every
    // other library load waits for, so it is read here only once the first
    // page has settled; whatever needs the profile sooner (a playback, an own
    // server's client) reads it first and so starts it then.
    options_.afterFirstPage([container] { container->read(deviceProfileHolderProvider); });
    // What waited for the first page so that no prompt covers it (the node
    // registrations' start of the peer link) may go on.
    options_.afterFirstPage([container] { container->notifier(firstPageShownProvider)->markShown(); });
    // The settings dialog, made ahead while the application is idle after
    // its first page.
    options_.afterFirstPage([this] { prepareSettingsDialogLater(); });
    // Paired devices asking this one to open an item.
    auto remote = container_.read(remoteTargetControllerProvider);
    connect(remote.get(), &RemoteTargetController::loadContent, this, &AppServices::handleLoadContent);
    // The desktop's media session follows what plays.
    container_.read(mediaSessionBridgeProvider)->start();
    // Screen-capture protection while a server is locked: the desktop has no
    // such protection, the value is only followed.
    windowSecure_ = container_.listen(windowSecureProvider, [](const std::optional<bool>&, const bool&) {},
                                      ListenOptions{true});

    // The host's menus: navigation, back, play or pause and the next episode.
    auto router = container_.read(appRouterProvider);
    auto publisher = container_.read(nowPlayingPublisherProvider);
    QPointer<AppServices> self(this);
    menuNavigation_ = std::make_unique<MenuNavigation>(container_, router, [self](const QString& why) {
        if (self) Q_EMIT self->menuNotice(why);
    });
    MenuNavigation* menus = menuNavigation_.get();
    menu_ = std::make_unique<AppMenuCommands>(
        *container_.read(hostChannelEndProvider), [menus](QString location) { menus->navigate(location); },
        [menus] { menus->back(); }, remote, [publisher] { return publisher->last(); });
    menu_->attach();

    // Positions kept on this device go to their sources once they are back.
    progressFlush_ = container_.listen(sourceProgressFlushProvider,
                                       [](const std::optional<std::shared_ptr<SourceProgressFlush>>&,
                                          const std::shared_ptr<SourceProgressFlush>&) {});

    initRemoteControlIfEnabled();
    hasTavro_ = container_.listen(
        hasTavroProvider,
        [this](const std::optional<bool>&, const bool& has) {
            if (!has) return;
            spawnGuarded(QStringLiteral("cast restore"), restoreCastSession());
            initRemoteControlIfEnabled();
        },
        ListenOptions{true});
    remoteControlEnabled_ = container_.listen(remoteControlEnabledProvider,
                                              [this](const std::optional<AsyncValue<bool>>&, const AsyncValue<bool>& next) {
                                                  const bool* enabled = next.valueOrNull();
                                                  if (enabled && *enabled) initRemoteControlIfEnabled();
                                              });
    registrations_ = container_.listen(
        nodeRegistrationsProvider,
        [this](const std::optional<std::map<SourceId, RegistrationStatus>>&,
               const std::map<SourceId, RegistrationStatus>& statuses) {
            if (anyRegistrationSucceeded(statuses)) initRemoteControlIfEnabled();
        },
        ListenOptions{true});

    spawnGuarded(QStringLiteral("peer services"), startPeerServices());

    ChannelEnd* host = container_.read(hostChannelEndProvider);
    windowFrame_ = std::make_unique<WindowFrameStateSource>(*host);
    WindowFrameStateSource* frame = windowFrame_.get();
    spawnGuarded(QStringLiteral("window chrome"), [frame]() -> QCoro::Task<void> { co_await frame->load(); });
}

void AppServices::initRemoteControlIfEnabled() {
    if (remoteGate_.succeeded || remoteGate_.inProgress) return;
    remoteGate_.inProgress = true;
    spawnGuarded(QStringLiteral("remote control"), initRemoteControl());
}

QCoro::Task<void> AppServices::initRemoteControl() {
    std::weak_ptr<bool> alive = alive_;
    ProviderContainer* container = &container_;
    try {
        auto settings = co_await container->future(remoteControlSettingsProvider);
        if (alive.expired()) co_return;
        if (!settings->controllableEnabled()) {
            logLine(QStringLiteral("[MyApp] Remote control opted out, not advertising"));
        } else {
            receiver_ = attachRemoteControlReceiver(*container, this);
            remoteGate_.succeeded = true;
        }
    } catch (...) {
        logLine(QStringLiteral("[MyApp] Failed to start remote control: ") + currentError());
    }
    if (!alive.expired()) remoteGate_.inProgress = false;
}

QCoro::Task<void> AppServices::restoreCastSession() {
    if (castRestoreAttempted_ || !container_.read(castCapabilitiesProvider).allowsCasting()) co_return;
    castRestoreAttempted_ = true;
    std::weak_ptr<bool> alive = alive_;
    ProviderContainer* container = &container_;
    try {
        // Migrated source ids are in place before a stored session is read.
        co_await legacyInstanceIdResolved(*container);
        if (alive.expired()) co_return;
        auto manager = co_await container->future(castSessionManagerProvider);
        if (alive.expired() || !manager) co_return;
        co_await manager->restoreSession();
    } catch (...) {
        logLine(QStringLiteral("[MyApp] Failed to restore cast session: ") + currentError());
    }
}

QCoro::Task<void> AppServices::startPeerServices() {
    std::weak_ptr<bool> alive = alive_;
    ProviderContainer* container = &container_;
    auto sync = container->read(peerSyncServiceProvider);
    auto host = container->read(peerFilesHostProvider);
    std::shared_ptr<PeerFilesClient> client;
    if (options_.peerFilesIndexOpen()) client = container->read(peerFilesClientProvider);
    auto backup = container->read(backupControllerProvider);
    try {
        co_await sync->start();
    } catch (...) {
        logLine(QStringLiteral("[MyApp] Peer sync failed to start: ") + currentError());
    }
    if (alive.expired()) co_return;
    // The lending host, the client of lent folders and the backup start
    // either way: a sync that could not start now may start later, and
    // what was borrowed before is still there to browse.
    host->start();
    if (client) client->start();
    spawnGuarded(QStringLiteral("backup"), backup->start());
    // A desktop application is never paused: quitting is its last chance to
    // upload what changed since the last backup.
    std::weak_ptr<BackupController> held = backup;
    backupExit_ = PlayerExitGuard::instance().registerRelease([held]() -> QCoro::Task<void> {
        if (const auto controller = held.lock()) co_await controller->flush();
    });
}

void AppServices::handleLoadContent(const LoadContentIntent& intent) {
    auto router = container_.read(appRouterProvider);
    if (!router->isMounted()) {
        logLine(QStringLiteral("[MyApp] Remote LoadContent arrived before the router mounted"));
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<AppRouter> weakRouter = router;
    auto push = [alive, weakRouter](const QString& location) {
        auto r = weakRouter.lock();
        if (alive.expired() || !r) return;
        pushRouteSafely(*r, location);
    };
    const LoadContentNavigator navigator = container_.read(loadContentNavigatorProvider);
    // The width of the window the page opens in.
    double width = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) {
            width = window->width();
            break;
        }
    }
    auto open = [navigator, intent, push, width]() -> QCoro::Task<void> {
        try {
            co_await navigator(intent, push, width);
        } catch (...) {
            logLine(QStringLiteral("[MyApp] Remote LoadContent handling failed: ") + currentError());
        }
    };
    spawnGuarded(QStringLiteral("remote load content"), open);
}

void AppServices::healListeners() {
    if (auto proxy = container_.read(mediaProxyProvider)) {
        spawnGuarded(QStringLiteral("media proxy heal"), [proxy]() -> QCoro::Task<void> {
            try {
                co_await proxy->healListener();
            } catch (...) {
                logLine(QStringLiteral("[MyApp] Media proxy heal failed: ") + currentError());
            }
        });
    }
    if (auto smb = container_.read(smbNativeProvider)) {
        spawnGuarded(QStringLiteral("SMB listener heal"), [smb]() -> QCoro::Task<void> {
            try {
                co_await smb->healListener();
            } catch (...) {
                logLine(QStringLiteral("[MyApp] SMB listener heal failed: ") + currentError());
            }
        });
    }
    if (auto bridge = container_.read(filesCastBridgeProvider)) {
        spawnGuarded(QStringLiteral("files cast bridge heal"), [bridge]() -> QCoro::Task<void> {
            try {
                co_await bridge->healListener();
            } catch (...) {
                logLine(QStringLiteral("[MyApp] Files cast bridge heal failed: ") + currentError());
            }
        });
    }
}

void AppServices::onLifecycle(AppLifecycleState state) {
    container_.notifier(sourceLockProvider)->onLifecycle(state);
    container_.read(appForegroundProvider)->onLifecycle(state);
    if (state == AppLifecycleState::resumed) {
        container_.read(connectionRefreshBusProvider)->ping(ConnectionRefreshReason::resume);
        healListeners();
    }
    if (!ambient_) {
        ProviderContainer* container = &container_;
        ambient_ = std::make_unique<AmbientLifecycleBinding>([container] { return container->read(ambientTargetsProvider); });
    }
    ambient_->handle(state);
    if (state == AppLifecycleState::paused || state == AppLifecycleState::hidden) {
        if (LogUploader* uploader = container_.read(logUploaderProvider)) {
            spawnGuarded(QStringLiteral("log flush"), flushLogs(uploader));
        }
    }
    if (state == AppLifecycleState::paused) {
        spawnGuarded(QStringLiteral("backup flush"), container_.read(backupControllerProvider)->flush());
    } else if (state == AppLifecycleState::resumed) {
        spawnGuarded(QStringLiteral("backup poll"), container_.read(backupControllerProvider)->poll());
    }
    if (applyAppLifecycleState(resumeGate_, state, options_.now())) {
        ProviderContainer* container = &container_;
        std::weak_ptr<bool> alive = alive_;
        spawnGuarded(QStringLiteral("resume invalidation"),
                     [container, alive]() -> QCoro::Task<void> { co_await invalidateOnResume(container, alive); });
    }
}

}  // namespace tavro
