#include "player/presentation/app/app_services.h"

#include "player/core/downloads/download_providers.h"
#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/media_session/media_session_providers.h"
#include "player/core/platform/window_background.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/queries/invalidator.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/reconnect/app_foreground.h"
#include "player/core/sources/reconnect/connection_refresh_bus.h"
#include "player/core/sources/reconnect/connectivity_changes.h"
#include "player/core/sources/reconnect/source_reconnector.h"
#include "player/foundation/async/spawn.h"

#include <QDateTime>
#include <QDebug>

namespace tavro {

namespace {

QCoro::Task<void> invalidateOnResume(std::shared_ptr<Invalidator> invalidator) {
    try {
        co_await invalidator->invalidateAll();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[MyApp] Resume invalidation failed: ") +
                                    describeException(std::current_exception());
    }
}

// Transfers that stopped while the application was away are taken up again.
QCoro::Task<void> recoverDownloadsOnResume(ProviderContainer* container) {
    try {
        const auto service = co_await container->future(downloadManagerProvider);
        co_await service->recoverStuckDownloads();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[MyApp] Download recovery on resume failed: ") +
                                    describeException(std::current_exception());
    }
}

}  // namespace

AppServices::AppServices(ProviderContainer& container, QObject* parent) : QObject(parent), container_(container) {
    // The window background the host draws follows the palette.
    windowBackground_ = publishWindowBackground(container_);
    // Refresh on connectivity changes, and the reconnector.
    container_.read(networkChangeRefreshProvider);
    container_.read(sourceReconnectorProvider);
    // The device profile's probe starts with its first read.
    container_.read(deviceProfileHolderProvider);
    // The desktop's media session follows what plays.
    container_.read(mediaSessionBridgeProvider)->start();
    // Positions kept on this device go to their sources once they are back.
    progressFlush_ = container_.listen(sourceProgressFlushProvider,
                                       [](const std::optional<std::shared_ptr<SourceProgressFlush>>&,
                                          const std::shared_ptr<SourceProgressFlush>&) {});
    auto lifecycle = container_.read(appLifecycleSourceProvider);
    connect(lifecycle.get(), &AppLifecycleSource::changed, this, &AppServices::onLifecycle);
}

void AppServices::onLifecycle(AppLifecycleState state) {
    container_.notifier(sourceLockProvider)->onLifecycle(state);
    container_.read(appForegroundProvider)->onLifecycle(state);
    if (state == AppLifecycleState::resumed) {
        container_.read(connectionRefreshBusProvider)->ping(ConnectionRefreshReason::resume);
        recoverDownloadsOnResume(&container_);
    }
    if (applyAppLifecycleState(resumeGate_, state, QDateTime::currentDateTime())) {
        spawnGuarded(QStringLiteral("resume invalidation"), invalidateOnResume(container_.read(invalidatorProvider)));
    }
}

}  // namespace tavro
