#pragma once

// What the player screen answers to remote control: the snapshot of its
// playback (built here from plain inputs, so it is tested without a screen)
// and the small mapping rules of volumes, mute, track ids and hand-overs.
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tavro {

// A remote volume (0.0 .. 1.0, clamped; NaN counts as 0) as the engine's 0 .. 100.
double remoteControlVolumeToPlayerVolume(double volume);
// Only a volume of exactly 0 is muted; none is not.
bool isPlayerVolumeMuted(std::optional<double> volume);

template <typename Track, typename IdOf>
std::optional<Track> findTrackById(const QList<Track>& tracks, IdOf idOf, const QString& id) {
    for (const auto& track : tracks)
        if (idOf(track) == id) return track;
    return std::nullopt;
}
template <typename Track, typename IdOf>
std::optional<Track> findTrackById(const std::vector<Track>& tracks, IdOf idOf, const QString& id) {
    for (const auto& track : tracks)
        if (idOf(track) == id) return track;
    return std::nullopt;
}

// Waits for `start`, and only then runs `then`: a failed start fails the
// whole and `then` never runs.
QCoro::Task<void> pushToRemoteTarget(std::function<QCoro::Task<void>()> start, std::function<QCoro::Task<void>()> then);

// The screen's playback as remote control sees it.
struct PlaybackDescription {
    bool showsError = false;
    bool isLoading = false;
    bool hasPlayer = false;
    bool buffering = false;
    bool completed = false;
    bool playing = false;
    bool isEpisode = false;
    QString itemId;
    std::optional<QString> showId;
    QString title;  // already resolved ("Untitled" when there is none)
    std::chrono::microseconds realPosition{0};
    std::chrono::microseconds realDuration{0};
    std::optional<double> engineVolume;  // 0..100, none without a player
    QList<BridgeTrackInfo> audioTracks;
    QList<BridgeTrackInfo> subtitleTracks;
    std::optional<QString> selectedAudio;
    std::optional<QString> selectedSubtitle;
    bool hasNext = false;
    bool hasPrevious = false;
};

BridgePlaybackState remoteControlPlaybackState(const PlaybackDescription& playback);
BridgePlaybackSnapshot describePlayback(const PlaybackDescription& playback, quint64 sequence);

}  // namespace tavro
