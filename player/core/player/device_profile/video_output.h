#pragma once

// Where video is drawn, and the providers of the device profile.
#include "player/core/player/device_profile/device_profile_holder.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <QCoreApplication>
#include <QSet>

namespace tavro {

enum class HdrIneligibleReason { unsupportedPlatform, noColorManagement };

// Whether the HDR surface may be used on this desktop at all.
struct HdrEligibility {
    bool eligible = false;
    std::optional<HdrIneligibleReason> reason;
    friend bool operator==(const HdrEligibility&, const HdrEligibility&) = default;
};
// "HdrEligibility(false, HdrIneligibleReason.unsupportedPlatform)".
QString toString(const HdrEligibility& eligibility);

enum class PlayerPlatform { android, fuchsia, iOS, linux, macOS, windows };
// The platform this build runs on.
inline constexpr PlayerPlatform runningPlayerPlatform = PlayerPlatform::linux;

struct VideoOutputChoice {
    bool failedEarlier = false;
    VideoOutputPath path = VideoOutputPath::texture;
    friend bool operator==(const VideoOutputChoice&, const VideoOutputChoice&) = default;
};

// The rules of the choice, first match wins: forced texture; platforms
// without the surface; an ineligible Linux desktop; the legacy output
// setting; a surface failure recorded under the installed version; else the
// surface.
VideoOutputPath chooseVideoOutputPath(const QString& installedVersion, const std::optional<QString>& failedVersion,
                                      bool forceTexture, bool legacyOutput, const HdrEligibility& eligibility,
                                      PlayerPlatform platform);

// The settings the choice reads, and the installed version. Each reader may
// fail; the choice then takes its fallback.
struct VideoOutputSettings {
    // "legacy_video_output" (else the older "legacy_mac_video_output"): true
    // only when stored as "true".
    std::function<QCoro::Task<bool>()> legacyVideoOutput;
    // "mac_surface_failed_version": the installed version under which the
    // surface failed to start.
    std::function<QCoro::Task<std::optional<QString>>()> surfaceFailedVersion;
    std::function<QCoro::Task<QString>()> installedVersion;
};

QCoro::Task<VideoOutputChoice> resolveVideoOutputChoice(QString installedVersion, HdrEligibility eligibility,
                                                        VideoOutputSettings settings,
                                                        PlayerPlatform platform = runningPlayerPlatform);
// The installed version, or "" when it cannot be read.
QCoro::Task<QString> readInstalledVersion(std::function<QCoro::Task<QString>()> reader);

// Linux decides eligibility by itself; this build has no surface of its own,
// so the answer is always (false, unsupportedPlatform).
HdrEligibility linuxSurfaceEligibility();
// Reads the eligibility, the installed version and the settings and answers
// the chosen path.
QCoro::Task<std::optional<VideoOutputPath>> resolveSurfaceOutputPath(VideoOutputSettings settings);

// The settings service's readers. Until the settings service is wired in by
// start-up, the defaults answer: legacy output off, no failure marker, and
// the application's own version.
extern const Provider<VideoOutputSettings> videoOutputSettingsProvider;

// Engine players for the decoder probe and the media probe.
extern const Provider<PlayerFactory> playerFactoryProvider;

extern const FutureProvider<HdrEligibility> surfaceEligibilityProvider;

// Where the detection reads the engine's decoder list first: the decoder
// probe program beside the executable (installedDecoderProbe); an engine
// instance of this process (playerFactoryProvider) only when it reads none.
extern const Provider<DecoderListSource> decoderListSourceProvider;

// Runs the detection in the background and installs its profile.
void startDeviceProfileDetection(DeviceProfileHolder& holder, std::shared_ptr<FetchLog> fetchLog,
                                 VideoOutputSettings settings, PlayerFactory players,
                                 DecoderListSource outside = {});

// The holder, kept for the container's life; its first read starts the
// detection (not awaited) and answers at once.
extern const Provider<DeviceProfileHolder*> deviceProfileHolderProvider;

// Whether any player screen shows video on the HDR surface now. Owners are
// compared by identity; claiming twice counts once.
class VideoSurfaceOutputNotifier : public Notifier<bool> {
public:
    bool build() override { return !owners_.isEmpty(); }
    void claim(const void* owner);
    void release(const void* owner);

private:
    QSet<const void*> owners_;
};
extern const NotifierProvider<VideoSurfaceOutputNotifier> videoSurfaceOutputProvider;

}  // namespace tavro
