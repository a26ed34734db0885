// Two devices, each a tavro-peer-app on the real native library with a
// gnome-keyring of its own, paired over tavro-relay on 127.0.0.1 (the claim
// sealed at a fake relay service): a watched mark and a pin travel from one
// to the other, the second borrows and reads a folder the first lends until
// it is revoked, plays a film of it that the first pauses and resumes by
// remote control (and opens one on it once an own server lists the first,
// refused before), a tavro-peer outside the group is refused (and fresh keys
// of one host guessing a code shut that host out, not the offer), and leaving
// takes the group secret out of the keyring.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/p2p/media_routes.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/native_client/native_core.h"
#include "player/core/p2p/relay_api_client.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/keyring_session.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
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
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    runTask(NativeCore::instance().init());
    tavro_p2p::test::TrustedTestRelay relay("peer-sharing");
    if (!relay.process()) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
    const QString relayUrl = QString::fromStdString(relay.url());
    test::FakeRelayService relayService;
    ASSERT_TRUE(relayService.start());
    // Title lookups of the scan go to the fake relay service too.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRO_RELAY_ORIGIN"), relayService.origin());

    QTemporaryDir storeA, storeB, keyringA, keyringB, folder, folderB;
    auto app = [&](const QTemporaryDir& store, const QTemporaryDir& keyring) {
        return std::make_unique<PeerAppProcess>(
            QStringList{QStringLiteral("--store"), store.path(), QStringLiteral("--relay"), relayUrl,
                        QStringLiteral("--relay-service"), relayService.origin(), QStringLiteral("--keyring-home"),
                        keyring.path()},
            environment, true);
    };
    auto a = app(storeA, keyringA);
    auto b = app(storeB, keyringB);
    const QString groupSecret = QStringLiteral("peer_group/secret");

    // A offers; B types the code in lower case with a hyphen.
    const Json offer = a->ask("offer");
    ASSERT_EQ(jsonText(offer["code"]).size(), 6u) << offer.dump();
    const QString code = QString::fromStdString(jsonText(offer["code"]));
    const QMap<QString, QString> claims = relayService.claims();
    const QString typed = code.left(3).toLower() + u'-' + code.mid(3).toLower();
    const Json joined = b->ask("join " + typed.toUtf8());
    ASSERT_EQ(joined["ok"], Json(true)) << joined.dump();
    const QString nodeA = QString::fromStdString(jsonText(a->ask("status")["nodeId"]));
    const QString nodeB = QString::fromStdString(jsonText(b->ask("status")["nodeId"]));
    // The relay service held the claim under a lookup key, sealed.
    ASSERT_EQ(claims.size(), 1);
    EXPECT_FALSE(claims.firstKey().contains(code, Qt::CaseInsensitive));
    EXPECT_FALSE(claims.first().contains(nodeA)) << claims.first().toStdString();
    ASSERT_TRUE(spinUntil([&] { return a->ask("members")["active"] == Json::array({nodeB.toStdString()}); }, 60s));
    EXPECT_EQ(b->ask("members")["active"], Json::array({nodeA.toStdString()}));
    // Each keeps the group's secret in its own keyring.
    const std::optional<QString> secretA = test::keyringValue(*a, groupSecret);
    ASSERT_TRUE(secretA && !secretA->isEmpty());
    EXPECT_EQ(test::keyringValue(*b, groupSecret), secretA);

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

    // No own server of B lists A yet: B has nothing to open an item with,
    // and refuses A's LoadContent instead of accepting and dropping it.
    EXPECT_EQ(a->ask("rc " + nodeB.toUtf8() + " load m1 90500")["answer"], Json("Unsupported"));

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

    // A pins a title group to no match; B's own folder has the same film, and
    // its group follows the pin.
    const QString filmB = folderB.filePath(QStringLiteral("The Matrix (1999).mkv"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::libraryClip(), filmB));
    ASSERT_TRUE(b->ask("add-folder " + folderB.path().toUtf8())["sourceId"].is_string());
    // Titles are parsed after the scan, and grouped by them.
    Json before;
    ASSERT_TRUE(spinUntil([&] { return (before = b->ask("group " + filmB.toUtf8()))["groupKey"].is_string(); }, 60s));
    EXPECT_NE(before["pinned"], Json(true));
    ASSERT_TRUE(spinUntil([&] { return a->ask("group " + filmPath.toUtf8())["groupKey"] == before["groupKey"]; }, 60s));
    const Json pinned = a->ask("pin " + filmPath.toUtf8() + " none");
    ASSERT_TRUE(pinned["key"].is_string()) << pinned.dump();
    EXPECT_TRUE(spinUntil([&] { return b->ask("pin-get " + QByteArray::fromStdString(jsonText(pinned["key"])))["pinned"] == Json(true); }, 60s));
    EXPECT_TRUE(spinUntil([&] { return b->ask("group " + filmB.toUtf8())["pinned"] == Json(true); }, 60s))
        << b->ask("group " + filmB.toUtf8()).dump();
    // The borrowed copy follows the lender's pin: once it is in, B finds the
    // film, now of no title, among the folders, and plays it from there.
    Json replayed;
    EXPECT_TRUE(spinUntil([&] {
        replayed = b->ask("play " + account.toUtf8() + ' ' + filmPath.toUtf8());
        return replayed["location"].is_string() && replayed["location"] != played["location"];
    }, 60s)) << replayed.dump();
    EXPECT_TRUE(spinUntil([&] { return b->ask("player")["playing"] == Json(true); }, 60s)) << b->ask("player").dump();

    // A device outside the group is refused: its remote control, its
    // question for lent folders, and its pairing request while nobody offers.
    test::TavroPeerProcess stranger;
    ASSERT_FALSE(stranger.start({QStringLiteral("--relay"), relayUrl}).isEmpty()) << stranger.output().toStdString();
    stranger.send("dial " + QByteArray::fromStdString(jsonText(b->ask("status")["nodeAddr"])));
    ASSERT_EQ(stranger.await("dial "), QStringLiteral("dial ok"));
    const std::pair<QByteArray, QString> refusals[] = {
        {"control", QStringLiteral("RemoteControl(NotAuthorized")},
        {"files", QStringLiteral("PeerFiles(NotAuthorized")},
        {"sync", QStringLiteral("PeerSync(PairRejected")},
    };
    for (const auto& [verb, refusal] : refusals) {
        stranger.send(verb + ' ' + nodeB.toUtf8() + " 1");
        const QString answer = stranger.await(verb + ' ');
        EXPECT_TRUE(answer.contains(refusal)) << answer.toStdString();
    }

    // B shows an offer; five fresh node keys of one host (five tavro-peers
    // on the loopback, whose paths move between 127.0.0.1 and ::1) each
    // send a wrong code: the host is shut out, a sixth key of it finds no
    // offer, and the offer stays (its claim with it).
    const qsizetype claimsBefore = relayService.claims().size();
    ASSERT_TRUE(b->ask("offer")["code"].is_string());
    ASSERT_EQ(relayService.claims().size(), claimsBefore + 1);
    std::vector<std::unique_ptr<test::TavroPeerProcess>> keys;
    for (int i = 0; i < 6; ++i) {
        keys.push_back(std::make_unique<test::TavroPeerProcess>());
        test::TavroPeerProcess& key = *keys.back();
        ASSERT_FALSE(key.start({QStringLiteral("--relay"), relayUrl}).isEmpty()) << key.output().toStdString();
        key.send("dial " + QByteArray::fromStdString(jsonText(b->ask("status")["nodeAddr"])));
        ASSERT_EQ(key.await("dial "), QStringLiteral("dial ok"));
        // Once its direct path is up, its requests come from the loopback.
        ASSERT_TRUE(spinUntil([&] {
            key.send("stats");
            const QString stats = key.await("stats ");
            return stats.contains(QStringLiteral("type=direct")) || stats.contains(QStringLiteral("type=mixed"));
        }, 30s));
        key.send("sync " + nodeB.toUtf8() + " 1");
        const QString answer = key.await("sync ");
        const QString expected = i < 5 ? QStringLiteral("Invalid pairing code")
                                       : QStringLiteral("No active pairing offer or offer expired");
        EXPECT_TRUE(answer.contains(expected)) << i << ": " << answer.toStdString();
    }
    EXPECT_EQ(relayService.claims().size(), claimsBefore + 1) << "the offer was withdrawn";

    // A revokes B: B reads nothing more of the folder, though B asked A
    // nothing yet. A's library refuses B's reads (403) once it has A's new
    // member list, unless B has already heard of the revocation (a refresh
    // of B's, started by a sync exchange or a peer connecting, may ask A's
    // manifest meanwhile) and stopped its proxy target.
    // At B's next refresh of the borrowed folder its copy is gone.
    ASSERT_EQ(a->ask("revoke " + nodeB.toUtf8())["ok"], Json(true));
    int status = 0;
    EXPECT_TRUE(spinUntil([&] { return (status = test::curlFetch(url, {}, 60s).status) / 100 != 2; }, 30s)) << status;
    EXPECT_TRUE(status == 403 || status == 503 || status == 0) << status;
    EXPECT_EQ(b->ask("refresh")["ok"], Json(true));
    EXPECT_EQ(b->ask("borrowed")["borrowed"], Json::array());

    // B leaves: the group's secret is gone from its keyring, not from A's.
    ASSERT_EQ(b->ask("leave")["ok"], Json(true));
    EXPECT_EQ(b->ask("members")["active"], Json::array());
    EXPECT_EQ(test::keyringValue(*b, groupSecret), QString());
    EXPECT_EQ(test::keyringValue(*a, groupSecret), secretA);
    // B joins again by the QR payload of a new offer.
    const Json again = a->ask("offer");
    const Json rejoined = b->ask("join " + QByteArray::fromStdString(jsonText(again["qr"])));
    EXPECT_EQ(rejoined["ok"], Json(true)) << rejoined.dump();
    EXPECT_TRUE(spinUntil([&] { return b->ask("members")["active"] == Json::array({nodeA.toStdString()}); }, 60s));
    EXPECT_EQ(test::keyringValue(*b, groupSecret), secretA);
    EXPECT_EQ(a->quit(), 0);
    EXPECT_EQ(b->quit(), 0);
}

}  // namespace
}  // namespace tavro
