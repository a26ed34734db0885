/*
 * Turns a playback snapshot and optional looked-up metadata into the state the system's controls
 * show, and picks the session that shows it. The mapping keeps nothing between calls, so equal
 * inputs give equal states.
 */
#include "player/core/media_session/media_session.h"

#include "player/core/media_session/mpris_media_session.h"

namespace tavro {

QString toString(const MediaSessionState& state) {
    const char* status = state.status == MediaSessionStatus::playing  ? "playing"
                         : state.status == MediaSessionStatus::paused ? "paused"
                                                                      : "stopped";
    return QStringLiteral("MediaSessionState(%1, %2, \"%3\", %4/%5)")
        .arg(QLatin1String(status), state.itemId.value_or(QStringLiteral("null")), state.title)
        .arg(state.position.count())
        .arg(state.duration.count());
}

MediaSessionState mediaSessionStateFrom(const std::optional<BridgePlaybackSnapshot>& snapshot,
                                        const std::optional<QString>& artworkPath,
                                        const std::optional<NowPlayingMetadata>& metadata) {
    // Without a snapshot the artwork and metadata are ignored too.
    if (!snapshot) return MediaSessionState::idle();
    MediaSessionState state;
    switch (snapshot->state) {
    case BridgePlaybackState::playing:
    // Buffering counts as playing, while loading counts as paused, so the controls do not flip
    // during a short stall.
    case BridgePlaybackState::buffering: state.status = MediaSessionStatus::playing; break;
    case BridgePlaybackState::paused:
    case BridgePlaybackState::loading: state.status = MediaSessionStatus::paused; break;
    case BridgePlaybackState::idle:
    case BridgePlaybackState::ended:
    case BridgePlaybackState::error: state.status = MediaSessionStatus::stopped; break;
    }
    state.itemId = snapshot->episodeId ? snapshot->episodeId : snapshot->mediaItemId;
    // Metadata without a title, as for a movie, leaves the snapshot's title in place.
    state.title = metadata && metadata->title ? *metadata->title : snapshot->title;
    if (metadata) state.subtitle = metadata->subtitle;
    state.artworkPath = artworkPath;
    state.duration = std::chrono::milliseconds(qint64(snapshot->durationMs));
    state.position = std::chrono::milliseconds(qint64(snapshot->positionMs));
    // Muting wins over a known volume: muted at 0.7 gives 0.0, and unmuted with no volume gives
    // 1.0.
    state.volume = snapshot->muted ? 0.0 : snapshot->volume ? double(*snapshot->volume) : 1.0;
    // An unknown length of 0 ms rules out seeking even while playing.
    state.seekable = state.duration.count() > 0 && state.status != MediaSessionStatus::stopped;
    state.canNext = state.canPrevious = snapshot->capabilities.nextPrevious;
    return state;
}

std::unique_ptr<SystemMediaSession> createPlatformMediaSession() {
    // A null result from create selects the no-op session, so callers get a session either way.
    if (auto mpris = MprisMediaSession::create()) return mpris;
    return std::make_unique<NoopMediaSession>();
}

}  // namespace tavro
