#pragma once

// The long-lived services the application root starts once the routed
// pages can show, in this order: the diagnostics consent (applied to the
// crash reporter and the log uploader), the host's window background, connection
// refresh and the source reconnector, the device profile probe, requests of
// paired devices to open an item, the media session, the host's menu
// commands, remote control, the restore of a cast session, peer sync with
// the file lending that waits for it, and the configuration backup. The
// peer link itself is not started here: the first action that needs a peer
// starts it, since its start reads this device's node identity from the
// keychain, which may ask the user to unlock it. It also follows the application's lifecycle: the source lock,
// foreground tracking, a refresh ping and listener heals on resume, log and
// backup flushes when leaving, and, after 30 s away, fresh answers
// everywhere and a recovery of stuck downloads.
#include "player/core/app_menu/app_menu.h"
#include "player/core/diagnostics/diagnostics_controller.h"
#include "player/core/lifecycle/ambient_lifecycle_binding.h"
#include "player/core/lifecycle/app_lifecycle_state.h"
#include "player/core/player/player_exit_guard.h"
#include "player/core/p2p/registration_status.h"
#include "player/core/playback/source_progress_flush.h"
#include "player/core/queries/source_rules.h"
#include "player/core/remote/remote_control.h"
#include "player/core/theme/tavro_palette.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/widgets/window_chrome/window_chrome.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace tavro {

class P2pService;

// One remote-control request: answered "not authorised" when control is off
// now (it is asked for every request), else handed to the receiver. Failures
// are logged.
QCoro::Task<void> handleControlRequest(std::function<QCoro::Task<bool>()> isEnabled,
                                       std::function<QCoro::Task<void>(BridgeInboundControlRequest)> handle,
                                       BridgeInboundControlRequest request,
                                       std::function<void(const QString&, const BridgeRemoteControlResponse&)> respond);

// Makes the remote-control receiver of the container and hands it the peer
// service's control requests (each one through handleControlRequest) for as
// long as `context` lives; the caller keeps the receiver. Throws without a
// peer service.
class MenuNavigation;
class RemoteControlReceiver;
std::shared_ptr<RemoteControlReceiver> attachRemoteControlReceiver(ProviderContainer& container, QObject* context);

class AppServices : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The wall clock the resume gate reads.
        std::function<QDateTime()> now;
        // Whether the store has the box "peer_files_index" open.
        std::function<bool()> peerFilesIndexOpen;
        // Runs the function once the first page has settled (at once when it
        // already has).
        std::function<void(std::function<void()>)> afterFirstPage;
    };

    AppServices(ProviderContainer& container, QObject* parent = nullptr);
    AppServices(ProviderContainer& container, Options options, QObject* parent = nullptr);
    ~AppServices() override;

    // One lifecycle change, as the lifecycle source reports it.
    void onLifecycle(AppLifecycleState state);

    // At most one attempt at a time, and none once one succeeded.
    void initRemoteControlIfEnabled();
    bool remoteControlStarted() const { return remoteGate_.succeeded; }
    bool remoteControlAttempting() const { return remoteGate_.inProgress; }

Q_SIGNALS:
    // A menu choice that could not be carried out, and why.
    void menuNotice(const QString& why);

private:
    struct RemoteControlGate {
        bool inProgress = false;
        bool succeeded = false;
    };

    void start();
    QCoro::Task<void> initRemoteControl();
    QCoro::Task<void> restoreCastSession();
    QCoro::Task<void> startPeerServices();
    void handleLoadContent(const LoadContentIntent& intent);
    void healListeners();
    void prepareSettingsDialogLater();

    ProviderContainer& container_;
    Options options_;
    ResumeGate resumeGate_{std::chrono::seconds(30)};
    RemoteControlGate remoteGate_;
    bool castRestoreAttempted_ = false;
    std::unique_ptr<MenuNavigation> menuNavigation_;
    std::unique_ptr<AppMenuCommands> menu_;
    std::unique_ptr<AmbientLifecycleBinding> ambient_;
    // The window frame as the host reports it. The title bar's button layout
    // is not asked for: the desktop draws the window buttons here, so App has
    // nothing to place by it.
    std::unique_ptr<WindowFrameStateSource> windowFrame_;
    std::shared_ptr<RemoteControlReceiver> receiver_;
    ProviderSubscription<TavroPalette> windowBackground_;
    ProviderSubscription<bool> windowSecure_;
    ProviderSubscription<bool> hasTavro_;
    ProviderSubscription<AsyncValue<bool>> remoteControlEnabled_;
    ProviderSubscription<std::map<SourceId, RegistrationStatus>> registrations_;
    // Keeps the offline progress flush (and its status subscriptions) alive.
    ProviderSubscription<std::shared_ptr<SourceProgressFlush>> progressFlush_;
    // Built once at start, so the stored diagnostics consent reaches the
    // crash reporter and the log uploader before any screen opens.
    ProviderSubscription<AsyncValue<DiagnosticsState>> diagnostics_;
    // Uploads pending backup changes when the application quits.
    std::shared_ptr<PlayerExitGuard::Registration> backupExit_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int settingsPrepareTries_ = 0;
    // The time since the last input in the window, while the settings dialog
    // waits to be made ahead.
    QPointer<QObject> settingsInputQuiet_;

public:
    const WindowFrameStateSource* windowFrame() const { return windowFrame_.get(); }
};

}  // namespace tavro
