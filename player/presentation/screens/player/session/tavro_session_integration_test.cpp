// The own-server path end to end against an in-process server over HTTP:
// session, candidates, plan, transport, ffmpeg-made HLS segments, and
// ffprobe opening what the player would open.
#include "player/core/playback/playback_planner.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/player/session/playback_session_factory.h"
#include "player/presentation/screens/player/session/session_test_support.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/fakes/http_tavro_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace test;

// Shared by the fake server and the client's credentials, and distinctive enough to be searched
// for in the captured log.
const QString kAccess = QStringLiteral("access-secret-7f3a");

// Runs a tool while the event loop keeps turning, so that the in-process
// server can answer it.
bool run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess process;
    process.start(program, arguments);
    // A blocking wait would stop the event loop, and with it the server that the tool is talking
    // to.
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60))) {
        // After a minute the tool is killed, then waited for, so that the process is gone before
        // its QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return false;
    }
    // Filled in even when the tool fails, so callers have to look at the result first. Error
    // output is not included.
    if (out) *out = process.readAllStandardOutput();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Makes small real media files, serves them from an in-process HTTP server and builds a session
// through the same factory as the unit tests.
class OwnServerPlayback : public ::testing::Test {
protected:
    // Needs ffmpeg with libx264. A failed assertion here makes GoogleTest skip the test body. In
    // the first command, a key frame every 25 frames at 25 frames per second allows a cut at each
    // second, so three seconds of video give three segments, and a list size of 0 keeps all of
    // them in the playlist.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Three one-second segments, as a server's transcode writes them.
        ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-t"), QStringLiteral("3"),
                         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("25"),
                         QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"), QStringLiteral("1"),
                         QStringLiteral("-hls_list_size"), QStringLiteral("0"), dir.filePath(QStringLiteral("index.m3u8"))}));
        // Two seconds long, so its duration cannot be mistaken for the three seconds of the
        // transcode.
        ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-t"), QStringLiteral("2"),
                         QStringLiteral("-c:v"), QStringLiteral("libx264"), dir.filePath(QStringLiteral("film.mp4"))}));
        server.serveSessionsFrom(dir.path());
        // The 3.0 here differs from the 4.0 in the candidates' metadata, so a test can tell which
        // of them the timeline uses.
        server.sessionAnswer(Json{{"duration", 3.0}, {"startPosition", nullptr}, {"maxBitrate", nullptr},
                                  {"maxHeight", nullptr}, {"playlistMode", "FULL"}, {"__typename", "StreamingSession"}});
        server.directFile(QStringLiteral("file1"), dir.filePath(QStringLiteral("film.mp4")));
        // Transcoding is the only strategy on offer, which leaves the planner no direct play or
        // copy to choose.
        server.answer(QStringLiteral("StreamingCandidates"),
                      Json::parse(R"({"streamingCandidates":{"fileId":"file1","candidates":[
                          {"strategy":"TRANSCODE","mime":"application/x-mpegURL","container":"ts","videoCodec":"h264",
                           "audioCodec":null,"__typename":"StreamingCandidate"}],
                          "metadata":{"duration":4.0,"width":320,"height":240,"bitrate":400000,"hdrFormat":null,
                           "dolbyVisionProfile":null,"preferredAudioLanguages":[],"__typename":"Metadata"},
                          "__typename":"StreamingCandidates"}})"));
        ASSERT_TRUE(server.start());
        TavroCredentials credentials;
        // The added slash has to be removed again by the session, as the expected playlist URL has
        // only one.
        credentials.serverUrl = server.origin() + u'/';
        credentials.accessToken = kAccess;
        client = std::make_shared<HttpTavroClient>(credentials);
        source = std::make_shared<ClientTavroSource>(sessionTestSource(QStringLiteral("macc"), SourceKind::tavro), client);
        // An empty context will do, since these credentials name a server URL and no peer.
        session = playbackSessionFor(source, ItemRef{source->id(), ItemKind::movie, QStringLiteral("m1")},
                                     QStringLiteral("file1"), PlaybackSessionContext{});
    }

    // If the preparation did not succeed, the expectation records it and std::get then throws,
    // which ends the test.
    StreamingSetup prepare() {
        const auto prepared = runTask(session->prepareStreaming([] { return true; }, record, this));
        EXPECT_TRUE(std::holds_alternative<StreamingReady>(prepared));
        return std::get<StreamingReady>(prepared).setup;
    }

    // Declared before the server and so destroyed after it: the served files exist for as long as
    // the server does.
    QTemporaryDir dir;
    FakeTavroServer server{kAccess};
    std::shared_ptr<HttpTavroClient> client;
    std::shared_ptr<ClientTavroSource> source;
    std::shared_ptr<PlaybackSession> session;
    QStringList steps;
    // Stores the English text the user would see instead of the raw step, so the tests compare
    // whole sentences.
    SetLoadingStep record = [this](const LoadingStep& step) {
        static const auto english = lookupAppLocalizations(Locale::parse(u"en"));
        steps << AppFormatters(*english).loadingStepText(step);
    };
};

TEST_F(OwnServerPlayback, ATranscodeOpensOnceThePlaylistHoldsThreeSegments) {
    LogCapture log;
    const StreamingSetup setup = prepare();
    const CandidatesAnswer answer = runTask(session->candidates(CandidateScope::file));
    ASSERT_TRUE(answer.offer);
    PlanInputs inputs;
    inputs.candidates = answer.offer->strategies;
    inputs.videoHeight = answer.offer->height;
    // The offer gives bits per second and the planner wants kilobits, so 400000 becomes 400.
    inputs.bitrateKbps = kbpsFromBitsPerSecond(answer.offer->bitrate);
    const PlaybackPlan plan = planPlayback(inputs);
    ASSERT_EQ(describePlan(plan), QStringLiteral("transcode Original adaptive (noDirectPlayCandidate)"));

    // The first poll gets a 404, after which the playlist grows. That accounts for the expected
    // steps: one failed attempt out of 20, then one and two of three segments as 33% and 67%. With
    // the third segment the stream opens, so no 100% is reported.
    server.playlistStatuses({404});
    server.growPlaylist();
    auto transport = setup.createTransport(false);
    // This local hides the fixture member of the same name for the rest of the test.
    const PlaybackSource source =
        runTask(transport->open(plan, answer.offer->fileId, record, std::chrono::microseconds(0), std::nullopt));
    EXPECT_EQ(steps, (QStringList{QStringLiteral("Starting stream..."), QStringLiteral("Starting transcoding... (1/20)"),
                                  QStringLiteral("Preparing stream... 33%"), QStringLiteral("Preparing stream... 67%")}));
    EXPECT_EQ(source.url, server.origin() + QStringLiteral("/api/v1/hls/sess-1/index.m3u8"));
    EXPECT_TRUE(source.fullPlaylist);
    // Three seconds come from the session's answer, not the four from the metadata.
    EXPECT_EQ(source.timeline.totalDuration, std::chrono::seconds(3));
    // Both counts must agree: every poll of the playlist carried the token.
    EXPECT_EQ(server.authorizedPlaylistRequests, server.playlistRequests);
    // A start at zero is left out of the request; the next test shows that a later position is
    // sent.
    EXPECT_EQ(dumpJson(server.started.at(0)), R"({"fileId":"file1","strategy":"TRANSCODE","playlistMode":"FULL"})");

    // What the engine would open, with the headers it would send.
    QByteArray probe;
    // No headers are passed, so the playlist and its segments have to open from the URL alone. The
    // direct file further down does get its headers.
    ASSERT_TRUE(run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                 QStringLiteral("stream=codec_name,width"), QStringLiteral("-of"),
                                                 QStringLiteral("csv=p=0"), source.url},
                    &probe));
    EXPECT_EQ(probe.trimmed().split('\n').first().trimmed(), QByteArray("h264,320"));

    runTask(transport->endSession());
    EXPECT_EQ(server.ended, std::vector<QString>{QStringLiteral("sess-1")});

    // The same transport is used again after its session has ended, this time for direct play.
    const PlaybackSource direct =
        runTask(transport->open(DirectPlayPlan{}, QStringLiteral("file1"), record, std::chrono::microseconds(0), std::nullopt));
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                          QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0")};
    // ffprobe takes all headers as one string, each ended by a carriage return and line feed.
    QString headers;
    for (auto it = direct.headers.cbegin(); it != direct.headers.cend(); ++it)
        headers += it.key() + QStringLiteral(": ") + it.value() + QStringLiteral("\r\n");
    arguments << QStringLiteral("-headers") << headers << direct.url;
    ASSERT_TRUE(run(QStringLiteral("ffprobe"), arguments, &probe));
    EXPECT_NEAR(probe.trimmed().toDouble(), 2.0, 0.1);
    // The capture has been open since the start of the test, so this covers preparation, polling
    // and both opens.
    EXPECT_FALSE(log.joined().contains(kAccess));
}

TEST_F(OwnServerPlayback, EndingDuringThePlaylistWaitEndsTheSessionOnce) {
    const StreamingSetup setup = prepare();
    // Twenty failures keep the playlist wait going long enough for the session to be ended in the
    // middle of it.
    server.playlistStatuses(std::vector<int>(20, 503));
    auto transport = setup.createTransport(false);
    bool failed = false;
    // The lambda is kept in a variable because its captures live in the lambda object, which must
    // outlive the suspended coroutine. It catches the failure itself, so awaiting it later does
    // not throw.
    auto opening = [&]() -> QCoro::Task<void> {
        try {
            co_await transport->open(HlsPlan{}, QStringLiteral("file1"), record, std::chrono::seconds(61), std::nullopt);
        } catch (const std::exception& e) {
            failed = isPlaybackEnded(e);
        }
    };
    auto open = opening();
    // Once a playlist request has arrived, the streaming session exists and the open is inside its
    // wait.
    spinUntil([&] { return server.playlistRequests >= 1; });
    runTask(transport->endSession());
    // Lets the open finish before the locals it refers to go out of scope.
    runTask(std::move(open));
    EXPECT_TRUE(failed);
    // Both the explicit end and the aborted open could end the session, yet the server must hear
    // of it just once.
    EXPECT_EQ(server.ended, std::vector<QString>{QStringLiteral("sess-1")});
    EXPECT_EQ(server.started.at(0)["startPosition"], 61);
    EXPECT_EQ(server.operations,
              (std::vector<QString>{QStringLiteral("StartStreamingSession"), QStringLiteral("EndStreamingSession")}));
}

}  // namespace
}  // namespace tavro
