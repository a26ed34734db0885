#pragma once

// The engine's own track and picture records, as the player hands them out.
// They are distinct from the domain's track records: these describe what the
// engine itself reports for the media it has open.
#include "player/foundation/json/json.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace tavro {

// Track ids with a meaning of their own: let the engine choose, or none.
inline constexpr QLatin1StringView engineAutoTrackId{"auto"};
inline constexpr QLatin1StringView engineNoTrackId{"no"};

inline bool isPseudoTrackId(const QString& id) { return id == engineAutoTrackId || id == engineNoTrackId; }

struct EngineVideoTrack {
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    bool isDefault = false;
    std::optional<QString> codec;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> fps;
    // The decoder's description, e.g. "h264 (H.264 / AVC ...)".
    std::optional<QString> decoder;

    static EngineVideoTrack autoTrack() { return {QString(engineAutoTrackId)}; }
    static EngineVideoTrack noTrack() { return {QString(engineNoTrackId)}; }
    friend bool operator==(const EngineVideoTrack&, const EngineVideoTrack&) = default;
};

struct EngineAudioTrack {
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    bool isDefault = false;
    std::optional<QString> codec;
    // The engine's channel layout text, e.g. "5.1(side)" or "stereo".
    std::optional<QString> channelLayout;
    std::optional<int> channels;
    std::optional<int> sampleRate;
    std::optional<QString> decoder;

    static EngineAudioTrack autoTrack() { return {QString(engineAutoTrackId)}; }
    static EngineAudioTrack noTrack() { return {QString(engineNoTrackId)}; }
    friend bool operator==(const EngineAudioTrack&, const EngineAudioTrack&) = default;
};

// How a subtitle track came to the engine: listed by the engine for the media
// itself, or added by the application as text content or as a file.
enum class EngineSubtitleKind { listed, text, file };

struct EngineSubtitleTrack {
    QString id;
    std::optional<QString> title;
    std::optional<QString> language;
    EngineSubtitleKind kind = EngineSubtitleKind::listed;
    // The subtitle text (kind text) or the file's path or URL (kind file).
    QString content;
    std::optional<QString> codec;
    bool isDefault = false;
    bool isForced = false;
    // The engine loaded it from a file of its own beside the media.
    bool isExternal = false;

    static EngineSubtitleTrack autoTrack() { return {QString(engineAutoTrackId)}; }
    static EngineSubtitleTrack noTrack() { return {QString(engineNoTrackId)}; }
    // Tracks for the engine to add: subtitle text in a format the engine reads
    // (SubRip, WebVTT, ASS), or a subtitle file.
    static EngineSubtitleTrack fromText(QString text, std::optional<QString> title = {},
                                        std::optional<QString> language = {});
    static EngineSubtitleTrack fromFile(QString pathOrUrl, std::optional<QString> title = {},
                                        std::optional<QString> language = {});

    bool isAdded() const { return kind != EngineSubtitleKind::listed; }
    friend bool operator==(const EngineSubtitleTrack&, const EngineSubtitleTrack&) = default;
};

// Every track the engine lists, each list led by the pseudo tracks "auto" and
// "no", then the engine's tracks in its order.
struct EngineTracks {
    QList<EngineVideoTrack> video{EngineVideoTrack::autoTrack(), EngineVideoTrack::noTrack()};
    QList<EngineAudioTrack> audio{EngineAudioTrack::autoTrack(), EngineAudioTrack::noTrack()};
    QList<EngineSubtitleTrack> subtitle{EngineSubtitleTrack::autoTrack(), EngineSubtitleTrack::noTrack()};
    friend bool operator==(const EngineTracks&, const EngineTracks&) = default;
};

// The tracks the engine plays now.
struct EngineCurrentTracks {
    EngineVideoTrack video = EngineVideoTrack::autoTrack();
    EngineAudioTrack audio = EngineAudioTrack::autoTrack();
    EngineSubtitleTrack subtitle = EngineSubtitleTrack::autoTrack();
    friend bool operator==(const EngineCurrentTracks&, const EngineCurrentTracks&) = default;
};

// The decoded picture's parameters ("video-params"); every field as the
// engine names it, absent until the engine reports it.
struct VideoParams {
    std::optional<QString> pixelformat;
    std::optional<QString> hwPixelformat;
    std::optional<int> w;
    std::optional<int> h;
    std::optional<int> dw;
    std::optional<int> dh;
    std::optional<double> aspect;
    std::optional<double> par;
    std::optional<QString> colormatrix;
    std::optional<QString> colorlevels;
    std::optional<QString> primaries;
    // The transfer function ("pq", "hlg", "bt.1886", ...).
    std::optional<QString> gamma;
    std::optional<double> sigPeak;
    std::optional<QString> light;
    std::optional<QString> chromaLocation;
    std::optional<int> rotate;
    friend bool operator==(const VideoParams&, const VideoParams&) = default;
};

// Reads the engine's "track-list" (a JSON array of track maps) into the
// three lists. Entries that are not maps, have an unknown type or no integer
// id are skipped.
EngineTracks engineTracksFromJson(const Json& trackList);
// Reads "video-params" (a JSON map); anything else gives empty parameters.
VideoParams videoParamsFromJson(const Json& params);

// The current tracks for the selected ids ("vid", "aid", "sid" as the engine
// gives them: a number, "auto" or "no"), looked up in `tracks`. An id the
// list does not hold (yet) gives a bare track with that id.
EngineCurrentTracks currentTracksFor(const EngineTracks& tracks, const QString& vid, const QString& aid,
                                     const QString& sid);

}  // namespace tavro

Q_DECLARE_METATYPE(tavro::VideoParams)
