#pragma once

// The engine's track lists as the player offers them: its audio tracks as the
// application's audio tracks, and the subtitle tracks it lists by itself as
// subtitle tracks with "eng_" ids. The pseudo tracks "auto" and "no" are
// never offered.
#include "player/core/player/engine/engine_tracks.h"
#include "player/domain/media_track.h"

#include <QMap>

#include <vector>

namespace tavro {

struct AudioTrackDetection {
    std::vector<AudioTrack> tracks;
    QMap<QString, EngineAudioTrack> engineTracks;
};

// In the engine's order; a track without language is "und"; when none is
// marked default, the first one is.
AudioTrackDetection detectAudioTracks(const QList<EngineAudioTrack>& engineTracks);

struct NativeSubtitleTracks {
    std::vector<SubtitleTrack> tracks;
    // "eng_" id to the engine's track.
    QMap<QString, EngineSubtitleTrack> engineTracks;
};

// The engine's subtitle tracks (listed or added) as selectable tracks:
// "eng_" + engine id, language "und" when the engine gives none, format
// "srt", embedded and deliverable.
NativeSubtitleTracks nativeSubtitleTracks(const QList<EngineSubtitleTrack>& engineTracks);

}  // namespace tavro
