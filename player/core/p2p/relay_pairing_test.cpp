// Pairing claims at a fake relay service, sealed and opened by the native
// library, and own-server pairing over a scripted peer host.
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/p2p_pairing_service.h"
#include "player/core/p2p/relay_api_client.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/http/http_failure.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/fakes/scripted_p2p_host.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

const QString serverAddr = QStringLiteral(R"({"id":"server-node","addrs":[{"Relay":"https://r.example/"}]})");

class RelayPairing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!NativeCore::instance().isInitialised()) runTask(NativeCore::instance().init());
    }
    void SetUp() override { ASSERT_TRUE(relay.start()); }

    RelayApiClient client() { return RelayApiClient(relay.origin()); }

    test::FakeRelayService relay;
};

template <typename E>
QString failureOf(QCoro::Task<ClaimResolveResult> task) {
    try {
        runTask(std::move(task));
    } catch (const E& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

TEST_F(RelayPairing, PublishResolveAndDelete) {
    RelayApiClient api = client();
    const BridgeSealedClaim claim =
        runTask(api.publishClaimCode(QStringLiteral("K7P-2QX"), QStringLiteral("peer:group-1"), serverAddr));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(claim.lookupKey).hasMatch());
    // The relay holds only the lookup key and the sealed text.
    ASSERT_EQ(relay.claims().value(claim.lookupKey), claim.sealed);
    EXPECT_FALSE(claim.sealed.contains(QStringLiteral("server-node")));
    const auto posted = relay.server().requests("/pairing/v2/claim").front();
    EXPECT_EQ(posted.headers.value("content-type"), QByteArray("application/json"));

    const ClaimResolveResult resolved = runTask(api.resolveClaimCode(QStringLiteral("K7P-2QX")));
    EXPECT_EQ(resolved, (ClaimResolveResult{serverAddr, QStringLiteral("peer:group-1")}));

    runTask(api.deleteClaimCode(claim.lookupKey));
    runTask(api.deleteClaimCode(claim.lookupKey));  // already gone: still fine
    EXPECT_TRUE(relay.claims().isEmpty());
}

TEST_F(RelayPairing, ResolveFailures) {
    RelayApiClient api = client();
    // Only in the older API: through the 404 of the newer one, without an instance id.
    relay.putFirstVersionClaim(QStringLiteral("OLD 1/2"), serverAddr);
    EXPECT_EQ(runTask(api.resolveClaimCode(QStringLiteral("OLD 1/2"))), (ClaimResolveResult{serverAddr, std::nullopt}));
    EXPECT_EQ(relay.server().requests().last().target, QByteArray("/pairing/claim/OLD%201%2F2"));

    EXPECT_EQ(failureOf<InvalidClaimCodeException>(api.resolveClaimCode(QStringLiteral("NOPE"))),
              QStringLiteral("Invalid or expired claim code"));

    // Sealed under another code, then altered.
    const BridgeSealedClaim other =
        runTask(api.publishClaimCode(QStringLiteral("OTHER"), QStringLiteral("i"), serverAddr));
    const QString typedKey = runTask(defaultPairingKeyFactory(QStringLiteral("TYPED"))->lookupKey());
    relay.putClaim(typedKey, other.sealed);
    EXPECT_EQ(failureOf<TamperedClaimException>(api.resolveClaimCode(QStringLiteral("TYPED"))),
              QStringLiteral("The pairing data could not be verified. Generate a new code and try again."));
    QString altered = other.sealed;
    altered[10] = altered[10] == u'A' ? u'B' : u'A';
    relay.putClaim(other.lookupKey, altered);
    EXPECT_EQ(failureOf<TamperedClaimException>(api.resolveClaimCode(QStringLiteral("OTHER"))).left(8),
              QStringLiteral("The pair"));

    relay.putClaim(typedKey, QString());
    EXPECT_EQ(failureOf<std::runtime_error>(api.resolveClaimCode(QStringLiteral("TYPED"))),
              QStringLiteral("Invalid response from relay: missing sealed blob"));

    relay.failWith("/pairing/", 429);
    EXPECT_EQ(failureOf<RateLimitedException>(api.resolveClaimCode(QStringLiteral("TYPED"))),
              QStringLiteral("Too many attempts. Please try again later."));
    relay.failWith("/pairing/", 500);
    try {
        runTask(api.publishClaimCode(QStringLiteral("X"), QStringLiteral("i"), serverAddr));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Relay API error: 500");
    }
    relay.failWith("/pairing/", 204);  // passes the status check, then the empty body fails to decode
    EXPECT_TRUE(failureOf<HttpFailure>(api.resolveClaimCode(QStringLiteral("TYPED"))).size() > 0);
    EXPECT_FALSE(failureOf<HttpFailure>(api.resolveClaimCode(QStringLiteral("TYPED"))).startsWith(QStringLiteral("other")));

    relay.server().stop();
    EXPECT_TRUE(failureOf<std::runtime_error>(api.resolveClaimCode(QStringLiteral("TYPED")))
                    .startsWith(QStringLiteral("Network error connecting to relay: ")));
}

// ---- own-server pairing ------------------------------------------------------

struct PairingWorld {
    FakeClock clock;
    std::shared_ptr<test::ScriptedP2pHost> host = std::make_shared<test::ScriptedP2pHost>();
    std::shared_ptr<NativeP2pService> p2p;
    std::unique_ptr<P2pPairingService> pairing;
    QList<PairingStep> steps;

    explicit PairingWorld(const QString& relayOrigin) {
        NativeP2pServiceDeps deps;
        deps.timers = &clock;
        deps.identity = nullptr;
        deps.resolveRelays = []() -> QCoro::Task<RelayListResult> { co_return RelayListResult{{QStringLiteral("https://r/")}}; };
        deps.startHost = [h = host](const QStringList&, const std::optional<QByteArray>&) {
            return P2pHostStart{h, QStringLiteral("me")};
        };
        p2p = std::make_shared<NativeP2pService>(deps);
        pairing = std::make_unique<P2pPairingService>(p2p, [relayOrigin] { return std::make_unique<RelayApiClient>(relayOrigin); });
        // The server connects when dialled and issues tokens for "GOOD".
        host->onDial = [this](const QString& addr) {
            const auto id = NativeP2pService::nodeIdFor(addr);
            if (!addr.startsWith(u'{')) throw std::runtime_error("Invalid EndpointAddr JSON: expected value");
            if (id) host->event(QStringLiteral("connected:") + *id + QStringLiteral(":direct"));
        };
        host->onPairing = [](const BridgePairingRequest& r) {
            if (r.claimCode == QLatin1String("NOMEDIA")) return BridgePairingResponse{true, {}, QStringLiteral("a"), {}, {}, {}};
            if (r.claimCode != QLatin1String("GOOD")) return BridgePairingResponse{false, {}, {}, {}, QStringLiteral("Wrong code"), {}};
            return BridgePairingResponse{true, QStringLiteral("m"), QStringLiteral("a"), std::nullopt, {}, {}};
        };
    }
    PairingStepCallback onStep() {
        return [this](PairingStep s) { steps << s; };
    }
};

TEST_F(RelayPairing, OwnServerPairsByCodeAndQr) {
    PairingWorld w(relay.origin());
    runTask(RelayApiClient(relay.origin()).publishClaimCode(QStringLiteral("GOOD"), QStringLiteral("inst-1"), serverAddr));

    const PairingResult byCode = runTask(w.pairing->pairWithClaimCodeOnly(QStringLiteral("GOOD"), QStringLiteral("Desk"), w.onStep()));
    ASSERT_TRUE(byCode.success);
    EXPECT_EQ(*byCode.credentials, (PairingCredentials{QStringLiteral("m"), QStringLiteral("a"), std::nullopt,
                                                       QStringLiteral("inst-1"), serverAddr}));
    EXPECT_EQ(w.steps, (QList<PairingStep>{PairingStep::resolvingCode, PairingStep::initializing, PairingStep::connecting,
                                           PairingStep::submitting, PairingStep::succeeded}));
    const BridgePairingRequest& sent = w.host->pairings.front().second;
    EXPECT_EQ(w.host->pairings.front().first, QStringLiteral("server-node"));
    EXPECT_EQ(sent.deviceName, QStringLiteral("Desk"));
    EXPECT_EQ(sent.deviceType, QStringLiteral("linux"));

    const PairingResult byQr = runTask(w.pairing->pairWithQrData(
        QStringLiteral("Desk"), {}, QrPairingData{serverAddr, QStringLiteral("GOOD"), QStringLiteral("inst-2")}));
    ASSERT_TRUE(byQr.success);
    EXPECT_EQ(byQr.credentials->instanceId, QStringLiteral("inst-2"));
}

TEST_F(RelayPairing, FailureKinds) {
    PairingWorld w(relay.origin());
    runTask(RelayApiClient(relay.origin()).publishClaimCode(QStringLiteral("NOMEDIA"), QStringLiteral("i"), serverAddr));
    runTask(RelayApiClient(relay.origin()).publishClaimCode(QStringLiteral("WRONG"), QStringLiteral("i"), serverAddr));
    const QString silent = QStringLiteral(R"({"id":"silent-node","addrs":[]})");
    runTask(RelayApiClient(relay.origin()).publishClaimCode(QStringLiteral("SILENT"), QStringLiteral("i"), silent));

    auto kindOf = [](const PairingResult& r) { return r.failure ? r.failure->kind : PairingFailureKind::other; };
    // Unknown to the relay in both versions: no dial at all.
    const PairingResult unknown = runTask(w.pairing->pairWithClaimCodeOnly(QStringLiteral("UNKNOWN"), QStringLiteral("D"), {}));
    EXPECT_EQ(kindOf(unknown), PairingFailureKind::invalidCode);
    EXPECT_TRUE(w.host->dials.isEmpty());

    EXPECT_EQ(kindOf(runTask(w.pairing->pairWithClaimCodeOnly(QStringLiteral("NOMEDIA"), QStringLiteral("D"), {}))),
              PairingFailureKind::missingTokens);
    const PairingResult refused = runTask(w.pairing->pairWithClaimCodeOnly(QStringLiteral("WRONG"), QStringLiteral("D"), {}));
    EXPECT_EQ(kindOf(refused), PairingFailureKind::other);
    EXPECT_EQ(refused.failure->detail, QStringLiteral("Wrong code"));

    // Tampered: a claim under the typed code that does not open.
    const QString key = runTask(defaultPairingKeyFactory(QStringLiteral("TAMPER"))->lookupKey());
    relay.putClaim(key, relay.claims().value(runTask(defaultPairingKeyFactory(QStringLiteral("WRONG"))->lookupKey())));
    const PairingResult tampered = runTask(w.pairing->pairWithClaimCodeOnly(QStringLiteral("TAMPER"), QStringLiteral("D"), {}));
    EXPECT_EQ(kindOf(tampered), PairingFailureKind::other);
    EXPECT_EQ(tampered.failure->detail, TamperedClaimException().what());

    // QR data whose address is no endpoint object: the dial fails first.
    EXPECT_EQ(kindOf(runTask(w.pairing->pairWithQrData(QStringLiteral("D"), {},
                                                       QrPairingData{QStringLiteral("node-x"), QStringLiteral("GOOD"), {}}))),
              PairingFailureKind::cannotConnect);
    w.host->onDial = [](const QString&) {};
    EXPECT_EQ(kindOf(runTask(w.pairing->pairWithQrData(QStringLiteral("D"), {},
                                                       QrPairingData{QStringLiteral("{\"addrs\":[]}"), QStringLiteral("GOOD"), {}}))),
              PairingFailureKind::invalidQrServerAddress);

    // A server that never connects within 10 s after the dial.
    std::optional<PairingResult> slow;
    auto run = [](PairingWorld* world, std::optional<PairingResult>* out) -> QCoro::Task<void> {
        *out = co_await world->pairing->pairWithClaimCodeOnly(QStringLiteral("SILENT"), QStringLiteral("D"), {});
    }(&w, &slow);
    ASSERT_TRUE(spinUntil([&] { return w.host->dials.contains(silent); }));
    w.clock.advance(std::chrono::seconds(11));
    ASSERT_TRUE(spinUntil([&] { return slow.has_value(); }));
    EXPECT_EQ(kindOf(*slow), PairingFailureKind::timedOut);

    // Without a peer service.
    P2pPairingService none(nullptr, [] { return defaultRelayApiClient(); });
    EXPECT_EQ(kindOf(runTask(none.pairWithClaimCodeOnly(QStringLiteral("GOOD"), QStringLiteral("D"), {}))),
              PairingFailureKind::serviceUnavailable);
}

// Without a relay service a claim code cannot be looked up: the service
// offers no pairing by code, a code is refused as such before the peer host
// starts, and a QR code still pairs.
TEST_F(RelayPairing, WithoutARelayServiceOnlyTheQrCodePairs) {
    EXPECT_TRUE(PairingWorld(relay.origin()).pairing->canPairByCode());
    PairingWorld w{QString()};
    EXPECT_FALSE(w.pairing->canPairByCode());
    const PairingResult byCode = runTask(w.pairing->pairWithClaimCodeOnly(QStringLiteral("GOOD"), QStringLiteral("D"), w.onStep()));
    ASSERT_TRUE(byCode.failure);
    EXPECT_EQ(byCode.failure->kind, PairingFailureKind::noRelayService);
    EXPECT_FALSE(w.p2p->status().initialized);
    EXPECT_TRUE(w.host->dials.isEmpty());
    EXPECT_THROW(runTask(RelayApiClient(QString()).resolveClaimCode(QStringLiteral("GOOD"))), NoRelayServiceError);

    const PairingResult byQr =
        runTask(w.pairing->pairWithQrData(QStringLiteral("D"), {}, QrPairingData{serverAddr, QStringLiteral("GOOD"), {}}));
    EXPECT_TRUE(byQr.success);
}

}  // namespace
}  // namespace tavro
