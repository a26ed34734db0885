#pragma once

// Chooses the playback session by the class of the source, and reuses a
// session of a non-own source to cast one of its items.
#include "player/core/cast/cast_contracts.h"
#include "player/core/cast/cast_routes.h"
#include "player/presentation/screens/player/session/source_playback_session.h"
#include "player/presentation/screens/player/session/tavro_playback_session.h"

#include <map>

namespace tavro {

// What the factory hands the sessions besides the item.
struct PlaybackSessionContext {
    // Called once, only for a file source, while its session is built.
    std::function<std::shared_ptr<FilesCastBridge>()> filesBridge;
    // The device profile once detection has settled (Jellyfin and Plex).
    ProfileSettler profileSettler;
    // The local proxy, asked when the own server prepares streaming.
    MediaProxyGetter proxy;
};

// None for a source of any other class.
std::shared_ptr<PlaybackSession> playbackSessionFor(std::shared_ptr<MediaSource> source, ItemRef item, QString fileId,
                                                    PlaybackSessionContext context,
                                                    std::optional<PlaybackSequence> sequence = std::nullopt,
                                                    std::optional<QString> showId = std::nullopt);

// A file source of an SMB account plays from the SMB loopback server.
bool playsFromSmb(const PlaybackSession& session);

// A cast binding over a session of a non-own source, with the resolvers of
// the server sessions it opened by session id (empty at creation).
struct SessionSourceCastBinding final : SourceCastBinding {
    SessionSourceCastBinding(std::shared_ptr<SourcePlaybackSession> s,
                             std::map<QString, std::shared_ptr<StreamResolver>> r)
        : session(std::move(s)), resolvers(std::move(r)) {}

    std::shared_ptr<SourcePlaybackSession> session;
    std::map<QString, std::shared_ptr<StreamResolver>> resolvers;

    // The picked version as a receiver gets it: file sources and DLNA
    // receivers the file unchanged, others HLS, copied when the receiver
    // copies the video and no burn-in subtitle is chosen. Throws
    // CastBackendException.
    QCoro::Task<CastRoute> resolve(bool forceTranscode, CastProtocolKind protocol,
                                   std::optional<QString> selectedSubtitleTrackId) override;
    QCoro::Task<void> endServerSession(QString sessionId) override;
    // The reporter local playback of the item would use, as a cast sink.
    QCoro::Task<std::shared_ptr<CastProgressSink>> openProgress() override;
};

struct SourceCastLookup {
    std::function<std::shared_ptr<MediaSource>(const SourceId&)> mediaSource;
    std::function<QSet<SourceId>()> gatedSourceIds;
    PlaybackSessionContext context;
};

// Checks, in order: the source exists, its account needs no new sign-in, it
// is not behind the app lock; then builds the session. Fails with
// CastBackendException carrying the catalogue text.
SessionSourceCastBinding bindSourceCast(const SourceCastLookup& lookup, const SourceCastContent& content);

}  // namespace tavro
