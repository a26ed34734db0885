#pragma once

// The one update state of the app and the operations that change it:
// checking, requesting an update, choosing a track, restarting. The backend
// is chosen once at start; every step re-checks that the notifier is still
// alive after each wait.
#include "player/core/update/update_backend.h"
#include "player/foundation/channels/method_channel.h"
#include "player/foundation/state/notifier.h"

#include <QMetaObject>

#include <functional>
#include <memory>

namespace tavro {

using InstalledVersionReader = std::function<QCoro::Task<QString>()>;
using UpdateBackendFactory = std::function<QCoro::Task<std::unique_ptr<UpdateBackend>>(QString currentVersion)>;
using InstallPermissionCheck = std::function<QCoro::Task<bool>()>;

// The installed version (the application's version text).
extern const Provider<InstalledVersionReader> installedVersionReaderProvider;
// The backend for this host: the host's updater when it has one, else none.
extern const Provider<UpdateBackendFactory> updateBackendFactoryProvider;
// Whether the platform's installer may install from this app.
extern const Provider<InstallPermissionCheck> installPermissionCheckProvider;

// "player/installer"'s "canInstall": false without a handler or on an error.
class AndroidInstaller {
public:
    static QCoro::Task<bool> canInstall(ChannelEnd& end);
};

class UpdateNotifier : public Notifier<UpdateState> {
public:
    ~UpdateNotifier() override;

    UpdateState build() override;

    QCoro::Task<void> checkForUpdate();
    QCoro::Task<void> requestUpdate();
    QCoro::Task<void> selectTrack(UpdateTrack track);
    QCoro::Task<void> restart();
    bool canUpdateInPlace() const { return backend_ && backend_->canUpdateInPlace(); }

private:
    QCoro::Task<void> init();
    QCoro::Task<void> refresh();
    void applyOutcome(const UpdateOutcome& outcome);
    void applyTrackOutcome(const TrackSwitchOutcome& outcome);
    void setInstallPending(bool pending);
    QCoro::Task<void> onResumed();
    void change(const UpdateState::Change& c) { update([&](const UpdateState& s) { return s.copyWith(c); }); }
    void dispose();

    std::shared_ptr<UpdateBackend> backend_;
    bool installPending_ = false;
    QMetaObject::Connection lifecycle_;
    bool started_ = false;
};

extern const NotifierProvider<UpdateNotifier> updateProvider;

}  // namespace tavro
