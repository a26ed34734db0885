// Two devices, each a tavro-peer-app on the real native library, paired over
// tavro-relay on 127.0.0.1 (the claim sealed at a fake relay service): a
// watched mark travels from one to the other, the second borrows and reads
// a folder the first lends until it is revoked, plays a film of it that the
// first pauses and resumes by remote control, and a device outside the group
// is refused.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/p2p/media_routes.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/native_client/native_core.h"
#include "player/core/p2p/relay_api_client.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/media_fixtures.h"
#include "tests/tools/peer_app_process.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::jsonText;
using test::PeerAppProcess;
using test::runTask;
using test::spinUntil;


TEST(PeerSharing, AMemberBorrowsAndReadsALentFolder) {
    if (auto missing = test::MediaFixtures::missingTools()) GTEST_SKIP() << missing->toStdString();
    runTask(NativeCore::instance().init());
    tavro_p2p::test::TrustedTestRelay relay("peer-sharing");
    if (!relay.process()) GTEST_SKIP() << "the openssl tool is not available to make the relay's certificate";
    const QString relayUrl = QString::fromStdString(relay.url());
    test::FakeRelayService relayService;
    ASSERT_TRUE(relayService.start());
    // Title lookups of the scan go to the fake relay service too.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRO_RELAY_ORIGIN"), relayService.origin());

    QTemporaryDir storeA, storeB, folder;
    auto app = [&](const QTemporaryDir& store) {
        return PeerAppProcess::over(store.path(), relayUrl, relayService.origin(), environment);
    };
    auto a = app(storeA);
    auto b = app(storeB);

    // A offers; B types the code in lower case with a hyphen.
    const Json offer = a->ask("offer");
    ASSERT_EQ(jsonText(offer["code"]).size(), 6u) << offer.dump();
    const QString code = QString::fromStdString(jsonText(offer["code"]));
    const QString typed = code.left(3).toLower() + u'-' + code.mid(3).toLower();
    const Json joined = b->ask("join " + typed.toUtf8());
    ASSERT_EQ(joined["ok"], Json(true)) << joined.dump();
    const QString nodeA = QString::fromStdString(jsonText(a->ask("status")["nodeId"]));
    const QString nodeB = QString::fromStdString(jsonText(b->ask("status")["nodeId"]));
    ASSERT_TRUE(spinUntil([&] { return a->ask("members")["active"] == Json::array({nodeB.toStdString()}); }, 60s));
    EXPECT_EQ(b->ask("members")["active"], Json::array({nodeA.toStdString()}));

    // A's watched mark and a position reach B.
    ASSERT_EQ(a->ask("watch-set tmdb:movie:603")["ok"], Json(true));
    ASSERT_EQ(a->ask("position tmdb:ep:1399:1:2 754 3300")["ok"], Json(true));
    EXPECT_TRUE(spinUntil([&] { return b->ask("watch-get tmdb:movie:603")["watched"] == Json(true); }, 60s));
    EXPECT_TRUE(spinUntil([&] { return b->ask("watch-get tmdb:ep:1399:1:2")["position"] == Json(754); }, 60s));

    // A lends a folder of two films; B lists it as a borrowed account.
    const QString filmPath = folder.filePath(QStringLiteral("The Matrix (1999).mkv"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::libraryClip(), filmPath));
    QFile filmFile(filmPath);
    ASSERT_TRUE(filmFile.open(QIODevice::ReadOnly));
    const QByteArray film = filmFile.readAll();
    ASSERT_FALSE(test::writePatternedFile(folder.filePath(QStringLiteral("Heat (1995).mp4")), 4096).isEmpty());
    ASSERT_FALSE(test::writePatternedFile(folder.filePath(QStringLiteral("notes.txt")), 100).isEmpty());
    const Json added = a->ask("add-folder " + folder.path().toUtf8());
    ASSERT_TRUE(added["sourceId"].is_string()) << added.dump();
    Json borrowed;
    ASSERT_TRUE(spinUntil([&] {
        borrowed = b->ask("borrowed")["borrowed"];
        return borrowed.is_array() && borrowed.size() == 1;
    }, 90s)) << borrowed.dump();
    const QString account = QString::fromStdString(jsonText(borrowed[0]["accountId"]));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^p[0-9a-f]{12}_flocal$")).match(account).hasMatch()) << account.toStdString();
    EXPECT_EQ(jsonText(borrowed[0]["nodeId"]), nodeA.toStdString());

    // B reads a film through its own proxy, the lender relaying the bytes; a
    // file the lender did not index is not served.
    const Json playable = b->ask("playable " + account.toUtf8() + ' ' + folder.filePath(QStringLiteral("The Matrix (1999).mkv")).toUtf8());
    ASSERT_TRUE(playable["url"].is_string()) << playable.dump();
    const QString url = QString::fromStdString(jsonText(playable["url"]));
    test::expectRangeAndWholeRead(url, film);
    const QString base = url.left(url.indexOf(QStringLiteral("/peerfile/")));
    const QString unindexed = MediaRoutes::peerFile(base, QStringLiteral("flocal"), folder.filePath(QStringLiteral("notes.txt")));
    EXPECT_EQ(test::curlFetch(unindexed, {}, 60s).status, 404);

    // B plays the borrowed film; A, a member, pauses and resumes B's engine.
    EXPECT_EQ(a->ask("rc " + nodeB.toUtf8() + " pause")["answer"], Json("NotPlaying"));
    const Json played = b->ask("play " + account.toUtf8() + ' ' + filmPath.toUtf8());
    ASSERT_TRUE(played["location"].is_string()) << played.dump();
    ASSERT_TRUE(spinUntil([&] { return b->ask("player")["playing"] == Json(true); }, 60s)) << b->ask("player").dump();
    const Json state = a->ask("rc " + nodeB.toUtf8() + " get-state");
    EXPECT_EQ(state["answer"], Json("State")) << state.dump();
    EXPECT_EQ(a->ask("rc " + nodeB.toUtf8() + " pause")["answer"], Json("Accepted"));
    EXPECT_TRUE(spinUntil([&] { return b->ask("player")["playing"] == Json(false); }, 30s));
    EXPECT_EQ(a->ask("rc " + nodeB.toUtf8() + " play")["answer"], Json("Accepted"));
    EXPECT_TRUE(spinUntil([&] { return b->ask("player")["playing"] == Json(true); }, 30s));

    // B also signs in to an own server (through its node) that lists A among
    // the user's devices: A's LoadContent opens the film's player on B.
    test::FakeTavroServer server(QStringLiteral("access-1"));
    ASSERT_TRUE(server.start());
    server.instanceId(QStringLiteral("home1"));
    test::TavroPeerProcess node;
    const QString nodeAddr = test::startOwnServerNode(node, relayUrl, server.origin(), relayService.origin());
    ASSERT_FALSE(nodeAddr.isEmpty()) << node.output().toStdString();
    const Json signedIn = b->ask("pair-code CODE-1");
    ASSERT_EQ(signedIn["ok"], Json(true)) << signedIn.dump();
    server.library.fixture()["devices"].push_back(
        Json{{"id", "d-a"}, {"deviceName", "A"}, {"platform", "linux"}, {"nodeId", nodeA.toStdString()},
             {"isRevoked", false}, {"online", true}, {"lastSeenAt", nullptr}, {"createdAt", "2024-01-01T10:00:00Z"},
             {"__typename", "Device"}});
    EXPECT_EQ(a->ask("rc " + nodeB.toUtf8() + " load m1 90500")["answer"], Json("Accepted"));
    const std::string opened = "/s/" + jsonText(signedIn["sourceId"]) + "/player/m1?kind=movie&fileId=f-m1&title=Arrival&resume=90";
    EXPECT_TRUE(spinUntil([&] {
        b->ask("status");
        for (const Json& pushed : b->pushes())
            if (jsonText(pushed.value("open", Json())) == opened) return true;
        return false;
    }, 60s)) << opened;

    // A device outside the group is refused.
    QTemporaryDir storeC;
    auto stranger = app(storeC);
    const QByteArray addressB = QByteArray::fromStdString(jsonText(b->ask("status")["nodeAddr"]));
    const Json refused = stranger->ask("rc " + addressB + " get-state");
    EXPECT_EQ(refused["answer"], Json("NotAuthorized")) << refused.dump();
    EXPECT_EQ(stranger->quit(), 0);

    // A revokes B: at B's next refresh of the borrowed folder its copy goes.
    ASSERT_EQ(a->ask("revoke " + nodeB.toUtf8())["ok"], Json(true));
    EXPECT_EQ(b->ask("refresh")["ok"], Json(true));
    EXPECT_EQ(b->ask("borrowed")["borrowed"], Json::array());

    // B leaves, and joins again by the QR payload of a new offer.
    ASSERT_EQ(b->ask("leave")["ok"], Json(true));
    EXPECT_EQ(b->ask("members")["active"], Json::array());
    const Json again = a->ask("offer");
    const Json rejoined = b->ask("join " + QByteArray::fromStdString(jsonText(again["qr"])));
    EXPECT_EQ(rejoined["ok"], Json(true)) << rejoined.dump();
    EXPECT_TRUE(spinUntil([&] { return b->ask("members")["active"] == Json::array({nodeA.toStdString()}); }, 60s));
    EXPECT_EQ(a->quit(), 0);
    EXPECT_EQ(b->quit(), 0);
}

}  // namespace
}  // namespace tavro
