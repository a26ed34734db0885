#pragma once

// The JSON the Chromecast session sends and reads: receiver-side records
// (connection, heartbeat, launch, receiver status) and media records (load,
// commands, media status). Payloads are compact JSON with keys in a fixed order.
#include "packages/beamlane/src/core/cast_media.h"

#include "player/foundation/json/json.h"

#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace beamlane {

namespace castns {
inline constexpr const char* kSender = "sender-0";
inline constexpr const char* kReceiver = "receiver-0";
inline constexpr const char* kMediaReceiverApp = "CC1AD845";
inline constexpr const char* kConnection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr const char* kHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr const char* kReceiverNs = "urn:x-cast:com.google.cast.receiver";
inline constexpr const char* kMedia = "urn:x-cast:com.google.cast.media";
}  // namespace castns

struct ReceiverStatusInfo {
    QString transportId;
    QString sessionId;
};

class CastReceiverChannel {
public:
    QString buildConnect() const;
    QString buildClose() const;
    QString buildPing() const;
    QString buildPong() const;
    QString buildLaunchWithId();

    // The running media receiver application, when the status shows it.
    static std::optional<ReceiverStatusInfo> parseReceiverStatus(const tavro::Json& payload);
    // Session ids of every application; none when "status" is not an
    // object, empty when there is no application list.
    static std::optional<QSet<QString>> runningSessionIds(const tavro::Json& payload);
    static std::optional<double> parseVolumeLevel(const tavro::Json& payload);

    int nextRequestId() { return ++requestId_; }

private:
    int requestId_ = 0;
};

// A record's payload text as a JSON object; none when it has no text, or
// the text is not a JSON object.
std::optional<tavro::Json> payloadObject(const std::string& payloadUtf8, bool present);

// " [reason=X, errorCode=5]" from the error keys present, in a fixed order;
// empty when there are none.
QString formatErrorDetail(const tavro::Json& payload);

struct CastQueueItemInfo {
    qint64 itemId = 0;
    std::optional<tavro::Json> customData;
};

struct MediaStatusInfo {
    qint64 mediaSessionId = 0;
    QString playerState;
    double currentTime = 0;
    std::optional<double> duration;
    double volumeLevel = 1.0;
    bool muted = false;
    std::optional<QString> idleReason;
    std::optional<qint64> currentItemId;
    std::optional<QList<CastQueueItemInfo>> items;
};

struct CastMediaTrack {
    int trackId = 0;
    QString trackContentId;
    std::optional<QString> name;
    std::optional<QString> language;
    tavro::Json toJson() const;
};

class CastMediaChannel {
public:
    QString buildLoad(const QString& contentId, const QString& contentType, const QList<CastMediaTrack>& tracks,
                      const std::optional<QString>& title, std::chrono::milliseconds startPosition);
    QString buildGetStatus();
    QString buildPlay(qint64 mediaSessionId);
    QString buildPause(qint64 mediaSessionId);
    QString buildStop(qint64 mediaSessionId);
    QString buildSeek(qint64 mediaSessionId, std::chrono::milliseconds position);
    QString buildEditTracksInfo(qint64 mediaSessionId, const QList<int>& activeTrackIds);

    // The first entry of "status"; none when there is none, or it lacks an
    // integer "mediaSessionId" or a text "playerState".
    static std::optional<MediaStatusInfo> parseMediaStatus(const tavro::Json& payload);

    int nextRequestId() { return ++requestId_; }

private:
    QString command(const char* type, qint64 mediaSessionId);
    int requestId_ = 0;
};

// Whole milliseconds as seconds: 90,500 ms is 90.5.
double castSeconds(std::chrono::milliseconds position);
// Receiver seconds as milliseconds, halves away from zero (12.3456 s is 12,346 ms).
std::chrono::milliseconds castMilliseconds(double seconds);
// "application/x-mpegURL", "video/mp4", "video/x-matroska", "video/mp2t".
QString contentTypeForMedia(CastMediaType type);

}  // namespace beamlane
