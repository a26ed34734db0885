/*
 * Decides whether video goes to the texture or the surface, and starts the background detection
 * that uses the answer. Creating the value of deviceProfileHolderProvider hands the settings
 * readers, player factory and decoder source to startDeviceProfileDetection. The detection
 * receives a resolver that gathers version and settings asynchronously, then leaves the decision
 * to the synchronous chooseVideoOutputPath. A reader that throws is logged and replaced by a
 * fallback, so the choice still completes. Separately, VideoSurfaceOutputNotifier derives one flag
 * from the set of owners now claiming the surface.
 */
#include "player/core/player/device_profile/video_output.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

QString toString(const HdrEligibility& eligibility) {
    QString reason = QStringLiteral("null");
    if (eligibility.reason)
        reason = *eligibility.reason == HdrIneligibleReason::unsupportedPlatform
                     ? QStringLiteral("HdrIneligibleReason.unsupportedPlatform")
                     : QStringLiteral("HdrIneligibleReason.noColorManagement");
    return QStringLiteral("HdrEligibility(%1, %2)")
        .arg(eligibility.eligible ? QStringLiteral("true") : QStringLiteral("false"), reason);
}

VideoOutputPath chooseVideoOutputPath(const QString& installedVersion, const std::optional<QString>& failedVersion,
                                      bool forceTexture, bool legacyOutput, const HdrEligibility& eligibility,
                                      PlayerPlatform platform) {
    if (forceTexture) return VideoOutputPath::texture;
    if (platform == PlayerPlatform::android || platform == PlayerPlatform::fuchsia || platform == PlayerPlatform::iOS)
        return VideoOutputPath::texture;
    // Eligibility counts on Linux only: macOS and Windows go on to the checks below even when it
    // is false.
    if (platform == PlayerPlatform::linux && !eligibility.eligible) return VideoOutputPath::texture;
    if (legacyOutput) return VideoOutputPath::texture;
    // The match is exact, so a marker lapses when the version changes: "1.4.0" recorded with
    // "1.4.1" installed still gives the surface.
    if (failedVersion && *failedVersion == installedVersion) return VideoOutputPath::texture;
    return VideoOutputPath::surface;
}

QCoro::Task<VideoOutputChoice> resolveVideoOutputChoice(QString installedVersion, HdrEligibility eligibility,
                                                        VideoOutputSettings settings, PlayerPlatform platform) {
    bool legacy = false;
    // Each reader has its own try block, so a failure here leaves legacy at false and the failure
    // marker is still read.
    try {
        legacy = co_await settings.legacyVideoOutput();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[VideoOutput] Could not read the legacy output setting: ") +
                                    describeException(std::current_exception());
    }
    std::optional<QString> failedVersion;
    try {
        failedVersion = co_await settings.surfaceFailedVersion();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[VideoOutput] Could not read the surface failure marker: ") +
                                    describeException(std::current_exception());
    }
    VideoOutputChoice choice;
    choice.path = chooseVideoOutputPath(installedVersion, failedVersion, false, legacy, eligibility, platform);
    // Worked out apart from the path: on an ineligible Linux desktop a matching marker still sets
    // this, though eligibility already forced the texture. The legacy setting suppresses it.
    choice.failedEarlier = !legacy && failedVersion && *failedVersion == installedVersion;
    co_return choice;
}

// The reader is taken by value so that the coroutine keeps its own copy while suspended. An empty
// function throws inside the try, and so also ends in the fallback.
QCoro::Task<QString> readInstalledVersion(std::function<QCoro::Task<QString>()> reader) {
    try {
        co_return co_await reader();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[VideoOutput] Could not read the app version: ") +
                                    describeException(std::current_exception());
    }
    co_return QString();
}

HdrEligibility linuxSurfaceEligibility() { return HdrEligibility{false, HdrIneligibleReason::unsupportedPlatform}; }

QCoro::Task<std::optional<VideoOutputPath>> resolveSurfaceOutputPath(VideoOutputSettings settings) {
    const HdrEligibility eligibility = linuxSurfaceEligibility();
    const QString version = co_await readInstalledVersion(settings.installedVersion);
    // The platform defaults to Linux and the eligibility is false, so the path comes out as
    // texture whatever the readers answer.
    const VideoOutputChoice choice = co_await resolveVideoOutputChoice(version, eligibility, settings);
    co_return choice.path;
}

void startDeviceProfileDetection(DeviceProfileHolder& holder, std::shared_ptr<FetchLog> fetchLog,
                                 VideoOutputSettings settings, PlayerFactory players, DecoderListSource outside) {
    // The holder is captured by reference and must outlive the detection. The coroutine reaches
    // its captures through the lambda object, which must therefore live until the coroutine
    // finishes.
    spawnGuarded(QStringLiteral("device profile detection"),
                 [&holder, fetchLog = std::move(fetchLog), settings = std::move(settings), players = std::move(players),
                  outside = std::move(outside)]() -> QCoro::Task<void> {
                     OutputPathResolver resolver = [settings] { return resolveSurfaceOutputPath(settings); };
                     DeviceProfile profile = co_await detectDeviceProfile(resolver, players, outside);
                     co_await applyDetectedProfile(holder, std::move(profile), fetchLog);
                 });
}

void VideoSurfaceOutputNotifier::claim(const void* owner) {
    owners_.insert(owner);
    // The set changes even when not mounted, so a later build() still sees the claim; only the
    // state update is skipped.
    if (mounted()) setState(!owners_.isEmpty());
}

void VideoSurfaceOutputNotifier::release(const void* owner) {
    owners_.remove(owner);
    // Recomputed from the set, not simply cleared: with two owners, releasing one keeps the state
    // true. Releasing an unknown owner changes nothing.
    if (mounted()) setState(!owners_.isEmpty());
}

const Provider<VideoOutputSettings> videoOutputSettingsProvider{
    "videoOutputSettingsProvider", [](Ref) {
        VideoOutputSettings settings;
        settings.legacyVideoOutput = []() -> QCoro::Task<bool> { co_return false; };
        settings.surfaceFailedVersion = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        settings.installedVersion = []() -> QCoro::Task<QString> {
            // Read at each call, so a version set after this provider was created is still picked
            // up.
            co_return QCoreApplication::applicationVersion();
        };
        return settings;
    }};

const Provider<PlayerFactory> playerFactoryProvider{"playerFactoryProvider",
                                                    [](Ref) { return enginePlayerFactory(); }};

const Provider<DecoderListSource> decoderListSourceProvider{
    "decoderListSourceProvider", [](Ref) -> DecoderListSource {
        // The probe runs when the source is called, not when the provider is read.
        return [] { return runDecoderProbe(installedDecoderProbe()); };
    }};

const FutureProvider<HdrEligibility> surfaceEligibilityProvider{
    "surfaceEligibilityProvider", [](Ref) -> QCoro::Task<HdrEligibility> { co_return linuxSurfaceEligibility(); }};

const Provider<DeviceProfileHolder*> deviceProfileHolderProvider{
    "deviceProfileHolderProvider", [](Ref ref) {
        // A pointer to the shared instance; the provider does not own it.
        DeviceProfileHolder* holder = &DeviceProfileHolder::instance();
        startDeviceProfileDetection(*holder, ref.read(fetchLogProvider), ref.read(videoOutputSettingsProvider),
                                    ref.read(playerFactoryProvider), ref.read(decoderListSourceProvider));
        return holder;
    }};

const NotifierProvider<VideoSurfaceOutputNotifier> videoSurfaceOutputProvider{"videoSurfaceOutputProvider"};

}  // namespace tavro
