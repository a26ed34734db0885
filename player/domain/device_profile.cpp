/*
 * Serializes a device profile for servers and picks the codecs they may transcode into. The header
 * value is built from the same JSON that toJson returns, so the two forms cannot drift apart.
 */
#include "player/domain/device_profile.h"

#include <QByteArray>

namespace tavro {

namespace {

Json list(const QStringList& texts) {
    Json a = Json::array();
    for (const auto& t : texts) a.push_back(json::utf8(t));
    return a;
}

QStringList accepted(const QStringList& codecs, const QStringList& acceptable, const QString& fallback) {
    QStringList out;
    for (const auto& c : codecs) {
        // The match is exact and case-sensitive, so "H264" is dropped.
        if (acceptable.contains(c)) out << c;
    }
    // Keeps the result from ever being empty: {"mpeg2", "vc1"} leaves nothing and becomes
    // {"h264"}.
    if (out.isEmpty()) out << fallback;
    return out;
}

}  // namespace

Json DeviceProfile::toJson() const {
    Json j = Json::object();
    j["containers"] = list(containers);
    j["videoCodecs"] = list(videoCodecs);
    j["audioCodecs"] = list(audioCodecs);
    j["hdrFormats"] = list(hdrFormats);
    return j;
}

QString DeviceProfile::toHeaderValue() const {
    const std::string compact = toJson().dump();
    // The URL-safe alphabet replaces "+" and "/" with "-" and "_".
    const QByteArray encoded = QByteArray(compact.data(), static_cast<qsizetype>(compact.size()))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QString::fromLatin1(encoded);
}

TranscodeCodecs transcodeCodecs(const std::optional<DeviceProfile>& profile) {
    static const QStringList kVideo{QStringLiteral("h264"), QStringLiteral("hevc"), QStringLiteral("vp9"),
                                    QStringLiteral("av1")};
    static const QStringList kAudio{QStringLiteral("aac"), QStringLiteral("ac3"),  QStringLiteral("eac3"),
                                    QStringLiteral("mp3"), QStringLiteral("opus"), QStringLiteral("flac")};
    const QStringList video = profile ? profile->videoCodecs : QStringList{QStringLiteral("h264")};
    // No profile gives aac and ac3, whereas a profile with an empty audio list ends up with the
    // aac fallback only.
    const QStringList audio = profile ? profile->audioCodecs : QStringList{QStringLiteral("aac"), QStringLiteral("ac3")};
    return TranscodeCodecs{accepted(video, kVideo, QStringLiteral("h264")), accepted(audio, kAudio, QStringLiteral("aac"))};
}

}  // namespace tavro
