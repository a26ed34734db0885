#include "player/core/playback/media_probe.h"

#include "player/foundation/json/json.h"

namespace tavro {

namespace {

template <typename T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json orNull(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); }

std::optional<int> intOf(const Json& map, const char* key) {
    auto value = jsonInt(map, key);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<QString> textOf(const Json& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? std::nullopt : jsonText(*it);
}

bool flagOf(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && jsonBool(*it).value_or(false);
}

Json streamToMap(const MediaStream& s) {
    return Json{{"index", orNull(s.index)},
                {"type", toName(s.type).toStdString()},
                {"codec", orNull(s.codec)},
                {"codecLong", orNull(s.codecLong)},
                {"profile", orNull(s.profile)},
                {"level", orNull(s.level)},
                {"language", orNull(s.language)},
                {"title", orNull(s.title)},
                {"bitrate", orNull(s.bitrate)},
                {"isDefault", s.isDefault},
                {"isForced", s.isForced},
                {"isHearingImpaired", s.isHearingImpaired},
                {"isCommentary", s.isCommentary},
                {"width", orNull(s.width)},
                {"height", orNull(s.height)},
                {"frameRate", orNull(s.frameRate)},
                {"pixelFormat", orNull(s.pixelFormat)},
                {"bitDepth", orNull(s.bitDepth)},
                {"colorSpace", orNull(s.colorSpace)},
                {"colorTransfer", orNull(s.colorTransfer)},
                {"colorPrimaries", orNull(s.colorPrimaries)},
                {"dolbyVisionProfile", orNull(s.dolbyVisionProfile)},
                {"aspectRatio", orNull(s.aspectRatio)},
                {"channels", orNull(s.channels)},
                {"channelLayout", orNull(s.channelLayout)},
                {"sampleRate", orNull(s.sampleRate)}};
}

MediaStream streamFromMap(const Json& map) {
    MediaStream s;
    s.index = intOf(map, "index");
    s.type = enumFromName<MediaStreamType>(textOf(map, "type").value_or(QString()), MediaStreamType::video);
    s.codec = textOf(map, "codec");
    s.codecLong = textOf(map, "codecLong");
    s.profile = textOf(map, "profile");
    s.level = intOf(map, "level");
    s.language = textOf(map, "language");
    s.title = textOf(map, "title");
    s.bitrate = jsonInt(map, "bitrate");
    s.isDefault = flagOf(map, "isDefault");
    s.isForced = flagOf(map, "isForced");
    s.isHearingImpaired = flagOf(map, "isHearingImpaired");
    s.isCommentary = flagOf(map, "isCommentary");
    s.width = intOf(map, "width");
    s.height = intOf(map, "height");
    s.frameRate = jsonNumber(map, "frameRate");
    s.pixelFormat = textOf(map, "pixelFormat");
    s.bitDepth = intOf(map, "bitDepth");
    s.colorSpace = textOf(map, "colorSpace");
    s.colorTransfer = textOf(map, "colorTransfer");
    s.colorPrimaries = textOf(map, "colorPrimaries");
    s.dolbyVisionProfile = intOf(map, "dolbyVisionProfile");
    s.aspectRatio = textOf(map, "aspectRatio");
    s.channels = intOf(map, "channels");
    s.channelLayout = textOf(map, "channelLayout");
    s.sampleRate = intOf(map, "sampleRate");
    return s;
}

}  // namespace

std::optional<QString> ProbeResult::resolution() const {
    const MediaStream* video = nullptr;
    for (const MediaStream& s : streams) {
        if (s.type != MediaStreamType::video) continue;
        if (!video || (s.isDefault && !video->isDefault)) video = &s;
    }
    if (!video || !video->height) return std::nullopt;
    return QString::number(*video->height) + u'p';
}

std::optional<QString> ProbeResult::videoCodec() const {
    for (const MediaStream& s : streams)
        if (s.type == MediaStreamType::video) return s.codec;
    return std::nullopt;
}

Json ProbeResult::toMap() const {
    Json list = Json::array();
    for (const MediaStream& s : streams) list.push_back(streamToMap(s));
    return Json{{"container", orNull(container)},
                {"durationSeconds", orNull(durationSeconds)},
                {"bitrate", orNull(bitrate)},
                {"streams", std::move(list)}};
}

ProbeResult ProbeResult::fromMap(const Json& map) {
    ProbeResult result;
    if (!map.is_object()) return result;
    result.container = textOf(map, "container");
    result.durationSeconds = jsonNumber(map, "durationSeconds");
    result.bitrate = jsonInt(map, "bitrate");
    auto it = map.find("streams");
    if (it != map.end() && it->is_array())
        for (const Json& s : *it)
            if (s.is_object()) result.streams.push_back(streamFromMap(s));
    return result;
}

}  // namespace tavro
