#include "packages/beamlane/src/protocols/dlna/dlna_session.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace beamlane;
using namespace std::chrono_literals;
using tavro::test::FakeHttpServer;
using tavro::test::FakeResponse;
using tavro::test::RecordedRequest;
using tavro::test::runTask;
using tavro::test::spinUntil;

namespace {

// A renderer that answers every action and reports the transport state and
// position the test sets; it also serves the media the proxy fetches.
struct Renderer {
    FakeHttpServer http;
    QString transport = "PLAYING";
    QString relTime = "0:00:00";
    QString trackDuration = "0:00:00";
    int volume = 15;
    // The transport state is read when the request comes and answered this much later.
    std::chrono::milliseconds transportDelay{0};
    // SetAVTransportURI is answered this much later.
    std::chrono::milliseconds setUriDelay{0};
    // Every action is left unanswered, or answered with a UPnP fault.
    bool hang = false;
    bool fault = false;
    // Plays refused as a transition not available.
    int refusePlays = 0;

    Renderer() {
        http.start();
        http.onRequest("POST", "/avt", [this](const RecordedRequest& r) {
            if (hang) return FakeResponse::hanging();
            if (fault) return FakeResponse::text("<errorCode>701</errorCode>", 500);
            const QByteArray action = r.headers.value("SOAPAction").value_or("");
            if (action.contains("#GetPositionInfo"))
                return FakeResponse::text(("<RelTime>" + relTime + "</RelTime><TrackDuration>" + trackDuration + "</TrackDuration>").toUtf8());
            if (action.contains("#GetTransportInfo")) {
                FakeResponse answer = FakeResponse::text(("<CurrentTransportState>" + transport + "</CurrentTransportState>").toUtf8());
                answer.delay = transportDelay;
                return answer;
            }
            if (action.contains("#Stop")) transport = "STOPPED";
            if (action.contains("#SetAVTransportURI") && setUriDelay.count() > 0) {
                FakeResponse answer = FakeResponse::text("<ok/>");
                answer.delay = setUriDelay;
                return answer;
            }
            if (action.contains("#Play") && refusePlays > 0) {
                --refusePlays;
                return FakeResponse::text("<errorCode>701</errorCode><errorDescription>Transition not available</errorDescription>", 500);
            }
            if (action.contains("#Play")) transport = "PLAYING";
            return FakeResponse::text("<ok/>");
        });
        http.onRequest("POST", "/rc", [this](const RecordedRequest&) {
            return FakeResponse::text(("<CurrentVolume>" + QString::number(volume) + "</CurrentVolume>").toUtf8());
        });
        http.on("GET", "/rc.xml", FakeResponse::text("<stateVariable><name>Volume</name><minimum>0</minimum><maximum>30</maximum></stateVariable>"));
        http.on("GET", "/m.mp4", FakeResponse::text("movie"));
        http.on("GET", "/live.m3u8", FakeResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ns1.ts\n#EXTINF:10,\ns2.ts\n#EXT-X-ENDLIST\n"));
    }
    // The actions posted so far, with their bodies.
    QList<std::pair<QString, QString>> actions() const {
        QList<std::pair<QString, QString>> out;
        for (const RecordedRequest& r : http.requests()) {
            if (r.method != "POST") continue;
            const QString action = QString::fromUtf8(r.headers.value("SOAPAction").value_or("")).section('#', 1).chopped(1);
            if (action == "GetPositionInfo" || action == "GetTransportInfo" || action == "GetVolume") continue;
            out << std::pair{action, QString::fromUtf8(r.body)};
        }
        return out;
    }
    QStringList actionNames() const {
        QStringList out;
        for (const auto& [name, body] : actions()) out << name;
        return out;
    }
    CastDevice device() const {
        CastDevice d{"uuid:tv", "TV", CastProtocol::dlna, QHostAddress::LocalHost, http.port(), {}};
        d.metadata.insert("avTransportControlUrl", http.url("/avt").toString());
        d.metadata.insert("renderingControlUrl", http.url("/rc").toString());
        d.metadata.insert("renderingControlScpdUrl", http.url("/rc.xml").toString());
        return d;
    }
};

struct Session {
    tavro::FakeClock clock;
    Renderer renderer;
    std::shared_ptr<DlnaSession> session;
    QList<qint64> positions;
    QList<qint64> durations;
    QList<double> volumes;

    Session() {
        DlnaSessionOptions options;
        options.timers = &clock;
        options.clock = &clock;
        options.proxyAddress = [](const auto&) { return std::optional<QString>("127.0.0.1"); };
        session = DlnaSession::fromDevice(renderer.device(), std::move(options));
        QObject::connect(session.get(), &CastSession::positionChanged, [this](auto p) { positions << p.count(); });
        QObject::connect(session.get(), &CastSession::durationChanged, [this](auto d) { durations << d.count(); });
        QObject::connect(session.get(), &CastSession::volumeChanged, [this](double v) { volumes << v; });
        runTask(session->connect());
    }
    ~Session() { session->dispose(); }

    // While the session follows the renderer its polling runs.
    bool polling() const {
        const SessionState state = session->state();
        return state == SessionState::playing || state == SessionState::paused || state == SessionState::buffering;
    }
    // One poll tick, then the loop until that poll is over: the volume it
    // reads last was heard, or what it heard ended the polling. A tick after
    // a finished poll always polls, so none waits for a poll that never comes.
    void tick(std::chrono::milliseconds by = 1s) {
        const bool polls = polling();
        const auto heard = volumes.size();
        clock.advance(by);
        if (polls) spinUntil([&] { return volumes.size() > heard || !polling(); }, 5s);
    }
    QString url(const char* path) { return renderer.http.url(path).toString(); }
    // Polls until `done` holds, at most ten polls.
    bool pollUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 10 && !done(); ++i) tick();
        return done();
    }
    // Polls that heard the renderer's current transport state.
    void pollTimes(int polls) {
        for (int i = 0; i < polls; ++i) tick();
    }
};

}  // namespace

TEST(DlnaSessionTest, FromDeviceNeedsTheAvTransportUrl) {
    CastDevice device{"uuid:x", "Den", CastProtocol::dlna, QHostAddress("10.0.0.4"), 1400, {{"modelName", "R1"}, {"manufacturer", "M"}}};
    try {
        DlnaSession::fromDevice(device);
        ADD_FAILURE() << "built";
    } catch (const std::invalid_argument& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("CastDevice \"Den\" is missing the DLNA AVTransport control URL"));
        EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith("Available metadata keys: [manufacturer, modelName]"));
    }
    device.metadata.insert("avTransportControlUrl", "http://10.0.0.4:1400/avt");
    EXPECT_EQ(DlnaSession::fromDevice(device)->description().location, "http://10.0.0.4:1400");
}

TEST(DlnaSessionTest, Mp4StartsPlayingThenSeeksToItsStartOnceTheRendererPlays) {
    Session s;
    s.renderer.transport = "TRANSITIONING";
    runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("Film"), 90s}));
    EXPECT_EQ(s.session->state(), SessionState::playing);
    ASSERT_EQ(s.renderer.actionNames(), QStringList({"SetAVTransportURI", "Play"}));
    const QString setUri = s.renderer.actions()[0].second;
    EXPECT_TRUE(setUri.contains("protocolInfo=&quot;http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
                                "DLNA.ORG_FLAGS=01700000000000000000000000000000&quot;"));
    EXPECT_TRUE(setUri.contains("<CurrentURI>" + s.session->mediaProxy().baseUrl())) << setUri.toStdString();

    s.renderer.transport = "PLAYING";
    s.renderer.relTime = "0:00:05";
    s.tick();
    ASSERT_TRUE(spinUntil([&] { return s.renderer.actionNames().contains("Seek"); }, 3s));
    EXPECT_TRUE(s.renderer.actions().last().second.contains("<Target>00:01:30</Target>"));
    ASSERT_TRUE(spinUntil([&] { return !s.volumes.isEmpty(); }, 3s));
    EXPECT_EQ(s.volumes.first(), 0.5);

    // The end of the media: idle, and from then on the session asks the
    // renderer nothing (the poll that heard STOPPED included).
    std::optional<qsizetype> requestsAtIdle;
    QObject watch;
    QObject::connect(s.session.get(), &CastSession::stateChanged, &watch, [&](SessionState state) {
        if (state == SessionState::idle) requestsAtIdle = s.renderer.http.requests().size();
    });
    s.renderer.transport = "STOPPED";
    s.tick();
    ASSERT_TRUE(spinUntil([&] { return requestsAtIdle.has_value(); }, 3s));
    s.clock.advance(5s);
    tavro::test::turnEventLoop(200ms);
    EXPECT_EQ(s.renderer.http.requests().size(), *requestsAtIdle);
}

// Progressive media comes typed MP4 when its caller could not tell; the
// renderer is told the container its URL names, which is what the proxy
// serves it as.
TEST(DlnaSessionTest, TheAnnouncedTypeIsTheContainerTheUrlNames) {
    struct Case {
        const char* path;
        CastMediaType type;
        const char* mime;
    };
    for (const Case& c : {Case{"/m.mp4", CastMediaType::mp4, "video/mp4"},
                          Case{"/f/tok/media.mkv", CastMediaType::mp4, "video/x-matroska"},
                          Case{"/f/tok/MEDIA.MKV", CastMediaType::mp4, "video/x-matroska"},
                          Case{"/rec/show.ts", CastMediaType::mp4, "video/mp2t"},
                          Case{"/api/v1/stream/file/7", CastMediaType::mp4, "video/mp4"},
                          Case{"/stream?name=a.mkv", CastMediaType::mp4, "video/mp4"},
                          Case{"/m.mp4", CastMediaType::mkv, "video/x-matroska"}}) {
        Session s;
        runTask(s.session->loadMedia(CastMedia{s.url(c.path), c.type, QString("Film")}));
        ASSERT_FALSE(s.renderer.actions().isEmpty()) << c.path;
        const QString setUri = s.renderer.actions()[0].second;
        // The metadata's protocolInfo, escaped twice inside the SOAP body.
        EXPECT_TRUE(setUri.contains(QStringLiteral("protocolInfo=&quot;http-get:*:") + c.mime + ":DLNA.ORG_OP=01;"))
            << c.path << "\n" << setUri.toStdString();
    }
}

// The media ran out and the renderer stopped: a seek is not sent, Play
// hands it over again from its start, and the session follows the renderer
// again.
TEST(DlnaSessionTest, PlayAfterTheRendererStoppedLoadsTheMediaAgainAndPollsAgain) {
    Session s;
    runTask(s.session->loadMedia(CastMedia{s.url("/f/tok/media.mkv"), CastMediaType::mp4, QString("Film")}));
    const QString served = s.renderer.actions()[0].second;
    s.pollTimes(1);
    s.renderer.transport = "STOPPED";
    ASSERT_TRUE(s.pollUntil([&] { return s.session->state() == SessionState::idle; }));

    // A skip now is not sent: a renderer still holding the ended stream
    // would run it to a second end, taken for the end of the Play below.
    EXPECT_THROW(runTask(s.session->seek(70s)), NotPlayingException);
    EXPECT_EQ(s.renderer.actionNames(), QStringList({"SetAVTransportURI", "Play"}));

    s.renderer.transport = "PLAYING";
    runTask(s.session->play());
    EXPECT_EQ(s.renderer.actionNames(), QStringList({"SetAVTransportURI", "Play", "SetAVTransportURI", "Play"}));
    EXPECT_EQ(s.renderer.actions()[2].second, served) << "the same media, from its start";
    EXPECT_EQ(s.session->state(), SessionState::playing);
    s.positions.clear();
    s.renderer.relTime = "0:00:04";
    ASSERT_TRUE(s.pollUntil([&] { return s.positions.contains(4000); })) << "polling follows the renderer again";

    // A Play while it plays is a plain Play.
    runTask(s.session->play());
    EXPECT_EQ(s.renderer.actionNames().size(), 5);
    EXPECT_EQ(s.renderer.actionNames().last(), "Play");
}

// A new URI given while the renderer plays is played at once, and a
// renderer may then refuse the Play after it as a transition not available:
// the load has done what it asked for. Refused by a renderer that does not
// play, the Play fails the load.
TEST(DlnaSessionTest, APlayRefusedByARendererAlreadyPlayingTheNewUriLoads) {
    struct Case {
        const char* transport;
        bool loads;
    };
    for (const Case c : {Case{"PLAYING", true}, Case{"STOPPED", false}, Case{"TRANSITIONING", false}}) {
        Session s;
        s.renderer.transport = c.transport;
        s.renderer.refusePlays = 1;
        auto probe = tavro::test::startTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("Film")}));
        ASSERT_TRUE(spinUntil([&] { return probe->done; }, 3s)) << c.transport;
        EXPECT_EQ(probe->failed(), !c.loads) << c.transport;
        EXPECT_EQ(s.renderer.actionNames(), QStringList({"SetAVTransportURI", "Play"})) << c.transport;
        EXPECT_EQ(s.session->state(), c.loads ? SessionState::playing : SessionState::idle) << c.transport;
    }
}

// A renderer busy with its previous media reports STOPPED for a while after
// the new URI and Play: the session waits for the media to start rather than
// taking that for its end.
TEST(DlnaSessionTest, StoppedBeforeTheMediaPlayedIsNotItsEnd) {
    Session s;
    s.renderer.transport = "STOPPED";
    runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("Film")}));
    s.renderer.transport = "STOPPED";
    s.pollTimes(3);
    EXPECT_EQ(s.session->state(), SessionState::playing);
    s.renderer.transport = "PLAYING";
    s.renderer.relTime = "0:00:02";
    ASSERT_TRUE(s.pollUntil([&] { return s.positions.contains(2000); }));
    s.pollTimes(1);
    s.renderer.transport = "STOPPED";
    ASSERT_TRUE(s.pollUntil([&] { return s.session->state() == SessionState::idle; })) << "then STOPPED is the end";
}

// A second film is loaded into the session that plays the first. Between
// the new URI and its Play the renderer reports STOPPED, and the first film
// had played: that is neither the new film's end nor the old film's, and no
// position of the old film is published while the new one loads, whether the
// poll began during the load or was under way when it started.
TEST(DlnaSessionTest, PollsOfThePreviousFilmDoNotCountDuringTheNextLoad) {
    for (const bool underWay : {false, true}) {
        Session s;
        runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("A")}));
        s.renderer.relTime = "0:00:40";
        ASSERT_TRUE(s.pollUntil([&] { return s.positions.contains(40000); })) << underWay;

        s.renderer.setUriDelay = 400ms;
        s.renderer.transport = "STOPPED";
        if (underWay) {
            s.renderer.transportDelay = 200ms;
            const auto asked = s.renderer.http.requests().size();
            s.clock.advance(1s);
            ASSERT_TRUE(spinUntil([&] { return s.renderer.http.requests().size() > asked + 1; }, 3s))
                << "the poll waits for the transport state";
        }
        QStringList states;
        QObject watch;
        QObject::connect(s.session.get(), &CastSession::stateChanged, &watch, [&](SessionState st) { states << name(st); });
        s.positions.clear();
        auto load = tavro::test::startTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("B")}));
        ASSERT_TRUE(spinUntil([&] { return s.renderer.actionNames().size() == 3; }, 3s)) << underWay;
        for (int i = 0; i < 2 && !load->done; ++i) {
            s.clock.advance(1s);
            spinUntil([&] { return load->done || s.session->state() == SessionState::idle; }, 250ms);
        }
        ASSERT_TRUE(spinUntil([&] { return load->done; }, 3s)) << underWay;
        load->value();
        QCoreApplication::processEvents();
        EXPECT_EQ(states, QStringList({"loading", "playing"})) << underWay;
        EXPECT_TRUE(s.positions.isEmpty()) << underWay << ": " << s.positions.size();

        // The new film's polling starts afresh.
        s.renderer.transportDelay = 0ms;
        s.renderer.transport = "STOPPED";
        s.pollTimes(2);
        EXPECT_EQ(s.session->state(), SessionState::playing) << underWay << ": not played yet, not its end";
        s.renderer.transport = "PLAYING";
        s.renderer.relTime = "0:00:02";
        EXPECT_TRUE(s.pollUntil([&] { return s.positions.contains(2000); })) << underWay;
    }
}

// The first film was to start at 1:30 once the renderer played it, and a
// second film came before it did: the second plays from its own start.
TEST(DlnaSessionTest, ALoadDropsTheStartThePreviousFilmStillWaitedFor) {
    Session s;
    runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("A"), 90s}));
    s.renderer.transport = "TRANSITIONING";
    s.pollTimes(1);
    runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("B")}));
    s.renderer.relTime = "0:00:01";
    s.pollTimes(2);
    spinUntil([&] { return s.renderer.actionNames().size() > 4; }, 100ms);
    EXPECT_EQ(s.renderer.actionNames().join(' '), "SetAVTransportURI Play SetAVTransportURI Play");
}

// A renderer that reports its position as zero once it stopped at the end
// leaves the session at the end it had reached; a zero while it plays (a
// seek to the start) is where it is.
TEST(DlnaSessionTest, TheEndKeepsTheLastPositionWhenTheRendererAnswersZero) {
    Session s;
    runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("Film")}));
    s.renderer.relTime = "0:00:05";
    ASSERT_TRUE(s.pollUntil([&] { return s.positions.contains(5000); }));
    s.renderer.relTime = "0:00:00";
    EXPECT_TRUE(s.pollUntil([&] { return s.positions.last() == 0; })) << "playing at the start";
    s.renderer.relTime = "0:00:59";
    ASSERT_TRUE(s.pollUntil([&] { return s.positions.contains(59000); }));
    s.renderer.relTime = "0:00:00";
    s.renderer.transport = "STOPPED";
    ASSERT_TRUE(s.pollUntil([&] { return s.session->state() == SessionState::idle; }));
    EXPECT_EQ(s.positions.last(), 59000);
    EXPECT_EQ(s.session->lastReportedPosition(), 59s);
}

// The renderer answered PLAYING to a poll just before it stopped, and that
// answer comes after the Stop's: it is old news. The session stays idle, its
// poll over, and asks the renderer nothing more.
TEST(DlnaSessionTest, AStopWhileAPollWaitsForItsAnswerStaysStopped) {
    Session s;
    runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("Film")}));
    s.renderer.transportDelay = 150ms;
    s.clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] {
        const auto requests = s.renderer.http.requests();
        return !requests.isEmpty() && requests.last().headers.value("SOAPAction").value_or("").contains("#GetTransportInfo");
    }, 3s));
    runTask(s.session->stop());
    EXPECT_EQ(s.session->state(), SessionState::idle);
    const auto requests = s.renderer.http.requests().size();
    tavro::test::turnEventLoop(500ms);
    EXPECT_EQ(s.session->state(), SessionState::idle);
    EXPECT_EQ(s.renderer.http.requests().size(), requests);
}

TEST(DlnaSessionTest, PipedHlsSeeksByReloadingTheBaseUrlAtAnOffset) {
    Session s;
    runTask(s.session->loadMedia(CastMedia{s.url("/live.m3u8"), CastMediaType::hls, QString("Live")}));
    ASSERT_TRUE(s.session->isPiped());
    const QString setUri = s.renderer.actions()[0].second;
    EXPECT_TRUE(setUri.contains("http-get:*:video/mp2t:DLNA.ORG_OP=10;")) << setUri.toStdString();
    EXPECT_TRUE(setUri.contains("/ts-stream/"));
    EXPECT_TRUE(setUri.contains("duration=&quot;00:00:20&quot;"));

    for (const auto target : {95500ms, 12000ms}) {
        auto seek = tavro::test::startTask(s.session->seek(target));
        // Stop, then the renderer's STOPPED, then the settle pause.
        ASSERT_TRUE(spinUntil([&] { return s.renderer.actionNames().endsWith("Stop"); }, 3s));
        for (int i = 0; i < 40 && !seek->done; ++i) {
            s.clock.advance(100ms);
            spinUntil([&] { return seek->done; }, 20ms);
        }
        ASSERT_TRUE(spinUntil([&] { return seek->done; }, 3s));
        seek->value();
    }
    const auto actions = s.renderer.actions();
    const QStringList names = s.renderer.actionNames();
    EXPECT_EQ(names, QStringList({"SetAVTransportURI", "Play", "Stop", "SetAVTransportURI", "Play", "Stop",
                                  "SetAVTransportURI", "Play"}));
    const QRegularExpression t("<CurrentURI>[^<]*</CurrentURI>");
    EXPECT_TRUE(t.match(actions[3].second).captured(0).endsWith("t=95.500</CurrentURI>")) << actions[3].second.toStdString();
    EXPECT_EQ(actions[6].second.count("t="), 2);  // CurrentURI and the metadata, once each
    EXPECT_TRUE(t.match(actions[6].second).captured(0).endsWith("t=12.000</CurrentURI>"));

    s.renderer.relTime = "0:00:03";
    s.tick();
    ASSERT_TRUE(spinUntil([&] { return !s.positions.isEmpty() && s.positions.last() == 15000; }, 3s));
}

TEST(DlnaSessionTest, ALoadDuringALoadWaitsAndThenLoads) {
    Session s;
    auto first = tavro::test::startTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("one")}));
    auto second = tavro::test::startTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("two")}));
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }, 5s));
    first->value();
    second->value();
    const auto actions = s.renderer.actions();
    ASSERT_EQ(s.renderer.actionNames(), QStringList({"SetAVTransportURI", "Play", "SetAVTransportURI", "Play"}));
    EXPECT_TRUE(actions[0].second.contains("&lt;dc:title&gt;one"));
    EXPECT_TRUE(actions[2].second.contains("&lt;dc:title&gt;two"));
}

namespace {

// Runs a command against a renderer that does not answer and answers what it
// threw (none when it succeeded).
std::exception_ptr failureOf(QCoro::Task<void> task) {
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

// Nothing listens on the renderer's port any more: commands and polls are
// refused. Three refusals in a row end the session; faults the renderer
// answers with, and a refusal followed by an answer, do not.
TEST(DlnaSessionTest, ARendererThatRefusesThreeExchangesInARowIsGone) {
    Session s;
    runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("Film")}));
    QList<SessionState> states;
    QObject::connect(s.session.get(), &CastSession::stateChanged, [&](SessionState st) { states << st; });
    const quint16 port = s.renderer.http.port();

    s.renderer.fault = true;
    for (int i = 0; i < 4; ++i) {
        const auto failure = failureOf(s.session->pause());
        ASSERT_TRUE(failure);
        EXPECT_FALSE(DlnaHttpClient::unanswered(failure));
    }
    EXPECT_EQ(s.session->state(), SessionState::playing);
    s.renderer.fault = false;

    s.renderer.http.stop();
    for (int i = 0; i < 2; ++i) {
        const auto failure = failureOf(s.session->pause());
        ASSERT_TRUE(failure);
        EXPECT_TRUE(DlnaHttpClient::unanswered(failure));
        EXPECT_FALSE(DlnaHttpClient::timedOut(failure));
    }
    ASSERT_TRUE(s.renderer.http.start(QHostAddress::LocalHost, port));
    EXPECT_FALSE(failureOf(s.session->play()));
    s.renderer.http.stop();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(failureOf(s.session->pause()));
    EXPECT_EQ(s.session->state(), SessionState::playing);

    // The third in a row is the next poll's.
    s.clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return !states.isEmpty() && states.last() == SessionState::disconnected; }, 5s));

    // Polling is over: a renderer back on its port hears nothing more.
    ASSERT_TRUE(s.renderer.http.start(QHostAddress::LocalHost, port));
    s.renderer.http.clearRequests();
    s.clock.advance(3s);
    tavro::test::turnEventLoop(200ms);
    EXPECT_EQ(s.renderer.http.requests().size(), 0);
}

// The renderer's host went quiet: requests are taken and never answered.
// A poll that times out is not yet the end; the second in a row is.
TEST(DlnaSessionTest, ARendererWhosePollsTimeOutTwiceInARowIsGone) {
    Session s;
    runTask(s.session->loadMedia(CastMedia{s.url("/m.mp4"), CastMediaType::mp4, QString("Film")}));
    s.renderer.hang = true;
    const auto requestsNow = [&] { return s.renderer.http.requests("/avt").size(); };

    const auto before = requestsNow();
    s.clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return requestsNow() > before; }, 3s));
    const auto first = requestsNow();
    // The client gives up after 10 s; a tick after that polls again.
    s.clock.advance(DlnaHttpClient::kActionLimit);
    for (int i = 0; i < 3 && requestsNow() == first; ++i) {
        spinUntil([&] { return requestsNow() > first; }, 200ms);
        if (requestsNow() == first) s.clock.advance(1s);
    }
    ASSERT_GT(requestsNow(), first);
    EXPECT_EQ(s.session->state(), SessionState::playing);

    s.clock.advance(DlnaHttpClient::kActionLimit);
    ASSERT_TRUE(spinUntil([&] { return s.session->state() == SessionState::disconnected; }, 3s));
}
