// Casting to another Tavro player: two tavro-peer-app devices in one group
// over tavro-relay on 127.0.0.1. B plays a film of its own folder; A's cast
// manager follows it over the peer link (position, pause and resume, seek,
// stop), marks it syncing and then lost while B is stopped (SIGSTOP), and
// follows it again once B runs on. A file of a folder is refused for a
// Tavro player.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/support/media_fixtures.h"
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

TEST(CastPeer, ACastManagerFollowsAndControlsAnotherPlayer) {
    if (auto missing = test::MediaFixtures::missingTools()) GTEST_SKIP() << missing->toStdString();
    runTask(NativeCore::instance().init());
    tavro_p2p::test::TrustedTestRelay relay("cast-peer");
    if (!relay.process()) GTEST_SKIP() << "the openssl tool is not available to make the relay's certificate";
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

}  // namespace
}  // namespace tavro
