// The peer link over real peers: tavro-relay, the library's hosts, App's
// services. Pairing with an own server's node (a tavro-peer that grants one
// claim code, the claim at a fake relay service sealed by the library), and
// a file another device lends read through the local streaming proxy.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/p2p/local_proxy_service.h"
#include "player/core/p2p/media_routes.h"
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/p2p_pairing_service.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

// Runs pairing and file lending between live peers that all meet at one relay shared by the suite.
// The first test starts a server node as a child process, publishes its address under a claim
// code, pairs by code, by QR data and with a wrong code, then queries the paired node. The second
// starts two peer services in this process: one admits the other and answers its grant requests by
// signal, while a proxy over the borrower serves the file to curl. Both tests end by disposing
// their peer services.
class PeerLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runTask(NativeCore::instance().init());
        relay_ = new tavro_p2p::test::TrustedTestRelay("tavro-peer-link");
    }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
    }
    void SetUp() override {
        // The relay object exists even when its process does not, so the process is checked here,
        // before a test body asks for the URL.
        if (!relay_->process()) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
    }
    static QString relayUrl() { return QString::fromStdString(relay_->url()); }

    // The own server's node: a tavro-peer granting `code`; answers its address.
    QString startServerNode(const QString& code) {
        return server_.start({QStringLiteral("--relay"), relayUrl(), QStringLiteral("--pair-code"), code,
                              QStringLiteral("--tokens"), QStringLiteral("media-1,access-1,device-1")});
    }

    static inline tavro_p2p::test::TrustedTestRelay* relay_ = nullptr;
    // Belongs to the fixture, so each test has its own node, told to quit when the fixture is
    // destroyed.
    test::TavroPeerProcess server_;
};

TEST_F(PeerLink, ByCodeAndByQrThenTheTunnelAnswers) {
    const QString serverAddr = startServerNode(QStringLiteral("K7P-2QX"));
    ASSERT_FALSE(serverAddr.isEmpty()) << server_.output().toStdString();

    test::FakeRelayService relayService;
    ASSERT_TRUE(relayService.start());
    // Must precede pairing by code. The instance id is given only here, not to the node, so it can
    // reach the credentials only through the relay service.
    runTask(RelayApiClient(relayService.origin()).publishClaimCode(QStringLiteral("K7P-2QX"), QStringLiteral("inst-9"), serverAddr));

    NativeP2pServiceDeps deps;
    deps.identity = nullptr;
    const QString relay = relayUrl();
    deps.resolveRelays = [relay]() -> QCoro::Task<RelayListResult> { co_return RelayListResult{{relay}}; };
    auto p2p = std::make_shared<NativeP2pService>(deps);
    const QString origin = relayService.origin();
    P2pPairingService pairing(p2p, [origin] { return std::make_unique<RelayApiClient>(origin); });

    QList<PairingStep> steps;
    const PairingResult byCode = runTask(pairing.pairWithClaimCodeOnly(QStringLiteral("K7P-2QX"), QStringLiteral("Desk"),
                                                                       [&](PairingStep s) { steps << s; }),
                                         120s);
    // Stops the test on failure, because the credentials dereferenced next are filled only on
    // success.
    ASSERT_TRUE(byCode.success) << (byCode.failure && byCode.failure->detail ? byCode.failure->detail->toStdString() : "");
    EXPECT_EQ(*byCode.credentials, (PairingCredentials{QStringLiteral("media-1"), QStringLiteral("access-1"),
                                                       QStringLiteral("device-1"), QStringLiteral("inst-9"), serverAddr}));
    EXPECT_EQ(steps.last(), PairingStep::succeeded);
    // Nothing here called initialize(): pairing itself brought the link up.
    EXPECT_TRUE(p2p->status().initialized);

    // The node grants the same code a second time, and the empty step callback is allowed.
    const PairingResult byQr = runTask(pairing.pairWithQrData(QStringLiteral("Desk"), {},
                                                              QrPairingData{serverAddr, QStringLiteral("K7P-2QX"), std::nullopt}),
                                       120s);
    ASSERT_TRUE(byQr.success);
    EXPECT_EQ(byQr.credentials->instanceId, std::nullopt);

    // A refusal comes back in the result with the detail text kept, and its kind is other, not
    // invalidCode.
    const PairingResult refused = runTask(pairing.pairWithQrData(QStringLiteral("Desk"), {},
                                                                 QrPairingData{serverAddr, QStringLiteral("WRONG"), std::nullopt}),
                                          120s);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->kind, PairingFailureKind::other);
    EXPECT_EQ(refused.failure->detail, QStringLiteral("Invalid claim code"));

    // The tunnel to the paired node: tavro-peer answers with the query itself
    // as data, which is no object, so the answer is an empty one.
    const Json answer = runTask(p2p->sendGraphQLRequest(serverAddr, QStringLiteral("{ me { id } }"), Json::object(),
                                                        QStringLiteral("access-1"), std::nullopt),
                                120s);
    EXPECT_EQ(answer, Json::object());
    p2p->dispose();
}


using test::startedPeer;

TEST_F(PeerLink, ALentFileReadThroughTheLocalProxy) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.bin"));
    // The odd 321 bytes leave a short last block. Byte 100 is 700 % 256 = 188; byte 4096 is 1
    // where byte 0 is 0, so swapped neighbouring 4096-byte blocks would show.
    const QByteArray content = test::writePatternedFile(path, 3 * 1024 * 1024 + 321);
    ASSERT_FALSE(content.isEmpty());
    auto lender = startedPeer(relayUrl());
    auto borrower = startedPeer(relayUrl());
    // startedPeer returns even when its wait for an address runs out, so both values are checked
    // before they are dereferenced.
    ASSERT_TRUE(lender->nodeAddr() && borrower->nodeId());
    runTask(lender->setPeerFilesMembers({*borrower->nodeId()}));
    int grants = 0;
    QObject::connect(lender.get(), &P2pService::peerFileGrantRequest, [&](const BridgePeerFileGrantRequest& request) {
        ++grants;
        // Account and path must both match. The borrower asks for "/clip.bin" and the grant maps
        // that to the file in the temporary directory; "/other.bin" gets NotShared.
        const bool shared = request.accountId == QLatin1String("films") && request.path == QLatin1String("/clip.bin");
        const BridgePeerFileGrantAnswer answer =
            shared ? BridgePeerFileGrantAnswer{BridgePeerFileGrantAnswer::Granted{BridgePeerFileGrant{path, {}}}}
                   : BridgePeerFileGrantAnswer{BridgePeerFileGrantAnswer::NotShared{}};
        lender->respondPeerFileGrant(request.requestId, answer);
    });

    LocalProxyService proxy(borrower);
    int owner = 0;
    const QString target = QStringLiteral("peer_") + lender->nodeId()->left(12);
    runTask(proxy.start(&owner, target, *lender->nodeAddr(), std::nullopt));
    const QString url = MediaRoutes::peerFile(proxy.targetBaseUrl(target), QStringLiteral("films"), QStringLiteral("/clip.bin"));

    test::expectRangeAndWholeRead(url, content);
    // A lower bound, since the range read and the whole read may ask for one grant or several.
    EXPECT_GE(grants, 1);

    // Another file of the account is not lent.
    const test::CurlAnswer other =
        test::curlFetch(MediaRoutes::peerFile(proxy.targetBaseUrl(target), QStringLiteral("films"), QStringLiteral("/other.bin")), {}, 120s);
    EXPECT_GE(other.status, 400);
    // The proxy reads through the borrower, so it stops before the peers are disposed.
    runTask(proxy.shutdown());
    lender->dispose();
    borrower->dispose();
}

}  // namespace
}  // namespace tavro
