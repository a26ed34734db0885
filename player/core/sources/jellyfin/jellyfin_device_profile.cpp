/*
 * Builds the capability document that tells a Jellyfin server what this player can take. What the
 * player opens directly comes from the given profile, or from mp4, mkv and the transcode codecs
 * when there is none. What the server should convert to is an HLS stream of ts segments in the
 * codecs that transcodeCodecs picks.
 */
#include "player/core/sources/jellyfin/jellyfin_media_source.h"

namespace tavro {

Json jellyfinDeviceProfile(const std::optional<DeviceProfile>& profile) {
    const QStringList containers = profile ? profile->containers : QStringList{QStringLiteral("mp4"), QStringLiteral("mkv")};
    const TranscodeCodecs transcode = transcodeCodecs(profile);
    const QStringList videoCodecs = profile ? profile->videoCodecs : transcode.video;
    const QStringList audioCodecs = profile ? profile->audioCodecs : transcode.audio;
    // Containers and codecs each go out as one comma-separated text, not as a JSON list: mp4 and
    // mkv become "mp4,mkv".
    auto joined = [](const QStringList& list) { return list.join(u',').toStdString(); };

    Json subtitles = Json::array();
    for (const char* format : {"srt", "subrip", "ass", "ssa", "vtt", "webvtt", "pgssub", "dvdsub"})
        subtitles.push_back(Json{{"Format", format}, {"Method", "Embed"}});
    // The two bitmap formats, pgssub and dvdsub, are offered only as embedded. These four are
    // exactly the extensions jellyfinSubtitleExtension can return, so a new one there needs an
    // entry here.
    for (const char* format : {"srt", "ass", "ssa", "vtt"})
        subtitles.push_back(Json{{"Format", format}, {"Method", "External"}});

    Json document = Json::object();
    document["Name"] = "Tavro Player";
    document["MaxStreamingBitrate"] = 120000000;
    // Json::array keeps the single profile wrapped in a list.
    document["DirectPlayProfiles"] = Json::array({Json{{"Type", "Video"},
                                                       {"Container", joined(containers)},
                                                       {"VideoCodec", joined(videoCodecs)},
                                                       {"AudioCodec", joined(audioCodecs)}}});
    document["TranscodingProfiles"] = Json::array({Json{{"Type", "Video"},
                                                        {"Container", "ts"},
                                                        {"Protocol", "hls"},
                                                        {"Context", "Streaming"},
                                                        {"VideoCodec", joined(transcode.video)},
                                                        {"AudioCodec", joined(transcode.audio)},
                                                        {"BreakOnNonKeyFrames", true}}});
    document["SubtitleProfiles"] = subtitles;
    document["ContainerProfiles"] = Json::array();
    document["CodecProfiles"] = Json::array();
    return document;
}

}  // namespace tavro
