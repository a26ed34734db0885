// The peer sync between devices of this process: each device a service over
// an in-process peer link whose requests reach the other services' handlers,
// time moved by hand. Pairing offers publish their claims at a fake relay
// service, sealed by the native library.
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/relay_api_client.h"
#include "player/core/peer_sync/peer_sync_service.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/native_client/native_core.h"
#include "tests/fakes/fake_relay_service.h"
#include "tests/support/pending_answers.h"
#include "tests/support/run_task.h"

#include <QMetaMethod>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

// Peers that reach one another by node id, unless the link between two is cut.
class LinkedPeer;
// The link that all devices of one test share. A request travels from the sender's sendPeerSync
// through the target's signal to its service, and the answer comes back through `pending` under
// the request id. A cut is stored as one pair in either order, since the lookup tries both.
struct Net {
    // Raw pointers, not owned: a peer enters itself on construction and takes itself out on
    // destruction. Ids are matched exactly here, letter case included.
    std::map<QString, LinkedPeer*> peers;
    test::PendingAnswers<BridgePeerSyncResponse> pending;
    std::set<std::pair<QString, QString>> cut;
};

class LinkedPeer final : public P2pService {
public:
    // `id_` indexes the map rather than the parameter, which has been moved from by then. A second
    // peer under an id in use would take over the entry, and the destruction of either would
    // remove it, so ids must differ among live devices.
    LinkedPeer(std::shared_ptr<Net> net, QString id) : net_(std::move(net)), id_(std::move(id)) { net_->peers[id_] = this; }
    ~LinkedPeer() override { net_->peers.erase(id_); }

    std::optional<QString> nodeId() const override { return id_; }
    std::optional<QString> nodeAddr() const override { return address(); }
    QCoro::Task<std::optional<QString>> getNodeAddr() override { co_return address(); }
    QCoro::Task<void> dial(QString) override { co_return; }
    QCoro::Task<Json> sendGraphQLRequest(QString, QString, Json, std::optional<QString>, std::optional<QString>) override {
        // The co_return that follows is never reached but makes this function a coroutine, so the
        // exception is held in the task and meets whoever awaits it instead of leaving the call
        // itself.
        throw P2pConnectError(QStringLiteral("not here"));
        co_return Json();
    }
    QCoro::Task<BridgePeerSyncResponse> sendPeerSync(QString peer, BridgePeerSyncRequest request) override {
        // A copy in the coroutine frame keeps the link alive while the sender waits, and nothing
        // of this peer is touched after that wait begins.
        auto net = net_;
        // A missing peer, one without a listener and a cut link all look the same to the service:
        // a connect error before any request id is opened. The target's answer count stays as it
        // was.
        const auto target = net->peers.find(peer);
        if (target == net->peers.end() || !target->second->listening() || net->cut.contains({id_, peer}) ||
            net->cut.contains({peer, id_}))
            throw P2pConnectError(QStringLiteral("unreachable: ") + peer);
        // Opened before the signal goes out, because the signal carries the id and a directly
        // connected handler may answer before the emit returns.
        const QString requestId = net->pending.open();
        Q_EMIT target->second->peerSyncRequest(BridgeInboundPeerSyncRequest{id_, requestId, request, from});
        co_return co_await net->pending.wait(requestId);
    }
    void respondToPeerSync(const QString& requestId, const BridgePeerSyncResponse& response) override {
        // Runs on the peer that answers, not the one that asked. A refusal is an answer too and
        // counts, which lets the tests tell a refused request from one that was never sent.
        ++answers;
        net_->pending.answer(requestId, response);
    }

    int answers = 0;  // requests this peer answered
    QString from;     // the address its requests come from (none: unknown)
    // Without a receiver for the signal nobody would ever answer, so such a peer has to count as
    // unreachable. isSignalConnected is protected in QObject, hence this public wrapper for the
    // sending peer to call.
    bool listening() const { return isSignalConnected(QMetaMethod::fromSignal(&P2pService::peerSyncRequest)); }

private:
    QString address() const { return QStringLiteral("{\"id\":\"%1\"}").arg(id_); }
    std::shared_ptr<Net> net_;
    QString id_;
};

// One device with its own store, key storage and service. It is handled through unique_ptr because
// the remoteChanges callback keeps a raw pointer to it, so it must not move while the service
// lives.
struct Device {
    std::shared_ptr<LinkedPeer> peer;
    std::shared_ptr<InMemoryPeerSyncStore> store = std::make_shared<InMemoryPeerSyncStore>();
    std::shared_ptr<InMemorySecureStorage> keys = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<P2pPeerSyncService> sync;
    // One entry for each remoteChanges call, holding its watch keys; the pin keys are dropped. The
    // size therefore tells how many exchanges brought something to apply.
    QList<QSet<QString>> landed;

    QString id() const { return *peer->nodeId(); }
    // Looks at the storage itself, so it tells what would survive a restart and not what the
    // service has in memory.
    bool holdsSecret() const { return keys->values().contains(QStringLiteral("peer_group/secret")); }
    // The roster entry other devices would hold for this one: its id doubles as its name, `at` is
    // the updatedAt stamp, and it is not revoked.
    PeerMember self(qint64 at) const { return PeerMember{id(), id(), QStringLiteral("linux"), std::nullopt, at, false}; }
};

// A store whose watch writes fail while `failing` is set.
class FailingStore final : public InMemoryPeerSyncStore {
public:
    bool failing = false;

protected:
    void writeWatch(const PeerWatchRecord& record) override {
        // Throws before the base class stores anything, so a failed write leaves no record behind.
        // The flag starts false, which lets the devices join normally first.
        if (failing) throw std::runtime_error("disk full");
        InMemoryPeerSyncStore::writeWatch(record);
    }
};

class PeerSyncServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<Device> device(const QString& id, std::optional<PeerGroupSecret> secret = std::nullopt,
                                   std::shared_ptr<RelayApiClient> relay = nullptr,
                                   std::shared_ptr<InMemoryPeerSyncStore> store = nullptr) {
        auto d = std::make_unique<Device>();
        if (store) d->store = std::move(store);
        d->peer = std::make_shared<LinkedPeer>(net_, id);
        // The secret must be in storage before the service starts, as nothing else here hands it
        // over. A device made without one begins unpaired. The service is not started here; that
        // is left to the caller.
        if (secret) runTask(NativeAuthStorage(d->keys).write(QStringLiteral("peer_group/secret"), secret->toBase64Url()));
        Device* raw = d.get();
        d->sync = std::make_shared<P2pPeerSyncService>(PeerSyncServiceDeps{
            .store = d->store,
            .storage = NativeAuthStorage(d->keys),
            .transport = std::make_shared<P2pPeerSyncTransport>(d->peer),
            .relay = std::move(relay),
            .remoteChanges = [raw](QSet<QString> watchKeys, QSet<QString>) -> QCoro::Task<void> {
                raw->landed << watchKeys;
                co_return;
            },
            .deviceName = [id] { return id; },
            .clock = &clock_,
            .timers = &clock_});
        return d;
    }
    // Devices that hold one secret and know one another (each roster as
    // given), started; the cooldowns of their first passes over.
    void join(const std::vector<Device*>& devices, const std::vector<Device*>& roster) {
        for (Device* d : devices) {
            // Stamped a second in the past, so that a roster change a test makes at the current
            // time is the newer one.
            for (Device* m : roster) runTask(d->store->putMember(m->self(clock_.nowMs() - 1000)));
            runTask(d->sync->start());
        }
        // The starts have already sent requests between the devices, and 61 s is just past the
        // 60,000 ms of kCooldownMs. Without this step a plain syncAll in a test could skip a
        // member still cooling down.
        clock_.advance(61s);
    }
    // A running total that includes the passes made while joining, so tests take a value first and
    // compare differences.
    int answered(const Device& d) const { return d.peer->answers; }

    // Serves every device both as clock and as timer factory, so their stamps are comparable and
    // one advance moves them all. The devices hold plain pointers to it; as a fixture member it
    // outlives those that are locals of a test body.
    FakeClock clock_;
    std::shared_ptr<Net> net_ = std::make_shared<Net>();
    PeerGroupSecret secret_ = PeerGroupSecret::generate();
};

TEST_F(PeerSyncServiceTest, ChangesWithinHalfASecondMakeOnePass) {
    auto a = device(QStringLiteral("aa"), secret_);
    auto b = device(QStringLiteral("bb"), secret_);
    join({a.get(), b.get()}, {a.get(), b.get()});
    const int before = answered(*b);
    // The changes fall at 0, 40, up to 360 ms, and the clock stands at 400 ms when the loop ends.
    for (int i = 0; i < 10; ++i) {
        runTask(a->store->setWatched(QStringLiteral("tmdb:movie:%1").arg(i), true, clock_.nowMs()));
        a->sync->notifyLocalMutation();
        clock_.advance(40ms);
    }
    clock_.advance(99ms);  // 499 ms after the first change
    EXPECT_EQ(answered(*b), before);
    // At 500 ms the pass runs, counted from the first change. A delay restarted by each change
    // would end only at 860 ms, and steady changes could then put a pass off without end.
    clock_.advance(1ms);
    EXPECT_EQ(answered(*b), before + 1);
    EXPECT_EQ(b->store->allWatchRecords().size(), 10u);
    clock_.advance(5s);
    EXPECT_EQ(answered(*b), before + 1);
}

TEST_F(PeerSyncServiceTest, AMemberThatRefusedWaitsAMinuteUnlessTheCooldownIsIgnored) {
    auto a = device(QStringLiteral("aa"), secret_);
    auto b = device(QStringLiteral("bb"), secret_);
    // The order matters: b has to be listening before a starts, and a is missing from b's roster
    // although both hold the same secret. The right secret alone does not admit a device.
    join({b.get()}, {b.get()});  // b does not know a: NotAuthorized
    join({a.get()}, {a.get(), b.get()});
    const int before = answered(*b);
    runTask(a->sync->syncAll());
    EXPECT_EQ(answered(*b), before + 1);
    clock_.advance(30s);
    runTask(a->sync->syncAll());
    EXPECT_EQ(answered(*b), before + 1);
    // Ignoring the cooldown sends a request after 30 s. It is refused like the others, and the
    // plain pass 61 s later goes through again.
    runTask(a->sync->syncAll(std::nullopt, true));
    EXPECT_EQ(answered(*b), before + 2);
    clock_.advance(61s);
    runTask(a->sync->syncAll());
    EXPECT_EQ(answered(*b), before + 3);
    // Except this peer, in any letter case; never this device itself.
    runTask(a->sync->syncAll(QStringLiteral("BB"), true));
    EXPECT_EQ(answered(*b), before + 3);
    // a stands in its own roster too, so this also shows that its passes leave itself out.
    EXPECT_EQ(answered(*a), 0);
    // A right proof from a device the store holds as revoked: refused, its
    // roster not merged.
    runTask(b->store->putMember(a->self(clock_.nowMs()).copyWith(clock_.nowMs(), std::nullopt, true)));
    // An entry only a holds, for a device that does not exist. If b merged the roster of a refused
    // sender, it would turn up in b's store; the answer count shows that the request did reach b.
    runTask(a->store->putMember(PeerMember{QStringLiteral("dd"), QStringLiteral("dd"), QStringLiteral("linux"), std::nullopt, 5, false}));
    runTask(a->sync->syncAll(QStringLiteral("dd"), true));
    EXPECT_EQ(answered(*b), before + 4);
    EXPECT_FALSE(b->store->member(QStringLiteral("dd")));
}

TEST_F(PeerSyncServiceTest, ARequestWhoseHandlingFailsIsStillAnswered) {
    auto failing = std::make_shared<FailingStore>();
    auto a = device(QStringLiteral("aa"), secret_);
    auto b = device(QStringLiteral("bb"), secret_, nullptr, failing);
    join({a.get(), b.get()}, {a.get(), b.get()});
    // Set only after joining, so the exchange below is the first whose write fails. It is b's
    // store that throws, while a's own write succeeds.
    failing->failing = true;
    runTask(a->store->setWatched(QStringLiteral("tmdb:movie:603"), true, clock_.nowMs()));
    const int before = answered(*b);
    runTask(a->sync->syncAll(std::nullopt, true), 5s);
    EXPECT_EQ(answered(*b), before + 1);
    // Refused, so a plain pass leaves b alone for a minute.
    runTask(a->sync->syncAll(), 5s);
    EXPECT_EQ(answered(*b), before + 1);
}

TEST_F(PeerSyncServiceTest, RecordsPassOnToMembersThatNeverMeetAndNewerOnesComeBack) {
    auto a = device(QStringLiteral("aa"), secret_);
    auto b = device(QStringLiteral("bb"), secret_);
    auto c = device(QStringLiteral("cc"), secret_);
    net_->cut.insert({QStringLiteral("aa"), QStringLiteral("cc")});
    join({a.get(), b.get(), c.get()}, {a.get(), b.get(), c.get()});
    const qint64 t = clock_.nowMs();
    runTask(a->store->setWatched(QStringLiteral("tmdb:movie:603"), true, t));
    // b's progress is 10 ms newer than a's, 600 s against 90 s, so a must end up with 600 although
    // a starts the exchange. One pass thus carries records both ways.
    runTask(b->store->recordProgress(QStringLiteral("tmdb:ep:1:1:1"), 3000, t + 10, 600, 0.9));
    runTask(a->store->recordProgress(QStringLiteral("tmdb:ep:1:1:1"), 3000, t, 90, 0.9));
    runTask(a->sync->syncAll(std::nullopt, true));
    // a and c cannot reach each other, so c can have this only from b, which passes on what the
    // exchange with a changed.
    EXPECT_TRUE(c->store->watchRecord(QStringLiteral("tmdb:movie:603"))->watched);
    EXPECT_EQ(a->store->watchRecord(QStringLiteral("tmdb:ep:1:1:1"))->positionSeconds, 600);
    EXPECT_FALSE(c->landed.isEmpty());
    // An equal record is not sent back.
    const int aLanded = a->landed.size();
    runTask(a->sync->syncAll(std::nullopt, true));
    EXPECT_EQ(a->landed.size(), aLanded);
}

TEST_F(PeerSyncServiceTest, LeavingAndRevoking) {
    auto a = device(QStringLiteral("aa"), secret_);
    auto b = device(QStringLiteral("bb"), secret_);
    auto c = device(QStringLiteral("cc"), secret_);
    join({a.get(), b.get(), c.get()}, {a.get(), b.get(), c.get()});
    runTask(b->store->setWatched(QStringLiteral("tmdb:movie:1"), true, clock_.nowMs()));

    int left = 0;
    QObject::connect(b->sync.get(), &PeerSyncService::leftGroup, [&] { ++left; });
    // Leaving drops the secret and the roster but keeps the watch records. The others are told as
    // well: a then holds bb as revoked instead of merely losing it.
    runTask(b->sync->leaveGroup());
    EXPECT_EQ(left, 1);
    EXPECT_FALSE(b->holdsSecret());
    EXPECT_FALSE(b->sync->isPaired());
    EXPECT_TRUE(b->sync->activeMemberIds().isEmpty());
    EXPECT_TRUE(b->store->members().empty());
    EXPECT_TRUE(b->store->watchRecord(QStringLiteral("tmdb:movie:1")));
    EXPECT_TRUE(a->store->member(QStringLiteral("bb"))->revoked);
    EXPECT_EQ(a->sync->activeMemberIds(), QStringList{QStringLiteral("cc")});

    runTask(a->sync->revokePeer(QStringLiteral("cc")));
    runTask(c->store->setWatched(QStringLiteral("tmdb:movie:2"), true, clock_.nowMs()));
    runTask(c->sync->syncAll(std::nullopt, true));
    EXPECT_FALSE(a->store->watchRecord(QStringLiteral("tmdb:movie:2")));
    // With bb gone and cc revoked, a has no active member left and no longer counts as paired.
    EXPECT_FALSE(a->sync->isPaired());

    // Revoking an id that was never in the roster still writes a revoked entry, with placeholder
    // name and platform.
    runTask(a->sync->revokePeer(QStringLiteral("zz")));
    const PeerMember unknown = *a->store->member(QStringLiteral("zz"));
    EXPECT_EQ(unknown.deviceName, QStringLiteral("Unknown"));
    EXPECT_EQ(unknown.platform, QStringLiteral("unknown"));
    EXPECT_TRUE(unknown.revoked);
}

class PeerPairingOffers : public PeerSyncServiceTest {
protected:
    // Claims are sealed by the native library, so it has to be ready before any offer is made;
    // once for the whole suite is enough.
    static void SetUpTestSuite() { runTask(NativeCore::instance().init()); }
    // A fatal failure here keeps the test body from running against a relay that is not there.
    void SetUp() override { ASSERT_TRUE(relayService_.start()); }
    std::shared_ptr<RelayApiClient> relay() { return std::make_shared<RelayApiClient>(relayService_.origin()); }
    QString qrWith(const ActivePairingOffer& offer, const QString& code) {
        QString qr = offer.qrPayload;
        // Matches the key together with the offer's code, so only that field changes and the
        // payload still leads to the host. It must see the key as `claim_code`; a payload with
        // renamed keys would come back unchanged.
        return qr.replace(QStringLiteral("\"claim_code\":\"") + offer.code, QStringLiteral("\"claim_code\":\"") + code);
    }
    // The message of the failure, or an empty string when the task succeeds. An exception not
    // derived from std::exception passes through.
    QString failureOf(QCoro::Task<void> task) {
        try {
            runTask(std::move(task));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    test::FakeRelayService relayService_;
};

TEST_F(PeerPairingOffers, AStrangersWrongCodesShutOutThatNodeAlone) {
    auto host = device(QStringLiteral("aa"), std::nullopt, relay());
    auto joiner = device(QStringLiteral("bb"));
    auto stranger = device(QStringLiteral("cc"));
    for (Device* d : {host.get(), joiner.get(), stranger.get()}) runTask(d->sync->start());
    const ActivePairingOffer offer = runTask(host->sync->startPairingOffer());
    EXPECT_TRUE(host->holdsSecret());
    ASSERT_EQ(relayService_.claims().size(), 1);
    // No device here sets `from`, so all requests come from an unknown address. That must not
    // count as one shared address, or these five misses would shut bb out along with cc.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(failureOf(stranger->sync->pairWithQr(qrWith(offer, QStringLiteral("ZZZZZZ")))),
                  QStringLiteral("Pairing rejected: Invalid pairing code"));
    // Its tries are used up, even with the right code; the offer stays.
    EXPECT_EQ(failureOf(stranger->sync->pairWithQr(offer.qrPayload)),
              QStringLiteral("Pairing rejected: No active pairing offer or offer expired"));
    EXPECT_FALSE(stranger->holdsSecret());
    EXPECT_TRUE(host->sync->activeOffer());
    EXPECT_EQ(relayService_.claims().size(), 1);
    // The device the offer is for misses once and still joins.
    EXPECT_EQ(failureOf(joiner->sync->pairWithQr(qrWith(offer, QStringLiteral("ZZZZZZ")))),
              QStringLiteral("Pairing rejected: Invalid pairing code"));
    runTask(joiner->sync->pairWithQr(offer.qrPayload));
    EXPECT_TRUE(joiner->holdsSecret());
    EXPECT_FALSE(host->sync->activeOffer());
    // The offer is gone at once, but its claim is deleted by a request to the relay that may still
    // be under way, hence the wait.
    EXPECT_TRUE(spinUntil([&] { return relayService_.claims().isEmpty(); }));
}

// Node keys cost nothing to make: wrong codes from fresh keys of one host
// count against that host's address, which is shut out after its fifth,
// and the offer stays for a device elsewhere.
TEST_F(PeerPairingOffers, FreshNodesOfOneHostShutOutThatHostAlone) {
    auto host = device(QStringLiteral("aa"), std::nullopt, relay());
    auto joiner = device(QStringLiteral("bb"));
    joiner->peer->from = QStringLiteral("192.0.2.20");
    runTask(host->sync->start());
    runTask(joiner->sync->start());
    std::vector<std::unique_ptr<Device>> keys;
    for (const char* id : {"c1", "c2", "c3", "c4", "c5", "c6"}) {
        keys.push_back(device(QString::fromLatin1(id)));
        keys.back()->peer->from = QStringLiteral("192.0.2.7");
        runTask(keys.back()->sync->start());
    }
    const ActivePairingOffer offer = runTask(host->sync->startPairingOffer());
    // Each node misses once, far from its own limit of five, yet together they use up the five of
    // their address. For the offer they are one address that missed, not five, so it stays.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(failureOf(keys[i]->sync->pairWithQr(qrWith(offer, QStringLiteral("ZZZZZZ")))),
                  QStringLiteral("Pairing rejected: Invalid pairing code"));
    EXPECT_TRUE(host->sync->activeOffer());
    EXPECT_EQ(relayService_.claims().size(), 1);
    // A sixth key of that host, even with the right code, finds no offer.
    EXPECT_EQ(failureOf(keys[5]->sync->pairWithQr(offer.qrPayload)),
              QStringLiteral("Pairing rejected: No active pairing offer or offer expired"));
    EXPECT_FALSE(keys[5]->holdsSecret());
    runTask(joiner->sync->pairWithQr(offer.qrPayload));
    EXPECT_TRUE(joiner->holdsSecret());
}

TEST_F(PeerPairingOffers, WrongCodesFromFiveNodesWithdrawTheOfferAndAnExpiredOneRefuses) {
    auto host = device(QStringLiteral("aa"), std::nullopt, relay());
    auto joiner = device(QStringLiteral("bb"));
    runTask(host->sync->start());
    runTask(joiner->sync->start());
    std::vector<std::unique_ptr<Device>> guessers;
    for (const char* id : {"c1", "c2", "c3", "c4", "c5"}) {
        guessers.push_back(device(QString::fromLatin1(id)));
        runTask(guessers.back()->sync->start());
    }
    const ActivePairingOffer offer = runTask(host->sync->startPairingOffer());
    QSignalSpy withdrawn(host->sync.get(), &PeerSyncService::offerWithdrawnForWrongCodes);
    const auto guess = [&](Device& d) {
        EXPECT_EQ(failureOf(d.sync->pairWithQr(qrWith(offer, QStringLiteral("ZZZZZZ")))),
                  QStringLiteral("Pairing rejected: Invalid pairing code"));
    };
    // Four nodes, one of them using up its five tries: the offer stays.
    for (int i = 0; i < 4; ++i) guess(*guessers[0]);
    // The first node reaches its fifth miss here and three others their first: eight misses from
    // four senders, still one sender short of ending the offer.
    for (int i = 0; i < 4; ++i) guess(*guessers[size_t(i)]);
    EXPECT_TRUE(host->sync->activeOffer());
    EXPECT_EQ(relayService_.claims().size(), 1);
    EXPECT_EQ(withdrawn.count(), 0);
    // The fifth sender's single miss ends it. How many different senders have missed decides, not
    // the total of misses.
    guess(*guessers[4]);
    EXPECT_FALSE(host->sync->activeOffer());
    // Whoever shows the offer hears why it went, once.
    EXPECT_EQ(withdrawn.count(), 1);
    EXPECT_TRUE(spinUntil([&] { return relayService_.claims().isEmpty(); }));
    EXPECT_EQ(failureOf(joiner->sync->pairWithQr(offer.qrPayload)),
              QStringLiteral("Pairing rejected: No active pairing offer or offer expired"));

    // A new offer starts every count afresh.
    const ActivePairingOffer next = runTask(host->sync->startPairingOffer());
    // This node had used up its tries on the first offer. Being told the code is invalid, and not
    // that there is no offer, shows that its count was cleared.
    EXPECT_EQ(failureOf(guessers[0]->sync->pairWithQr(qrWith(next, QStringLiteral("ZZZZZZ")))),
              QStringLiteral("Pairing rejected: Invalid pairing code"));
    runTask(host->sync->cancelPairingOffer());
    // Cancelling by hand must not be reported as a withdrawal for wrong codes.
    EXPECT_EQ(withdrawn.count(), 1);

    // 301 s later the right code is refused before the timer has fired.
    const ActivePairingOffer late = runTask(host->sync->startPairingOffer());
    // Moves the time that nowMs gives without running timers, past the 300,000 ms lifetime. The
    // refusal below therefore comes from comparing times, while the offer itself goes only once
    // the timer runs in the advance after it.
    clock_.setWallTime(clock_.nowMs() + 301'000);
    EXPECT_EQ(failureOf(joiner->sync->pairWithQr(late.qrPayload)),
              QStringLiteral("Pairing rejected: No active pairing offer or offer expired"));
    clock_.advance(300s);
    EXPECT_FALSE(host->sync->activeOffer());
    EXPECT_FALSE(joiner->holdsSecret());
}

TEST_F(PeerPairingOffers, TheRightCodeInAnyFormJoinsWithEveryRecordAndReadmitsARevokedDevice) {
    auto host = device(QStringLiteral("aa"), std::nullopt, relay());
    auto joiner = device(QStringLiteral("bb"));
    runTask(host->sync->start());
    runTask(joiner->sync->start());
    const qint64 old = clock_.nowMs() - 3'600'000;
    runTask(host->store->setWatched(QStringLiteral("tmdb:movie:603"), true, old));
    runTask(host->store->setPin(QStringLiteral("heat"), false, old, 949));
    // The host holds bb as revoked an hour ago. Pairing has to lift that and give the entry a
    // newer stamp, as checked below.
    runTask(host->store->putMember(PeerMember{QStringLiteral("bb"), QStringLiteral("bb"), QStringLiteral("linux"),
                                              std::nullopt, old, true}));
    std::optional<PeerMember> paired;
    QObject::connect(host->sync.get(), &PeerSyncService::peerPaired, [&](const PeerMember& m) { paired = m; });

    const ActivePairingOffer offer = runTask(host->sync->startPairingOffer());
    // A code ABCDEF becomes "ab -cdef"; normalizeCode takes out the space and the hyphen and
    // restores the upper case.
    const QString typed = offer.code.left(2).toLower() + QStringLiteral(" -") + offer.code.mid(2).toLower();
    // The QR payload with the other key names.
    QString qr = qrWith(offer, typed);
    qr.replace(QStringLiteral("node_addr"), QStringLiteral("nodeAddr")).replace(QStringLiteral("claim_code"), QStringLiteral("claimCode"));
    runTask(joiner->sync->pairWithQr(qr));
    EXPECT_EQ(joiner->keys->values().at(QStringLiteral("peer_group/secret")),
              host->keys->values().at(QStringLiteral("peer_group/secret")));
    ASSERT_TRUE(paired);
    EXPECT_EQ(paired->nodeId, QStringLiteral("bb"));
    EXPECT_FALSE(host->store->member(QStringLiteral("bb"))->revoked);
    EXPECT_GT(host->store->member(QStringLiteral("bb"))->updatedAt, old);
    // No pass was asked for in this test, so the hour-old records came with the pairing itself.
    EXPECT_TRUE(joiner->store->watchRecord(QStringLiteral("tmdb:movie:603")));
    EXPECT_EQ(joiner->store->pinRecord(QStringLiteral("heat"), false)->tmdbId, 949);
    EXPECT_TRUE(host->sync->isPaired());
    EXPECT_TRUE(joiner->sync->isPaired());
    EXPECT_FALSE(host->sync->activeOffer());
}

TEST_F(PeerPairingOffers, AnOfferWithoutARelayWorksByQrAndDeletesNothing) {
    relayService_.failWith("/", 503);
    auto host = device(QStringLiteral("aa"), std::nullopt, relay());
    runTask(host->sync->start());
    const ActivePairingOffer offer = runTask(host->sync->startPairingOffer());
    EXPECT_EQ(offer.code.size(), 6);
    // No lookup key, as no claim reached the relay; the code still exists because the QR payload
    // carries it.
    EXPECT_FALSE(offer.lookupKey);
    // Taken after the failed attempt to publish, so that only requests made by the cancellation
    // would show up in the comparison.
    const qsizetype requests = relayService_.server().requests().size();
    runTask(host->sync->cancelPairingOffer());
    EXPECT_FALSE(host->sync->activeOffer());
    EXPECT_EQ(relayService_.server().requests().size(), requests);
}

// A build without a relay service: codes are not offered, an offer is made
// with its QR code alone, a typed code is refused as such, and the QR code
// pairs.
TEST_F(PeerPairingOffers, WithoutARelayServiceOnlyTheQrCodePairs) {
    auto host = device(QStringLiteral("aa"), std::nullopt, std::make_shared<RelayApiClient>(QString()));
    auto joiner = device(QStringLiteral("bb"), std::nullopt, std::make_shared<RelayApiClient>(QString()));
    runTask(host->sync->start());
    runTask(joiner->sync->start());
    EXPECT_FALSE(joiner->sync->pairingCodesAvailable());
    // A temporary device that lives to the end of this statement and is never started: whether
    // codes are available depends on its relay client, not on a running service.
    EXPECT_TRUE(device(QStringLiteral("cc"), std::nullopt, relay())->sync->pairingCodesAvailable());
    const ActivePairingOffer offer = runTask(host->sync->startPairingOffer());
    EXPECT_FALSE(offer.lookupKey);
    EXPECT_THROW(runTask(joiner->sync->pairWithCode(offer.code)), NoRelayServiceError);
    EXPECT_FALSE(joiner->sync->isPaired());
    // The same offer that could not be joined by typing its code works here, since the QR payload
    // brings the host's address along and needs no lookup.
    runTask(joiner->sync->pairWithQr(offer.qrPayload));
    EXPECT_TRUE(joiner->sync->isPaired());
}

}  // namespace
}  // namespace tavro
