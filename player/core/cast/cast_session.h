#pragma once

// What the player and its chrome see of casting: the chosen target, the
// running cast session, the manager that starts and seeks casts, the
// capabilities that decide whether a cast button is offered, the device
// picker and the messages of cast failures.
//
// Until the application installs its casting (castServices, in the
// application's providers) they answer no capabilities, no manager, no target
// and no session, so every screen behaves as when nothing is cast; tests
// install doubles.
#include "player/core/cast/cast_contracts.h"
#include "player/domain/source_id.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/json/json.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QMap>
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

// `tavro`: another instance of this application, reached over the peer link.
enum class CastProtocolKind { chromecast, dlna, tavro };
QString toName(CastProtocolKind kind);
// "dlna" and "tavro" by name; any other text is a Chromecast.
CastProtocolKind castProtocolFromName(const QString& name);

// The text, or JSON null for none.
Json jsonTextOrNull(const std::optional<QString>& text);

struct CastDevice {
    QString id;  // the receiver's id on the LAN, the peer's node id for peer targets
    QString name;
    CastProtocolKind protocol = CastProtocolKind::chromecast;
    std::optional<QString> model;  // a Chromecast's "md" TXT value
    std::optional<QString> host;   // IP address text of a LAN receiver
    std::optional<int> port;
    // Protocol extras: "md", "nodeId", "sources" (comma-separated source
    // ids), "nowPlayingTitle", "statusUnavailable".
    QMap<QString, QString> metadata;

    // {"id", "name", "protocol", "model", "host", "port", "metadata"}.
    Json toJson() const;
    // Metadata values become text; a missing "metadata" is empty. Throws
    // std::invalid_argument without a text id.
    static CastDevice fromJson(const Json& json);
    // "CastDevice(id: …, name: …, protocol: …, model: …)"
    QString toString() const;

    // Two devices are the same target when their ids are.
    friend bool operator==(const CastDevice& a, const CastDevice& b) { return a.id == b.id; }
};

enum class CastConnectionState { connecting, connected, lost };
enum class CastPlaybackState { idle, buffering, playing, paused };

// What the receiver shows; the position is in real media time.
struct CastMediaInfo {
    QString nowPlayingTitle;
    std::optional<QString> imageUrl;
    std::chrono::microseconds duration{0};  // zero when unknown
    std::optional<std::chrono::microseconds> position;
    friend bool operator==(const CastMediaInfo&, const CastMediaInfo&) = default;
};

struct CastSession {
    CastDevice device;
    std::optional<CastMediaInfo> mediaInfo;
    CastPlaybackState playbackState = CastPlaybackState::idle;
    CastConnectionState connectionState = CastConnectionState::connecting;
    std::vector<CastSubtitleTrack> subtitles;
    std::optional<CastSubtitleTrack> selectedSubtitle;
    // A peer target has not answered recently.
    bool isSyncing = false;
    friend bool operator==(const CastSession& a, const CastSession& b) {
        return a.device == b.device && a.device.name == b.device.name && a.mediaInfo == b.mediaInfo &&
               a.playbackState == b.playbackState && a.connectionState == b.connectionState &&
               a.subtitles == b.subtitles && a.selectedSubtitle == b.selectedSubtitle && a.isSyncing == b.isSyncing;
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

    CastLaunchRequest withStartPosition(std::optional<std::chrono::microseconds> position) const {
        CastLaunchRequest copy = *this;
        copy.startPosition = position;
        return copy;
    }
    // None clears the selection.
    CastLaunchRequest withSelectedSubtitle(std::optional<QString> trackId) const {
        CastLaunchRequest copy = *this;
        copy.selectedSubtitleTrackId = std::move(trackId);
        return copy;
    }
};

// Which receiver families discovery looks for.
struct CastCapabilities {
    bool discoverChromecast = false;
    bool discoverDlna = false;
    bool allowsCasting() const { return discoverChromecast || discoverDlna; }
    // Both families on every platform this application runs on.
    static CastCapabilities forCurrentPlatform() { return {true, true}; }
    friend bool operator==(const CastCapabilities&, const CastCapabilities&) = default;
};

// The state of the cast icon.
enum class CastConnection { none, connecting, connectedIdle, casting, chosenOffline };
CastConnection castConnectionFor(const std::optional<CastSession>& session, const std::optional<CastDevice>& target);

// Where a peer target was when its cast was pulled back to this device.
struct PulledSession {
    std::optional<QString> mediaItemId;
    std::optional<QString> episodeId;
    std::chrono::microseconds position{0};
    std::optional<QString> selectedAudioTrackId;
    std::optional<QString> selectedSubtitleTrackId;
};

// The operations of casting the player and the cast controls use. The
// application's manager is DefaultCastSessionManager (cast_session_manager.h);
// the defaults here let a test double implement only what it records.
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
    // when it has not expired and its receiver still plays the same content;
    // answers whether it did.
    virtual QCoro::Task<bool> restoreSession() { co_return false; }
    // Connects without loading; adopts what a peer target already plays.
    virtual QCoro::Task<void> connectTo(CastDevice) { co_return; }
    virtual QCoro::Task<void> play() { co_return; }
    virtual QCoro::Task<void> pause() { co_return; }
    // None turns subtitles off; a burn-in track restarts the cast.
    virtual QCoro::Task<void> selectSubtitle(std::optional<CastSubtitleTrack>) { co_return; }
    // Casts the live request to another device from the current position.
    virtual QCoro::Task<void> retargetTo(CastDevice) { co_return; }
    virtual QCoro::Task<void> reconnectStoredSession() { co_return; }
    // Stops a peer target and answers where it was.
    virtual QCoro::Task<std::optional<PulledSession>> pullToLocal() { co_return std::nullopt; }
    // Stops playback on the receiver and ends the session.
    virtual QCoro::Task<void> stopCast() { co_return; }
    // Ends the session here, leaving the receiver playing.
    virtual QCoro::Task<void> detach() { co_return; }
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

extern const Provider<CastCapabilities> castCapabilitiesProvider;
extern const FutureProvider<std::shared_ptr<CastSessionManager>> castSessionManagerProvider;
extern const NotifierProvider<CastSessionNotifier> castSessionProvider;
extern const NotifierProvider<CastTargetNotifier> castTargetProvider;

// True only while there is a session with media.
extern const Provider<bool> isCastingProvider;
// The session's device, else the chosen target.
extern const Provider<std::optional<CastDevice>> castDisplayDeviceProvider;
extern const Provider<CastConnection> castConnectionProvider;

// What the picked device is to play. Players of this application open only
// the own server's items: for anything else they are not offered.
struct CastPickOptions {
    bool offerPlayers = true;
};
// Whether `device` opens `content`: every receiver but another player of
// this application, which opens only the own server's items. The picker
// offers, the hand-off to a chosen target and the cast's start all go by it.
bool castDeviceOpens(const CastDevice& device, const CastContent& content);
CastPickOptions castPickOptionsFor(const CastContent& content);

// Opens the cast device picker over `context` and answers the chosen device,
// none when dismissed. This build has no picker: it answers none.
using CastDevicePicker = std::function<QCoro::Task<std::optional<CastDevice>>(QObject* context, CastPickOptions options)>;
extern const Provider<CastDevicePicker> castDevicePickerProvider;

// The text a cast failure is shown with; `peerTarget` when the device is
// another instance of this application. `port`: where receivers reach this
// device's media (named when a LAN receiver could not reach it).
QString castErrorMessage(const AppLocalizations& l10n, const CastBackendException& error, bool peerTarget,
                         std::optional<int> port = std::nullopt);
// Failures the user mends in the system's settings (a longer toast).
bool castErrorNeedsSettings(const CastBackendException& error);

}  // namespace tavro
