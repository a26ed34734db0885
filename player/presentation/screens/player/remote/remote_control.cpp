/*
 * Turns a plain description of the player into the snapshot that remote control reads, and maps
 * remote volumes to the engine's scale. describePlayback copies the fields and leaves the state
 * and the mute flag to the two helpers above it. No function here keeps state between calls.
 */
#include "player/presentation/screens/player/remote/remote_control.h"

#include <algorithm>
#include <cmath>

namespace tavro {

double remoteControlVolumeToPlayerVolume(double volume) {
    // std::clamp would let NaN through, because comparisons with it are false.
    if (std::isnan(volume)) return 0;
    return std::clamp(volume, 0.0, 1.0) * 100.0;
}

bool isPlayerVolumeMuted(std::optional<double> volume) { return volume && *volume == 0.0; }

QCoro::Task<void> pushToRemoteTarget(std::function<QCoro::Task<void>()> start, std::function<QCoro::Task<void>()> then) {
    co_await start();
    co_await then();
}

BridgePlaybackState remoteControlPlaybackState(const PlaybackDescription& p) {
    // The first match wins: a completed player that is also buffering reports buffering.
    if (p.showsError) return BridgePlaybackState::error;
    if (p.isLoading || !p.hasPlayer) return BridgePlaybackState::loading;
    if (p.buffering) return BridgePlaybackState::buffering;
    if (p.completed) return BridgePlaybackState::ended;
    if (p.playing) return BridgePlaybackState::playing;
    return BridgePlaybackState::paused;
}

BridgePlaybackSnapshot describePlayback(const PlaybackDescription& p, quint64 sequence) {
    const auto wholeMs = [](std::chrono::microseconds t) -> quint64 {
        // Negative times become 0 before the unsigned cast could wrap them, and fractions are cut:
        // 12,345,999 microseconds give 12345.
        return t.count() <= 0 ? 0 : quint64(t.count() / 1000);
    };
    BridgePlaybackSnapshot snapshot;
    snapshot.state = remoteControlPlaybackState(p);
    // An episode without a show id gets no media item id, not its own id.
    snapshot.mediaItemId = p.isEpisode ? p.showId : std::optional<QString>(p.itemId);
    if (p.isEpisode) snapshot.episodeId = p.itemId;
    snapshot.title = p.title;
    snapshot.positionMs = p.hasPlayer ? wholeMs(p.realPosition) : 0;
    snapshot.durationMs = wholeMs(p.realDuration);
    if (p.hasPlayer && p.engineVolume) snapshot.volume = float(*p.engineVolume / 100.0);
    snapshot.muted = p.hasPlayer && isPlayerVolumeMuted(p.engineVolume);
    snapshot.audioTracks = p.audioTracks;
    snapshot.subtitleTracks = p.subtitleTracks;
    snapshot.selectedAudio = p.selectedAudio;
    snapshot.selectedSubtitle = p.selectedSubtitle;
    snapshot.capabilities = BridgeTargetCapabilities{true, true, p.hasNext || p.hasPrevious};
    snapshot.sequence = sequence;
    return snapshot;
}

}  // namespace tavro
