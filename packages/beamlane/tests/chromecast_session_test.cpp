/*
 * Drives a ChromecastSession without a network to the receiver: a fake channel records what the
 * session sends and delivers what a test says the receiver answered. Harness wires that channel
 * and one fake clock into the session, so timeouts, heartbeats and polling move when a test
 * advances time. Most tests start a task, let the loop run, deliver an answer and then look at the
 * task, the session's state and the sent messages. Request ids and media session ids decide which
 * answer belongs to which request, so the numbers in the delivered messages follow from the order
 * of the earlier steps.
 */
#include "packages/beamlane/src/protocols/chromecast/chromecast_session.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace beamlane;
using namespace std::chrono_literals;
using tavro::Json;
using tavro::test::FakeHttpServer;
using tavro::test::FakeResponse;
using tavro::test::spinUntil;

namespace {

// Holds the payload twice: parsed for looking up single fields, and as the exact text for tests
// that pin down the order of the keys on the wire.
struct Sent {
    QString destination;
    QString ns;
    Json payload;
    QString text;
};

// The channel seen from the session: records what is sent, delivers what the
// test says the receiver sent.
class FakeChannel : public ChannelAdapter {
public:
    // Finishes without suspending, so in these tests a connect waits for the receiver's launch
    // answer and not for the channel.
    QCoro::Task<void> connect(QString, quint16) override {
        connected = true;
        co_return;
    }
    void sendMessage(const QString& destination, const QString& ns, const QString& payload) override {
        // Refuses to send while closed, so a session that sends too early or too late meets an
        // error here instead of leaving an entry in the list.
        if (!connected) throw CastStateError(QString::fromLatin1(castv2::kNotConnected));
        sent << Sent{destination, ns, tavro::parseJson(payload.toUtf8()), payload};
    }
    QCoro::Task<void> close() override {
        // Cleared before the possible hang, so a close that never finishes already refuses further
        // sends.
        connected = false;
        if (hangOnClose) co_await never.future();
    }

    // The signal is emitted directly, so handlers connected in this thread have run when deliver
    // returns. Tests use this to check replies without turning the loop. Work that a waiting
    // coroutine resumes later still needs spin.
    void deliver(const char* ns, const char* source, const Json& payload) {
        CastMessage m;
        m.set_namespace_(ns);
        m.set_source_id(source);
        m.set_destination_id("sender-0");
        m.set_payload_utf8(tavro::dumpJson(payload));
        Q_EMIT messageReceived(m);
    }
    // Returns copies in sending order, which stay usable after sent has been cleared. A payload
    // without a type matches no named type and does not throw.
    QList<Sent> ofType(const char* type) const {
        QList<Sent> out;
        for (const Sent& s : sent)
            if (s.payload.value("type", "") == type) out << s;
        return out;
    }

    bool connected = false;
    bool hangOnClose = false;
    // Nothing completes this, so a close that awaits it stays suspended and the session has to
    // give up by its own limit.
    tavro::Completer never;
    QList<Sent> sent;
};

// The volume comes with each of these statuses, so delivering one to announce an application also
// reports a level.
Json status(Json apps, double level = 0.5) {
    return Json{{"type", "RECEIVER_STATUS"}, {"status", {{"applications", apps}, {"volume", {{"level", level}, {"muted", false}}}}}};
}
// The transport id is the address that the application's messages go to and come from. The default
// web-5 is the source used for media answers in the tests below.
Json app(const char* appId, const char* transport = "web-5", const char* session = "s-1") {
    return Json{{"appId", appId}, {"transportId", transport}, {"sessionId", session}};
}
// The extra fields go into the single status entry and not beside the type, and they replace a
// field of the same name. The tests pass request id 0 for a status that answers no request, and
// the id of a LOAD for its answer.
Json mediaStatus(qint64 session, const char* state, Json requestId, double time = 0, Json extra = Json::object()) {
    Json entry{{"mediaSessionId", session}, {"playerState", state}, {"currentTime", time}};
    for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
    return Json{{"type", "MEDIA_STATUS"}, {"requestId", requestId}, {"status", Json::array({entry})}};
}

struct Harness {
    tavro::FakeClock clock;
    // The options take ownership in the constructor and the session receives them; this pointer
    // just keeps the fake within the tests' reach. It must not be deleted here.
    FakeChannel* channel = new FakeChannel;
    std::unique_ptr<ChromecastSession> session;
    QList<SessionState> states;
    QList<qint64> positions;
    QList<double> volumes;

    Harness() {
        ChromecastSessionOptions options;
        options.channel.reset(channel);
        // Timers and time readings come from the same fake clock, so a limit and the time measured
        // against it cannot drift apart.
        options.timers = &clock;
        options.clock = &clock;
        options.proxyAddress = [](const auto&) { return std::optional<QString>("127.0.0.1"); };
        session = std::make_unique<ChromecastSession>(
            CastDevice{"cc", "Lounge", CastProtocol::chromecast, QHostAddress("127.0.0.1"), 8009, {}}, std::move(options));
        // These handlers write into the lists of this object, so a Harness has to stay at its
        // address for as long as the session lives.
        QObject::connect(session.get(), &CastSession::stateChanged, [this](SessionState s) { states << s; });
        QObject::connect(session.get(), &CastSession::positionChanged, [this](auto p) { positions << p.count(); });
        QObject::connect(session.get(), &CastSession::volumeChanged, [this](double v) { volumes << v; });
    }
    // The lists are declared after the session and so are destroyed before it. Disposing of the
    // session here happens while they still exist.
    ~Harness() { session->dispose(); }

    // Advances fake time in small steps, letting the loop run between them.
    void advance(std::chrono::milliseconds by) {
        // An advance of 250 ms becomes steps of 100, 100 and 50. A handler or coroutine woken by
        // one step can start its next timer before time moves on; in one large jump, a repeating
        // chain of timers would fall behind.
        for (auto done = 0ms; done < by; done += 100ms) {
            clock.advance(std::min(100ms, by - done));
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }
    // Several rounds, because a task may need more than one loop turn to get from one await to the
    // next. It waits for no condition, which makes it the tool for showing that something has not
    // happened.
    void spin() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void connectNow() {
        auto probe = tavro::test::startTask(session->connect());
        // Gives the session a chance to send its launch before the answer is delivered.
        spin();
        channel->deliver(castns::kReceiverNs, "receiver-0", status(Json::array({app("CC1AD845")})));
        // A failed assertion leaves this helper but not the test that called it. The call to
        // value() below passes on the exception of a failed connect.
        ASSERT_TRUE(spinUntil([&] { return probe->done; }));
        probe->value();
    }
};

}  // namespace

TEST(ChromecastSessionTest, ConnectLaunchesTheMediaReceiverAndWaitsForItsStatus) {
    Harness h;
    auto probe = tavro::test::startTask(h.session->connect());
    h.spin();
    // The order is fixed: the virtual connection to the platform receiver has to be opened before
    // the launch request is sent over it.
    ASSERT_EQ(h.channel->sent.size(), 2);
    EXPECT_EQ(h.channel->sent[0].text, R"({"type":"CONNECT","origin":{}})");
    EXPECT_EQ(h.channel->sent[0].destination, "receiver-0");
    EXPECT_EQ(h.channel->sent[0].ns, castns::kConnection);
    EXPECT_EQ(h.channel->sent[1].text, R"({"type":"LAUNCH","appId":"CC1AD845","requestId":1})");
    EXPECT_EQ(h.channel->sent[1].ns, castns::kReceiverNs);

    // A screen saver, then the application without a transport id: still waiting.
    h.channel->deliver(castns::kReceiverNs, "receiver-0", status(Json::array({app("E8C28D3C")}), 0.3));
    // The right application, but without an address to talk to. The session must go on waiting, as
    // it could not open the connection to the application.
    Json noTransport = app("CC1AD845");
    noTransport.erase("transportId");
    h.channel->deliver(castns::kReceiverNs, "receiver-0", status(Json::array({noTransport})));
    h.spin();
    EXPECT_FALSE(probe->done);
    // The wanted application is second in the list, so it has to be found by its id; taking the
    // first entry would connect to t-0.
    h.channel->deliver(castns::kReceiverNs, "receiver-0", status(Json::array({app("E8C28D3C", "t-0", "s-0"), app("CC1AD845")})));
    ASSERT_TRUE(spinUntil([&] { return probe->done; }));
    probe->value();
    EXPECT_EQ(h.session->state(), SessionState::connected);
    // Once the application is known, a second CONNECT goes to its transport id. Media commands are
    // later sent to that same address.
    EXPECT_EQ(h.channel->sent.last().destination, "web-5");
    EXPECT_EQ(h.channel->sent.last().text, R"({"type":"CONNECT","origin":{}})");
    h.spin();
    EXPECT_EQ(h.states, (QList<SessionState>{SessionState::connecting, SessionState::connected}));
    // This level came with the screen saver's status, so the volume is taken from a receiver
    // status even while the launch is still waiting.
    EXPECT_EQ(h.volumes.first(), 0.3);
}

TEST(ChromecastSessionTest, ConnectFailsOnLaunchErrorsAndOnSilence) {
    using Reason = ReceiverConnectionException::Reason;
    // A row gives an answer, a stream end, a stream error or none of these, and the last stands
    // for a receiver that stays silent. The expected reason is empty for launch errors, which
    // arrive over a working connection.
    struct Case {
        std::optional<Json> answer;
        QString error;
        // Why the connection failed, for failures of the connection itself.
        std::optional<Reason> reason;
        // Instead of an answer, the channel's stream ends, or fails with this reason.
        bool streamEnds = false;
        std::optional<QString> streamError = std::nullopt;
    };
    const QString lost = QStringLiteral("CastException: Chromecast connection was lost while connecting");
    const QList<Case> cases = {
        {Json{{"type", "LAUNCH_ERROR"}, {"errorCode", 5}, {"reason", "X"}, {"requestId", 1}},
         "CastException: Chromecast could not launch the Default Media Receiver [reason=X, errorCode=5]", std::nullopt},
        {Json{{"type", "LAUNCH_ERROR"}, {"requestId", 1}},
         "CastException: Chromecast could not launch the Default Media Receiver", std::nullopt},
        {std::nullopt, "CastException: Chromecast connect timed out after 15 seconds", Reason::silent},
        {std::nullopt, lost, Reason::lost, true},
        // What the receiver sent is the cause, not the network.
        {std::nullopt, "CastException: Cast frame announces 99999999 bytes", Reason::garbled, false,
         QStringLiteral("Cast frame announces 99999999 bytes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        Harness h;
        auto probe = tavro::test::startTask(h.session->connect());
        h.spin();
        if (c.answer) h.channel->deliver(castns::kReceiverNs, "receiver-0", *c.answer);
        if (c.streamEnds) Q_EMIT h.channel->messageStreamEnded();
        if (c.streamError) Q_EMIT h.channel->messageStreamError(*c.streamError);
        const bool channelEnded = c.streamEnds || c.streamError;
        if (channelEnded) {
            // At once: the launch does not wait out its limit on a channel that ended.
            h.spin();
            EXPECT_TRUE(probe->done);
        }
        // At 14 seconds a silent connect must still be waiting; two more seconds carry it past the
        // 15 second limit. Rows that have already failed just show that nothing changes
        // afterwards.
        h.advance(14s);
        if (!c.answer && !channelEnded) EXPECT_FALSE(probe->done);
        h.advance(2s);
        ASSERT_TRUE(spinUntil([&] { return probe->done; }));
        // The two exception types separate a connection that failed from a device that answered
        // but could not launch. The first has to carry the row's reason, and the second fits only
        // rows that expect none.
        try {
            probe->value();
            ADD_FAILURE() << "connected";
        } catch (const ReceiverConnectionException& e) {
            EXPECT_EQ(e.toString(), c.error);
            EXPECT_EQ(std::optional<Reason>(e.reason()), c.reason);
        } catch (const DeviceUnreachableException& e) {
            EXPECT_EQ(e.toString(), c.error);
            EXPECT_FALSE(c.reason);
        }
        EXPECT_EQ(h.session->state(), SessionState::disconnected);
        // A failed connect cleans up after itself: the session closes the channel without the
        // caller asking for a disconnect.
        EXPECT_FALSE(h.channel->connected);
    }
}

// Disconnecting while the launch is unanswered ends the connect at once, with
// the channel closed, instead of at the launch's limit.
TEST(ChromecastSessionTest, DisconnectingEndsAConnectThatWaitsForTheLaunch) {
    Harness h;
    auto probe = tavro::test::startTask(h.session->connect());
    h.spin();
    ASSERT_FALSE(probe->done);
    auto closing = tavro::test::startTask(h.session->disconnect());
    // The fake clock stands still here, so neither task can be finishing because of a time limit.
    ASSERT_TRUE(spinUntil([&] { return probe->done && closing->done; }));
    EXPECT_THROW(probe->value(), ReceiverConnectionException);
    EXPECT_EQ(h.session->state(), SessionState::disconnected);
    EXPECT_FALSE(h.channel->connected);
}

TEST(ChromecastSessionTest, HeartbeatAnswersPingsAndNoticesSilence) {
    Harness h;
    h.connectNow();
    // Drops the messages of the connect, so the counts below start from zero.
    h.channel->sent.clear();
    h.channel->deliver(castns::kHeartbeat, "receiver-7", Json{{"type", "PING"}});
    // The reply is there without a loop turn and goes back to whoever sent the ping, here
    // receiver-7, and not to a fixed address.
    ASSERT_EQ(h.channel->sent.size(), 1);
    EXPECT_EQ(h.channel->sent[0].destination, "receiver-7");
    EXPECT_EQ(h.channel->sent[0].text, R"({"type":"PONG"})");

    h.advance(10s);
    // Two pings in ten seconds, so one goes out every five. The fake channel answers none of them.
    EXPECT_EQ(h.channel->ofType("PING").size(), 2);
    // Any record restarts the silence watch, even one on a foreign namespace.
    h.channel->deliver("urn:x-cast:com.example", "x", Json{{"type", "HELLO"}});
    // Fifteen seconds after the foreign record the session still holds, five more end it. Had that
    // record not counted, the silence would already be 25 seconds long at the first check and the
    // session would be gone.
    h.advance(15s);
    EXPECT_EQ(h.session->state(), SessionState::connected);
    h.advance(5s);
    EXPECT_EQ(h.session->state(), SessionState::disconnected);
    EXPECT_FALSE(h.channel->connected);
}

TEST(ChromecastSessionTest, TheApplicationEndingDisconnectsTheSession) {
    struct Case {
        const char* ns;
        const char* source;
        Json payload;
        bool stays;
    };
    // A CLOSE matters by its sender: from the application or the platform receiver it ends the
    // session, from anyone else it is ignored. A status that still lists the application changes
    // nothing, while one without an application list means that it is gone.
    const QList<Case> cases = {
        {castns::kConnection, "someone-else", Json{{"type", "CLOSE"}}, true},
        {castns::kReceiverNs, "receiver-0", status(Json::array({app("CC1AD845")}), 0.8), true},
        {castns::kConnection, "web-5", Json{{"type", "CLOSE"}}, false},
        {castns::kConnection, "receiver-0", Json{{"type", "CLOSE"}}, false},
        {castns::kReceiverNs, "receiver-0", Json{{"type", "RECEIVER_STATUS"}, {"status", Json::object()}}, false},
    };
    // Each row gets a fresh session, since a row that disconnects would leave nothing for the next
    // one to test.
    for (const Case& c : cases) {
        Harness h;
        h.connectNow();
        h.channel->sent.clear();
        h.channel->deliver(c.ns, c.source, c.payload);
        h.spin();
        EXPECT_EQ(h.session->state() == SessionState::connected, c.stays) << tavro::dumpJson(c.payload);
        // The gone application gets no CLOSE; the platform receiver does.
        if (!c.stays) {
            ASSERT_EQ(h.channel->ofType("CLOSE").size(), 1);
            EXPECT_EQ(h.channel->ofType("CLOSE")[0].destination, "receiver-0");
        }
    }
}

TEST(ChromecastSessionTest, DisconnectClosesBothConnectionsAndGivesUpOnAHangingChannel) {
    Harness h;
    h.connectNow();
    h.channel->sent.clear();
    h.channel->hangOnClose = true;
    auto probe = tavro::test::startTask(h.session->disconnect());
    // Read before the loop has turned, so both messages are sent in the first stretch of
    // disconnect, ahead of the wait for the channel. The application is told first, then the
    // platform receiver.
    const QList<Sent> closes = h.channel->ofType("CLOSE");
    ASSERT_EQ(closes.size(), 2);
    EXPECT_EQ(closes[0].destination, "web-5");
    EXPECT_EQ(closes[1].destination, "receiver-0");
    // The state changes right away, although the channel is still hanging. Callers that watch the
    // state do not wait for the close.
    EXPECT_EQ(h.session->state(), SessionState::disconnected);
    // Not finished after 2.9 seconds and finished after 3.1, which places the limit for a hanging
    // close between the two.
    h.advance(2900ms);
    EXPECT_FALSE(probe->done);
    h.advance(200ms);
    ASSERT_TRUE(spinUntil([&] { return probe->done; }));
    probe->value();

    // Before connecting, a disconnect cannot send and still completes.
    Harness fresh;
    // The fake channel throws on any send before connect, so this passes only if disconnect does
    // not let that error out.
    tavro::test::runTask(fresh.session->disconnect());
    EXPECT_EQ(fresh.session->state(), SessionState::disconnected);
}

namespace {

// A connected session with media loaded from `upstream`.
struct Loaded : Harness {
    // Built after the Harness part, so the clock it is given already exists.
    FakeHttpServer upstream{clock};
    Loaded() {
        upstream.start();
        upstream.on("GET", "/m.mp4", FakeResponse::text("movie"));
    }
    QString url(const char* path) { return upstream.url(QString::fromLatin1(path)).toString(); }
};

}  // namespace

TEST(ChromecastSessionTest, LoadSendsTheMediaThroughTheProxyAndWaitsForItsPlayingStatus) {
    Loaded h;
    h.connectNow();
    h.channel->sent.clear();
    // Dividing by 1ms cuts the microseconds off: 1234567 us becomes 1234, and multiplying by 1ms
    // gives 1234 ms. The LOAD must therefore say 1.234 seconds.
    CastMedia media{h.url("/m.mp4"), CastMediaType::mp4, QString("Caf\u00e9 & \"x\""), std::chrono::microseconds(1234567) / 1ms * 1ms,
                    {CastSubtitle{h.url("/a.vtt"), QString("English"), QString("en")},
                     CastSubtitle{h.url("/b.srt"), std::nullopt, std::nullopt},
                     CastSubtitle{h.url("/c.vtt"), QString("Third"), std::nullopt}}};
    auto probe = tavro::test::startTask(h.session->loadMedia(media));
    h.spin();
    const QList<Sent> loads = h.channel->ofType("LOAD");
    ASSERT_EQ(loads.size(), 1);
    const Json& load = loads[0].payload;
    EXPECT_EQ(loads[0].destination, "web-5");
    EXPECT_EQ(loads[0].ns, castns::kMedia);
    // Media requests have a count of their own; the LAUNCH of the connect was number 1 as well.
    EXPECT_EQ(load["requestId"], 1);
    EXPECT_EQ(load["currentTime"].get<double>(), 1.234);
    EXPECT_EQ(load["media"]["contentType"], "video/mp4");
    const QString contentId = QString::fromStdString(load["media"]["contentId"].get<std::string>());
    // The receiver is handed an address on the session's proxy and not the upstream URL that the
    // caller passed in.
    EXPECT_TRUE(contentId.startsWith(h.session->mediaProxy().baseUrl() + "/")) << contentId.toStdString();
    EXPECT_EQ(load["media"]["tracks"].size(), 3u);
    // Track ids follow the order of the subtitles and start at 1, so the third one has id 3.
    EXPECT_EQ(load["media"]["tracks"][2]["trackId"], 3);
    EXPECT_TRUE(loads[0].text.contains(R"("metadata":{"metadataType":0,"title":"Café & \"x\""},"tracks":[{"trackId":1,"type":"TEXT","subtype":"SUBTITLES","trackContentId":")"))
        << loads[0].text.toStdString();
    // Compares the raw text, since a parsed payload would hide the order of the keys. The third
    // subtitle has no language, and this is sent as null instead of being left out.
    EXPECT_TRUE(loads[0].text.endsWith(R"("trackContentType":"text/vtt","name":"Third","language":null}]},"autoplay":true,"currentTime":1.234})"));

    // Another session's status, a stale error and an IDLE without error do not end the wait.
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(40, "PLAYING", 0));
    h.channel->deliver(castns::kMedia, "web-5", Json{{"type", "LOAD_FAILED"}, {"requestId", 99}});
    // This status carries the LOAD's request id and so ties media session 41 to the load. The
    // PLAYING status below has request id 0 and still ends the wait, while the one for session 40
    // did not.
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(41, "IDLE", 1, 0, Json{{"idleReason", "FINISHED"}}));
    h.spin();
    EXPECT_FALSE(probe->done);
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(41, "PLAYING", 0, 12.3456, Json{{"media", {{"duration", 60}}}}));
    ASSERT_TRUE(spinUntil([&] { return probe->done; }));
    probe->value();
    EXPECT_EQ(h.session->state(), SessionState::playing);
    // 12.3456 seconds are 12345.6 ms and are rounded to 12346; cutting the fraction off would give
    // 12345.
    EXPECT_EQ(h.positions.last(), 12346);
    EXPECT_EQ(h.session->mediaSessionId(), 41);

    // Polling once a second until stop().
    h.channel->sent.clear();
    h.advance(3s);
    EXPECT_EQ(h.channel->ofType("GET_STATUS").size(), 3);
    tavro::test::runTask(h.session->seek(90500ms));
    // Request id 5 follows from the steps before: the LOAD took 1 and the three polls took 2, 3
    // and 4. Advancing by another amount above would change it.
    EXPECT_EQ(h.channel->ofType("SEEK")[0].text.toStdString(), R"({"type":"SEEK","mediaSessionId":41,"currentTime":90.5,"requestId":5})");
    tavro::test::runTask(h.session->stop());
    h.channel->sent.clear();
    h.advance(3s);
    EXPECT_TRUE(h.channel->ofType("GET_STATUS").isEmpty());

    // Subtitles by the owner's URL; an unknown one falls back to track 1;
    // resuming re-asserts the active tracks.
    tavro::test::runTask(h.session->setSubtitle(media.subtitles[1]));
    // The subtitle at index 1 was announced as track 2. The caller's own URL identifies it,
    // although the receiver was given a different one by the proxy.
    EXPECT_EQ(h.channel->sent.last().payload["activeTrackIds"], Json::array({2}));
    tavro::test::runTask(h.session->setSubtitle(CastSubtitle{h.url("/other.vtt"), {}, {}}));
    EXPECT_EQ(h.channel->sent.last().payload["activeTrackIds"], Json::array({1}));
    tavro::test::runTask(h.session->setSubtitle(media.subtitles[1]));
    // The pause has to come first, because it is the change from paused to playing that sends the
    // tracks again.
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(41, "PAUSED", 0));
    h.channel->sent.clear();
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(41, "PLAYING", 0));
    const QList<Sent> edits = h.channel->ofType("EDIT_TRACKS_INFO");
    // The tracks are switched off with an empty list and then on again with track 2, in that
    // order. The reverse order would leave the subtitles off.
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits[0].payload["activeTrackIds"], Json::array());
    EXPECT_EQ(edits[1].payload["activeTrackIds"], Json::array({2}));
}

TEST(ChromecastSessionTest, LoadFailuresAndCommandsWithoutMedia) {
    Loaded h;
    // Fails for want of a connection. The play command further down has a connection but no media
    // session, and both are reported with the same exception type.
    EXPECT_THROW(tavro::test::runTask(h.session->loadMedia(CastMedia{h.url("/m.mp4")})), CastStateError);
    h.connectNow();
    EXPECT_THROW(tavro::test::runTask(h.session->play()), CastStateError);

    auto failed = tavro::test::startTask(h.session->loadMedia(CastMedia{h.url("/m.mp4")}));
    h.spin();
    // The refused commands above used up no request id, so this first LOAD has number 1 and the
    // failure matches it.
    h.channel->deliver(castns::kMedia, "web-5",
                       Json{{"type", "LOAD_FAILED"}, {"requestId", 1}, {"detailedErrorCode", 104}});
    ASSERT_TRUE(spinUntil([&] { return failed->done; }));
    try {
        failed->value();
        ADD_FAILURE() << "loaded";
    } catch (const MediaLoadFailedException& e) {
        EXPECT_EQ(e.toString(), "CastException: Receiver returned LOAD_FAILED [detailedErrorCode=104]");
    }

    // A load started during a load waits for it, then sends its own LOAD.
    auto first = tavro::test::startTask(h.session->loadMedia(CastMedia{h.url("/m.mp4")}));
    auto second = tavro::test::startTask(h.session->loadMedia(CastMedia{h.url("/m.mp4"), CastMediaType::mp4, QString("two")}));
    h.spin();
    // One LOAD from the failed attempt and one from the first task. The second task has sent
    // nothing yet, or there would be three.
    ASSERT_EQ(h.channel->ofType("LOAD").size(), 2);
    // Request id 2 makes this the answer to the first task's load, and media session 7 now belongs
    // to it.
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(7, "PLAYING", 2));
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
    first->value();
    h.spin();
    // The first load finishing releases the second, whose LOAD becomes the third in the list and
    // carries request id 3.
    ASSERT_EQ(h.channel->ofType("LOAD").size(), 3);
    EXPECT_EQ(h.channel->ofType("LOAD")[2].payload["media"]["metadata"]["title"], "two");
    EXPECT_FALSE(second->done);
    // The earlier media session's status is ignored; the new one's answer plays.
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(7, "PLAYING", 0));
    h.spin();
    EXPECT_FALSE(second->done);
    // Answers request 3 with a new media session. Buffering is enough for the load to count as
    // successful; it need not have reached playing.
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(8, "BUFFERING", 3));
    ASSERT_TRUE(spinUntil([&] { return second->done; }));
    second->value();

    // No answer at all: the load times out after 15 seconds.
    auto silent = tavro::test::startTask(h.session->loadMedia(CastMedia{h.url("/m.mp4")}));
    h.advance(16s);
    ASSERT_TRUE(spinUntil([&] { return silent->done; }));
    EXPECT_THROW(silent->value(), MediaLoadFailedException);
}

TEST(ChromecastSessionTest, HlsFallsBackFromBareToMuxedAndDropsTheFailedAttempt) {
    Loaded h;
    h.upstream.on("GET", "/live.m3u8",
                  FakeResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\ns1.ts\n#EXT-X-ENDLIST\n"));
    h.connectNow();
    auto probe = tavro::test::startTask(h.session->loadMedia(CastMedia{h.url("/live.m3u8"), CastMediaType::hls}));
    h.spin();
    ASSERT_EQ(h.channel->ofType("LOAD").size(), 1);
    EXPECT_EQ(h.channel->ofType("LOAD")[0].payload["media"]["contentType"], "application/x-mpegURL");
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(11, "BUFFERING", 0));
    // An IDLE with the reason ERROR ends the bare attempt. The session then sends the next LOAD by
    // itself, and the caller's task goes on waiting.
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(11, "IDLE", 1, 0, Json{{"idleReason", "ERROR"}}));
    ASSERT_TRUE(spinUntil([&] { return h.channel->ofType("LOAD").size() == 2; }));
    // The retry has a request id of its own, which is how its answer is told from late messages
    // about the first attempt.
    EXPECT_EQ(h.channel->ofType("LOAD")[1].payload["requestId"], 2);
    // The bare attempt's corpse neither fails the muxed one nor is applied.
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(11, "IDLE", 0, 0, Json{{"idleReason", "ERROR"}}));
    h.spin();
    EXPECT_FALSE(probe->done);
    h.channel->deliver(castns::kMedia, "web-5", mediaStatus(12, "PLAYING", 2, 3.5));
    ASSERT_TRUE(spinUntil([&] { return probe->done; }));
    probe->value();
    // The session must now hold the media session of the attempt that played. Commands sent with
    // 11 would address the failed one.
    EXPECT_EQ(h.session->mediaSessionId(), 12);
    EXPECT_EQ(h.session->state(), SessionState::playing);
}
