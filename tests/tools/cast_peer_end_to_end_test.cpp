// Casting to another Tavro player: two tavro-peer-app devices in one group
// over tavro-relay on 127.0.0.1. B plays a film of its own folder; A's cast
// manager follows it over the peer link (position, pause and resume, seek,
// stop), marks it syncing and then lost while B is stopped (SIGSTOP), and
// follows it again once B runs on. A file of a folder is refused for a
// Tavro player. A film of an own server that both sign in to (through its
// node) is cast from A, opened and played by B, and followed again by A
// after A restarts.
#include "native/peer_endpoint/test_relay_process.h"
#include "packages/beamlane/tests/cast_clips.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/keyring_session.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/tools/peer_app_process.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::jsonText;
using test::PeerAppProcess;
using test::runTask;
using test::spinUntil;

qint64 num(const Json& value) { return value.is_number() ? value.get<qint64>() : -1; }

// The relay's certificate tools need the native library, started once a process.
void initNativeCore() {
    if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
}

TEST(CastPeer, ACastManagerFollowsAndControlsAnotherPlayer) {
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    initNativeCore();
    tavro_p2p::test::TrustedTestRelay relay("cast-peer");
    if (!relay.process()) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
    test::FakeRelayService relayService;
    ASSERT_TRUE(relayService.start());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRO_RELAY_ORIGIN"), relayService.origin());

    QTemporaryDir storeA, storeB, folder;
    const QString relayUrl = QString::fromStdString(relay.url());
    auto a = PeerAppProcess::over(storeA.path(), relayUrl, relayService.origin(), environment);
    auto b = PeerAppProcess::over(storeB.path(), relayUrl, relayService.origin(), environment);
    const Json offer = a->ask("offer");
    ASSERT_EQ(b->ask("join " + QByteArray::fromStdString(jsonText(offer["code"])))["ok"], Json(true));
    const QByteArray nodeB = QByteArray::fromStdString(jsonText(b->ask("status")["nodeId"]));
    ASSERT_TRUE(spinUntil([&] { return a->ask("members")["active"] == Json::array({nodeB.toStdString()}); }, 60s));

    // B plays a minute-long film of its own folder.
    const QString film = folder.filePath(QStringLiteral("Heat (1995).mkv"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::libraryClip(), film));
    const QByteArray sourceB = QByteArray::fromStdString(jsonText(b->ask("add-folder " + folder.path().toUtf8())["sourceId"]));
    ASSERT_FALSE(sourceB.isEmpty());
    const Json played = b->ask("play " + sourceB + ' ' + film.toUtf8());
    ASSERT_TRUE(played["location"].is_string()) << played.dump();
    ASSERT_TRUE(spinUntil([&] { return b->ask("player")["playing"] == Json(true); }, 60s)) << b->ask("player").dump();

    // A's own file is refused for a Tavro player: it opens its own items only.
    const QByteArray sourceA = QByteArray::fromStdString(jsonText(a->ask("add-folder " + folder.path().toUtf8())["sourceId"]));
    ASSERT_FALSE(sourceA.isEmpty());
    const Json refused = a->ask("cast-file " + nodeB + ' ' + sourceA + ' ' + film.toUtf8());
    EXPECT_EQ(jsonText(refused["error"]), "Tavro players can only play items from Tavro.") << refused.dump();

    // A follows B: the state polls bring B's position, moving.
    ASSERT_EQ(a->ask("cast-connect " + nodeB + " Heat")["ok"], Json(true));
    Json session;
    auto state = [&] {
        session = a->ask("cast-state")["session"];
        return session;
    };
    ASSERT_TRUE(spinUntil([&] { return jsonText(state()["playback"]) == "playing" && num(session["positionMs"]) > 0; }, 30s))
        << session.dump();
    EXPECT_EQ(jsonText(session["connection"]), "connected");
    const qint64 first = num(session["positionMs"]);
    EXPECT_TRUE(spinUntil([&] { return num(state()["positionMs"]) > first; }, 10s)) << session.dump();

    // Pause and resume from A reach B's engine, and A's state follows.
    ASSERT_EQ(a->ask("cast pause")["ok"], Json(true));
    EXPECT_TRUE(spinUntil([&] { return b->ask("player")["playing"] == Json(false); }, 20s));
    EXPECT_TRUE(spinUntil([&] { return jsonText(state()["playback"]) == "paused"; }, 10s)) << session.dump();
    ASSERT_EQ(a->ask("cast play")["ok"], Json(true));
    EXPECT_TRUE(spinUntil([&] { return b->ask("player")["playing"] == Json(true); }, 20s));
    EXPECT_TRUE(spinUntil([&] { return jsonText(state()["playback"]) == "playing"; }, 10s)) << session.dump();

    // A seek lands on B and comes back in A's position.
    ASSERT_EQ(a->ask("cast seek 40")["ok"], Json(true));
    EXPECT_TRUE(spinUntil([&] { return num(b->ask("player")["positionMs"]) >= 39'000; }, 20s)) << b->ask("player").dump();
    EXPECT_TRUE(spinUntil([&] { return num(state()["positionMs"]) >= 39'000; }, 10s)) << session.dump();

    // B stops answering: syncing after about three seconds, then lost.
    const qint64 pidB = b->processId();
    ASSERT_GT(pidB, 0);
    ::kill(pid_t(pidB), SIGSTOP);
    EXPECT_TRUE(spinUntil([&] { return state()["syncing"] == Json(true); }, 15s)) << session.dump();
    EXPECT_TRUE(spinUntil([&] { return jsonText(state()["connection"]) == "lost"; }, 20s)) << session.dump();
    ::kill(pid_t(pidB), SIGCONT);
    EXPECT_TRUE(spinUntil([&] {
        state();
        return session["syncing"] == Json(false) && jsonText(session["connection"]) == "connected" &&
               jsonText(session["playback"]) == "playing";
    }, 30s)) << session.dump();

    // Stop ends B's playback and A's session.
    ASSERT_EQ(a->ask("cast stop")["ok"], Json(true));
    EXPECT_TRUE(spinUntil([&] { return state().is_null(); }, 10s)) << session.dump();
    EXPECT_TRUE(spinUntil([&] { return b->ask("player")["playing"] != Json(true); }, 20s)) << b->ask("player").dump();

    EXPECT_EQ(a->quit(), 0);
    EXPECT_EQ(b->quit(), 0);
}

// A casts an own-server film to B, quits, and takes the cast over when it
// starts again over the same store and keyring: B still plays that film.
TEST(CastPeer, ARestartedPlayerTakesOverItsCastToAnotherPlayer) {
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    initNativeCore();
    tavro_p2p::test::TrustedTestRelay relay("cast-peer-restart");
    if (!relay.process()) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
    test::FakeRelayService relayService;
    ASSERT_TRUE(relayService.start());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRO_RELAY_ORIGIN"), relayService.origin());
    const QString relayUrl = QString::fromStdString(relay.url());

    // A keeps its secrets (node identity, sign-in) in a keyring whose files
    // outlive the process, as the desktop's does.
    QTemporaryDir storeA, keyringA, storeB;
    auto startA = [&] {
        return std::make_unique<PeerAppProcess>(
            QStringList{QStringLiteral("--store"), storeA.path(), QStringLiteral("--relay"), relayUrl,
                        QStringLiteral("--relay-service"), relayService.origin(), QStringLiteral("--keyring-home"),
                        keyringA.path()},
            environment, true);
    };
    auto a = startA();
    auto b = PeerAppProcess::over(storeB.path(), relayUrl, relayService.origin(), environment);
    ASSERT_EQ(b->ask("join " + QByteArray::fromStdString(jsonText(a->ask("offer")["code"])))["ok"], Json(true));
    const QByteArray nodeA = QByteArray::fromStdString(jsonText(a->ask("status")["nodeId"]));
    const QByteArray nodeB = QByteArray::fromStdString(jsonText(b->ask("status")["nodeId"]));
    ASSERT_TRUE(spinUntil([&] { return a->ask("members")["active"] == Json::array({nodeB.toStdString()}); }, 60s));

    // Both sign in to an own server through its node; it lists A among the
    // user's devices (B opens what A sends it) and serves "Arrival" (m1) as
    // a transcode of a minute.
    test::FakeTavroServer server(QStringLiteral("access-1"));
    ASSERT_TRUE(server.start());
    server.instanceId(QStringLiteral("home1"));
    server.serveSessionsFrom(test::MediaFixtures::makeHls(QStringLiteral("cast-peer-60"), beamlane::test::smallAv(60)));
    server.answer(QStringLiteral("StreamingCandidates"),
                  Json{{"streamingCandidates",
                        {{"fileId", "f-m1"},
                         {"candidates", Json::array({{{"strategy", "TRANSCODE"}, {"mime", "application/x-mpegURL"},
                                                      {"container", "ts"}, {"videoCodec", "h264"}, {"audioCodec", "aac"},
                                                      {"__typename", "StreamingCandidate"}}})},
                         {"metadata", {{"duration", 60.0}, {"width", 320}, {"height", 240}, {"bitrate", 500000},
                                       {"hdrFormat", nullptr}, {"dolbyVisionProfile", nullptr},
                                       {"preferredAudioLanguages", Json::array()}, {"__typename", "Metadata"}}},
                         {"__typename", "StreamingCandidates"}}}});
    test::TavroPeerProcess node;
    const QString nodeAddr = test::startOwnServerNode(node, relayUrl, server.origin(), relayService.origin());
    ASSERT_FALSE(nodeAddr.isEmpty()) << node.output().toStdString();
    const Json signedInA = a->ask("pair-code CODE-1");
    ASSERT_EQ(signedInA["ok"], Json(true)) << signedInA.dump();
    const Json signedInB = b->ask("pair-code CODE-1");
    ASSERT_EQ(signedInB["ok"], Json(true)) << signedInB.dump();
    server.library.fixture()["devices"].push_back(
        Json{{"id", "d-a"}, {"deviceName", "A"}, {"platform", "linux"}, {"nodeId", nodeA.toStdString()},
             {"isRevoked", false}, {"online", true}, {"lastSeenAt", nullptr}, {"createdAt", "2024-01-01T10:00:00Z"},
             {"__typename", "Device"}});

    // A casts the film; B opens it as the application does, and the cast is
    // started once B plays it.
    ASSERT_EQ(b->ask("open-loads on")["ok"], Json(true));
    const QByteArray sourceA = QByteArray::fromStdString(jsonText(signedInA["sourceId"]));
    const Json cast = a->ask("cast-item " + nodeB + ' ' + sourceA + " m1 f-m1");
    ASSERT_EQ(cast["ok"], Json(true)) << cast.dump();
    std::string opened;
    b->ask("status");
    for (const Json& pushed : b->pushes())
        if (pushed.contains("open")) opened = jsonText(pushed["open"]);
    EXPECT_NE(opened.find("/player/m1?"), std::string::npos) << opened;
    ASSERT_TRUE(spinUntil([&] { return b->ask("player")["playing"] == Json(true); }, 60s)) << b->ask("player").dump();
    Json session;
    auto state = [&](PeerAppProcess& app) {
        session = app.ask("cast-state")["session"];
        return session;
    };
    EXPECT_TRUE(spinUntil([&] { return jsonText(state(*a)["playback"]) == "playing"; }, 30s)) << session.dump();

    // A quits while B plays; started again, it follows B once more.
    EXPECT_EQ(a->quit(), 0);
    a.reset();
    a = startA();
    std::string nodeAgain;
    ASSERT_TRUE(spinUntil([&] { return !(nodeAgain = jsonText(a->ask("status")["nodeId"])).empty(); }, 60s));
    ASSERT_EQ(nodeAgain, nodeA.toStdString()) << "the same device";
    ASSERT_TRUE(spinUntil([&] { return a->ask("members")["active"] == Json::array({nodeB.toStdString()}); }, 60s));
    EXPECT_TRUE(state(*a).is_null()) << session.dump();
    ASSERT_EQ(a->ask("cast-restore")["restored"], Json(true));
    EXPECT_TRUE(spinUntil([&] {
        state(*a);
        return jsonText(session["connection"]) == "connected" && jsonText(session["playback"]) == "playing" &&
               num(session["positionMs"]) > 0;
    }, 30s)) << session.dump();
    const qint64 first = num(session["positionMs"]);
    EXPECT_TRUE(spinUntil([&] { return num(state(*a)["positionMs"]) > first; }, 10s)) << session.dump();

    // Stopping from the restarted A ends B's playback.
    ASSERT_EQ(a->ask("cast stop")["ok"], Json(true));
    EXPECT_TRUE(spinUntil([&] { return b->ask("player")["playing"] != Json(true); }, 20s)) << b->ask("player").dump();
    EXPECT_EQ(a->quit(), 0);
    EXPECT_EQ(b->quit(), 0);
}

}  // namespace
}  // namespace tavro
