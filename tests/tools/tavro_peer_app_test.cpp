// tavro-peer-app against real peers: tavro-relay, an own server's node (a
// tavro-peer before the fake own server) and the claim at the fake relay
// service. Its peer link starts only with the first pairing; both pairings
// save the account, the node is registered, a file reads back equal through
// the proxy's URL, and the proxy's LAN switch and heal answer. In a keyring
// of its own, two runs over one store have one node id.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/core/p2p/relay_api_client.h"
#include "player/foundation/json/json.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/tools/peer_app_process.h"
#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

using PeerApp = test::PeerAppProcess;

TEST(TavroPeerApp, PairsRegistersAndStreamsThroughItsProxy) {
    runTask(NativeCore::instance().init());
    tavro_p2p::test::TrustedTestRelay relay("tavro-peer-app");
    if (!relay.process()) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
    const QString relayUrl = QString::fromStdString(relay.url());
    test::FakeTavroServer server(QStringLiteral("access-1"));
    ASSERT_TRUE(server.start());
    server.instanceId(QStringLiteral("home1"));
    test::FakeRelayService relayService;
    ASSERT_TRUE(relayService.start());
    test::TavroPeerProcess node;
    const QString nodeAddr = test::startOwnServerNode(node, relayUrl, server.origin(), relayService.origin());
    ASSERT_FALSE(nodeAddr.isEmpty()) << node.output().toStdString();

    QTemporaryDir store;
    PeerApp app({QStringLiteral("--store"), store.path(), QStringLiteral("--relay"), relayUrl,
                 QStringLiteral("--relay-service"), relayService.origin(), QStringLiteral("--memory-keyring")});
    // Nothing has needed a peer yet.
    EXPECT_EQ(app.ask("status")["initialized"], Json(false));

    const Json byCode = app.ask("pair-code CODE-1");
    ASSERT_EQ(byCode["ok"], Json(true)) << byCode.dump();
    const Json qr{{"node_addr", nodeAddr.toStdString()}, {"claim_code", "CODE-1"}};
    const Json byQr = app.ask("pair-qr " + QByteArray::fromStdString(qr.dump()));
    ASSERT_EQ(byQr["ok"], Json(true)) << byQr.dump();
    EXPECT_EQ(byQr["sourceId"], byCode["sourceId"]);
    const Json wrong = app.ask("pair-code WRONG");
    EXPECT_EQ(wrong["ok"], Json(false));
    const Json status = app.ask("status");
    EXPECT_EQ(status["initialized"], Json(true));
    ASSERT_TRUE(status["nodeId"].is_string());

    // The node registered with the server, by the app's node id.
    Json registrations;
    spinUntil([&] {
        registrations = app.ask("registrations");
        return registrations.value(byCode["sourceId"].get<std::string>(), std::string()) == "succeeded";
    }, 60s);
    EXPECT_EQ(registrations[byCode["sourceId"].get<std::string>()], Json("succeeded")) << registrations.dump();
    ASSERT_GE(server.count(QStringLiteral("RegisterDeviceNode")), 1);
    for (const auto& request : server.requests)
        if (request.operation == u"RegisterDeviceNode") EXPECT_EQ(request.variables["nodeId"], status["nodeId"]);

    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("film.bin"));
    const QByteArray content = test::writePatternedFile(path, 2 * 1024 * 1024 + 77);
    ASSERT_FALSE(content.isEmpty());
    server.directFile(QStringLiteral("f1"), path);
    const Json stream = app.ask("stream-url f1");
    ASSERT_TRUE(stream["url"].is_string()) << stream.dump();
    test::expectRangeAndWholeRead(QString::fromStdString(stream["url"].get<std::string>()), content);

    EXPECT_EQ(app.ask("heal")["heal"], Json("healthy"));
    EXPECT_TRUE(app.ask("lan on").contains("lan"));
    EXPECT_EQ(app.ask("lan off")["lan"], Json(nullptr));
    EXPECT_EQ(app.quit(), 0);
}


TEST(TavroPeerApp, InAKeyring) {
    if (auto missing = test::missingKeyringTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsideTavroPeerAppKeyring")), 0);
}

// Two runs of the app, each started by a pairing that cannot reach its
// server (no relay answers): the node identity is made in the keyring by the
// first and read back by the second.
TEST(InsideTavroPeerAppKeyring, TwoRunsOneNodeId) {
    if (test::keyringRole() != test::KeyringRole::keyring) GTEST_SKIP();
    test::PrivateKeyring keyring;
    if (auto failure = keyring.start()) FAIL() << failure->toStdString();
    QTemporaryDir store;
    const Json unreachable{{"node_addr", R"({"id":")" + std::string(64, 'a') + R"(","addrs":[]})"}, {"claim_code", "X"}};
    auto nodeIdOfARun = [&]() -> Json {
        PeerApp app({QStringLiteral("--store"), store.path(), QStringLiteral("--relay"), QStringLiteral("https://127.0.0.1:9")});
        EXPECT_EQ(app.ask("status")["initialized"], Json(false));
        EXPECT_EQ(app.ask("pair-qr " + QByteArray::fromStdString(unreachable.dump()))["ok"], Json(false));
        const Json nodeId = app.ask("status")["nodeId"];
        EXPECT_EQ(app.quit(), 0);
        return nodeId;
    };
    const Json first = nodeIdOfARun();
    ASSERT_TRUE(first.is_string()) << first.dump();
    EXPECT_EQ(nodeIdOfARun(), first);
}

}  // namespace
}  // namespace tavro
