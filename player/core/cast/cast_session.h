#pragma once

// What the player and its chrome see of casting: the chosen target, the
// running cast session, the manager that starts and seeks casts, the
// capabilities that decide whether a cast button is offered, the device
// picker and the messages of cast failures.
//
// This build has no receiver backend: the providers answer no capabilities,
// no manager, no target and no session, so every screen behaves as when
// nothing is cast. A casting backend replaces them (tests install doubles).
#include "player/core/cast/cast_contracts.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

class AppLocalizations;

enum class CastProtocolKind { chromecast, dlna, tavro };

struct CastDevice {
    QString id;
    QString name;
    CastProtocolKind protocol = CastProtocolKind::chromecast;
    // Two devices are the same target when their ids are.
    friend bool operator==(const CastDevice& a, const CastDevice& b) { return a.id == b.id; }
};

enum class CastConnectionState { connecting, connected, lost };
enum class CastPlaybackState { idle, buffering, playing, paused };

// What the receiver shows; the position is in real media time.
struct CastMediaInfo {
    QString nowPlayingTitle;
    std::chrono::microseconds duration{0};
    std::optional<std::chrono::microseconds> position;
    friend bool operator==(const CastMediaInfo&, const CastMediaInfo&) = default;
};

struct CastSession {
    CastDevice device;
    std::optional<CastMediaInfo> mediaInfo;
    CastPlaybackState playbackState = CastPlaybackState::idle;
    CastConnectionState connectionState = CastConnectionState::connecting;
    // A peer target has not answered recently.
    bool isSyncing = false;
    friend bool operator==(const CastSession& a, const CastSession& b) {
        return a.device == b.device && a.device.name == b.device.name && a.mediaInfo == b.mediaInfo &&
               a.playbackState == b.playbackState && a.connectionState == b.connectionState &&
               a.isSyncing == b.isSyncing;
    }
};

// The cast content of an own-server item.
struct TavroCastContent {
    SourceId sourceId;
    QString fileId;
    QString mediaId;
    QString mediaType;  // "episode" for episodes
    std::optional<QString> showId;
    bool isEpisode() const { return mediaType == QLatin1String("episode"); }
    friend bool operator==(const TavroCastContent&, const TavroCastContent&) = default;
};

using CastContent = std::variant<SourceCastContent, TavroCastContent>;

struct CastLaunchRequest {
    CastContent content;
    QString title;
    std::optional<std::chrono::microseconds> startPosition;  // real media time
    std::vector<CastSubtitleTrack> subtitles;
    std::optional<std::chrono::microseconds> duration;
    std::optional<QString> selectedSubtitleTrackId;
};

// Which receiver families discovery looks for.
struct CastCapabilities {
    bool discoverChromecast = false;
    bool discoverDlna = false;
    bool allowsCasting() const { return discoverChromecast || discoverDlna; }
    friend bool operator==(const CastCapabilities&, const CastCapabilities&) = default;
};

// The state of the cast icon.
enum class CastConnection { none, connecting, connectedIdle, casting, chosenOffline };
CastConnection castConnectionFor(const std::optional<CastSession>& session, const std::optional<CastDevice>& target);

class CastSessionManager {
public:
    virtual ~CastSessionManager() = default;
    // Fails with CastBackendException when the receiver cannot be reached or
    // refuses, or with another error.
    virtual QCoro::Task<void> startCast(CastDevice device, CastLaunchRequest request) = 0;
    // Seeks the receiver to a real position (restarting an HLS cast whose
    // window does not hold it).
    virtual QCoro::Task<void> seek(std::chrono::microseconds position) = 0;
    // Re-attaches to the session stored when the application last stopped,
    // when it has not expired and its receiver still plays the same content.
    virtual QCoro::Task<void> restoreSession() { co_return; }
};

// The published cast session, none while nothing is cast.
class CastSessionNotifier : public Notifier<std::optional<CastSession>> {
public:
    std::optional<CastSession> build() override { return std::nullopt; }
    void publish(std::optional<CastSession> session) { setState(std::move(session)); }
};

// The cast target the user chose, none when none is.
class CastTargetNotifier : public Notifier<std::optional<CastDevice>> {
public:
    std::optional<CastDevice> build() override { return std::nullopt; }
    void choose(std::optional<CastDevice> device) { setState(std::move(device)); }
};

inline const Provider<CastCapabilities> castCapabilitiesProvider{"castCapabilitiesProvider",
                                                                 [](Ref) { return CastCapabilities{}; }};
inline const FutureProvider<std::shared_ptr<CastSessionManager>> castSessionManagerProvider{
    "castSessionManagerProvider", [](Ref) -> QCoro::Task<std::shared_ptr<CastSessionManager>> {
        co_return std::shared_ptr<CastSessionManager>();
    }};
inline const NotifierProvider<CastSessionNotifier> castSessionProvider{"castSessionProvider"};
inline const NotifierProvider<CastTargetNotifier> castTargetProvider{"castTargetProvider"};

// True only while there is a session with media.
inline const Provider<bool> isCastingProvider{"isCastingProvider", [](Ref ref) {
    const auto& session = ref.watch(castSessionProvider);
    return session && session->mediaInfo.has_value();
}};
// The session's device, else the chosen target.
inline const Provider<std::optional<CastDevice>> castDisplayDeviceProvider{
    "castDisplayDeviceProvider", [](Ref ref) -> std::optional<CastDevice> {
        if (const auto& session = ref.watch(castSessionProvider)) return session->device;
        return ref.watch(castTargetProvider);
    }};
inline const Provider<CastConnection> castConnectionProvider{"castConnectionProvider", [](Ref ref) {
    return castConnectionFor(ref.watch(castSessionProvider), ref.watch(castTargetProvider));
}};

// Opens the cast device picker over `context` and answers the chosen device,
// none when dismissed. This build has no picker: it answers none.
using CastDevicePicker = std::function<QCoro::Task<std::optional<CastDevice>>(QObject* context)>;
inline const Provider<CastDevicePicker> castDevicePickerProvider{"castDevicePickerProvider", [](Ref) {
    return CastDevicePicker([](QObject*) -> QCoro::Task<std::optional<CastDevice>> { co_return std::nullopt; });
}};

// The text a cast failure is shown with; `peerTarget` when the device is
// another instance of this application.
QString castErrorMessage(const AppLocalizations& l10n, const CastBackendException& error, bool peerTarget);
// Failures the user mends in the system's settings (a longer toast).
bool castErrorNeedsSettings(const CastBackendException& error);

}  // namespace tavro
