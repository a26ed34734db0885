/*
 * Exercises the resolver that turns a file id, a protocol and two force flags into a cast address,
 * then the session service, the URL helpers and the progress sink behind it. The fixture feeds the
 * resolver and the streaming service from one scripted client, so a test can check both the
 * resulting route and the requests made on the way. Expected addresses and request bodies are
 * compared as exact text. The sink is tested apart from the client, through a reporter that writes
 * down what it is asked to send.
 */
#include "player/core/cast/cast_routes.h"

#include "tests/fakes/scripted_tavro_client.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ScriptedTavroClient;

// An empty url stands for a track known only by its id. Routes with a streaming session can still
// give such a track an address, the others leave it out.
CastSubtitleTrack track(const char* id, const char* url) {
    return CastSubtitleTrack{QString::fromLatin1(id), QString::fromLatin1(url), QStringLiteral("Label")};
}

// The resolver's token callback and the streaming service share `client`, so one list of recorded
// calls covers both. gtest builds a new fixture for each test, so scripted answers do not leak
// between tests.
class CastRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        client->mediaToken = QStringLiteral("tok");
        // The session answer places the stream at 120 seconds, far from the starts the tests ask
        // for. A route offset of 120s can therefore only come from the server's answer.
        client->answer(QStringLiteral("StartStreamingSession"),
                       Json{{"startStreamingSession", Json{{"sessionId", "s9"}, {"startPosition", 120}}}});
        client->answer(QStringLiteral("EndStreamingSession"), Json{{"endStreamingSession", true}});
    }
    // `bridge` is the LAN base the resolver will be told about, with nullopt meaning there is
    // none. The token callback is a coroutine whose capture lives in the closure and not in the
    // coroutine frame, so the resolver holding it must outlive the running task.
    CastRouteResolver resolver(bool prefersBridge, std::optional<QString> bridge) {
        auto c = client;
        return CastRouteResolver(
            prefersBridge, QStringLiteral("https://media.example"),
            [c]() -> QCoro::Task<std::optional<QString>> { co_return co_await c->ensureValidMediaToken(); },
            [bridge] { return bridge; }, streaming);
    }
    // Runs the coroutine to its end before returning, which keeps `r` and the arguments alive for
    // the whole resolve.
    std::optional<CastRoute> resolve(CastRouteResolver& r, bool forceBridge, bool forceTranscode, CastProtocolKind protocol,
                                     std::chrono::microseconds start = 0us, std::vector<CastSubtitleTrack> subs = {}) {
        return runTask(r.resolve(QStringLiteral("f1"), forceBridge, forceTranscode, protocol, start, subs));
    }

    // Must stay declared above `streaming`: members are initialized in declaration order, and the
    // service is built from this pointer.
    std::shared_ptr<ScriptedTavroClient> client = std::make_shared<ScriptedTavroClient>();
    std::shared_ptr<TavroCastStreamingSessionService> streaming =
        std::make_shared<TavroCastStreamingSessionService>(client);
};

TEST_F(CastRoutes, DirectProgressiveRouteCarriesTheTokenOnMediaAndSubtitles) {
    auto r = resolver(false, std::nullopt);
    // One track for each URL case: relative to the server, already carrying a token, carrying
    // another query parameter, and empty.
    const auto route = resolve(r, false, false, CastProtocolKind::dlna, 0us,
                               {track("1", "/api/v1/subs/1.vtt"), track("2", "https://cdn.example/2.vtt?token=old"),
                                track("3", "https://cdn.example/3.vtt?lang=en"), track("4", "")});
    ASSERT_TRUE(route);
    EXPECT_EQ(route->url, QStringLiteral("https://media.example/api/v1/stream/file/f1?strategy=DIRECT_PLAY&token=tok"));
    EXPECT_EQ(route->kind, CastRouteKind::directServer);
    EXPECT_EQ(route->mediaKind, CastMediaKind::progressive);
    EXPECT_EQ(route->token, QStringLiteral("tok"));
    // Four tracks go in and three come out: the one with an empty url has no session here that
    // could serve it. The assertion also guards the indexing below.
    ASSERT_EQ(route->subtitles.size(), 3u);
    EXPECT_EQ(route->subtitles[0].url, QStringLiteral("https://media.example/api/v1/subs/1.vtt?token=tok"));
    // A token already in the address is kept, neither replaced by "tok" nor doubled.
    EXPECT_EQ(route->subtitles[1].url, QStringLiteral("https://cdn.example/2.vtt?token=old"));
    EXPECT_EQ(route->subtitles[2].url, QStringLiteral("https://cdn.example/3.vtt?lang=en&token=tok"));
    // A progressive DLNA route is a plain file address, so no session may be opened on the server
    // for it.
    EXPECT_TRUE(client->callsOf(QStringLiteral("StartStreamingSession")).empty());

    const auto transcode = resolve(r, false, true, CastProtocolKind::dlna);
    EXPECT_EQ(transcode->url, QStringLiteral("https://media.example/api/v1/stream/file/f1?strategy=TRANSCODE&token=tok"));
}

TEST_F(CastRoutes, ChromecastRoutesStartAServerSessionWithWholeSecondsAndItsOffset) {
    auto direct = resolver(false, std::nullopt);
    // 400ms is under one second on purpose: it is a start above zero that still comes to 0 in
    // whole seconds.
    const auto route = resolve(direct, false, false, CastProtocolKind::chromecast, 400ms, {track("7", "")});
    ASSERT_TRUE(route);
    EXPECT_EQ(route->url, QStringLiteral("https://media.example/api/v1/hls/s9/index.m3u8?token=tok"));
    EXPECT_EQ(route->sessionId, QStringLiteral("s9"));
    // The offset is where the server says the stream begins, not the 400ms that was requested.
    EXPECT_EQ(route->startOffset, 120s);
    ASSERT_EQ(route->subtitles.size(), 1u);
    // The track has no url of its own, so its address is built from the session id and the track
    // id: "s9" and "7" give s9/subs_7.vtt.
    EXPECT_EQ(route->subtitles[0].url, QStringLiteral("https://media.example/api/v1/hls/s9/subs_7.vtt?token=tok"));

    resolve(direct, false, true, CastProtocolKind::chromecast, 0us);
    const auto calls = client->callsOf(QStringLiteral("StartStreamingSession"));
    ASSERT_EQ(calls.size(), 2u);
    // A start above zero is sent even when it truncates to 0, while the second call, with a start
    // of exactly zero, leaves the key out. Comparing the dumped text pins the key order as well.
    EXPECT_EQ(dumpJson(calls[0].variables), R"({"fileId":"f1","strategy":"HLS_COPY","startPosition":0})");
    EXPECT_EQ(dumpJson(calls[1].variables), R"({"fileId":"f1","strategy":"TRANSCODE"})");
}

TEST_F(CastRoutes, BridgeRoutesNeedALanBaseAndServeChromecastsHls) {
    auto peerLinked = resolver(true, QStringLiteral("http://10.0.0.2:7000/g/lan/t/acc"));
    const auto cast = resolve(peerLinked, false, false, CastProtocolKind::chromecast, 0us, {track("7", "")});
    ASSERT_TRUE(cast);
    // Bridge addresses are the LAN base plus a path, with no token parameter added, unlike the
    // server routes above.
    EXPECT_EQ(cast->url, QStringLiteral("http://10.0.0.2:7000/g/lan/t/acc/hls/s9/index.m3u8"));
    EXPECT_EQ(cast->kind, CastRouteKind::localBridge);
    EXPECT_EQ(cast->startOffset, 120s);
    EXPECT_EQ(cast->subtitles[0].url, QStringLiteral("http://10.0.0.2:7000/g/lan/t/acc/hls/s9/subs_7.vtt"));

    // Asks for 30s and a subtitle so the checks below mean something: the DLNA bridge route serves
    // the whole file, so it has offset 0, no subtitles and no session id.
    const auto dlna = resolve(peerLinked, false, false, CastProtocolKind::dlna, 30s, {track("7", "/s.vtt")});
    ASSERT_TRUE(dlna);
    EXPECT_EQ(dlna->url, QStringLiteral("http://10.0.0.2:7000/g/lan/t/acc/direct/f1/stream"));
    EXPECT_EQ(dlna->mediaKind, CastMediaKind::progressive);
    EXPECT_EQ(dlna->startOffset, 0us);
    EXPECT_TRUE(dlna->subtitles.empty());
    EXPECT_FALSE(dlna->sessionId);

    // Preferring the bridge without a base gives no route at all. The resolver does not fall back
    // to the server address.
    auto noLan = resolver(true, std::nullopt);
    EXPECT_FALSE(resolve(noLan, false, false, CastProtocolKind::chromecast));
    auto direct = resolver(false, std::nullopt);
    EXPECT_FALSE(resolve(direct, true, false, CastProtocolKind::dlna)) << "a forced bridge without a base";
}

TEST_F(CastRoutes, StreamingSessionFailuresAreUnreachableAndEndingNeverThrows) {
    client->fail(QStringLiteral("StartStreamingSession"),
                 [] { throw SourceException(SourceErrorKind::server, QStringLiteral("boom")); });
    // Caught by hand because both the kind and the message are checked. FAIL() returns from the
    // test and does not throw, so the handler cannot swallow it.
    try {
        runTask(streaming->start(QStringLiteral("f1"), 0us, false));
        FAIL();
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::unreachable);
        // Only the prefix is fixed, as the rest comes from the underlying error.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Could not start a streaming session: "))) << e.message().toStdString();
    }
    // The request succeeds here but carries a null session, which must fail with its own message
    // and not yield an empty session.
    client->answer(QStringLiteral("StartStreamingSession"), Json{{"startStreamingSession", nullptr}});
    try {
        runTask(streaming->start(QStringLiteral("f1"), 0us, false));
        FAIL();
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The server returned no streaming session."));
    }
    client->fail(QStringLiteral("EndStreamingSession"), [] { throw SourceException(SourceErrorKind::unreachable); });
    EXPECT_NO_THROW(runTask(streaming->end(QStringLiteral("s9"))));
    // Shows that the end request really went out with the session id, so the missing exception
    // above is not due to the call being skipped.
    EXPECT_EQ(client->callsOf(QStringLiteral("EndStreamingSession")).back().variables["sessionId"], "s9");
}

TEST(CastRouteHelpers, VideoCopyTokensAndStoredUrls) {
    struct Copy {
        std::optional<QString> codec;
        bool copies;
    };
    // The codec name is matched without regard to case, and an unknown codec counts as one that
    // cannot be copied.
    for (const Copy& row : {Copy{QStringLiteral("h264"), true}, Copy{QStringLiteral("AVC1"), true},
                            Copy{QStringLiteral("avc"), true}, Copy{QStringLiteral("hevc"), false},
                            Copy{std::nullopt, false}})
        EXPECT_EQ(receiverCanCopyVideo(row.codec), row.copies) << row.codec.value_or("none").toStdString();

    EXPECT_EQ(withMediaToken(QStringLiteral("http://a/b"), std::nullopt), QStringLiteral("http://a/b"));
    EXPECT_EQ(withMediaToken(QStringLiteral("http://a/b"), QStringLiteral("t")), QStringLiteral("http://a/b?token=t"));
    EXPECT_EQ(withMediaToken(QStringLiteral("http://a/b?x=1"), QStringLiteral("t")), QStringLiteral("http://a/b?x=1&token=t"));

    // When the token is the only parameter the question mark goes with it. The next case keeps
    // `strategy` and loses only the token.
    EXPECT_EQ(withoutMediaCredentials(QStringLiteral("https://media.example/api/v1/hls/s9/index.m3u8?token=tok")),
              QStringLiteral("https://media.example/api/v1/hls/s9/index.m3u8"));
    EXPECT_EQ(withoutMediaCredentials(QStringLiteral("https://m.example/api/v1/stream/file/f1?strategy=TRANSCODE&token=tok")),
              QStringLiteral("https://m.example/api/v1/stream/file/f1?strategy=TRANSCODE"));
    // In a bridge address the part removed sits in the path: "/g/lan" is cut and the rest stays.
    EXPECT_EQ(withoutMediaCredentials(QStringLiteral("http://10.0.0.2:7000/g/lan/t/acc/direct/f1/stream")),
              QStringLiteral("http://10.0.0.2:7000/t/acc/direct/f1/stream"));
}

// Writes each send as one line of text in call order, so a test can compare the whole exchange
// with a single list.
class RecordingReporter final : public PeriodicProgressReporter {
public:
    RecordingReporter() : PeriodicProgressReporter(TimerFactory::system()) {}
    QStringList sent;
    // How many of the next sendWatched calls throw. A failed call adds no line to `sent`.
    int watchedFailures = 0;

protected:
    QCoro::Task<void> sendProgress(int duration, bool paused, int position) override {
        sent << QStringLiteral("progress %1 %2 %3").arg(duration).arg(paused ? "paused" : "playing").arg(position);
        co_return;
    }
    QCoro::Task<void> sendStopped(int duration, int position) override {
        sent << QStringLiteral("stopped %1 %2").arg(duration).arg(position);
        co_return;
    }
    QCoro::Task<void> sendWatched() override {
        if (watchedFailures > 0) {
            --watchedFailures;
            throw SourceException(SourceErrorKind::unreachable);
        }
        sent << QStringLiteral("watched");
        co_return;
    }
};

TEST(ReporterCastProgressSink, ReportsWholeSecondsWatchedOnceAndStopsOnce) {
    auto reporter = std::make_shared<RecordingReporter>();
    reporter->watchedFailures = 1;
    ReporterCastProgressSink sink(reporter);
    // 50.7 seconds is reported as 50: the fraction is dropped, not rounded. Half of the media does
    // not yet count as watched.
    runTask(sink.report(100s, false, 50'700ms));
    runTask(sink.report(100s, false, 150s));  // outside the media: skipped
    // The progress line is still sent, since only the watched call throws. The report at 92s tries
    // it again and succeeds, and the one at 93s does not repeat it.
    runTask(sink.report(100s, true, 91s));    // watched fails: not counted as sent
    runTask(sink.report(100s, true, 92s));
    runTask(sink.report(100s, true, 93s));
    // Stopping takes no position, so the sink uses the last one reported, 93. The second stop and
    // the report that follows it must add nothing.
    runTask(sink.stopped());
    runTask(sink.stopped());
    runTask(sink.report(100s, false, 94s));
    EXPECT_EQ(reporter->sent, (QStringList{"progress 100 playing 50", "progress 100 paused 91", "progress 100 paused 92",
                                           "watched", "progress 100 paused 93", "stopped 100 93"}));

    // Nothing reported: the stop sends nothing.
    auto silent = std::make_shared<RecordingReporter>();
    ReporterCastProgressSink unused(silent);
    runTask(unused.stopped());
    EXPECT_TRUE(silent->sent.isEmpty());
}

}  // namespace
}  // namespace tavro
