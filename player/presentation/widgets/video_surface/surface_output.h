#pragma once

// Choosing between the HDR surface and the texture output, remembering that
// the surface failed under this installed version, and keeping the advertised
// device profile in step with the output in use.
#include "player/core/playback/video_output.h"
#include "player/foundation/state/provider.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tavro {

struct SurfaceOutputChoice {
    bool failedEarlier = false;
    VideoOutputPath path = VideoOutputPath::texture;
    friend bool operator==(const SurfaceOutputChoice&, const SurfaceOutputChoice&) = default;
};

// What these operations use of the settings, the installed version and the
// playback core. Each may fail; the operations log and go on.
struct SurfaceOutputServices {
    // The installed application version ("" when it cannot be read).
    std::function<QCoro::Task<QString>()> installedVersion;
    // The playback core's choice for that version (reads the legacy output
    // setting and the failure marker itself).
    std::function<QCoro::Task<SurfaceOutputChoice>(QString installedVersion)> chooseOutput;
    // Stores the surface-failure marker ("mac_surface_failed_version").
    std::function<QCoro::Task<void>(QString version)> setSurfaceFailedVersion;
    // Sets the device profile's HDR formats for the path (and clears the
    // fetch log when they change).
    std::function<QCoro::Task<void>(VideoOutputPath path)> syncProfileHdrFormats;
};

// The application's services: the installed version and the output choice
// of the video output settings, the surface eligibility of this desktop,
// the settings service's failure marker, and the device profile holder with
// the fetch log.
SurfaceOutputServices surfaceOutputServicesIn(ProviderContainer& container);
extern const Provider<SurfaceOutputServices> surfaceOutputServicesProvider;

QCoro::Task<SurfaceOutputChoice> resolveSurfaceVideoOutput(SurfaceOutputServices services);
// Stores the installed version as the failure marker (never an empty one; a
// failed store is logged) and switches the profile to the texture formats.
QCoro::Task<void> recordSurfaceFailure(SurfaceOutputServices services);
QCoro::Task<void> syncSurfaceProfileOutput(SurfaceOutputServices services, VideoOutputPath path);

}  // namespace tavro
