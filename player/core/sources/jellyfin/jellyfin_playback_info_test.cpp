// The device profile, the playback information request and answer, and
// pages of list answers.
#include "player/core/sources/jellyfin/jellyfin_source.h"
#include "player/domain/json_fields.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Pins the JSON sent to a Jellyfin server and the reading of its answers without any server: the
// tests pass values or literal JSON to free functions and compare what comes back. Outgoing
// documents are compared as serialized text where the whole shape matters, so member order counts
// as well as content. The answers include odd ones, such as repeated ids, a wrong top-level type,
// error codes and a missing total, because the parsers have to give a defined result for them. The
// tests share no state and can run in any order.
TEST(JellyfinDeviceProfileTest, GoldenWithoutAProfile) {
    const std::string golden =
        R"({"Name":"Tavro Player","MaxStreamingBitrate":120000000,)"
        R"("DirectPlayProfiles":[{"Type":"Video","Container":"mp4,mkv","VideoCodec":"h264","AudioCodec":"aac,ac3"}],)"
        R"("TranscodingProfiles":[{"Type":"Video","Container":"ts","Protocol":"hls","Context":"Streaming",)"
        R"("VideoCodec":"h264","AudioCodec":"aac,ac3","BreakOnNonKeyFrames":true}],)"
        R"("SubtitleProfiles":[{"Format":"srt","Method":"Embed"},{"Format":"subrip","Method":"Embed"},)"
        R"({"Format":"ass","Method":"Embed"},{"Format":"ssa","Method":"Embed"},{"Format":"vtt","Method":"Embed"},)"
        R"({"Format":"webvtt","Method":"Embed"},{"Format":"pgssub","Method":"Embed"},{"Format":"dvdsub","Method":"Embed"},)"
        R"({"Format":"srt","Method":"External"},{"Format":"ass","Method":"External"},{"Format":"ssa","Method":"External"},)"
        R"({"Format":"vtt","Method":"External"}],"ContainerProfiles":[],"CodecProfiles":[]})";
    EXPECT_EQ(jellyfinDeviceProfile(std::nullopt).dump(), golden);
}

TEST(JellyfinDeviceProfileTest, CodecsOfADetectedProfile) {
    struct Row {
        QStringList video, audio;
        const char *directVideo, *directAudio, *transcodeVideo, *transcodeAudio;
    };
    // The direct play lists repeat the detected codecs in their order, while the transcoding lists
    // keep just some of them. In the first row nothing detected is kept, so the transcoding
    // profile falls back to h264 and aac. In the second row dts is dropped and eac3,aac stays in
    // the detected order.
    const std::vector<Row> rows{
        {{"mpeg2video", "vc1"}, {"pcm_s16le"}, "mpeg2video,vc1", "pcm_s16le", "h264", "aac"},
        {{"hevc", "h264"}, {"eac3", "aac", "dts"}, "hevc,h264", "eac3,aac,dts", "hevc,h264", "eac3,aac"},
    };
    for (const auto& row : rows) {
        DeviceProfile profile;
        profile.containers = {QStringLiteral("mkv"), QStringLiteral("webm")};
        profile.videoCodecs = row.video;
        profile.audioCodecs = row.audio;
        const Json document = jellyfinDeviceProfile(profile);
        const Json& direct = document["DirectPlayProfiles"][0];
        const Json& transcode = document["TranscodingProfiles"][0];
        EXPECT_EQ(direct["Container"], "mkv,webm");
        EXPECT_EQ(direct["VideoCodec"], row.directVideo);
        EXPECT_EQ(direct["AudioCodec"], row.directAudio);
        EXPECT_EQ(transcode["VideoCodec"], row.transcodeVideo);
        EXPECT_EQ(transcode["AudioCodec"], row.transcodeAudio);
    }
}

TEST(JellyfinPlaybackInfoTest, RequestBodyAndAnswers) {
    EXPECT_EQ(jellyfinPlaybackInfoBody(Json{{"Name", "p"}}, QStringLiteral("v1")).dump(),
              R"({"DeviceProfile":{"Name":"p"},"MediaSourceId":"v1","AutoOpenLiveStream":false,)"
              R"("EnableDirectPlay":true,"EnableDirectStream":true,"EnableTranscoding":true})");

    // Id "a" comes twice and the later entry replaces the earlier one: the result has direct
    // stream on and transcoding off, as in the second "a", not a merge of the two. "b" has no
    // flags, so all three read as false, and the entry without an Id is left out, which gives two
    // sources.
    const auto info = jellyfinPlaybackInfoFromJson(Json::parse(R"({"MediaSources": [
        {"Id": "a", "SupportsDirectPlay": true, "SupportsDirectStream": "true", "SupportsTranscoding": true},
        {"Id": "b"}, {"Id": "a", "SupportsDirectPlay": true, "SupportsDirectStream": true}, {"Name": "no id"}]})"));
    EXPECT_EQ(info.playSessionId, QString());
    ASSERT_EQ(info.sources.size(), 2u);
    EXPECT_EQ(info.sources.at(QStringLiteral("a")), (JellyfinSourceSupport{true, true, false}));
    EXPECT_EQ(info.sources.at(QStringLiteral("b")), (JellyfinSourceSupport{false, false, false}));
    // A top-level array instead of an object yields an empty result, not an exception.
    EXPECT_TRUE(jellyfinPlaybackInfoFromJson(Json::array()).sources.empty());

    struct Refusal {
        const char* code;
        SourceFault fault;
    };
    for (const auto& [code, fault] : std::vector<Refusal>{{"NotAllowed", SourceFault::jellyfinNotAllowed},
                                                          {"NoCompatibleStream", SourceFault::jellyfinNoCompatibleStream},
                                                          {"RateLimitExceeded", SourceFault::jellyfinRateLimited},
                                                          {"Odd", SourceFault::jellyfinRefused}}) {
        // The answer also holds a playable source, so this shows that an ErrorCode outweighs the
        // sources beside it. A code outside the known ones, here "Odd", still throws, with the
        // general jellyfinRefused fault.
        Json answer = Json::parse(R"({"PlaySessionId": "p", "MediaSources": [{"Id": "a", "SupportsDirectPlay": true}]})");
        answer["ErrorCode"] = code;
        try {
            jellyfinPlaybackInfoFromJson(answer);
            ADD_FAILURE() << code;
        } catch (const SourceException& e) {
            EXPECT_EQ(e.fault(), fault) << code;
            EXPECT_EQ(e.kind(), SourceErrorKind::server);
        }
    }
}

TEST(JellyfinPageTest, RawCountsAdvanceTheCursor) {
    const SourceId sid{QStringLiteral("a:u:s")};
    Json items = Json::array();
    // The first three of the 200 items are BoxSet entries, which the page leaves out, so 197
    // remain. The cursor must still move by 200; moving by 197 would fetch three items again.
    for (int i = 0; i < 200; ++i)
        items.push_back(Json{{"Id", "i" + std::to_string(i)}, {"Type", i < 3 ? "BoxSet" : "Movie"}});
    struct Row {
        std::optional<int> total;
        int start;
        std::optional<QString> next;
    };
    // The next cursor is the start plus the raw count, given while it is below the total: 0 + 200
    // gives "200" and 200 + 200 gives "400" of 1000. With a total of 400 the second page ends the
    // list, and without a total there is no next page.
    for (const auto& row : std::vector<Row>{{1000, 0, QStringLiteral("200")},
                                            {1000, 200, QStringLiteral("400")},
                                            {400, 200, std::nullopt},
                                            {std::nullopt, 0, std::nullopt}}) {
        Json answer{{"Items", items}};
        if (row.total) answer["TotalRecordCount"] = *row.total;
        const auto page = jellyfinPage(sid, answer, row.start);
        EXPECT_EQ(page.items.size(), 197u);
        EXPECT_EQ(page.nextCursor ? std::optional<QString>(page.nextCursor->value) : std::nullopt, row.next);
        EXPECT_EQ(page.total, row.total);
    }
    // An empty page ends the list even though 0 is below the total of 5; a cursor here would point
    // at the same start and the caller would ask forever.
    EXPECT_EQ(jellyfinPage(sid, Json{{"Items", Json::array()}, {"TotalRecordCount", 5}}, 0).nextCursor, std::nullopt);
}

}  // namespace
}  // namespace tavro
