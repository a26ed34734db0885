/*
 * Resolves which video output to use and records a surface failure, working through a set of
 * replaceable functions. Both operations first read the installed version, then pass it to the
 * chooser or to the failure marker. Recording a failure ends by switching the device profile to
 * the texture formats. A function that is not set is skipped.
 */
#include "player/presentation/widgets/video_surface/surface_output.h"

#include "player/core/player/device_profile/video_output.h"
#include "player/core/settings/settings_service.h"
#include "player/foundation/async/spawn.h"
#include "player/core/queries/fetch_log.h"
#include "player/foundation/state/provider_container.h"

#include <QDebug>

namespace tavro {

namespace {

// Takes the services by reference, which holds because each caller keeps its own copy in its
// coroutine frame while it awaits. A missing reader or a thrown error both give an empty version.
QCoro::Task<QString> readVersion(const SurfaceOutputServices& services) {
    QString version;
    if (!services.installedVersion) co_return version;
    try {
        auto read = services.installedVersion();
        version = co_await std::move(read);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[VideoOutput] Could not read the app version: ") +
                                    describeException(std::current_exception());
    }
    co_return version;
}

}  // namespace

SurfaceOutputServices surfaceOutputServicesIn(ProviderContainer& container) {
    const VideoOutputSettings settings = container.read(videoOutputSettingsProvider);
    auto fetchLog = container.read(fetchLogProvider);
    SurfaceOutputServices services;
    services.installedVersion = settings.installedVersion;
    // The settings are captured by value, so the function does not depend on the container
    // reference after this call returns.
    services.chooseOutput = [settings](QString version) -> QCoro::Task<SurfaceOutputChoice> {
        const VideoOutputChoice choice = co_await resolveVideoOutputChoice(version, linuxSurfaceEligibility(), settings);
        co_return SurfaceOutputChoice{choice.failedEarlier, choice.path};
    };
    auto service = container.read(coreSettingsServiceProvider);
    services.setSurfaceFailedVersion = [service](QString version) { return service->setSurfaceFailedVersion(version); };
    services.syncProfileHdrFormats = [fetchLog](VideoOutputPath path) {
        return syncSurfaceProfileHdrFormats(DeviceProfileHolder::instance(), path, fetchLog);
    };
    return services;
}

QCoro::Task<SurfaceOutputChoice> resolveSurfaceVideoOutput(SurfaceOutputServices services) {
    const QString version = co_await readVersion(services);
    SurfaceOutputChoice choice;
    // Without a chooser the default stands: the texture output, with no earlier failure.
    if (!services.chooseOutput) co_return choice;
    auto choosing = services.chooseOutput(version);
    choice = co_await std::move(choosing);
    co_return choice;
}

QCoro::Task<void> recordSurfaceFailure(SurfaceOutputServices services) {
    const QString version = co_await readVersion(services);
    // An empty version would not identify any installation, so no marker is stored for it.
    if (!version.isEmpty() && services.setSurfaceFailedVersion) {
        try {
            auto store = services.setSurfaceFailedVersion(version);
            co_await std::move(store);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[PlayerVideoSurface] Could not record the failure: ") +
                                        describeException(std::current_exception());
        }
    }
    // Outside the try block, so the profile is switched even when the version was unreadable or
    // the store failed.
    co_await syncSurfaceProfileOutput(services, VideoOutputPath::texture);
}

QCoro::Task<void> syncSurfaceProfileOutput(SurfaceOutputServices services, VideoOutputPath path) {
    if (!services.syncProfileHdrFormats) co_return;
    auto sync = services.syncProfileHdrFormats(path);
    co_await std::move(sync);
}

const Provider<SurfaceOutputServices> surfaceOutputServicesProvider{
    "surfaceOutputServicesProvider", [](Ref ref) { return surfaceOutputServicesIn(ref.container()); }};

}  // namespace tavro
