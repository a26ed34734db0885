// Casting to a paired player: two real windows of the application, each
// with a home, a session bus and a keyring of its own, join one device group
// by the code one offers and the other types. B signs in to an own server
// (in this process) and casts a film of it to A, which is not signed in
// there: B is told that A could not open it and plays on. Once A has signed
// in too and plays a film of its own, B casts again: A opens B's film at
// B's position, B's bar follows A; pause and a skip from B's bar reach A's
// player; "Play here" on B brings the film back to B at A's position. Both
// windows are driven by input events alone. And a paired player chosen
// from the shell's cast button before anything plays: a folder film played
// next plays here, with a word of why.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_peer.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/keyring_session.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/test_time.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;
using J = nlohmann::ordered_json;
using test::MediaFixtures;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, CastToPairedPlayer) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyCastPeer"), {}, 560s), 0);
}

TEST(Journeys, PairedPlayerChosenBeforeAFolderFilm) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyPairedPlayerChosenFirst")), 0);
}

class JourneyCastPeer : public Journey {};
class JourneyPairedPlayerChosenFirst : public Journey {};

const QString kUser = QStringLiteral("ana");
const QString kPassword = QStringLiteral("pw one");
const QString kArrival = QStringLiteral("Arrival");
const QString kDune = QStringLiteral("Dune");

// Three minutes of small H.264 with AAC: time enough for every step.
QString serverFilm() {
    return MediaFixtures::make(
        QStringLiteral("cast-peer-film.mkv"),
        {q("-f"), q("lavfi"), q("-i"), q("testsrc2=size=320x180:rate=10:duration=180"), q("-f"), q("lavfi"), q("-i"),
         q("sine=frequency=440:sample_rate=48000:duration=180"), q("-c:v"), q("libx264"), q("-preset"), q("ultrafast"),
         q("-pix_fmt"), q("yuv420p"), q("-c:a"), q("aac")});
}

// Two films of three minutes, never watched, both served for direct play
// from `clip`; no devices until the windows register theirs.
void stockServer(FakeTavroServer& server, const QString& clip) {
    server.account(kUser, kPassword);
    server.deviceToken(QStringLiteral("device-1"));
    server.instanceId(QStringLiteral("home1"));
    J& fixture = server.library.fixture();
    J films = J::array();
    for (J film : fixture["movies"]) {
        if (film["id"] != "m1" && film["id"] != "m4") continue;
        film["runtime"] = 3;
        film["progress"]["positionSeconds"] = 0;
        film["progress"]["durationSeconds"] = 180;
        film["progress"]["percentage"] = 0.0;
        film["progress"]["watched"] = false;
        film["watchStatus"]["watched"] = false;
        films.push_back(film);
    }
    fixture["movies"] = films;
    fixture["shows"] = J::array();
    fixture["devices"] = J::array();
    fixture["continueWatching"] = J::array();
    fixture["collections"] = J::array();
    server.directFile(QStringLiteral("f-m1"), clip);
    server.directFile(QStringLiteral("f-m4"), clip);
    server.answer(QStringLiteral("StreamingCandidates"),
                  J{{"streamingCandidates",
                     {{"fileId", "f-m1"},
                      {"candidates", J::array({{{"strategy", "DIRECT_PLAY"}, {"mime", "video/x-matroska"},
                                               {"container", "mkv"}, {"videoCodec", "h264"}, {"audioCodec", "aac"},
                                               {"__typename", "StreamingCandidate"}}})},
                      {"metadata", {{"duration", 180.0}, {"width", 320}, {"height", 180}, {"bitrate", 300000},
                                    {"hdrFormat", nullptr}, {"dolbyVisionProfile", nullptr},
                                    {"preferredAudioLanguages", J::array()}, {"__typename", "Metadata"}}},
                      {"__typename", "StreamingCandidates"}}}});
}

// The node ids the server lists among the user's devices.
QStringList registeredNodes(FakeTavroServer& server) {
    QStringList nodes;
    for (const J& device : server.library.fixture()["devices"])
        if (device.value("nodeId", J()).is_string())
            nodes << QString::fromStdString(device["nodeId"].get<std::string>());
    return nodes;
}

// The node id of the other device once the hub lists it among its devices
// and the pair sheet has closed; none (the test failed) when it never does.
std::optional<QString> pairedNode(JourneyApp& app, const QString& what) {
    const QString prefix = QStringLiteral("connections-device-");
    const auto listed = app.waitFor(what, [&](const Observation& o) {
        return o.itemStartingWith(prefix) && !o.item(q("pair-sheet"));
    }, 120s);
    if (!listed) return std::nullopt;
    app.keep(*listed, q("paired"));
    return listed->itemStartingWith(prefix)->objectName.mid(prefix.size());
}

// From the hub: "Add server", the own server's sign-in by address and
// password, its home.
bool signIn(JourneyApp& app, const QString& origin) {
    if (!app.clickItem(q("manage-add"))) return false;
    if (!chooseKind(app, q("add-source-tavro"), q("login-screen"))) return false;
    const auto opened = app.waitFor(q("the sign-in's first form"), [](const Observation& o) {
        return o.item(q("login-direct-form")) || o.item(q("claim-code-field"));
    });
    if (!opened) return false;
    if (!opened->item(q("login-direct-form"))) {
        if (!app.clickItem(q("login-tab-direct")) || !app.waitForItem(q("login-direct-form"))) return false;
    }
    if (!fillField(app, q("server-url-field"), origin) || !fillField(app, q("username-field"), kUser) ||
        !fillField(app, q("password-field"), kPassword))
        return false;
    app.key(q("Return"));
    return app.waitFor(q("the own server's home"), [](const Observation& o) { return showsPart(o, kArrival); }, 90s)
        .has_value();
}

// The film's page from the home's recently added row, then its player,
// playing.
bool playFilm(JourneyApp& app, const QString& title) { return openTitle(app, title) && playFromPage(app); }

// The player's cast button, then the other device under "Tavro Players".
bool castTo(JourneyApp& app, const QString& node) {
    app.wakePointer();
    if (!app.clickItem(q("chrome-cast"), 30s)) return false;
    const auto picker = app.waitFor(q("the other device in the picker"), [&](const Observation& o) {
        return o.item(q("cast-group-tavro")) && o.item(q("cast-device-") + node);
    }, 40s);
    if (!picker) return false;
    app.keep(*picker, q("picker"));
    app.click(*picker->item(q("cast-device-") + node));
    return true;
}

TEST_F(JourneyCastPeer, CastPauseSkipAndPlayHere) {
    const QString film = serverFilm();
    ASSERT_FALSE(HasFailure());
    PeerWorld world("journey-cast-peer");
    ASSERT_TRUE(world.start());
    FakeTavroServer server(QStringLiteral("access-1"));
    ASSERT_TRUE(server.start());
    stockServer(server, film);

    // A: this run's bus and keyring. B: a bus and keyring of its own.
    JourneyApp a(q("cast-peer-a"));
    if (auto failure = a.start(world.appEnvironment(q("/sources/manage")))) FAIL() << failure->toStdString();
    QTemporaryDir keyringB;
    SeparateKeyringSession sessionB(keyringB.path());
    if (auto failure = sessionB.start()) FAIL() << failure->toStdString();
    JourneyApp b(q("cast-peer-b"));
    QMap<QString, QString> envB = world.appEnvironment(q("/sources/manage"));
    envB.insert(q("DBUS_SESSION_BUS_ADDRESS"), sessionB.address());
    if (auto failure = b.start(envB)) FAIL() << failure->toStdString();

    // A offers a code; B types it.
    ASSERT_TRUE(a.activate());
    ASSERT_TRUE(a.clickItem(q("connections-show-code")));
    const auto offered = a.waitFor(q("the offered code"), [](const Observation& o) {
        return o.item(q("pair-active-code")) != nullptr;
    }, 90s);
    ASSERT_TRUE(offered);
    QString code;
    for (const auto& t : offered->texts)
        if (t.objectName == q("pair-active-code")) code = t.text;
    ASSERT_EQ(code.size(), 7) << offered->describe().toStdString();
    ASSERT_TRUE(b.activate());
    ASSERT_TRUE(b.clickItem(q("connections-enter-code")));
    ASSERT_TRUE(fillField(b, q("pair-code-input"), code));
    ASSERT_TRUE(b.clickItem(q("pair-submit-code-button")));
    const std::optional<QString> nodeA = pairedNode(b, q("A among B's devices"));
    ASSERT_TRUE(nodeA);
    ASSERT_TRUE(a.activate());
    const std::optional<QString> nodeB = pairedNode(a, q("B among A's devices"));
    ASSERT_TRUE(nodeB);

    // B signs in to the own server and plays Arrival; A has not signed in
    // there, so A cannot open it: B says so and plays on.
    ASSERT_TRUE(b.activate());
    ASSERT_TRUE(signIn(b, server.origin()));
    ASSERT_TRUE(playFilm(b, kArrival));
    ASSERT_TRUE(castTo(b, *nodeA));
    const auto refused = b.waitFor(q("B telling that A could not open the film"), [](const Observation& o) {
        return o.textContaining(q("The other player could not open this item")) != nullptr;
    }, 60s);
    ASSERT_TRUE(refused);
    b.keep(*refused, q("not-opened"));
    ASSERT_TRUE(waitForPlaying(b, q("B playing on after the refusal")));

    // A signs in too; the server then lists both devices. A plays Dune.
    ASSERT_TRUE(a.activate());
    ASSERT_TRUE(signIn(a, server.origin()));
    ASSERT_TRUE(spinUntil([&] {
        const QStringList nodes = registeredNodes(server);
        return nodes.contains(*nodeA) && nodes.contains(*nodeB);
    }, scaledTimeout(90s))) << "the server lists " << registeredNodes(server).join(u',').toStdString();
    ASSERT_TRUE(playFilm(a, kDune));

    // B skips ten seconds on and casts again.
    ASSERT_TRUE(b.activate());
    const auto before = readPosition(b);
    ASSERT_TRUE(before);
    b.key(q("Right"));
    const auto skipped = b.waitForWithPointer(q("B ten seconds on"), [&](const Observation& o) {
        const auto at = playerPosition(o);
        return at && *at >= *before + 9;
    });
    ASSERT_TRUE(skipped);
    const int castFrom = *playerPosition(*skipped);
    ASSERT_TRUE(castTo(b, *nodeA));

    // A opens Arrival where B was; B's bar says so and follows A's position.
    ASSERT_TRUE(a.activate());
    const auto onA = a.waitForWithPointer(q("A playing Arrival from B's position"), [&](const Observation& o) {
        const auto at = playerPosition(o);
        return o.item(q("player-screen")) && showsPart(o, kArrival) && at && *at >= castFrom;
    }, 60s);
    ASSERT_TRUE(onA) << b.log().right(3000).toStdString();
    a.keep(*onA, q("playing-b-film"));
    ASSERT_TRUE(b.activate());
    std::optional<int> firstOnBar;
    const auto castB = b.waitFor(q("B's bar playing on A, moving on"), [&](const Observation& o) {
        const auto at = castBarPosition(o);
        if (at && !firstOnBar) firstOnBar = at;
        const CapturedText* status = o.item(q("cast-bar-status"));
        return status && o.textContaining(q("Casting to ")) && o.textContaining(q("Playing on ")) && at &&
               *at >= castFrom && *at > *firstOnBar;
    }, 60s);
    ASSERT_TRUE(castB);
    b.keep(*castB, q("casting"));

    // Pause from B's bar: A's player stands still, and so does B's bar.
    ASSERT_TRUE(b.clickItem(q("cast-bar-play-pause")));
    ASSERT_TRUE(a.activate());
    const auto pausedA = waitForPaused(a);
    ASSERT_TRUE(pausedA) << "the pause from B did not reach A";
    ASSERT_TRUE(b.activate());
    ASSERT_TRUE(b.waitFor(q("B's bar at A's paused position"), [&](const Observation& o) {
        const auto at = castBarPosition(o);
        return at && std::abs(*at - *pausedA) <= 1;
    }, 30s));

    // Ten seconds on from B's bar: A's player goes there, still paused.
    ASSERT_TRUE(b.clickItem(q("cast-bar-forward")));
    ASSERT_TRUE(a.activate());
    const auto forwardA = a.waitForWithPointer(q("A ten seconds on"), [&](const Observation& o) {
        const auto at = playerPosition(o);
        return at && *at >= *pausedA + 8;
    }, 40s);
    ASSERT_TRUE(forwardA) << "the skip from B did not reach A";
    const auto heldA = waitForPaused(a);
    ASSERT_TRUE(heldA);
    a.keep(*a.observe(), q("paused-and-skipped"));

    // A stops answering (frozen): B's bar turns to the lost pill, as it does
    // for a lost renderer. A goes on, and its answers bring B's bar back.
    ASSERT_TRUE(b.activate());
    ASSERT_EQ(::kill(pid_t(a.pid()), SIGSTOP), 0);
    const auto lost = b.waitFor(q("B's lost pill"), [](const Observation& o) {
        return o.item(q("cast-stale-reconnect")) && o.textContaining(q("Lost connection to "));
    }, 30s, JourneyApp::Look::withPicture);
    ASSERT_EQ(::kill(pid_t(a.pid()), SIGCONT), 0);
    ASSERT_TRUE(lost) << b.log().right(3000).toStdString();
    b.keep(*lost, q("lost-pill"));
    ASSERT_TRUE(b.waitFor(q("B's bar back"), [](const Observation& o) {
        return o.item(q("cast-bar-pull")) && !o.item(q("cast-stale-reconnect"));
    }, 60s));

    // "Play here" on B: B plays Arrival on from A's position; A stays paused.
    ASSERT_TRUE(b.activate());
    ASSERT_TRUE(b.clickItem(q("cast-bar-pull")));
    const auto here = b.waitForWithPointer(q("B playing Arrival from A's position"), [&](const Observation& o) {
        const auto at = playerPosition(o);
        return o.item(q("player-screen")) && !o.item(q("cast-mini-controller")) && at && *at >= *heldA;
    }, 60s);
    ASSERT_TRUE(here);
    b.keep(*here, q("played-here"));
    ASSERT_TRUE(waitForPlaying(b, q("B playing on after the pull")));
    ASSERT_TRUE(a.activate());
    const auto stillA = waitForPaused(a);
    ASSERT_TRUE(stillA);
    EXPECT_LE(std::abs(*stillA - *heldA), 1);
    ASSERT_TRUE(b.activate());
    b.finish({kArrival});

    // Arrival took the place of A's Dune player: back leads to Dune's page.
    ASSERT_TRUE(a.activate());
    a.wakePointer();
    ASSERT_TRUE(a.clickItem(q("chrome-back"), 20s));
    ASSERT_TRUE(a.waitFor(q("Dune's page under Arrival's player"), [](const Observation& o) {
        return o.item(q("detail-play")) && !o.item(q("player-screen")) && showsPart(o, kDune);
    }, 30s));
    a.finish({kDune});
}

// The cast button of the shell, before anything plays, offers the paired
// player (tavro-peer-app) among the Tavro players; chosen, it would take the
// own server's films. A film of the window's own folder played next is not
// handed to it: it plays here, and the window says why instead of telling a
// failed cast.
TEST_F(JourneyPairedPlayerChosenFirst, AFolderFilmPlaysHereAndSaysWhy) {
    const QString title = QStringLiteral("Juliet Film");
    QTemporaryDir library;
    ASSERT_TRUE(writeFilm(library.path(), title, filmBytes(60)));
    PeerWorld world("journey-cast-peer-first");
    world.titles.addMovie(7201, title, 2023);
    ASSERT_TRUE(world.start());
    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), world);
    JourneyApp app(q("cast-peer-first"));
    const auto paired = startPaired(app, world, other);
    ASSERT_TRUE(paired);
    ASSERT_TRUE(app.clickItem(q("manage-add")));
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addOwnFolder(app, library.path(), {title}));

    ASSERT_TRUE(app.clickItem(q("cast-button"), 30s));
    const auto picker = app.waitFor(q("the paired player in the picker"), [&](const Observation& o) {
        return o.item(q("cast-group-tavro")) && o.item(q("cast-device-") + paired->otherNode);
    }, 60s);
    ASSERT_TRUE(picker);
    app.keep(*picker, q("picker"));
    app.click(*picker->item(q("cast-device-") + paired->otherNode));
    ASSERT_TRUE(app.waitFor(q("the picker closed"), [](const Observation& o) { return !o.item(q("cast-picker")); }));

    const QString why = QStringLiteral("Tavro players only play items from Tavro. Playing on this device.");
    ASSERT_TRUE(openTitle(app, title));
    ASSERT_TRUE(app.clickItem(q("detail-play")));
    const auto told = app.waitFor(q("the window saying why the film plays here"), [&](const Observation& o) {
        EXPECT_FALSE(o.textContaining(q("Casting failed"))) << o.describe().toStdString();
        return o.item(q("player-screen")) && o.shows(why);
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(told);
    app.keep(*told, q("playing-here"));
    ASSERT_TRUE(waitForPlaying(app, q("the folder film playing here")));

    // The player stays connected, so its bar stays, but above the player's
    // own controls: their play/pause, clicked, pauses the film here.
    const auto clear = app.waitForWithPointer(q("the player's controls above the cast bar"), [](const Observation& o) {
        const CapturedText* bar = o.item(q("cast-bar-obstruction"));
        const CapturedText* row = o.item(q("chrome-bottom-bar"));
        const CapturedText* play = o.item(q("transport-play-pause"));
        return bar && row && play && o.textContaining(q("Ready to play on ")) &&
               row->rect.bottom() < bar->rect.top();
    }, 30s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(clear);
    app.keep(*clear, q("controls-above-bar"));
    ASSERT_TRUE(app.clickItem(q("transport-play-pause"), 20s));
    ASSERT_TRUE(waitForPaused(app)) << "the player's pause button did not pause the film";
    EXPECT_FALSE(app.log().contains(q("Cast target failed"))) << app.log().right(3000).toStdString();
    app.finish({title});
}

}  // namespace
}  // namespace tavro::test
