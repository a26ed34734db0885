// Devices of one peer group over real peers: three peer services of this
// process on the native library, tavro-relay between them, the claims at a
// fake relay service. One device offers, the others join by a typed code and
// by the QR payload; watch records and pins travel, a revoked member is
// refused, a leaving one drops its secret.
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/core/p2p/relay_api_client.h"
#include "player/core/peer_sync/peer_sync_service.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

struct Device {
    std::shared_ptr<NativeP2pService> p2p;
    std::shared_ptr<InMemoryPeerSyncStore> store = std::make_shared<InMemoryPeerSyncStore>();
    std::shared_ptr<InMemorySecureStorage> keys = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<P2pPeerSyncService> sync;
    QList<QSet<QString>> landedWatchKeys;

    QString id() const { return *p2p->nodeId(); }
    std::optional<QString> secret() const {
        const auto found = keys->values().find(QStringLiteral("peer_group/secret"));
        return found == keys->values().end() ? std::nullopt : std::optional(found->second);
    }
    ~Device() {
        if (sync) sync->dispose();
        if (p2p) p2p->dispose();
    }
};

class PeerGroupPairing : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runTask(NativeCore::instance().init());
        relay_ = new tavro_p2p::test::TrustedTestRelay("tavro-peer-group");
    }
    static void TearDownTestSuite() {
        delete relay_;
        relay_ = nullptr;
    }
    void SetUp() override {
        if (!relay_->process()) TAVRO_SKIP_MISSING_TOOL() << "the openssl tool is not available to make the relay's certificate";
        ASSERT_TRUE(relayService_.start());
    }

    std::unique_ptr<Device> device(const QString& name) {
        auto d = std::make_unique<Device>();
        d->p2p = test::startedPeer(QString::fromStdString(relay_->url()));
        PeerSyncServiceDeps deps{.store = d->store,
                                 .storage = NativeAuthStorage(d->keys),
                                 .transport = std::make_shared<P2pPeerSyncTransport>(d->p2p),
                                 .relay = std::make_shared<RelayApiClient>(relayService_.origin())};
        Device* raw = d.get();
        deps.remoteChanges = [raw](QSet<QString> watchKeys, QSet<QString>) -> QCoro::Task<void> {
            raw->landedWatchKeys << watchKeys;
            co_return;
        };
        deps.deviceName = [name] { return name; };
        d->sync = std::make_shared<P2pPeerSyncService>(deps);
        runTask(d->sync->start());
        return d;
    }

    static inline tavro_p2p::test::TrustedTestRelay* relay_ = nullptr;
    test::FakeRelayService relayService_;
};

TEST_F(PeerGroupPairing, JoinByCodeAndByQrThenRecordsTravelRevokeAndLeave) {
    auto a = device(QStringLiteral("Desk"));
    auto b = device(QStringLiteral("Laptop"));
    auto c = device(QStringLiteral("Den"));
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    runTask(a->store->setWatched(QStringLiteral("tmdb:movie:603"), true, t0));
    runTask(a->store->recordProgress(QStringLiteral("tmdb:ep:1399:1:2"), 3000, t0, 90, 0.9));
    runTask(a->store->setPin(QStringLiteral("the matrix"), false, t0, 603));

    const ActivePairingOffer offer = runTask(a->sync->startPairingOffer(), 120s);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-HJKMNP-Z2-9]{6}$")).match(offer.code).hasMatch()) << offer.code.toStdString();
    EXPECT_TRUE(offer.qrPayload.startsWith(QStringLiteral("{\"node_addr\":\""))) << offer.qrPayload.toStdString();
    EXPECT_TRUE(offer.qrPayload.endsWith(QStringLiteral(",\"claim_code\":\"") + offer.code + QStringLiteral("\"}")));
    ASSERT_TRUE(offer.lookupKey);
    // The relay holds a lookup key and sealed text: neither the code nor the
    // host's node id in the clear.
    ASSERT_EQ(relayService_.claims().size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(relayService_.claims().firstKey()).hasMatch());
    const QString sealed = relayService_.claims().first();
    EXPECT_FALSE(sealed.contains(a->id()));
    EXPECT_FALSE(sealed.contains(offer.code));

    // Typed in lower case with a hyphen.
    const QString typed = offer.code.left(3).toLower() + u'-' + offer.code.mid(3).toLower();
    runTask(b->sync->pairWithCode(typed), 120s);
    EXPECT_EQ(b->secret(), a->secret());
    ASSERT_TRUE(a->secret());
    EXPECT_TRUE(a->sync->isPaired());
    EXPECT_TRUE(b->sync->isPaired());
    EXPECT_EQ(a->sync->activeMemberIds(), QStringList{b->id()});
    EXPECT_EQ(b->sync->activeMemberIds(), QStringList{a->id()});
    EXPECT_EQ(a->store->member(b->id())->deviceName, QStringLiteral("Laptop"));
    EXPECT_FALSE(a->sync->activeOffer());
    EXPECT_TRUE(spinUntil([&] { return relayService_.claims().isEmpty(); }, 30s)) << "the used claim stays at the relay";
    // Everything the host held came with the answer.
    EXPECT_TRUE(b->store->watchRecord(QStringLiteral("tmdb:movie:603"))->watched);
    EXPECT_EQ(b->store->watchRecord(QStringLiteral("tmdb:ep:1399:1:2"))->positionSeconds, 90);
    EXPECT_EQ(b->store->pinRecord(QStringLiteral("the matrix"), false)->tmdbId, 603);
    EXPECT_FALSE(b->landedWatchKeys.isEmpty());

    // A local change reaches the member by the pass that follows it.
    runTask(a->store->setWatched(QStringLiteral("tmdb:movie:604"), true, t0 + 1000));
    a->sync->notifyLocalMutation();
    EXPECT_TRUE(spinUntil([&] { return b->store->watchRecord(QStringLiteral("tmdb:movie:604")).has_value(); }, 60s));

    // The third device scans the QR payload; the second learns of it from
    // the host's pass after pairing.
    const ActivePairingOffer second = runTask(a->sync->startPairingOffer(), 120s);
    runTask(c->sync->pairWithQr(second.qrPayload), 120s);
    EXPECT_TRUE(c->store->watchRecord(QStringLiteral("tmdb:movie:604")).has_value());
    EXPECT_TRUE(spinUntil([&] { return b->store->member(c->id()).has_value(); }, 60s));

    // Revoked: its proofs are refused by both members, its records go nowhere.
    runTask(a->sync->revokePeer(c->id()), 120s);
    EXPECT_TRUE(a->store->member(c->id())->revoked);
    EXPECT_TRUE(spinUntil([&] { return b->store->member(c->id())->revoked; }, 60s));
    runTask(c->store->setWatched(QStringLiteral("tmdb:movie:605"), true, t0 + 2000));
    runTask(c->sync->syncAll(std::nullopt, true), 120s);
    EXPECT_FALSE(a->store->watchRecord(QStringLiteral("tmdb:movie:605")));
    EXPECT_FALSE(b->store->watchRecord(QStringLiteral("tmdb:movie:605")));

    // Leaving: the secret and the roster go, the records stay; the host
    // holds the leaver as revoked.
    int left = 0;
    QObject::connect(b->sync.get(), &PeerSyncService::leftGroup, [&] { ++left; });
    runTask(b->sync->leaveGroup(), 120s);
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(b->secret());
    EXPECT_FALSE(b->sync->isPaired());
    EXPECT_TRUE(b->sync->activeMemberIds().isEmpty());
    EXPECT_TRUE(b->store->members().empty());
    EXPECT_TRUE(b->store->watchRecord(QStringLiteral("tmdb:movie:604")).has_value());
    EXPECT_TRUE(spinUntil([&] { return a->store->member(b->id())->revoked; }, 60s));
    EXPECT_FALSE(a->sync->isPaired());
}

}  // namespace
}  // namespace tavro
