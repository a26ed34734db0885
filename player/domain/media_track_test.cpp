/*
 * Checks the conversions and derived texts of the media records with small literal inputs. Most
 * cases build a record or parse JSON and compare the outcome directly. The file check differs: it
 * needs a real temporary file and runs a coroutine to its end through runTask.
 */
#include "player/domain/media_track.h"

#include "tests/support/run_task.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(MediaFile, FromVersions) {
    MediaVersion full;
    full.id = QStringLiteral("v1");
    full.height = 2160;
    full.videoCodec = QStringLiteral("hevc");
    full.hdrFormat = QStringLiteral("HDR10");
    full.bitrateKbps = 3'000'000;  // bits per second pass 2^32
    full.directPlaySupported = false;
    MediaVersion bare;
    // Nothing but the id is set, so this version exercises the fallbacks: no label, no quality
    // text, direct play allowed.
    bare.id = QStringLiteral("v2");
    const auto files = filesFromVersions({full, bare});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].label, QStringLiteral("2160p"));
    EXPECT_EQ(files[0].bitrate, 3'000'000'000LL);
    EXPECT_FALSE(files[0].directPlaySupported);
    EXPECT_EQ(files[0].displayQuality(), QStringLiteral("2160p • hevc • HDR10"));
    EXPECT_TRUE(files[1].directPlaySupported);
    EXPECT_EQ(files[1].displayQuality(), std::nullopt);
}

TEST(Progress, JsonWritesAllFiveKeys) {
    const Progress p{12, std::nullopt, 0, false, std::nullopt};
    // Comparing the dumped text pins down the key order, the nulls for absent values and the 0.0
    // form of the percentage.
    EXPECT_EQ(p.toJson().dump(),
              R"({"positionSeconds":12,"durationSeconds":null,"percentage":0.0,"watched":false,"lastWatchedAt":null})");
    const Progress full{30, 120, 25.0, true, QStringLiteral("2024-01-05T10:00:00Z")};
    EXPECT_EQ(Progress::fromJson(full.toJson()), full);
    // The sparse record must survive too, which proves that a written null is read back as absent.
    EXPECT_EQ(Progress::fromJson(p.toJson()), p);
}

TEST(WatchStatus, Badges) {
    struct Row {
        WatchStatus status;
        bool untouched, inProgress, unwatchedContainer;
    };
    // The third row is watched at 50 percent and matches no state; each other row matches exactly
    // one.
    const Row rows[] = {
        {{std::nullopt, 0.0, std::nullopt}, true, false, false},
        {{false, 12.5, std::nullopt}, false, true, false},
        {{true, 50.0, std::nullopt}, false, false, false},
        {{std::nullopt, std::nullopt, 3}, false, false, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.status.isUntouched(), row.untouched);
        EXPECT_EQ(row.status.isInProgress(), row.inProgress);
        EXPECT_EQ(row.status.isUnwatchedContainer(), row.unwatchedContainer);
    }
    // Progress carries no unwatched count, so a status made from it can never be an unwatched
    // container.
    EXPECT_EQ(WatchStatus::fromProgress(Progress{1, 2, 50.0, false, {}}), (WatchStatus{false, 50.0, std::nullopt}));
}

TEST(MediaTrackText, BitrateAndImageSubtitles) {
    // The values sit on the edges: the switch of unit at 1000, the rounding step between 1949 and
    // 1950, and the carry at 9999.
    const std::pair<qint64, const char*> rows[] = {
        {999, "999 kb/s"}, {1000, "1.0 Mb/s"}, {1949, "1.9 Mb/s"}, {1950, "2.0 Mb/s"}, {9999, "10.0 Mb/s"}};
    for (const auto& [kbps, text] : rows) EXPECT_EQ(formatBitrate(kbps), QString::fromUtf8(text));
    EXPECT_TRUE(isImageSubtitleFormat(QStringLiteral("PGS")));
    EXPECT_TRUE(isImageSubtitleFormat(QStringLiteral("dvd_subtitle")));
    EXPECT_FALSE(isImageSubtitleFormat(QStringLiteral("subrip")));
    EXPECT_FALSE(isImageSubtitleFormat(std::nullopt));
}

TEST(MediaTrack, ServerRecords) {
    // The null for hearingImpaired stands for a mistyped flag, which must read as false without
    // spoiling the other fields.
    const Json entry = Json::parse(R"({"trackId": "t1", "language": "en", "url": "/s/1.vtt", "format": "vtt",
        "embedded": false, "deliverable": true, "forced": true, "hearingImpaired": null})");
    const auto track = SubtitleTrack::fromGraphQL(entry);
    EXPECT_EQ(track.trackId, QStringLiteral("t1"));
    EXPECT_EQ(track.url, QStringLiteral("/s/1.vtt"));
    EXPECT_TRUE(track.deliverable);
    EXPECT_TRUE(track.forced);
    EXPECT_FALSE(track.hearingImpaired);
    // The same entry does contain a url, so this shows that the download reader drops it.
    EXPECT_FALSE(SubtitleTrack::fromDownload(entry).url);

    const auto candidate = SubtitleCandidate::fromGraphQL(
        Json::parse(R"({"token": "k", "rating": 8.5, "hashMatch": true, "providerName": "p"})"));
    EXPECT_EQ(candidate.token, QStringLiteral("k"));
    EXPECT_EQ(candidate.rating, 8.5);
    EXPECT_TRUE(candidate.hashMatch);
    // The key is left out of the answer, and the field must then be absent, not an empty text.
    EXPECT_FALSE(candidate.language);
}

TEST(MediaFileInfo, DerivedValues) {
    MediaFileInfo info;
    EXPECT_FALSE(info.hasDetailedStreams());
    EXPECT_EQ(info.versionLabel(), std::nullopt);
    info.resolution = QStringLiteral("1080p");
    info.codec = QStringLiteral("hevc");
    MediaStream audio;
    audio.type = MediaStreamType::audio;
    // A default MediaStream has the type video, so exactly one of the two matches audio.
    info.streams = std::vector<MediaStream>{MediaStream{}, audio};
    EXPECT_EQ(info.versionLabel(), QStringLiteral("1080p HEVC"));
    EXPECT_EQ(info.ofType(MediaStreamType::audio).size(), 1u);
    EXPECT_TRUE(info.hasDetailedStreams());
}

TEST(MediaTrack, FileExists) {
    QTemporaryFile file;
    // Opening creates the file and its name; it is removed when the object goes out of scope, so
    // both checks run before that.
    ASSERT_TRUE(file.open());
    EXPECT_TRUE(test::runTask(fileExists(file.fileName())));
    EXPECT_FALSE(test::runTask(fileExists(file.fileName() + QStringLiteral(".missing"))));
}

}  // namespace
}  // namespace tavro
