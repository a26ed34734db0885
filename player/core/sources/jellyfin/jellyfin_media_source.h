#pragma once

// What playback uses of a Jellyfin source and its client. The Jellyfin
// module implements both; playback tests use fakes.
#include "player/core/sources/query_items.h"
#include "player/domain/device_profile.h"
#include "player/domain/media_source.h"
#include "player/foundation/json/json.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

class JellyfinClient {
public:
    virtual ~JellyfinClient() = default;
    // {"Authorization": the identity header with the token}.
    virtual QCoro::Task<QMap<QString, QString>> headers() = 0;
    // The device id of the Authorization header.
    virtual QCoro::Task<QString> deviceId() = 0;
    // {"api_key": token} when there is a token, else nothing.
    virtual QCoro::Task<QueryItems> receiverQuery() = 0;
    // A JSON request with the client's headers; answers the decoded body
    // (null when empty). Failures are SourceExceptions.
    virtual QCoro::Task<Json> send(QByteArray method, QString path, std::optional<Json> body = std::nullopt,
                                   QueryItems query = {}) = 0;
    // GET of the path, the body as UTF-8.
    virtual QCoro::Task<QString> text(QString path) = 0;
    // The current connection's base URL with the path ("/" added when
    // missing), its own query merged with `query`.
    virtual QCoro::Task<QUrl> url(QString path, QueryItems query = {}) = 0;
    // The signed-in user ("userId" of requests).
    virtual QString userId() const = 0;
};

struct JellyfinSourceSupport {
    bool directPlay = false;
    bool directStream = false;
    bool transcoding = false;
    friend bool operator==(const JellyfinSourceSupport&, const JellyfinSourceSupport&) = default;
};

struct JellyfinPlaybackInfo {
    QString playSessionId;  // "" when the server gave none
    std::map<QString, JellyfinSourceSupport> sources;
};

class JellyfinMediaSource : public MediaSource {
public:
    virtual std::shared_ptr<JellyfinClient> client() const = 0;
    // POST "/Items/<id>/PlaybackInfo"; a refusal fails with SourceException
    // of kind server.
    virtual QCoro::Task<JellyfinPlaybackInfo> playbackInfo(QString itemId, Json deviceProfile,
                                                           QString mediaSourceId) = 0;
};

// The Jellyfin device-profile document of a profile (a missing one: the
// containers "mp4" and "mkv" and the transcode codecs of no profile).
Json jellyfinDeviceProfile(const std::optional<DeviceProfile>& profile);

}  // namespace tavro
