// The media probe: the mapping of engine reports, the stored map form, the
// probe over the real engine checked against ffprobe, and the serial queue.
#include "player/core/playback/media_probe.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/http/http_file_response.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;

Json json(const char* text) { return parseJson(std::string_view(text)); }

// Seven entries go in and three streams come out. The album art, the external subtitle, the "data"
// track and the bare string are dropped. Flags and rates come in mixed forms on purpose of the
// lenient readers: "yes", "true", a number as text and a fraction.
TEST(MapMpvProbe, StreamsBitrateAndContainer) {
    const Json tracks = json(R"j([
        {"id":1,"type":"video","src-id":0,"codec":"hevc","decoder-desc":"hevc (HEVC)","demux-w":3840,"demux-h":1600,
         "demux-fps":23.976,"default":false,"demux-bitrate":"9000000"},
        {"id":2,"type":"video","src-id":1,"codec":"mjpeg","albumart":true},
        {"id":1,"type":"audio","src-id":2,"codec":"eac3","codec-desc":"E-AC-3","lang":"eng","title":"Director's Commentary",
         "demux-channel-count":6,"demux-channels":"5.1","demux-samplerate":48000,"default":"yes","demux-bitrate":640000.9},
        {"id":1,"type":"sub","src-id":3,"codec":"subrip","forced":"true","hearing-impaired":true},
        {"id":2,"type":"sub","codec":"ass","external":true},
        {"id":9,"type":"data"},
        "not a map"])j");
    const Json params = json(R"({"pixelformat":"yuv420p10le","colormatrix":"bt.2020-ncl","gamma":"pq","primaries":"bt.2020"})");

    const ProbeResult r = mapMpvProbe(8.0, QStringLiteral(" matroska , webm"), 1000000, tracks, params);
    EXPECT_EQ(r.container, QStringLiteral("matroska"));
    // 1000000 bytes * 8 / 8 s. The size takes precedence over the rates stated by the tracks.
    EXPECT_EQ(r.bitrate, 1000000);
    ASSERT_EQ(r.streams.size(), 3u);
    const MediaStream& video = r.streams[0];
    EXPECT_EQ(video.type, MediaStreamType::video);
    EXPECT_EQ(video.index, 0);
    EXPECT_EQ(video.codecLong, QStringLiteral("hevc (HEVC)"));
    // No video track is marked default, so the parameters go to the first one, and "yuv420p10le"
    // gives 10.
    EXPECT_EQ(video.bitDepth, 10);
    EXPECT_EQ(video.colorTransfer, QStringLiteral("pq"));
    EXPECT_EQ(video.frameRate, 23.976);
    const MediaStream& audio = r.streams[1];
    // This track has no decoder-desc, so codec-desc is used.
    EXPECT_EQ(audio.codecLong, QStringLiteral("E-AC-3"));
    EXPECT_TRUE(audio.isDefault);
    EXPECT_TRUE(audio.isCommentary);
    EXPECT_EQ(audio.channels, 6);
    EXPECT_EQ(audio.channelLayout, QStringLiteral("5.1"));
    // 640000.9 is cut, not rounded.
    EXPECT_EQ(audio.bitrate, 640000);
    // The parameters belong to the video track alone and must not spill over to audio.
    EXPECT_EQ(audio.pixelFormat, std::nullopt);
    const MediaStream& sub = r.streams[2];
    EXPECT_EQ(sub.type, MediaStreamType::subtitle);
    EXPECT_TRUE(sub.isForced);
    EXPECT_TRUE(sub.isHearingImpaired);
    // 1600 lines match no standard height, so the width of 3840 decides.
    EXPECT_EQ(r.resolution(), QStringLiteral("2160p"));
    EXPECT_EQ(r.videoCodec(), QStringLiteral("hevc"));

    // Without a size: the streams' own bitrates, summed.
    EXPECT_EQ(mapMpvProbe(8.0, QString(), std::nullopt, tracks, params).bitrate, 9640000);
    EXPECT_EQ(mapMpvProbe(8.0, QString(), std::nullopt, tracks, params).container, std::nullopt);
    // Only an external subtitle: no streams (the track wait had ended on it).
    const ProbeResult external =
        mapMpvProbe(std::nullopt, std::nullopt, std::nullopt, json(R"([{"type":"sub","external":"yes"}])"), Json());
    EXPECT_TRUE(external.streams.empty());
    EXPECT_EQ(external.bitrate, std::nullopt);
    // The same list that gives no streams above still counts as real tracks: the two functions
    // differ on external tracks by design of the wait.
    EXPECT_TRUE(hasRealTracks(json(R"([{"type":"sub","external":"yes"}])")));
    EXPECT_FALSE(hasRealTracks(json(R"([{"type":"data"}])")));
}

// The rows cover both routes through effectiveHeight. 1280x536 is 56 lines off 480 and is classed
// by width as 720p, while 720x576 is too narrow for the width table and keeps 576, which falls
// into "480p". The upright 1080x1920 keeps its height of 1920 and lands in "1440p".
TEST(ProbeResult, ResolutionClasses) {
    struct Row {
        int width, height;
        const char* label;
    };
    for (const Row& row : std::vector<Row>{{3840, 1600, "2160p"},
                                           {1920, 800, "1080p"},
                                           {1920, 1080, "1080p"},
                                           {1280, 536, "720p"},
                                           {720, 576, "480p"},
                                           {640, 360, "360p"},
                                           {320, 240, "240p"},
                                           {1080, 1920, "1440p"}}) {
        ProbeResult r;
        // The type is left at its default, which has to be video: resolution() skips streams of
        // other types and would give none.
        MediaStream s;
        s.width = row.width;
        s.height = row.height;
        r.streams.push_back(s);
        EXPECT_EQ(r.resolution(), QString::fromLatin1(row.label)) << row.width << "x" << row.height;
    }
    EXPECT_EQ(ProbeResult().resolution(), std::nullopt);
}

// "nv12" ends in 12 but has no "p" before it and so stays at 8. The upper-case name checks that
// case is ignored.
TEST(ProbeResult, BitDepths) {
    for (const auto& [format, depth] : std::vector<std::pair<const char*, int>>{
             {"yuv420p10le", 10}, {"p010", 10}, {"YUV422P12BE", 12}, {"yuv420p", 8}, {"nv12", 8}, {"gbrp10", 10}})
        EXPECT_EQ(bitDepthOfPixelFormat(QString::fromLatin1(format)), depth) << format;
}

TEST(ProbeResult, MapFormRoundTripsAndReadsLeniently) {
    ProbeResult r;
    r.container = QStringLiteral("mkv");
    r.durationSeconds = 10.5;
    MediaStream s;
    s.index = 1;
    s.type = MediaStreamType::audio;
    s.codec = QStringLiteral("aac");
    s.channels = 2;
    r.streams.push_back(s);
    const Json map = r.toMap();
    // rfind with position 0 matches at the start only, so this is a prefix check. It pins the
    // order of the keys and the null written for an absent bit rate, which comparing the parsed
    // maps would not show.
    EXPECT_EQ(dumpJson(map).rfind(R"({"container":"mkv","durationSeconds":10.5,"bitrate":null,"streams":[{"index":1,"type")", 0), 0u);
    EXPECT_EQ(ProbeResult::fromMap(map), r);

    // Each value strays from the written form: an empty container, numbers as text, an unknown
    // stream type and a list element that is no map. "800.9" has to come out as 800, and the
    // element 3 is skipped, leaving one stream.
    const ProbeResult lenient = ProbeResult::fromMap(json(
        R"({"container":"","durationSeconds":"12.5","bitrate":"800.9","streams":[{"type":"teletext","width":"1920"},3]})"));
    EXPECT_EQ(lenient.container, std::nullopt);
    EXPECT_EQ(lenient.durationSeconds, 12.5);
    EXPECT_EQ(lenient.bitrate, 800);
    ASSERT_EQ(lenient.streams.size(), 1u);
    EXPECT_EQ(lenient.streams[0].type, MediaStreamType::video);
    EXPECT_EQ(lenient.streams[0].width, 1920);
    // A map in place of the list gives no streams and no error.
    EXPECT_TRUE(ProbeResult::fromMap(json(R"({"streams":{"a":1}})")).streams.empty());
}

// What ffprobe says of a file's streams, for comparison.
struct ProbedStream {
    QString type;
    QString codec;
    std::optional<int> width, height, channels, sampleRate;
    std::optional<QString> channelLayout;
};

// Runs the ffprobe tool and returns its streams in file order together with the duration in
// seconds. A key missing from the output leaves the optional empty, which matches how the probe
// reports absent values.
std::pair<std::vector<ProbedStream>, double> ffprobe(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                                               QStringLiteral("-show_format"), QStringLiteral("-of"),
                                               QStringLiteral("json"), path});
    process.waitForFinished(30000);
    const Json out = parseJson(process.readAllStandardOutput());
    std::vector<ProbedStream> streams;
    for (const Json& s : out["streams"]) {
        ProbedStream p;
        p.type = QString::fromStdString(s["codec_type"].get<std::string>());
        p.codec = QString::fromStdString(s["codec_name"].get<std::string>());
        if (s.contains("width")) p.width = s["width"].get<int>();
        if (s.contains("height")) p.height = s["height"].get<int>();
        if (s.contains("channels")) p.channels = s["channels"].get<int>();
        if (s.contains("channel_layout"))
            p.channelLayout = QString::fromStdString(s["channel_layout"].get<std::string>());
        // ffprobe writes the sample rate, and the duration below, as text, unlike width, height
        // and channels.
        if (s.contains("sample_rate")) p.sampleRate = QString::fromStdString(s["sample_rate"].get<std::string>()).toInt();
        streams.push_back(p);
    }
    return {streams, QString::fromStdString(out["format"]["duration"].get<std::string>()).toDouble()};
}

// Gives subtitles the word ffprobe uses, so the comparison does not depend on what toName calls
// them.
QString typeName(MediaStreamType type) {
    return type == MediaStreamType::subtitle ? QStringLiteral("subtitle") : toName(type);
}

class MpvMediaProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the tests of this fixture, and does not fail them, where the tools needed to make
        // the clips are not installed.
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    }
};

TEST_F(MpvMediaProbeTest, AgreesWithFfprobe) {
    // Matroska states no channel layout for AAC: the engine says "unknown6"
    // where the decoder (and ffprobe) says "5.1".
    const QString surround = test::MediaFixtures::make(
        QStringLiteral("surround.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=2"),
         QStringLiteral("-ac"), QStringLiteral("6"), QStringLiteral("-c:a"), QStringLiteral("aac")});
    for (const QString& clip : {test::MediaFixtures::tracksClip(), test::MediaFixtures::wideUhdClip(),
                                test::MediaFixtures::audioOnlyClip(), surround}) {
        const PlayableFile file{clip, {}};
        // A fresh probe for each clip, so no warm instance carries over; runTask finishes before
        // the temporary goes.
        const auto result = runTask(MpvMediaProbe().probe(file));
        ASSERT_TRUE(result) << clip.toStdString();
        const auto [expected, duration] = ffprobe(clip);
        // Has to be an ASSERT: the loop below indexes the probe's streams by ffprobe's count.
        ASSERT_EQ(result->streams.size(), expected.size()) << clip.toStdString();
        for (size_t i = 0; i < expected.size(); ++i) {
            const MediaStream& s = result->streams[i];
            const ProbedStream& e = expected[i];
            EXPECT_EQ(typeName(s.type), e.type) << clip.toStdString() << " #" << i;
            EXPECT_EQ(s.codec, e.codec) << clip.toStdString() << " #" << i;
            EXPECT_EQ(s.width, e.width) << clip.toStdString() << " #" << i;
            EXPECT_EQ(s.height, e.height) << clip.toStdString() << " #" << i;
            EXPECT_EQ(s.channels, e.channels) << clip.toStdString() << " #" << i;
            EXPECT_EQ(s.sampleRate, e.sampleRate) << clip.toStdString() << " #" << i;
            // Layouts are compared for audio alone. The surround clip is the case where the
            // engine's name for the layout has to be translated to match.
            if (e.type == QLatin1String("audio"))
                EXPECT_EQ(s.channelLayout, e.channelLayout) << clip.toStdString() << " #" << i;
        }
        ASSERT_TRUE(result->durationSeconds);
        // The two tools may time the end of a clip slightly differently, so 0.1 s of difference is
        // allowed.
        EXPECT_NEAR(*result->durationSeconds, duration, 0.1) << clip.toStdString();
        EXPECT_TRUE(result->bitrate) << clip.toStdString();
    }
    const PlayableFile wideFile{test::MediaFixtures::wideUhdClip(), {}};
    const auto wide = runTask(MpvMediaProbe().probe(wideFile));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->resolution(), QStringLiteral("2160p"));
    EXPECT_EQ(wide->streams[0].bitDepth, 10);
    EXPECT_EQ(wide->container, QStringLiteral("mkv"));
}

TEST_F(MpvMediaProbeTest, SendsTheHeadersOverHttp) {
    const QString clip = test::MediaFixtures::tracksClip();
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // The route is registered without the query, while the request carries "?a=1". The header
    // value contains a comma, so a value split at the comma on its way to the engine would fail
    // the comparison, get a 401 and yield no result.
    server.onRaw("GET", "/media/clip.mkv", [clip](HttpResponderPtr responder) -> QCoro::Task<void> {
        if (responder->request().headers.valueOr("Authorization") != "Bearer s3cret, really") {
            responder->respond(401);
            co_return;
        }
        co_await serveFile(responder, clip, "video/x-matroska");
    });
    const PlayableFile file{server.url(QStringLiteral("/media/clip.mkv?a=1")).toString(),
                            {{QStringLiteral("Authorization"), QStringLiteral("Bearer s3cret, really")}}};
    const auto result = runTask(MpvMediaProbe().probe(file));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->streams.size(), 4u);
}

TEST_F(MpvMediaProbeTest, AnUnreadableFileGivesNoneWithTheEngineError) {
    // Captures from here on, so it has to exist before the probe runs.
    test::LogCapture log;
    const PlayableFile missing{test::MediaFixtures::folder() + QStringLiteral("/nothing.mkv"), {}};
    const auto result = runTask(MpvMediaProbe().probe(missing));
    EXPECT_FALSE(result);
    const QString lines = log.joined();
    EXPECT_TRUE(lines.contains(QStringLiteral("[MediaProbe] no tracks (")));
    // The probe must end on the engine's error. Ending by timeout would also give none, but would
    // log "deadline" and dispose the instance.
    EXPECT_FALSE(lines.contains(QStringLiteral("[MediaProbe] no tracks (deadline)"))) << lines.toStdString();
}

// One instance serves probe after probe: each file reads as it does in an
// instance of its own (nothing of the file before leaks into the next), a
// file that is no media leaves the instance usable, and the instance goes
// once no probe came for a while.
TEST_F(MpvMediaProbeTest, KeepsOneInstanceWarmBetweenProbes) {
    // Weak pointers, so that the list does not keep an instance alive and hide its release at the
    // end.
    std::vector<std::weak_ptr<VideoPlayer>> made;
    const PlayerFactory counting = [&made](PlayerConfiguration configuration) {
        VideoPlayerPtr player = enginePlayerFactory()(std::move(configuration));
        made.push_back(player);
        return player;
    };
    FakeClock clock;
    // The fake clock serves as clock and as timer source. It stands still during the probes, so
    // their limits never pass and the idle time moves only with advance().
    MpvMediaProbe warm(counting, clock, clock, 30s);
    const QString tracks = test::MediaFixtures::tracksClip();
    const QString audio = test::MediaFixtures::audioOnlyClip();
    const QString wide = test::MediaFixtures::wideUhdClip();
    const QString missing = test::MediaFixtures::folder() + QStringLiteral("/nothing.mkv");

    // The order matters: audio after a clip with video would show leftover video parameters, and
    // the missing file sits in the middle so that later clips prove the instance survived it. For
    // that file both probes give none, which compares as equal.
    for (const QString& clip : {tracks, audio, missing, wide, tracks}) {
        SCOPED_TRACE(clip.toStdString());
        const PlayableFile file{clip, {}};
        const auto cold = runTask(MpvMediaProbe().probe(file));
        const auto reused = runTask(warm.probe(file));
        EXPECT_EQ(reused, cold);
        EXPECT_TRUE(warm.isWarm());
    }
    // Five probes, one instance: the factory ran for the first probe alone. The cold probes use
    // the default factory and are not counted.
    EXPECT_EQ(made.size(), 1u);

    // The countdown was restarted by the last probe, so 29 s leave the instance waiting and the
    // thirtieth second ends it.
    clock.advance(29s);
    EXPECT_TRUE(warm.isWarm());
    clock.advance(1s);
    EXPECT_FALSE(warm.isWarm());
    // The slot empties at once, but the disposal runs as a task of its own and is waited for in
    // real time.
    ASSERT_TRUE(test::spinUntil([&] { return made[0].expired() || made[0].lock()->isDisposed(); }, 10s));
}

// Probes that overlap never share an instance: the second gets one of its
// own, and only one is kept afterwards.
TEST_F(MpvMediaProbeTest, OverlappingProbesGetInstancesOfTheirOwn) {
    int made = 0;
    const PlayerFactory counting = [&made](PlayerConfiguration configuration) {
        ++made;
        return enginePlayerFactory()(std::move(configuration));
    };
    MpvMediaProbe probe(counting);
    const PlayableFile tracks{test::MediaFixtures::tracksClip(), {}};
    const PlayableFile audio{test::MediaFixtures::audioOnlyClip(), {}};
    auto first = test::startTask(probe.probe(tracks));
    // The first probe has already made its instance by now, as its coroutine runs up to its first
    // suspension when called.
    auto second = test::startTask(probe.probe(audio));
    ASSERT_TRUE(test::spinUntil([&] { return first->done && second->done; }, 20s));
    ASSERT_TRUE(first->value());
    ASSERT_TRUE(second->value());
    // Different counts for the two clips show that neither probe read the other's file.
    EXPECT_EQ(first->value()->streams.size(), 4u);
    EXPECT_EQ(second->value()->streams.size(), 1u);
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(probe.isWarm());
    ASSERT_TRUE(runTask(probe.probe(audio)));
    // The later probe reuses the instance that was kept, so the count stays at two.
    EXPECT_EQ(made, 2);
}

// An inner probe the test finishes by hand.
class HeldProbe : public MediaProbe {
public:
    QCoro::Task<std::optional<ProbeResult>> probe(PlayableFile file) override {
        started << file.url;
        Completer done;
        // Copies of a Completer share their state, so completing the stored one resumes this
        // coroutine. The list follows the order in which probes start, not the order of the calls
        // to the queue.
        releases.push_back(done);
        co_await done.future();
        // Throws after the release, so the failure reaches the queue from a probe that was already
        // suspended.
        if (file.url == QLatin1String("fail")) throw std::runtime_error("engine crashed");
        ProbeResult r;
        // The url comes back as the container, which lets the test tell whose result it got.
        r.container = file.url;
        co_return r;
    }
    QStringList started;
    std::vector<Completer> releases;
};

TEST(SerializedMediaProbe, OneAtATimeAndNeverHeldUpByAFailure) {
    FakeClock clock;
    auto inner = std::make_shared<HeldProbe>();
    SerializedMediaProbe queue(inner, clock);
    test::LogCapture log;

    const PlayableFile a{QStringLiteral("a"), {}}, failing{QStringLiteral("fail"), {}}, c{QStringLiteral("c"), {}};
    auto first = test::startTask(queue.probe(a));
    auto second = test::startTask(queue.probe(failing));
    auto third = test::startTask(queue.probe(c));
    // All three calls are made, but the second and third still wait for the permit.
    EXPECT_EQ(inner->started, QStringList{QStringLiteral("a")});

    // The first stalls past 20 s: abandoned, and the second starts.
    clock.advance(20s);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value(), std::nullopt);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[MediaProbe] probe stalled past its deadline")));
    // The timeout returned the permit, so the second starts although the first is still suspended
    // inside HeldProbe.
    EXPECT_EQ(inner->started.size(), 2);

    inner->releases[1].complete();
    ASSERT_TRUE(second->done);
    // The exception is turned into none and a log line; it does not reach the caller.
    EXPECT_EQ(second->value(), std::nullopt);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[MediaProbe] probe failed: engine crashed")));

    // A failure frees the permit just as a timeout does.
    EXPECT_EQ(inner->started.size(), 3);
    inner->releases[2].complete();
    ASSERT_TRUE(third->done);
    EXPECT_EQ(third->value()->container, QStringLiteral("c"));
    // The abandoned probe finishing late changes nothing.
    inner->releases[0].complete();
}

}  // namespace
}  // namespace tavro
