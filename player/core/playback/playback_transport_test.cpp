/*
 * Runs the playback transports on a fake clock, so retries and the advance limit are stepped
 * through by hand and a task can be checked right after each step. The controller tests go through
 * a fixture that scripts the session answers and the playlist probes, and they judge the outcome
 * by the requests the client recorded, above all which session was ended and how often. Source
 * switches are driven by a feed whose positions the test sends itself. The last test covers the
 * simple transport with a resolver that keeps a journal.
 */
#include "player/core/playback/playback_controller.h"
#include "player/core/playback/simple_playback_transport.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/timeout.h"
#include "tests/fakes/scripted_tavro_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::ScriptedTavroClient;
using test::startTask;

// Looks a rung up by its label and throws for an unknown one, so a mistyped label fails the test
// instead of comparing against a wrong rung.
const QualityRung& transportRung(const char* label) {
    for (const auto& r : QualityRung::ladder())
        if (r.label == QLatin1String(label)) return r;
    throw std::invalid_argument(label);
}

// The plan most controller tests open. Its start request carries no maxBitrate or maxHeight unless
// the controller is relayed.
const HlsPlan kTranscode{PlanReason::noDirectPlayCandidate, HlsStrategy::transcode, QualityRung::original(), true};

// Builds a playlist of four-second segments. playlist(2, false) lists seg0.ts and seg1.ts and
// leaves out the end tag, which in HLS means that more segments may follow.
QByteArray playlist(int segments, bool ends) {
    QByteArray body = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";
    for (int i = 0; i < segments; ++i) body += "#EXTINF:4.0,\nseg" + QByteArray::number(i) + ".ts\n";
    if (ends) body += "#EXT-X-ENDLIST\n";
    return body;
}

// A position feed driven by hand.
struct HandFeed {
    // Both callbacks are empty until the feed is subscribed; calling one before that throws
    // std::bad_function_call.
    std::function<void(std::chrono::milliseconds)> onPosition;
    std::function<void()> onClosed;
    int cancelled = 0;
    // The returned feed captures this, so the HandFeed must stay in place as long as the feed is
    // used. A second subscription overwrites the callbacks of the first.
    PositionFeed feed() {
        return PositionFeed{[this](auto position, auto closed) -> std::function<void()> {
            onPosition = std::move(position);
            onClosed = std::move(closed);
            // Counts instead of clearing the callbacks, so that a test can tell one cancel from a
            // repeated one.
            return [this] { ++cancelled; };
        }};
    }
};

// Fixture whose defaults let an open succeed at once: a FULL session, a first playlist that
// already ends, and a client that accepts the end of a session. Tests replace a default before the
// open it should affect.
class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() {
        answerSession(R"({"sessionId":"s1","duration":5400.5,"startPosition":null,"maxBitrate":null,
                          "maxHeight":null,"playlistMode":"FULL","__typename":"StreamingSession"})");
        client->answer(QStringLiteral("EndStreamingSession"), Json{{"endStreamingSession", true}});
        // The two tokens differ so that a test can tell them apart: the access one is expected in
        // the probe's Authorization header, the media one in the direct play URL.
        urls = std::make_shared<HttpStreamUrls>(QStringLiteral("https://media.example"), QStringLiteral("secret-access"),
                                                [] { return []() -> QCoro::Task<std::optional<QString>> {
                                                    co_return QStringLiteral("secret-media");
                                                }(); });
    }

    // Scripts the answer to a session start. The sessionId in the JSON is overwritten with s1, s2
    // and so on, which is why some callers pass a mere x. The count belongs to the fixture and
    // runs on across controllers and across later calls of this method.
    void answerSession(const char* json) {
        const Json session = Json::parse(json);
        client->answerWith(QStringLiteral("StartStreamingSession"), [this, session](const Json&) -> QCoro::Task<Json> {
            Json copy = session;
            copy["sessionId"] = "s" + std::to_string(++started);
            co_return Json{{"startStreamingSession", copy}};
        });
    }

    // Builds a controller whose probe reads from the fixture's responses and notes the URL and
    // headers it was given. The probe captures this, so it is tied to the fixture's lifetime.
    std::shared_ptr<PlaybackController> controller(bool relayed = false) {
        PlaybackControllerOptions options;
        options.timers = &clock;
        options.probe = [this](QString url, QMap<QString, QString> headers) -> QCoro::Task<PlaylistResponse> {
            probes << url;
            probeHeaders = headers;
            if (probeGate) co_await probeGate->future();
            if (responses.empty()) co_return PlaylistResponse{404, {}};
            auto next = responses.front();
            // The last response stays and is repeated, so a single 404 stands for a playlist that
            // does not appear however often it is probed.
            if (responses.size() > 1) responses.pop_front();
            co_return next;
        };
        return PlaybackController::create(client, relayed, urls, options);
    }

    FakeClock clock;
    std::shared_ptr<ScriptedTavroClient> client = std::make_shared<ScriptedTavroClient>();
    std::shared_ptr<StreamUrls> urls;
    std::deque<PlaylistResponse> responses{{200, playlist(3, true)}};
    std::optional<Completer> probeGate;
    QStringList probes;
    QMap<QString, QString> probeHeaders;
    std::vector<LoadingStep> steps;
    int started = 0;
    SetLoadingStep record = [this](const LoadingStep& step) { steps.push_back(step); };
};

TEST_F(ControllerTest, FullPlaylistThatEndsCoversTheWholeMedia) {
    auto transport = controller();
    auto probe = startTask(transport->open(kTranscode, QStringLiteral("f1"), record, 61500ms, std::nullopt));
    ASSERT_TRUE(probe->done);
    const PlaybackSource source = probe->value();
    EXPECT_EQ(source.url, QStringLiteral("https://media.example/api/v1/hls/s1/index.m3u8"));
    EXPECT_TRUE(source.headers.isEmpty());
    // No total was passed to open, so the length comes from the session's answer: 5400.5 s is
    // 5400500 ms.
    EXPECT_EQ(source.timeline, (StreamTimeline{0us, 5400500ms}));
    EXPECT_TRUE(source.fullPlaylist);
    EXPECT_TRUE(source.seekToResume);
    EXPECT_EQ(source.sessionId, QStringLiteral("s1"));
    EXPECT_EQ(source.rung, QualityRung::original());
    // The access token travels with the probe only; the source handed to the player has no headers
    // at all, as checked above.
    EXPECT_EQ(probeHeaders.value(QStringLiteral("Authorization")), QStringLiteral("Bearer secret-access"));
    // The file name takes the place of index.m3u8 in the path of the current session.
    EXPECT_EQ(transport->sessionFile(QStringLiteral("subs_3.mks"))->url,
              QStringLiteral("https://media.example/api/v1/hls/s1/subs_3.mks"));
    const auto start = client->callsOf(QStringLiteral("StartStreamingSession")).at(0).variables;
    // The request carries whole seconds, rounded down: 61500 ms becomes 61.
    EXPECT_EQ(dumpJson(start), R"({"fileId":"f1","strategy":"TRANSCODE","startPosition":61,"playlistMode":"FULL"})");
}

TEST_F(ControllerTest, WindowsAndPlaylistsThatDoNotEnd) {
    // The session still answers FULL, but without an end tag the playlist cannot be taken to cover
    // the media. The stream then counts as starting at the requested 600 s.
    responses = {{200, playlist(3, false)}};
    LogCapture log;
    auto full = startTask(controller()->open(kTranscode, QStringLiteral("f1"), record, 600s, 3000s));
    ASSERT_TRUE(full->done);
    // The total given by the caller wins over the session's 5400.5 s.
    EXPECT_EQ(full->value().timeline, (StreamTimeline{600s, 3000s}));
    EXPECT_FALSE(full->value().fullPlaylist);
    EXPECT_FALSE(full->value().seekToResume);
    EXPECT_TRUE(log.joined().contains(QStringLiteral(
        "[PlaybackController] Session s1 answered FULL but its playlist does not end; treating it as a window at "
        "0:10:00.000000")));

    // For a window the server's startPosition of 300 s becomes the offset, not the 20 s that were
    // requested.
    answerSession(R"({"sessionId":"x","startPosition":300,"maxHeight":720,"maxBitrate":4000,"playlistMode":"WINDOW"})");
    auto window = startTask(controller()->open(kTranscode, QStringLiteral("f1"), record, 20s, std::nullopt));
    ASSERT_TRUE(window->done);
    EXPECT_EQ(window->value().timeline, (StreamTimeline{300s, std::nullopt}));
    EXPECT_EQ(window->value().rung, transportRung("720p"));

    // A mode that is neither FULL nor WINDOW does not fail the open, and a height of 900 yields a
    // rung labelled 900p.
    answerSession(R"({"sessionId":"x","maxHeight":900,"maxBitrate":6000,"playlistMode":"SOMETHING"})");
    auto odd = startTask(controller()->open(kTranscode, QStringLiteral("f1"), record, 0s, std::nullopt));
    ASSERT_TRUE(odd->done);
    EXPECT_EQ(odd->value().rung->label, QStringLiteral("900p"));
    EXPECT_EQ(odd->value().timeline.startOffset, 0us);
}

TEST_F(ControllerTest, SessionVariables) {
    struct Row {
        bool relayed;
        HlsPlan plan;
        // A start below one whole second is left out of the request: the 900 ms row expects no
        // startPosition, just like the rows at zero.
        std::chrono::microseconds startAt;
        const char* variables;
    };
    const HlsPlan copy1080{PlanReason::fixedRungRequested, HlsStrategy::copy, transportRung("1080p"), false};
    // The variables are compared as text, so an extra or missing key fails too. Relaying caps the
    // request at 3000 and 720: copy1080 comes down from 8000 and 1080, and the original rung,
    // which otherwise sends no limits, gets the cap. The 480p plan lies below it and keeps 1500
    // and 480.
    const std::vector<Row> rows = {
        {true, copy1080, 900ms,
         R"({"fileId":"f","strategy":"HLS_COPY","maxBitrate":3000,"maxHeight":720,"playlistMode":"FULL"})"},
        {true, kTranscode, 0us, R"({"fileId":"f","strategy":"TRANSCODE","maxBitrate":3000,"maxHeight":720,"playlistMode":"FULL"})"},
        {false, kTranscode, 0us, R"({"fileId":"f","strategy":"TRANSCODE","playlistMode":"FULL"})"},
        {false, copy1080, 0us, R"({"fileId":"f","strategy":"HLS_COPY","maxBitrate":8000,"maxHeight":1080,"playlistMode":"FULL"})"},
        {true, HlsPlan{PlanReason::fixedRungRequested, HlsStrategy::transcode, transportRung("480p"), false}, 0us,
         R"({"fileId":"f","strategy":"TRANSCODE","maxBitrate":1500,"maxHeight":480,"playlistMode":"FULL"})"},
    };
    for (const auto& row : rows) {
        // Each row reads the call at index 0, so the calls of the row before must be gone.
        client->calls.clear();
        auto probe = startTask(controller(row.relayed)->open(row.plan, QStringLiteral("f"), record, row.startAt, std::nullopt));
        ASSERT_TRUE(probe->done);
        EXPECT_EQ(dumpJson(client->callsOf(QStringLiteral("StartStreamingSession")).at(0).variables), row.variables);
    }
}

TEST_F(ControllerTest, PlaylistProbesReportTheirProgressAndBackOff) {
    // One response for each probe: two failures, then playlists with one, two and four segments,
    // of which only the last has an end tag.
    responses = {{503, {}}, {404, {}}, {200, playlist(1, false)}, {200, playlist(2, false)}, {200, playlist(4, true)}};
    auto probe = startTask(controller()->open(kTranscode, QStringLiteral("f"), record, 0s, std::nullopt));
    // The first probe runs inside open without a wait, so four waits lead to five probes. Each
    // wait is 750 ms longer than the one before.
    for (auto wait : {500ms, 1250ms, 2000ms, 2750ms}) {
        ASSERT_FALSE(probe->done);
        // Stopping one millisecond short catches a probe that comes too early: it would be counted
        // in before, and the last millisecond would then add none.
        clock.advance(wait - 1ms);
        const auto before = probes.size();
        clock.advance(1ms);
        EXPECT_EQ(probes.size(), before + 1) << wait.count();
    }
    ASSERT_TRUE(probe->done);
    probe->value();
    // The 503 and the 404 count as attempts 1 and 2 of 20. One listed segment is reported as 33
    // and two as 67, so progress is measured in thirds; the final playlist completes the open
    // without a step of its own.
    EXPECT_EQ(steps, (std::vector<LoadingStep>{{LoadingStepKind::startingStream, 0, 0, 0},
                                               {LoadingStepKind::startingTranscode, 0, 1, 20},
                                               {LoadingStepKind::startingTranscode, 0, 2, 20},
                                               {LoadingStepKind::preparingStream, 33, 0, 0},
                                               {LoadingStepKind::preparingStream, 67, 0, 0}}));
}

TEST_F(ControllerTest, APlaylistThatNeverComesEndsItsSession) {
    responses = {{404, {}}};
    auto probe = startTask(controller()->open(kTranscode, QStringLiteral("f"), record, 0s, std::nullopt));
    std::vector<std::chrono::milliseconds> waits;
    for (int attempt = 1; attempt <= 20; ++attempt) waits.push_back(PlaybackController::retryDelay(attempt));
    // Pins the schedule apart from the loop below: 750 ms more for each attempt until the ceiling,
    // where 2750 + 750 would give 3500 and 3000 is used.
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(waits.begin(), waits.begin() + 6),
              (std::vector<std::chrono::milliseconds>{500ms, 1250ms, 2000ms, 2750ms, 3000ms, 3000ms}));
    for (auto wait : waits) clock.advance(wait);
    ASSERT_TRUE(probe->done);
    // The first probe needs no wait, so twenty waits would leave room for 21 probes; the count
    // must stop at 20.
    EXPECT_EQ(probes.size(), 20);
    EXPECT_EQ(steps.back(), (LoadingStep{LoadingStepKind::startingTranscode, 0, 20, 20}));
    try {
        probe->value();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Playlist not ready after maximum retry attempts");
    }
    // Giving up must not leave the started session running on the server.
    EXPECT_EQ(client->callsOf(QStringLiteral("EndStreamingSession")).size(), 1u);
}

TEST_F(ControllerTest, EndingDuringThePlaylistWaitEndsTheSessionOnce) {
    responses = {{200, playlist(1, false)}};
    auto transport = controller();
    auto open = startTask(transport->open(kTranscode, QStringLiteral("f"), record, 0s, std::nullopt));
    // Past the first retry at 500 ms and well before the second, which is due 1250 ms later, so
    // the open is in the middle of a wait.
    clock.advance(600ms);
    ASSERT_FALSE(open->done);
    auto end = startTask(transport->endSession());
    ASSERT_TRUE(end->done);
    ASSERT_TRUE(open->done);
    try {
        open->value();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_TRUE(isPlaybackEnded(e)) << e.what();
    }
    // Lets a retry that was still scheduled come due. If the abandoned open went on or cleaned up
    // twice, the call count below would show it.
    clock.advance(10s);
    const auto ends = client->callsOf(QStringLiteral("EndStreamingSession"));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(dumpJson(ends[0].variables), R"({"sessionId":"s1"})");
    EXPECT_FALSE(transport->sessionFile(QStringLiteral("x")));
    EXPECT_TRUE(transport->ownedSessions().empty());

    // A start that fails is logged and owns nothing.
    client->fail(QStringLiteral("StartStreamingSession"), [] { throw SourceException(SourceErrorKind::unreachable); });
    LogCapture log;
    auto failed = startTask(transport->open(kTranscode, QStringLiteral("f"), record, 0s, std::nullopt));
    ASSERT_TRUE(failed->failed());
    EXPECT_TRUE(log.lines().at(0).startsWith(QStringLiteral("[PlaybackController] Failed to start streaming session: ")));
    // An answer that arrives but holds a null session has to fail the open as well.
    client->answer(QStringLiteral("StartStreamingSession"), Json{{"startStreamingSession", nullptr}});
    auto empty = startTask(transport->open(kTranscode, QStringLiteral("f"), record, 0s, std::nullopt));
    ASSERT_TRUE(empty->failed());
    EXPECT_THROW(empty->value(), std::runtime_error);
}

TEST_F(ControllerTest, EndingWhileTheStartIsInFlightStillEndsTheStartedSession) {
    // Holds the start answer back, so endSession runs while no session id is known yet.
    Completer answerGate;
    client->answerWith(QStringLiteral("StartStreamingSession"), [&answerGate](const Json&) -> QCoro::Task<Json> {
        co_await answerGate.future();
        co_return Json::parse(R"({"startStreamingSession":{"sessionId":"late","playlistMode":"FULL"}})");
    });
    auto transport = controller();
    auto open = startTask(transport->open(kTranscode, QStringLiteral("f"), record, 0s, std::nullopt));
    auto end = startTask(transport->endSession());
    // Neither task waits for the server: the open fails as soon as the signal fires, and
    // endSession has nothing owned to end.
    EXPECT_TRUE(end->done);
    EXPECT_TRUE(open->failed());
    // The server has created a session by now although the open has already failed. Unless the
    // late answer is still handled, that session would stay running.
    answerGate.complete();
    const auto ends = client->callsOf(QStringLiteral("EndStreamingSession"));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(dumpJson(ends[0].variables), R"({"sessionId":"late"})");
}

TEST_F(ControllerTest, DirectPlayLogsNoSecrets) {
    LogCapture log;
    auto probe = startTask(controller()->open(DirectPlayPlan{}, QStringLiteral("f1"), record, 30s, 100s));
    ASSERT_TRUE(probe->done);
    // The media token is part of the URL the player gets, so this open is the one where a careless
    // log line would reveal it.
    EXPECT_EQ(probe->value().url,
              QStringLiteral("https://media.example/api/v1/stream/file/f1?strategy=DIRECT_PLAY&token=secret-media"));
    // A directly played file starts at the media's zero, so the requested 30 s do not shift the
    // offset.
    EXPECT_EQ(probe->value().timeline, (StreamTimeline{0us, 100s}));
    EXPECT_FALSE(probe->value().fullPlaylist);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PlaybackController] Direct play for file_id=f1")});
    EXPECT_FALSE(log.joined().contains(QStringLiteral("secret")));
}

TEST_F(ControllerTest, ReplacingEndsTheOldSessionOnlyOnceTheNewOneAdvances) {
    auto transport = controller();
    auto first = startTask(transport->open(kTranscode, QStringLiteral("f"), record, 0s, std::nullopt));
    ASSERT_TRUE(first->done);
    HandFeed feed;
    AttachSource attach = [&feed](PlaybackSource) -> QCoro::Task<PositionFeed> { co_return feed.feed(); };
    auto replace = startTask(transport->replaceSource(kTranscode, attach, QStringLiteral("f"), record, 0s, std::nullopt));
    ASSERT_FALSE(replace->done);
    EXPECT_TRUE(transport->switching());
    // A second switch is refused while the first one waits, and the refusal must not disturb the
    // first, which still completes below.
    EXPECT_THROW(startTask(transport->replaceSource(kTranscode, attach, QStringLiteral("f"), record, 0s, std::nullopt))
                     ->value(),
                 PlaybackStateError);
    // The first position only sets the reference and the repeated one is no advance, so s1 must
    // not be ended yet.
    feed.onPosition(5000ms);
    feed.onPosition(5000ms);
    EXPECT_TRUE(client->callsOf(QStringLiteral("EndStreamingSession")).empty());
    // 5100 ms is greater than the reference of 5000 ms and completes the switch.
    feed.onPosition(5100ms);
    ASSERT_TRUE(replace->done);
    EXPECT_EQ(replace->value().sessionId, QStringLiteral("s2"));
    EXPECT_EQ(dumpJson(client->callsOf(QStringLiteral("EndStreamingSession")).at(0).variables), R"({"sessionId":"s1"})");
    EXPECT_EQ(transport->currentSessionId(), QStringLiteral("s2"));
    EXPECT_FALSE(transport->switching());
    EXPECT_EQ(feed.cancelled, 1);
}

TEST_F(ControllerTest, AReplacementThatNeverPlaysIsEndedAndThePreviousStays) {
    auto transport = controller();
    ASSERT_TRUE(startTask(transport->open(kTranscode, QStringLiteral("f"), record, 0s, std::nullopt))->done);
    HandFeed feed;
    AttachSource attach = [&feed](PlaybackSource) -> QCoro::Task<PositionFeed> { co_return feed.feed(); };
    auto closed = startTask(transport->replaceSource(kTranscode, attach, QStringLiteral("f"), record, 0s, std::nullopt));
    // One position sets the reference, then the feed closes before a greater one arrives.
    feed.onPosition(1s);
    feed.onClosed();
    ASSERT_TRUE(closed->done);
    try {
        closed->value();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Position stream ended before playback advanced");
    }
    // The failed switch makes s1 current again and ends s2, the session it had opened itself.
    EXPECT_EQ(transport->currentSessionId(), QStringLiteral("s1"));
    EXPECT_EQ(dumpJson(client->callsOf(QStringLiteral("EndStreamingSession")).at(0).variables), R"({"sessionId":"s2"})");

    // No position arrives this time, so the 60 s limit decides: at 59999 ms the switch is still
    // pending, one millisecond later it times out.
    auto stuck = startTask(transport->replaceSource(kTranscode, attach, QStringLiteral("f"), record, 0s, std::nullopt));
    clock.advance(59999ms);
    EXPECT_FALSE(stuck->done);
    clock.advance(1ms);
    ASSERT_TRUE(stuck->done);
    EXPECT_THROW(stuck->value(), TimeoutError);
    EXPECT_EQ(transport->currentSessionId(), QStringLiteral("s1"));
    EXPECT_FALSE(transport->switching());
}

// A resolver that notes what it is asked.
class NotingResolver : public StreamResolver {
public:
    // Only an HLS plan gets a session id, counted from play-0; a direct plan answers none, so
    // there is nothing to end for it.
    QCoro::Task<ResolvedStream> resolve(PlaybackPlan plan, QString fileId) override {
        journal << QStringLiteral("resolve ") + describePlan(plan) + u' ' + fileId;
        const bool hls = std::holds_alternative<HlsPlan>(plan);
        co_return ResolvedStream{QStringLiteral("http://server/stream/") + fileId, {{QStringLiteral("X-Token"), QStringLiteral("t")}},
                                 hls ? std::optional<QString>(QStringLiteral("play-%1").arg(counter++)) : std::nullopt,
                                 {}};
    }
    QCoro::Task<void> end(QString sessionId) override {
        // Noted before the possible failure, so the journal counts attempts and not successful
        // ends.
        journal << QStringLiteral("end ") + sessionId;
        if (failEnds) throw std::runtime_error("gone");
        co_return;
    }
    QStringList journal;
    int counter = 0;
    bool failEnds = false;
};

TEST(SimplePlaybackTransport, OpensThroughTheResolverAndEndsItsSessions) {
    FakeClock clock;
    auto resolver = std::make_shared<NotingResolver>();
    auto transport = SimplePlaybackTransport::create(resolver, clock);
    std::vector<LoadingStep> steps;
    auto direct = startTask(transport->open(DirectPlayPlan{}, QStringLiteral("v1"),
                                            [&steps](const LoadingStep& s) { steps.push_back(s); }, 30s, 90s));
    ASSERT_TRUE(direct->done);
    // The requested 30 s appear nowhere in the source: the offset stays zero, and seekToResume
    // leaves reaching that position to the player.
    EXPECT_EQ(direct->value(), (PlaybackSource{QStringLiteral("http://server/stream/v1"), {{QStringLiteral("X-Token"), QStringLiteral("t")}},
                                               StreamTimeline{0us, 90s}, false, true, std::nullopt, std::nullopt}));
    EXPECT_EQ(steps, (std::vector<LoadingStep>{LoadingStep{LoadingStepKind::startingStream, 0, 0, 0}}));
    EXPECT_FALSE(transport->sessionFile(QStringLiteral("x")));

    // The loading step callback is empty here, which open accepts by skipping the report.
    auto hls = startTask(transport->open(kTranscode, QStringLiteral("v1"), {}, 0s, std::nullopt));
    EXPECT_TRUE(hls->value().fullPlaylist);
    EXPECT_TRUE(hls->value().seekToResume);
    EXPECT_EQ(transport->currentSessionId(), QStringLiteral("play-0"));

    // An end that fails is logged, yet the session still leaves the owned set and endSession
    // completes.
    resolver->failEnds = true;
    LogCapture log;
    ASSERT_TRUE(startTask(transport->endSession())->done);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[SimplePlaybackTransport] Could not end play-0: gone")});
    EXPECT_TRUE(transport->ownedSessions().empty());
    EXPECT_FALSE(transport->currentSessionId());
    // Nothing is owned any more, so the second endSession sends no request and the journal keeps
    // its single end, even though that one failed.
    ASSERT_TRUE(startTask(transport->endSession())->done);
    EXPECT_EQ(resolver->journal.filter(QStringLiteral("end ")).size(), 1);
}

}  // namespace
}  // namespace tavro
