/*
 * Turns the engine's JSON reports into typed track and picture records, and resolves selected ids
 * to those records. Each field is read on its own through small helpers that yield nothing for a
 * value they cannot use, so one bad field does not cost the rest of the record. The track lists
 * start with the pseudo tracks "auto" and "no", and the lookup relies on finding them there.
 */
#include "player/core/player/engine/engine_tracks.h"

#include "player/core/player/engine/channel_layout.h"

#include <cmath>
#include <limits>

namespace tavro {

namespace {

// An empty string counts as absent, so callers need to test only for a missing value.
std::optional<QString> text(const Json& map, std::string_view key) {
    auto value = jsonText(map, key);
    if (value && value->isEmpty()) return std::nullopt;
    return value;
}

std::optional<int> integer(const Json& map, std::string_view key) {
    const auto number = jsonNumber(map, key);
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. The cast drops the fraction: 47.9 becomes 47.
    if (!number || !std::isfinite(*number) || *number < std::numeric_limits<int>::min() ||
        *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<double> real(const Json& map, std::string_view key) {
    const auto number = jsonNumber(map, key);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

// A flag without a readable value counts as not set.
bool flag(const Json& map, std::string_view key) { return jsonBool(map, key).value_or(false); }

template <typename Track>
const Track* findTrack(const QList<Track>& tracks, const QString& id) {
    // The pointer leads into the caller's list and holds only while that list is alive and
    // unchanged.
    for (const auto& t : tracks)
        if (t.id == id) return &t;
    return nullptr;
}

template <typename Track>
Track currentOf(const QList<Track>& tracks, const QString& id) {
    // An empty id means no track. "auto" and "no" need no case of their own, since a list built by
    // EngineTracks already holds them. With "3" selected but not listed, the result is a track
    // with id "3" and every other field at its default.
    if (id.isEmpty()) return Track::noTrack();
    if (const Track* t = findTrack(tracks, id)) return *t;
    Track bare;
    bare.id = id;
    return bare;
}

}  // namespace

EngineSubtitleTrack EngineSubtitleTrack::fromText(QString text, std::optional<QString> title,
                                                  std::optional<QString> language) {
    EngineSubtitleTrack t;
    // The id is only a placeholder. It is the kind that tells an added track from the pseudo track
    // "auto", which has the kind listed.
    t.id = QString(engineAutoTrackId);
    t.title = std::move(title);
    t.language = std::move(language);
    t.kind = EngineSubtitleKind::text;
    t.content = std::move(text);
    return t;
}

EngineSubtitleTrack EngineSubtitleTrack::fromFile(QString pathOrUrl, std::optional<QString> title,
                                                  std::optional<QString> language) {
    // Both kinds fill the same fields, so the path or URL travels as the content and only the kind
    // is changed afterwards.
    EngineSubtitleTrack t = fromText(std::move(pathOrUrl), std::move(title), std::move(language));
    t.kind = EngineSubtitleKind::file;
    return t;
}

EngineTracks engineTracksFromJson(const Json& trackList) {
    // The lists are not empty at this point: each holds "auto" and "no", so input that is not an
    // array still gives these two, and the engine's first track lands at index 2.
    EngineTracks tracks;
    if (!trackList.is_array()) return tracks;
    for (const Json& entry : trackList) {
        if (!entry.is_object()) continue;
        const auto type = jsonText(entry, "type");
        const auto number = jsonInt(entry, "id");
        if (!type || !number) continue;
        // Ids are kept as text so that they compare directly with the selected ids: the number 1
        // becomes "1".
        const QString id = QString::number(*number);
        if (*type == QLatin1String("video")) {
            EngineVideoTrack t;
            t.id = id;
            t.title = text(entry, "title");
            t.language = text(entry, "lang");
            t.isDefault = flag(entry, "default");
            t.codec = text(entry, "codec");
            t.width = integer(entry, "demux-w");
            t.height = integer(entry, "demux-h");
            t.fps = real(entry, "demux-fps");
            t.decoder = text(entry, "decoder-desc");
            tracks.video.append(t);
        } else if (*type == QLatin1String("audio")) {
            EngineAudioTrack t;
            t.id = id;
            t.title = text(entry, "title");
            t.language = text(entry, "lang");
            t.isDefault = flag(entry, "default");
            t.codec = text(entry, "codec");
            t.channelLayout = channelLayoutName(text(entry, "demux-channels"));
            t.channels = integer(entry, "demux-channel-count");
            t.sampleRate = integer(entry, "demux-samplerate");
            t.decoder = text(entry, "decoder-desc");
            tracks.audio.append(t);
        } else if (*type == QLatin1String("sub")) {
            EngineSubtitleTrack t;
            t.id = id;
            t.title = text(entry, "title");
            t.language = text(entry, "lang");
            t.codec = text(entry, "codec");
            t.isDefault = flag(entry, "default");
            t.isForced = flag(entry, "forced");
            t.isExternal = flag(entry, "external");
            // An external track keeps the kind listed, as the engine reported it, so isAdded()
            // stays false although the content names a file.
            if (t.isExternal) t.content = text(entry, "external-filename").value_or(QString());
            tracks.subtitle.append(t);
        }
    }
    return tracks;
}

VideoParams videoParamsFromJson(const Json& params) {
    VideoParams p;
    // Input that is not a map returns here with every field absent.
    if (!params.is_object()) return p;
    p.pixelformat = text(params, "pixelformat");
    p.hwPixelformat = text(params, "hw-pixelformat");
    p.w = integer(params, "w");
    p.h = integer(params, "h");
    p.dw = integer(params, "dw");
    p.dh = integer(params, "dh");
    p.aspect = real(params, "aspect");
    p.par = real(params, "par");
    p.colormatrix = text(params, "colormatrix");
    p.colorlevels = text(params, "colorlevels");
    p.primaries = text(params, "primaries");
    p.gamma = text(params, "gamma");
    p.sigPeak = real(params, "sig-peak");
    p.light = text(params, "light");
    p.chromaLocation = text(params, "chroma-location");
    p.rotate = integer(params, "rotate");
    return p;
}

EngineCurrentTracks currentTracksFor(const EngineTracks& tracks, const QString& vid, const QString& aid,
                                     const QString& sid) {
    // Each id is looked up in the list of its own type, so video "1" and audio "1" do not clash.
    return EngineCurrentTracks{currentOf(tracks.video, vid), currentOf(tracks.audio, aid),
                               currentOf(tracks.subtitle, sid)};
}

}  // namespace tavro
