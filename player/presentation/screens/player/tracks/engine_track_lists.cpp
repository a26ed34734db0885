/*
 * Converts the engine's audio and subtitle lists into the application's track types, in two
 * independent passes that keep the engine's order. Each pass also fills a map from the offered id
 * back to the engine's own track, so that a picked entry can be traced to what the engine listed.
 */
#include "player/presentation/screens/player/tracks/engine_track_lists.h"

#include "player/presentation/screens/player/tracks/subtitle_tracks.h"

#include <algorithm>

namespace tavro {

AudioTrackDetection detectAudioTracks(const QList<EngineAudioTrack>& engineTracks) {
    AudioTrackDetection detection;
    for (const EngineAudioTrack& engine : engineTracks) {
        if (isPseudoTrackId(engine.id)) continue;
        AudioTrack track;
        track.id = engine.id;
        // An empty language counts as missing: the field then keeps the value AudioTrack starts
        // with.
        if (engine.language && !engine.language->isEmpty()) track.language = *engine.language;
        track.title = engine.title;
        track.isDefault = engine.isDefault;
        detection.tracks.push_back(track);
        detection.engineTracks.insert(engine.id, engine);
    }
    const bool anyDefault = std::any_of(detection.tracks.begin(), detection.tracks.end(),
                                        [](const AudioTrack& t) { return t.isDefault; });
    // The emptiness check has to come first, because front() on an empty vector is undefined.
    if (!detection.tracks.empty() && !anyDefault) detection.tracks.front().isDefault = true;
    return detection;
}

NativeSubtitleTracks nativeSubtitleTracks(const QList<EngineSubtitleTrack>& engineTracks) {
    NativeSubtitleTracks native;
    for (const EngineSubtitleTrack& engine : engineTracks) {
        // Only listed tracks are screened by id; an added one passes even when its id looks like a
        // pseudo track.
        if (!engine.isAdded() && isPseudoTrackId(engine.id)) continue;
        SubtitleTrack track;
        track.trackId = kEngineSubtitlePrefix + engine.id;
        track.language = engine.language && !engine.language->isEmpty() ? *engine.language : QStringLiteral("und");
        track.title = engine.title;
        track.format = QStringLiteral("srt");
        track.embedded = true;
        track.deliverable = true;
        native.tracks.push_back(track);
        native.engineTracks.insert(track.trackId, engine);
    }
    return native;
}

}  // namespace tavro
