// The alternate-audio remuxer over segments that ffmpeg's HLS muxer writes,
// read back with ffprobe: every audio frame of the rendition comes out, with
// the times it went in with. ffmpeg's AAC encoder primes one frame, so its
// audio starts one frame (1920 ticks at 48 kHz) before the video, and each
// audio PES holds several frames: the first PES begins before the video does.
#include "packages/beamlane/src/core/hls_alt_audio.h"
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"

#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/tool_run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace beamlane;
using tavro::test::MediaFixtures;
using tavro::test::runTool;
using tavro::test::ToolRun;

// Named, because this folder's tests build as one program.
namespace remux_probe {

// 12 s of 1080p H.264 at 30 fps (no B-frames, a key frame a second) and AAC
// at 48 kHz, as HLS with 6 s segments whose audio is a rendition of its own:
// video s0_0.ts and s0_1.ts in p0.m3u8, audio s1_*.ts in p1.m3u8.
QString source() {
    return MediaFixtures::makeFolder(
        "remux-alt-1080",
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=12", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=12", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset",
         "ultrafast", "-bf", "0", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time", "6",
         "-hls_list_size", "0", "-hls_playlist_type", "vod", "-master_pl_name", "master.m3u8", "-var_stream_map",
         "v:0,agroup:aud a:0,agroup:aud,default:yes", "-hls_segment_filename", "{out}/s%v_%d.ts", "{out}/p%v.m3u8"});
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

// The presentation times of a file's packets, by kind, in file order.
struct Packets {
    QList<qint64> video;
    QList<qint64> audio;
};

Packets probe(const QString& path) {
    const ToolRun r =
        runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "packet=codec_type,pts", "-of", "csv=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << path.toStdString() << ": " << r.err.constData();
    Packets out;
    for (const QByteArray& line : r.out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 2) continue;
        if (fields[0] == "video") out.video << fields[1].toLongLong();
        if (fields[0] == "audio") out.audio << fields[1].toLongLong();
    }
    return out;
}

QList<qint64> sorted(QList<qint64> times) {
    std::sort(times.begin(), times.end());
    return times;
}

class TsRemuxFfprobeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        folder = source();
        ASSERT_TRUE(QFileInfo::exists(folder + "/s0_1.ts")) << folder.toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    QString file(const QString& name) const { return QDir(folder).filePath(name); }

    QString folder;
    QTemporaryDir dir;
};

TEST_F(TsRemuxFfprobeTest, OneSegmentPairKeepsEveryAudioFrameAsFfmpegDoes) {
    const Packets video = probe(file("s0_0.ts"));
    const Packets audio = probe(file("s1_0.ts"));
    ASSERT_EQ(video.video.size(), 180);
    ASSERT_FALSE(audio.audio.isEmpty());
    ASSERT_LT(audio.audio.first(), video.video.first()) << "the audio no longer starts ahead of the video";

    const ToolRun copied = runTool(QStringLiteral("ffmpeg"),
                                   {"-nostdin", "-v", "error", "-i", file("s0_0.ts"), "-i", file("s1_0.ts"), "-map", "0:v",
                                    "-map", "1:a", "-c", "copy", "-f", "mpegts", dir.filePath("ffmpeg.ts")});
    ASSERT_EQ(copied.exitCode, 0) << copied.err.constData();
    const Packets reference = probe(dir.filePath("ffmpeg.ts"));

    for (const std::optional<double> cutOff : {std::optional<double>(6.0), std::optional<double>()}) {
        const RemuxedSegment segment =
            TsAltAudioRemuxer::mux(readFile(file("s0_0.ts")), readFile(file("s1_0.ts")), nullptr, cutOff);
        const Packets out = probe(writeFile(dir, "muxed.ts", segment.bytes));
        const std::string label = cutOff ? "cut-off 6 s" : "no cut-off";
        EXPECT_EQ(out.video.size(), reference.video.size()) << label;
        EXPECT_EQ(out.audio.size(), reference.audio.size()) << label;
        // Nothing is re-timed: the times are those of the inputs.
        EXPECT_EQ(out.video, video.video) << label;
        EXPECT_EQ(sorted(out.audio), sorted(audio.audio)) << label;
    }
}

TEST_F(TsRemuxFfprobeTest, SegmentsJoinedIntoOneStreamCarryEachAudioFrameOnce) {
    // As the continuous stream joins them: segments paired by time, cut off at
    // each video segment's length except the last, one shared continuity.
    const QString base = QUrl::fromLocalFile(folder + "/").toString();
    const auto entries = [&](const char* playlist) {
        return HlsParser::extractSegments(QString::fromUtf8(readFile(file(QString::fromLatin1(playlist)))), base);
    };
    const QList<HlsAltAudioSegmentPair> pairs = HlsAltAudioPlanner::pairSegmentsByTime(entries("p0.m3u8"), entries("p1.m3u8"));
    ASSERT_EQ(pairs.size(), 2);
    TsMuxContinuity continuity;
    QByteArray joined;
    QList<qint64> sourceVideo;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        QByteArray audio;
        for (const QString& url : pairs[i].audioUrls) audio += readFile(QUrl(url).toLocalFile());
        const QString videoFile = QUrl(pairs[i].videoUrl).toLocalFile();
        sourceVideo += probe(videoFile).video;
        const std::optional<double> cutOff = i + 1 < pairs.size() ? std::optional<double>(pairs[i].duration) : std::nullopt;
        joined += TsAltAudioRemuxer::mux(readFile(videoFile), audio, &continuity, cutOff).bytes;
    }
    QList<qint64> sourceAudio;
    for (const QString& name : QDir(folder).entryList({"s1_*.ts"}, QDir::Files, QDir::Name)) sourceAudio += probe(file(name)).audio;

    const Packets out = probe(writeFile(dir, "joined.ts", joined));
    EXPECT_EQ(out.video, sourceVideo);
    EXPECT_EQ(out.audio.size(), sourceAudio.size());
    EXPECT_EQ(sorted(out.audio), sorted(sourceAudio));
}

}  // namespace remux_probe
