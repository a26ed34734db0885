// The proxy between real peers: nginx as the upstream over media that ffmpeg
// makes at test time, and curl, ffmpeg and ffprobe as the receiver.
#include "packages/beamlane/src/core/hls_parser.h"
#include "packages/beamlane/src/core/media_proxy.h"
#include "packages/beamlane/src/core/ts_alt_audio_remuxer.h"

#include "packages/beamlane/tests/cast_clips.h"

#include "tests/support/event_wait.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_task.h"
#include "tests/support/tool_run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace beamlane;
using beamlane::test::ClipServer;
using beamlane::test::copyFolder;
using beamlane::test::smallAv;
using tavro::test::MediaFixtures;
using tavro::test::NginxOptions;
using tavro::test::NginxServer;
using tavro::test::runTask;
using tavro::test::runTool;
using tavro::test::ToolRun;

namespace {

using namespace std::chrono_literals;

ToolRun run(const QString& program, const QStringList& arguments) { return runTool(program, arguments); }

// Hides the progress meter but keeps error messages. curl exits with 0 on an HTTP error status
// too, so the tests that expect a refusal ask for the status code.
ToolRun curl(const QStringList& arguments) { return run(QStringLiteral("curl"), QStringList{"-sS"} + arguments); }

// What ffmpeg reports when it decodes the whole input: empty when clean.
QByteArray decodeErrors(const QString& url) {
    const ToolRun r = run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", url, "-f", "null", "-"});
    // A failed run always gives some text, even if ffmpeg printed nothing, so it cannot pass for a
    // clean decode.
    return r.exitCode == 0 ? r.err : "exit " + QByteArray::number(r.exitCode) + ": " + r.err;
}

// The output options strip section wrappers and keys, which leaves bare values. The first line is
// taken, and text that is not a number gives 0.
double probeNumber(const QString& url, const QString& entry) {
    const ToolRun r = run(QStringLiteral("ffprobe"),
                          {"-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", url});
    return r.out.trimmed().split('\n').first().toDouble();
}

// Lists each packet id once, in order of first appearance. The data must start on a packet
// boundary, since packets are taken every 188 bytes; a partial one at the end is ignored.
QList<int> pidsIn(const QByteArray& ts) {
    QList<int> pids;
    for (qsizetype i = 0; i + 188 <= ts.size(); i += 188) {
        // The id has 13 bits: the low five of the second byte, then the third byte. With 0x41 and
        // 0x00 that is 0x100; the mask removes the flag bits above it.
        const int pid = ((uchar(ts[i + 1]) & 0x1F) << 8) | uchar(ts[i + 2]);
        if (!pids.contains(pid)) pids.append(pid);
    }
    return pids;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Replaces what the file held. The file closes on return, so the content is on disk before a
// program started afterwards reads it.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

// A list size of 0 keeps every segment in the playlist, where ffmpeg would otherwise keep the last
// few, and the vod type adds the end tag. Callers append the output file last, as ffmpeg applies
// options to the output that follows them.
QStringList hlsOut(const QString& segmentType = QStringLiteral("mpegts")) {
    return {"-f", "hls", "-hls_time", "10", "-hls_list_size", "0", "-hls_playlist_type", "vod", "-hls_segment_type",
            segmentType};
}

// A master playlist whose video variant names an audio group with one
// rendition: video and audio in separate playlists and segments.
QString alternateAudioHls() {
    // ffmpeg puts the stream's index in place of %v, so p0.m3u8 and the s0 segments hold the
    // video, and p1.m3u8 and the s1 segments the audio.
    return MediaFixtures::makeFolder(
        "cast-alt", smallAv() + QStringList{"-map", "0:v", "-map", "1:a"} + hlsOut() +
                        QStringList{"-master_pl_name", "master.m3u8", "-var_stream_map",
                                    "v:0,agroup:aud a:0,agroup:aud,default:yes", "-hls_segment_filename",
                                    "{out}/s%v_%d.ts", "{out}/p%v.m3u8"});
}

class MediaProxyNginxTest : public ::testing::Test {
protected:
    // Runs once for the whole suite and just records what is missing. SetUp then skips each test
    // with that reason.
    static void SetUpTestSuite() {
        for (const char* tool : {"curl", "nginx"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool), {"/usr/sbin", "/usr/bin"}).isEmpty())
                missing_ = QString::fromLatin1(tool) + " is not installed";
        if (auto m = MediaFixtures::missingTools()) missing_ = *m;
    }
    void SetUp() override {
        if (missing_) TAVRO_SKIP_MISSING_TOOL() << missing_->toStdString();
        ASSERT_TRUE(nginx.running()) << nginx.error().toStdString();
        proxy.start(QStringLiteral("127.0.0.1"));
    }
    QString root(const QString& path = {}) const { return nginx.root() + path; }

    // Static because it is filled before there is a fixture object, and has to last across the
    // fixtures of all tests.
    static inline std::optional<QString> missing_;
    // The pair makes nginx redirect the first path to the second, which the redirect test below
    // relies on.
    ClipServer nginx{{{"/moved/master.m3u8", "/alt/master.m3u8"}}};
    // The receivers run on this machine, so a loopback address is enough for them to reach the
    // proxy.
    MediaProxy proxy{[](const std::optional<QString>&) { return std::optional<QString>(QStringLiteral("127.0.0.1")); }};
};

}  // namespace

TEST_F(MediaProxyNginxTest, FileRouteServesRangesAndDlnaHeadsToCurl) {
    const QString clip = MediaFixtures::make("cast-clip.mp4", smallAv(4));
    const QString url = proxy.registerFile(clip);
    const QByteArray bytes = readFile(clip);
    // Makes sure the range asked for below lies inside the clip and is not cut short by its end.
    ASSERT_GT(bytes.size(), 2001);

    // Both ends of a byte range are included, so 500-2000 is 1501 bytes.
    EXPECT_EQ(curl({"-r", "500-2000", url}).out, bytes.mid(500, 1501));
    const ToolRun dlna = curl({"-i", "-H", "getcontentFeatures.dlna.org: 1", "-H", "transferMode.dlna.org: Streaming", url});
    EXPECT_TRUE(dlna.out.startsWith("HTTP/1.0 200 OK\r\n")) << dlna.out.left(200).constData();
    // The second digit of OP says that byte ranges are supported, and the first that seeking by
    // time is not.
    EXPECT_TRUE(dlna.out.contains("contentFeatures.dlna.org: DLNA.ORG_OP=01;"));
    // The -i option puts the response head before the body in the output, so the clip is compared
    // with the end of it.
    EXPECT_TRUE(dlna.out.endsWith(bytes));
    // A range that starts past the end gets no data. The answer names the real size, from which a
    // receiver can correct its request.
    const ToolRun past = curl({"-i", "-r", "999999999-", url});
    EXPECT_TRUE(past.out.startsWith("HTTP/1.0 416 Range Not Satisfiable\r\n"));
    EXPECT_TRUE(past.out.contains("Content-Range: bytes */" + QByteArray::number(bytes.size())));
}

TEST_F(MediaProxyNginxTest, StreamRouteStripsServiceTablesFromBroadcastStreams) {
    const QString ts = MediaFixtures::make("cast-sdt.ts", smallAv(4) << "-f" << "mpegts");
    QFile::copy(ts, root("/sdt.ts"));
    const QByteArray original = readFile(ts);
    // Packet id 0x11 carries the service description table, which ffmpeg writes by default. If it
    // were not in the source, its absence from the proxied stream would prove nothing.
    ASSERT_TRUE(pidsIn(original).contains(0x11));
    const QString url = proxy.registerMedia(nginx.url("/sdt.ts"));

    const ToolRun whole = curl({url});
    EXPECT_FALSE(pidsIn(whole.out).contains(0x11));
    // Packet id 0 holds the program association table, from which a player finds everything else,
    // so the filter must let it through.
    EXPECT_TRUE(pidsIn(whole.out).contains(0));
    EXPECT_EQ(decodeErrors(url), "");
    // A ranged answer passes untouched.
    EXPECT_EQ(curl({"-r", "0-1879", url}).out, original.left(1880));
}

TEST_F(MediaProxyNginxTest, ProxiedHlsPlaysThroughGzipAndARedirect) {
    const QString alt = alternateAudioHls();
    copyFolder(alt, root("/alt"));
    // Confirms that nginx does compress this playlist when asked. Otherwise the test would pass
    // without a coded answer being possible.
    const ToolRun coded = curl({"-s", "-o", "/dev/null", "-D", "-", "-H", "Accept-Encoding: gzip", nginx.url("/alt/master.m3u8")});
    ASSERT_TRUE(coded.out.toLower().contains("content-encoding: gzip"));

    // Only the master is redirected, and the files lie under /alt. Its relative names must
    // therefore be resolved against the address after the redirect: taken from /moved they would
    // lead nowhere.
    const QString url = proxy.registerMedia(nginx.url("/moved/master.m3u8"), {}, false);
    // curl is not told to decompress, so readable text here means that the proxy hands out no
    // coded bytes.
    const QByteArray master = curl({url}).out;
    ASSERT_TRUE(master.startsWith("#EXTM3U"));
    // Every URI the receiver sees, in the master and in the playlists it
    // names, leads back through the proxy: nothing reaches nginx directly.
    const auto expectProxied = [this](const QByteArray& playlist) {
        // Addresses occur in two places: on lines of their own, checked here, and in the URI
        // attributes of tags, checked by the pattern below.
        for (const QByteArray& line : playlist.split('\n')) {
            if (line.isEmpty() || line.startsWith('#')) continue;
            EXPECT_TRUE(line.startsWith(proxy.baseUrl().toUtf8())) << line.constData();
        }
        for (const QRegularExpressionMatch& m : QRegularExpression("URI=\"([^\"]+)\"").globalMatch(QString::fromUtf8(playlist)))
            EXPECT_TRUE(m.captured(1).startsWith(proxy.baseUrl())) << m.captured(1).toStdString();
    };
    expectProxied(master);
    for (const QByteArray& line : master.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QByteArray media = curl({QString::fromUtf8(line)}).out;
        ASSERT_TRUE(media.startsWith("#EXTM3U"));
        expectProxied(media);
    }
    EXPECT_EQ(decodeErrors(url), "");

    // A url parameter no playlist named is refused before any fetch: nginx's
    // log gains no line. nginx logs a request after its answer has gone, so
    // the log is counted once the fetches above are all in it (no new line
    // for 300 ms), and a fetch would show within the second it is watched.
    QStringList logged = nginx.accessLog();
    // Starting from -1 makes the body run at least once. The loop ends when two readings 300 ms
    // apart have the same number of lines.
    for (qsizetype seen = -1; seen != logged.size(); logged = nginx.accessLog()) {
        seen = logged.size();
        tavro::test::turnEventLoop(std::chrono::milliseconds(300));
    }
    // This file is on the same server but in none of the playlists served here, so being on a
    // known host is not enough to be fetched.
    EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", url + "?url=" + QUrl::toPercentEncoding(nginx.url("/sdt.ts"))}).out,
              "404");
    const auto grown = [&](const QStringList& lines) { return lines.size() > logged.size(); };
    // The predicate is not expected to come true, so this waits out the second and then compares
    // the whole log.
    EXPECT_EQ(nginx.accessLogOnce(grown, std::chrono::seconds(1)), logged);
}

TEST_F(MediaProxyNginxTest, HlsStreamRouteJoinsSegmentsFromTheRequestedTime) {
    const QString hls = MediaFixtures::makeHls("cast-hls", smallAv(), 10);
    copyFolder(hls, root("/hls"));
    const QString url = proxy.registerHlsAsStream(nginx.url("/hls/index.m3u8"));

    // With 10 s segments, 25 s falls in the third, which starts at 20 s. The stream begins at a
    // segment boundary, and the header tells the receiver the time it really starts from.
    const ToolRun head = curl({"-s", "-o", "/dev/null", "-D", "-", url + "?t=25"});
    EXPECT_TRUE(head.out.contains("TimeSeekRange.dlna.org: npt=20.000-")) << head.out.constData();
    // Timestamps inside the segments still count from the start of the clip. The muxer adds a
    // small offset of its own, hence a band around 20 s and not an exact value.
    const double start = probeNumber(url + "?t=25", "format=start_time");
    EXPECT_GT(start, 19.0);
    EXPECT_LT(start, 23.0);
    EXPECT_EQ(decodeErrors(url), "");

    // A missing segment is left out and the stream goes on.
    QFile::remove(root("/hls/index1.ts"));
    const QByteArray joined = curl({url}).out;
    // Expected bytes come from the source folder, as the segment was removed just from the
    // server's copy. The join adds and changes nothing.
    EXPECT_EQ(joined, readFile(hls + "/index0.ts") + readFile(hls + "/index2.ts"));

    // Segments that cannot be joined byte for byte are refused.
    const QString fmp4 = MediaFixtures::makeFolder(
        "cast-fmp4", smallAv(10) + hlsOut("fmp4") + QStringList{"-hls_segment_filename", "{out}/f%d.m4s", "{out}/index.m3u8"});
    // Fragmented MP4 segments depend on a separate init part, so lining up their bytes gives no
    // playable transport stream.
    copyFolder(fmp4, root("/fmp4"));
    const QString keyInfo = QDir(MediaFixtures::folder()).filePath("cast-aes.keyinfo");
    writeText(QDir(MediaFixtures::folder()).filePath("cast-aes.key"), QByteArray(16, 'k'));
    // In ffmpeg's key info file the first line is the address written into the playlist and the
    // second the local file with the key. Both files must exist before the encoder runs below.
    writeText(keyInfo, nginx.url("/aes/key.bin").toUtf8() + "\n" + QDir(MediaFixtures::folder()).filePath("cast-aes.key").toUtf8() + "\n");
    const QString aes = MediaFixtures::makeFolder(
        "cast-aes", smallAv(10) + hlsOut() + QStringList{"-hls_key_info_file", keyInfo, "-hls_segment_filename", "{out}/e%d.ts",
                                                        "{out}/index.m3u8"});
    copyFolder(aes, root("/aes"));
    for (const char* path : {"/fmp4/index.m3u8", "/aes/index.m3u8"}) {
        const QString refused = proxy.registerHlsAsStream(nginx.url(QString::fromLatin1(path)));
        // The status is a gateway error, because it is the upstream content that cannot be served
        // in this form.
        EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", refused}).out, "502") << path;
    }
}

TEST_F(MediaProxyNginxTest, SingleFileHlsIsSlicedWhenTheServerIgnoresRanges) {
    const QString single = MediaFixtures::makeFolder(
        "cast-single", smallAv() + hlsOut() + QStringList{"-hls_flags", "single_file", "{out}/index.m3u8"});
    // All segments lie in one file here, told apart by byte ranges. Without these tags the test
    // would not exercise slicing.
    ASSERT_TRUE(readFile(single + "/index.m3u8").contains("#EXT-X-BYTERANGE"));
    // This server answers a range request with the whole file. If the proxy passed such answers
    // on, every segment would bring in the complete clip.
    NginxServer wholeOnly(NginxOptions{{}, true});
    ASSERT_TRUE(wholeOnly.running());
    copyFolder(single, wholeOnly.root() + "/one");
    const QString url = proxy.registerHlsAsStream(wholeOnly.url("/one/index.m3u8"));
    const auto segments = HlsParser::extractMediaSegments(QString::fromUtf8(readFile(single + "/index.m3u8")),
                                                          wholeOnly.url("/one/index.m3u8"));
    ASSERT_GE(segments.size(), 3);
    const QByteArray file = readFile(single + "/index.ts");
    QByteArray expected;
    // Starts with the second segment, since 15 s falls between 10 and 20. The slices are cut from
    // the local file by the offsets the parser reads from the playlist.
    for (qsizetype i = 1; i < segments.size(); ++i)
        expected += file.mid(*segments[i].byteRangeOffset, *segments[i].byteRangeLength);
    EXPECT_EQ(curl({url + "?t=15"}).out, expected);
    EXPECT_EQ(decodeErrors(url), "");
    QTemporaryDir dir;
    const QString whole = dir.filePath("whole.ts");
    ASSERT_EQ(curl({"-o", whole, url}).exitCode, 0);
    // Measured on a downloaded file, because ffprobe works out the duration from timestamps near
    // the end and needs to seek there. Repeated or lost slices would move it away from 30 s.
    EXPECT_NEAR(probeNumber(whole, "format=duration"), 30.0, 1.0);
}

TEST_F(MediaProxyNginxTest, AlternateAudioIsRemuxedIntoEachSegment) {
    const QString alt = alternateAudioHls();
    copyFolder(alt, root("/alt"));
    // Registering is a task to be waited for, and it can end without an address, so the result is
    // checked before use.
    const std::optional<QString> master = runTask(proxy.registerAltAudioMuxed(nginx.url("/alt/master.m3u8")));
    ASSERT_TRUE(master);
    QTemporaryDir dir;
    const QString segment = dir.filePath("seg1.ts");
    QString segmentUrl = *master;
    // The remuxed segments sit beside the master under the same path, so exchanging the last name
    // gives the second segment's address or its neighbour's, by number.
    segmentUrl.replace("master.m3u8", "seg1.ts");
    ASSERT_EQ(curl({"-o", segment, segmentUrl}).exitCode, 0);
    const ToolRun streams = run(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=id,codec_name", "-of",
                                                              "csv=p=0", segment});
    // ffmpeg gives the first stream of each file the id 0x100, so the separate video and audio
    // files would clash. In the joined segment the audio must have an id of its own, here 0x101.
    EXPECT_TRUE(streams.out.contains("h264,0x100")) << streams.out.constData();
    EXPECT_TRUE(streams.out.contains("aac,0x101")) << streams.out.constData();
    EXPECT_EQ(decodeErrors(*master), "");

    // Served as one stream, the remuxed segments last as long as the source.
    const QString joined = proxy.registerHlsAsStream(nginx.url("/alt/master.m3u8"));
    const QString file = dir.filePath("joined.ts");
    ASSERT_EQ(curl({"-o", file, joined}).exitCode, 0);
    const double source = probeNumber(alt + "/p0.m3u8", "format=duration");
    // The limit of 0.1 s leaves no room for a lost segment or for timestamps that start over at a
    // join.
    EXPECT_NEAR(probeNumber(file, "format=duration"), source, 0.1);
    EXPECT_EQ(decodeErrors(file), "");
}
