#pragma once

// The stream resolvers of the non-own sources: a plan becomes the URL and
// headers a player or a cast receiver opens, and the server transcode behind
// it is ended later. A receiver resolver puts every credential into the URL
// and answers no headers.
#include "player/core/playback/stream_resolver.h"
#include "player/core/sources/plex/plex_media_source.h"
#include "player/core/sources/stash/stash_media_source.h"
#include "player/domain/device_profile.h"

#include <functional>
#include <memory>

namespace tavro {

// What any cast receiver plays: mp4 and ts, h264, aac and mp3, no HDR.
const DeviceProfile& receiverDeviceProfile();

// A path from a server answer, refused (SourceException server) when it is an
// absolute URL or names another host, so that the server's credentials never
// travel elsewhere.
QString serverRelativePath(const QString& path);

class JellyfinStreamResolver : public StreamResolver {
public:
    using PlayMethodSink = std::function<void(const QString& playMethod)>;

    JellyfinStreamResolver(std::shared_ptr<JellyfinClient> client, QString itemId, MediaVersion version,
                           QString playSessionId, TranscodeCodecs codecs, PlayMethodSink playMethod, bool receiver);
    QCoro::Task<ResolvedStream> resolve(PlaybackPlan plan, QString fileId) override;
    QCoro::Task<void> end(QString sessionId) override;

private:
    std::shared_ptr<JellyfinClient> client_;
    QString itemId_;
    MediaVersion version_;
    QString playSessionId_;
    TranscodeCodecs codecs_;
    PlayMethodSink playMethod_;
    bool receiver_;
    int counter_ = 0;
};

// "add-transcode-target(type=videoProfile&context=streaming&protocol=hls&
// container=mpegts&videoCodec=<...>&audioCodec=<...>)"
QString plexProfileExtra(const std::optional<DeviceProfile>& profile);

class PlexStreamResolver : public StreamResolver {
public:
    PlexStreamResolver(std::shared_ptr<PlexServerClient> client, QString itemId, MediaVersion version, int mediaIndex,
                       QString sessionIdentifier, std::optional<DeviceProfile> profile, bool receiver,
                       std::optional<QString> subtitleStreamId = std::nullopt);
    QCoro::Task<ResolvedStream> resolve(PlaybackPlan plan, QString fileId) override;
    QCoro::Task<void> end(QString sessionId) override;
    // The client's token, client identifier and product (those present), then
    // the session identifier.
    QCoro::Task<QueryItems> playerHeaders();

private:
    std::shared_ptr<PlexServerClient> client_;
    QString itemId_;
    MediaVersion version_;
    int mediaIndex_;
    QString sessionIdentifier_;
    std::optional<DeviceProfile> profile_;
    bool receiver_;
    std::optional<QString> subtitleStreamId_;
    int counter_ = 0;
};

// "ORIGINAL", "LOW", "STANDARD", "STANDARD_HD", "FULL_HD", "FOUR_K".
QString stashResolutionName(const QualityRung& rung);

class StashStreamResolver : public StreamResolver {
public:
    StashStreamResolver(std::shared_ptr<StashClient> client, QString sceneId, bool receiver);
    QCoro::Task<ResolvedStream> resolve(PlaybackPlan plan, QString fileId) override;
    QCoro::Task<void> end(QString) override { co_return; }

private:
    std::shared_ptr<StashClient> client_;
    QString sceneId_;
    bool receiver_;
};

QMap<QString, QString> toHeaderMap(const QueryItems& items);
QUrl withQuery(QUrl url, const QueryItems& items);

}  // namespace tavro

namespace tavro {

class FilesMediaSource;
class FilesCastBridge;

class FilesStreamResolver : public StreamResolver {
public:
    FilesStreamResolver(std::shared_ptr<FilesMediaSource> files, std::shared_ptr<FilesCastBridge> bridge, bool receiver);
    // The player gets the file's own URL and headers, whatever the plan; a
    // receiver gets the cast bridge's.
    QCoro::Task<ResolvedStream> resolve(PlaybackPlan plan, QString fileId) override;
    QCoro::Task<void> end(QString sessionId) override;

private:
    std::shared_ptr<FilesMediaSource> files_;
    std::shared_ptr<FilesCastBridge> bridge_;
    bool receiver_;
};

}  // namespace tavro
