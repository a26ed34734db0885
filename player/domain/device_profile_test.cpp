/*
 * Pins down the codec filter with its defaults and fallbacks, and the JSON and header forms of a
 * profile.
 */
#include "player/domain/device_profile.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

DeviceProfile profile(QStringList video, QStringList audio) {
    return DeviceProfile{{"mp4"}, std::move(video), std::move(audio), {}};
}

TEST(TranscodeCodecs, FiltersTheProfileInOrder) {
    EXPECT_EQ(transcodeCodecs(std::nullopt), (TranscodeCodecs{{"h264"}, {"aac", "ac3"}}));
    EXPECT_EQ(transcodeCodecs(profile({"mpeg2", "vc1"}, {"truehd"})), (TranscodeCodecs{{"h264"}, {"aac"}}));
    // "h.264" and "dts" are not accepted names and drop out; the rest keep the profile's order, so
    // av1 stays ahead of hevc.
    EXPECT_EQ(transcodeCodecs(profile({"av1", "h.264", "hevc"}, {"opus", "aac", "dts"})),
              (TranscodeCodecs{{"av1", "hevc"}, {"opus", "aac"}}));
    EXPECT_EQ(transcodeCodecs(profile({}, {})), (TranscodeCodecs{{"h264"}, {"aac"}}));
    EXPECT_EQ(transcodeCodecs(profile({"H264"}, {"AAC"})), (TranscodeCodecs{{"h264"}, {"aac"}}));
}

TEST(DeviceProfile, JsonAndHeaderValue) {
    const DeviceProfile p{{"mp4"}, {"h264"}, {"aac"}, {"hdr10"}};
    // Comparing the dumped text also fixes the key order, which has to follow insertion: sorted
    // keys would put audioCodecs first.
    EXPECT_EQ(p.toJson().dump(), R"({"containers":["mp4"],"videoCodecs":["h264"],"audioCodecs":["aac"],"hdrFormats":["hdr10"]})");
    const QString header = p.toHeaderValue();
    EXPECT_FALSE(header.contains(u'='));
    EXPECT_FALSE(header.contains(u'+'));
    EXPECT_FALSE(header.contains(u'/'));
    // Decoding the header must return the compact JSON byte for byte.
    EXPECT_EQ(QByteArray::fromBase64(header.toLatin1(), QByteArray::Base64UrlEncoding).toStdString(), p.toJson().dump());
    EXPECT_EQ(p.copyWith({"hlg"}).hdrFormats, QStringList{"hlg"});
    EXPECT_EQ(p.copyWith({"hlg"}).videoCodecs, p.videoCodecs);
}

}  // namespace
}  // namespace tavro
