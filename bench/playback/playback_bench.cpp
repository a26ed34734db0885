// How long opening an own-server transcode takes next to the server's own
// work: ffmpeg writes a live HLS (real time, one-second segments) into the
// in-process server's session folder while the player prepares streaming,
// plans and opens the transport. Prints the time until the third segment is
// on disk, the time until `open` returned, and their ratio (the median of
// three runs). The transport cannot open before the server has the segments,
// so the ratio shows what the playlist waits add on top.
//
//   build/ci/bin/playback_bench
#include "player/core/playback/playback_planner.h"
#include "player/presentation/screens/player/session/playback_session_factory.h"
#include "player/presentation/screens/player/session/session_test_support.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/fakes/http_tavro_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tavro;
using namespace tavro::test;

namespace {

const QString kAccess = QStringLiteral("bench-access");

// Coroutines move on only while events are processed, so callers wait here instead of blocking.
// The condition is read again between passes over the queue, which also catches changes that no
// event announces, such as a file appearing on disk.
void spin(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Both figures count milliseconds from the same clock, started just before ffmpeg. In
// thirdSegmentMs, 0 also means that the segment has not been seen yet.
struct Timing {
    double thirdSegmentMs = 0;
    double openMs = 0;
};

// Takes one measurement with its own folder, server and encoder, so a segment left by an earlier
// run cannot end the wait early. The folder is declared first and therefore destroyed last, after
// the server and the process that use it.
Timing runOnce() {
    QTemporaryDir dir;
    FakeTavroServer server{kAccess};
    // The encoder and the player meet only through this folder: ffmpeg writes into it and the
    // server hands out what it finds there.
    server.serveSessionsFrom(dir.path());
    server.sessionAnswer(Json{{"duration", 30.0}, {"startPosition", nullptr}, {"maxBitrate", nullptr},
                              {"maxHeight", nullptr}, {"playlistMode", "FULL"}, {"__typename", "StreamingSession"}});
    // TRANSCODE is the only candidate offered, which leaves the planner no direct strategy to
    // pick. The size matches the 1280x720 test picture made below.
    server.answer(QStringLiteral("StreamingCandidates"),
                  Json::parse(R"({"streamingCandidates":{"fileId":"file1","candidates":[
                      {"strategy":"TRANSCODE","mime":"application/x-mpegURL","container":"ts","videoCodec":"h264",
                       "audioCodec":null,"__typename":"StreamingCandidate"}],
                      "metadata":{"duration":30.0,"width":1280,"height":720,"bitrate":4000000,"hdrFormat":null,
                       "dolbyVisionProfile":null,"preferredAudioLanguages":[],"__typename":"Metadata"},
                      "__typename":"StreamingCandidates"}})"));
    server.start();
    TavroCredentials credentials;
    credentials.serverUrl = server.origin() + u'/';
    credentials.accessToken = kAccess;
    auto client = std::make_shared<HttpTavroClient>(credentials);
    auto source = std::make_shared<ClientTavroSource>(sessionTestSource(QStringLiteral("bench"), SourceKind::tavro), client);
    auto session = playbackSessionFor(source, ItemRef{source->id(), ItemKind::movie, QStringLiteral("m1")},
                                      QStringLiteral("file1"), PlaybackSessionContext{});

    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(dir.path());
    QElapsedTimer clock;
    // Started before the process, so both figures include ffmpeg's own start-up, while building
    // the server, client and session stays outside them.
    clock.start();
    // With -re the input is read at its natural speed, so about one segment lands per second. At
    // 24 frames per second, -g 24 puts a keyframe at each second, where -hls_time 1 can cut. A
    // list size of 0 keeps every segment in the playlist, and temp_file renames a segment into
    // place only once it is complete.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-re"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1280x720:rate=24"), QStringLiteral("-t"), QStringLiteral("20"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                  QStringLiteral("-g"), QStringLiteral("24"), QStringLiteral("-f"), QStringLiteral("hls"),
                  QStringLiteral("-hls_time"), QStringLiteral("1"), QStringLiteral("-hls_list_size"), QStringLiteral("0"),
                  QStringLiteral("-hls_flags"), QStringLiteral("temp_file"), QStringLiteral("index.m3u8")});

    Timing timing;
    bool opened = false;
    auto open = [&]() -> QCoro::Task<void> {
        const auto prepared = co_await session->prepareStreaming([] { return true; }, [](const LoadingStep&) {}, nullptr);
        // The run counts on streaming being ready; std::get throws for any other outcome. The
        // setup it yields is what creates the transport further down.
        const StreamingSetup setup = std::get<StreamingReady>(prepared).setup;
        const CandidatesAnswer answer = co_await session->candidates(CandidateScope::file);
        PlanInputs inputs;
        inputs.candidates = answer.offer->strategies;
        inputs.videoHeight = answer.offer->height;
        inputs.bitrateKbps = kbpsFromBitsPerSecond(answer.offer->bitrate);
        const PlaybackPlan plan = planPlayback(inputs);
        auto transport = setup.createTransport(false);
        co_await transport->open(plan, answer.offer->fileId, [](const LoadingStep&) {}, std::chrono::microseconds(0),
                                 std::nullopt);
        // Read before endSession, so closing the session does not count towards the opening time.
        timing.openMs = clock.nsecsElapsed() / 1e6;
        opened = true;
        co_await transport->endSession();
    };
    // A QCoro task starts at once and runs to its first suspension; the loop below then carries it
    // on.
    auto running = open();
    // ffmpeg numbers segments from 0, so index2.ts is the third and covers seconds 2 to 3 of the
    // clip. Only its first sighting is recorded. Either event may come first, and the wait ends
    // when both have happened.
    spin([&] {
        if (timing.thirdSegmentMs == 0 && QFile::exists(dir.filePath(QStringLiteral("index2.ts"))))
            timing.thirdSegmentMs = clock.nsecsElapsed() / 1e6;
        return opened && timing.thirdSegmentMs > 0;
    });
    // The encoder would otherwise go on to its 20 seconds. Waiting for its exit means nothing
    // writes into the folder while it is being removed.
    ffmpeg.kill();
    ffmpeg.waitForFinished();
    return timing;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<Timing> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(runOnce());
    // Takes the middle of three sorted values: 3050, 3010 and 3400 give 3050. Each field is sorted
    // by itself, so the two medians may come from different runs.
    auto median = [&](double Timing::*field) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        return values[1];
    };
    const double third = median(&Timing::thirdSegmentMs);
    const double open = median(&Timing::openMs);
    std::printf("third segment on disk (ffmpeg, real time): %8.0f ms\n", third);
    std::printf("open returned (player):                    %8.0f ms\n", open);
    // A ratio of 1.00 means open returned just as the third segment landed; 3600 ms against 3000
    // ms gives 1.20.
    std::printf("ratio open / third segment:                %8.2f\n", open / third);
    return 0;
}
