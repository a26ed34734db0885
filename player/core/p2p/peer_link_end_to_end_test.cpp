// An own server reached only over the peer link, end to end: tavro-relay, the
// server's node (a tavro-peer that grants one claim code and forwards
// everything else to the fake own server), and App's services over the real
// library: pairing by code and by QR, the account saved and browsed through
// the tunnel, this node registered with the server, and media read through
// the local streaming proxy by curl, ffprobe and mpv. And an own server known
// by its address, with which the registration starts the peer link itself.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/lifecycle/first_page_shown.h"
#include "player/core/p2p/local_proxy_service.h"
#include "player/core/p2p/media_routes.h"
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/node_registration_service.h"
#include "player/core/p2p/p2p_pairing_service.h"
#include "player/core/p2p/p2p_status.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/core/remote/remote_control.h"
#include "player/core/sources/sources_test_support.h"
#include "player/core/sources/tavro/tavro_kit.h"
#include "player/core/sources/tavro/tavro_saver.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/tool_run.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using J = nlohmann::ordered_json;
using test::runTask;
using test::spinUntil;

const QString claimCode = QStringLiteral("R4D-9WT");

class PeerLinkEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
        relay_ = std::make_unique<tavro_p2p::test::TrustedTestRelay>("tavro-peer-e2e");
        if (!relay_->process()) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(relayService.start());
    }
    QString relayUrl() const { return QString::fromStdString(relay_->url()); }

    // The own server's node: tavro-peer before the fake server; its address.
    QString startServerNode() {
        return node_.start({QStringLiteral("--relay"), relayUrl(), QStringLiteral("--pair-code"), claimCode,
                            QStringLiteral("--tokens"), QStringLiteral("media-1,access-1,device-1"),
                            QStringLiteral("--node-of"), server.origin()});
    }

    std::shared_ptr<NativeP2pService> startPeerService() {
        NativeP2pServiceDeps deps;
        deps.identity = nullptr;
        const QString relay = relayUrl();
        deps.resolveRelays = [relay]() -> QCoro::Task<RelayListResult> { co_return RelayListResult{{relay}}; };
        return std::make_shared<NativeP2pService>(deps);
    }

    // The sources over `env`, the own-server client, `p2p` as the peer
    // service, remote control on and the live node registrations.
    static std::vector<Override> registeringOverrides(test::InMemorySources& env, std::shared_ptr<NativeP2pService> p2p) {
        std::vector<Override> overrides = env.overrides();
        overrides.push_back(p2pServiceProvider.overrideWithValue(std::static_pointer_cast<P2pService>(p2p)));
        overrides.push_back(tavroKitProvider.overrideWithValue(makeTavroKit()));
        overrides.push_back(remoteControlEnabledProvider.overrideWith([](Ref) -> QCoro::Task<bool> { co_return true; }));
        overrides.push_back(nodeRegistrationsProvider.overrideWith([&env] {
            return std::static_pointer_cast<NodeRegistrations>(std::make_shared<OwnServerNodeRegistrations>(env.clock));
        }));
        return overrides;
    }

    std::unique_ptr<tavro_p2p::test::TrustedTestRelay> relay_;
    test::FakeTavroServer server{QStringLiteral("access-1")};
    test::FakeRelayService relayService;
    test::TavroPeerProcess node_;
};

TEST_F(PeerLinkEndToEnd, PairedServerBrowsedRegisteredAndStreamed) {
    const QString serverAddr = startServerNode();
    ASSERT_FALSE(serverAddr.isEmpty()) << node_.output().toStdString();
    runTask(RelayApiClient(relayService.origin()).publishClaimCode(claimCode, QStringLiteral("home1"), serverAddr));
    server.instanceId(QStringLiteral("home1"));

    auto p2p = startPeerService();
    test::InMemorySources env;
    auto proxy = std::make_shared<LocalProxyService>(p2p);
    std::vector<Override> overrides = registeringOverrides(env, p2p);
    const QString relayOrigin = relayService.origin();
    overrides.push_back(pairingServiceProvider.overrideWith([relayOrigin](Ref ref) -> std::shared_ptr<PairingService> {
        return std::make_shared<P2pPairingService>(ref.read(p2pServiceProvider),
                                                   [relayOrigin] { return std::make_unique<RelayApiClient>(relayOrigin); });
    }));
    overrides.push_back(mediaProxyProvider.overrideWithValue(std::static_pointer_cast<MediaProxy>(proxy)));
    ProviderContainer container(overrides);

    // Pairing: by code (resolved at the relay service), then by QR.
    auto pairing = container.read(pairingServiceProvider);
    const PairingResult byCode = runTask(pairing->pairWithClaimCodeOnly(claimCode, QStringLiteral("Desk"), {}), 120s);
    ASSERT_TRUE(byCode.success) << (byCode.failure && byCode.failure->detail ? byCode.failure->detail->toStdString() : "");
    EXPECT_EQ(*byCode.credentials, (PairingCredentials{QStringLiteral("media-1"), QStringLiteral("access-1"),
                                                       QStringLiteral("device-1"), QStringLiteral("home1"), serverAddr}));
    const PairingResult byQr =
        runTask(pairing->pairWithQrData(QStringLiteral("Desk"), {}, QrPairingData{serverAddr, claimCode, std::nullopt}), 120s);
    ASSERT_TRUE(byQr.success);
    ASSERT_TRUE(p2p->nodeId());
    const QString nodeId = *p2p->nodeId();

    // The account, known only by its node: saved and browsed through the tunnel.
    TavroCredentials signIn;
    signIn.accessToken = byCode.credentials->accessToken;
    signIn.mediaToken = byCode.credentials->mediaToken;
    signIn.deviceToken = byCode.credentials->deviceToken;
    signIn.nodeAddr = serverAddr;
    // The first two registrations are answered for another node: not confirmed.
    const J unconfirmed = {{"data", {{"registerDeviceNode", {{"id", "d1"}, {"nodeId", "another-node"}}}}}};
    server.script(QStringLiteral("RegisterDeviceNode"),
                  {test::FakeResponse::json(unconfirmed), test::FakeResponse::json(unconfirmed)});
    const SourceId id = runTask(saveTavroServer(container, signIn), 120s);
    ASSERT_FALSE(server.requests.empty());
    for (const auto& request : server.requests) EXPECT_EQ(request.bearer, QStringLiteral("access-1")) << request.operation.toStdString();

    // Registration: twice not confirmed, then confirmed after the 2 s and 4 s pauses.
    auto registrations = container.listen(nodeRegistrationsProvider, [](const auto&, const auto&) {});
    auto statusOf = [&] {
        const auto map = container.read(nodeRegistrationsProvider);
        auto it = map.find(id);
        return it == map.end() ? RegistrationStatus(RegistrationIdle{}) : it->second;
    };
    ASSERT_TRUE(spinUntil([&] { return server.count(QStringLiteral("RegisterDeviceNode")) == 1; }, 60s));
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationFailed>(statusOf()); }, 60s));
    env.clock.advance(2s);
    ASSERT_TRUE(spinUntil([&] { return server.count(QStringLiteral("RegisterDeviceNode")) == 2; }, 60s));
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationFailed>(statusOf()); }, 60s));
    env.clock.advance(4s);
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationSucceeded>(statusOf()); }, 60s));
    EXPECT_EQ(server.count(QStringLiteral("RegisterDeviceNode")), 3);
    for (const auto& request : server.requests)
        if (request.operation == u"RegisterDeviceNode") EXPECT_EQ(request.variables, (J{{"nodeId", nodeId.toStdString()}}));

    // A file served only by the node, read through the proxy: a range, then whole.
    const QString clip = test::MediaFixtures::tracksClip();
    server.directFile(QStringLiteral("f1"), clip);
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    int owner = 0;
    const QString target = QStringLiteral("mhome1");
    runTask(proxy->start(&owner, target, serverAddr, QStringLiteral("access-1")));
    const QString url = proxy->buildDirectStreamUrl(QStringLiteral("f1"), target);
    test::expectRangeAndWholeRead(url, content);
    const test::ToolRun probe = test::runTool(
        QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                    QStringLiteral("format=format_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), url});
    EXPECT_EQ(probe.exitCode, 0) << probe.err.toStdString();
    EXPECT_TRUE(probe.out.contains("matroska")) << probe.out.toStdString();

    // An HLS session the server starts (asked through the tunnel), played by mpv.
    server.serveSessionsFrom(test::MediaFixtures::makeHls(
        QStringLiteral("e2e-hls"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc=size=320x180:rate=10:duration=4"), QStringLiteral("-c:v"),
                                    QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));
    const Json started = runTask(p2p->sendGraphQLRequest(
                                     serverAddr,
                                     QStringLiteral("mutation StartStreamingSession($itemId: ID!) { startStreamingSession(itemId: "
                                                    "$itemId) { sessionId } }"),
                                     Json{{"itemId", "film-1"}}, QStringLiteral("access-1"), std::nullopt),
                                 120s);
    const QString sessionId = QString::fromStdString(started["startStreamingSession"]["sessionId"].get<std::string>());
    const test::ToolRun played = test::runTool(
        QStringLiteral("mpv"), {QStringLiteral("--no-config"), QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                                QStringLiteral("--frames=20"), proxy->buildHlsUrl(sessionId, target)},
        180s);
    EXPECT_EQ(played.exitCode, 0) << played.err.toStdString();
    const auto session = std::find_if(server.sessions.begin(), server.sessions.end(),
                                      [&](const auto& s) { return s.id == sessionId; });
    ASSERT_NE(session, server.sessions.end());
    EXPECT_GT(session->segmentRequests, 0);

    runTask(proxy->shutdown());
    p2p->dispose();
}

// An own server signed in by its address, on a device in no device group:
// nothing else starts the peer link, so the registration waits for a node
// id without starting it until the first page has been shown, then starts
// it, and the server confirms this node.
TEST_F(PeerLinkEndToEnd, ServerSignedInByAddressRegistersOnceTheFirstPageShows) {
    auto p2p = startPeerService();
    test::InMemorySources env;
    ProviderContainer container(registeringOverrides(env, p2p));

    TavroCredentials signIn;
    signIn.accessToken = QStringLiteral("access-1");
    signIn.serverUrl = server.origin();
    signIn.username = QStringLiteral("owner");
    const SourceId id = runTask(saveTavroServer(container, signIn), 120s);

    auto registrations = container.listen(nodeRegistrationsProvider, [](const auto&, const auto&) {});
    auto statusOf = [&] {
        const auto map = container.read(nodeRegistrationsProvider);
        auto it = map.find(id);
        return it == map.end() ? RegistrationStatus(RegistrationIdle{}) : it->second;
    };
    const RegistrationStatus waiting = RegistrationWaiting{RegistrationDependency::deviceOnline};
    ASSERT_TRUE(spinUntil([&] { return statusOf() == waiting; }, 60s));
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(statusOf(), waiting);
    EXPECT_FALSE(p2p->status().initialized);

    container.notifier(firstPageShownProvider)->markShown();
    ASSERT_TRUE(spinUntil([&] { return std::holds_alternative<RegistrationSucceeded>(statusOf()); }, 120s));
    ASSERT_TRUE(p2p->nodeId());
    const QString nodeId = *p2p->nodeId();
    EXPECT_EQ(server.count(QStringLiteral("RegisterDeviceNode")), 1);
    for (const auto& request : server.requests)
        if (request.operation == u"RegisterDeviceNode") EXPECT_EQ(request.variables, (J{{"nodeId", nodeId.toStdString()}}));
    const J& devices = server.library.fixture()["devices"];
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                            [&](const J& device) { return device["nodeId"] == nodeId.toStdString(); }));
    p2p->dispose();
}

}  // namespace
}  // namespace tavro
