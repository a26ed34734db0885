/*
 * Checks the group secret against fixed reference values and the roster against an in-memory
 * store. One roster fixture builds the roster directly, with callbacks that read the fixture's own
 * fields. The other gets it from a provider container with the store and a scripted peer service
 * put in, so that rebuilds can be seen. There the test decides when the identity read ends and
 * when the host comes up, and looks at the roster between these steps.
 */
#include "player/core/p2p/p2p_service.h"
#include "player/core/peer_sync/peer_group_roster.h"
#include "player/core/peer_sync/peer_group_secret.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/event_wait.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>

namespace tavro {
namespace {

using test::runTask;

QByteArray counting(int from) {
    QByteArray bytes;
    for (int i = 0; i < 32; ++i) bytes.append(static_cast<char>(from + i));
    return bytes;
}

TEST(PeerGroupSecret, FormsAndLengths) {
    // Empty, and one byte to either side of the right size.
    for (int size : {0, 31, 33}) {
        SCOPED_TRACE(size);
        try {
            PeerGroupSecret::fromBytes(QByteArray(size, 'x'));
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("PeerGroupSecret must be exactly 32 bytes"), std::string::npos);
        }
    }

    // Bytes 200..231 need both URL-safe symbols and one "=" of padding.
    const auto secret = PeerGroupSecret::fromBytes(counting(200));
    const QString text = secret.toBase64Url();
    EXPECT_EQ(text, QStringLiteral("yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc"));
    for (const QString& form : {text, text + u'=', QString(text).replace(u'_', u'/').replace(u'-', u'+') + u'='})
        EXPECT_EQ(PeerGroupSecret::fromBase64Url(form), secret) << form.toStdString();
    // One for each way to fail: symbols outside the alphabet, 40 valid characters that give only
    // 30 bytes, and padding inside the text.
    for (const QString& bad : {QStringLiteral("not base64!"), text.left(40), QStringLiteral("yMnK=y8zN")})
        EXPECT_THROW(PeerGroupSecret::fromBase64Url(bad), std::invalid_argument) << bad.toStdString();

    // A copy, not a view of the caller's buffer.
    QByteArray source = counting(0);
    const auto copy = PeerGroupSecret::fromBytes(source);
    source[0] = 'z';
    EXPECT_EQ(copy.bytes(), counting(0));

    const auto a = PeerGroupSecret::generate(), b = PeerGroupSecret::generate();
    EXPECT_EQ(a.bytes().size(), 32);
    EXPECT_NE(a, b);
}

TEST(PeerGroupSecret, GroupIdAndProofsMatchTheDerivation) {
    // Reference values computed outside this code from the same labels.
    const auto secret = PeerGroupSecret::fromBytes(counting(0));
    EXPECT_EQ(secret.groupId(), QStringLiteral("a83138cb5b81b9f9"));
    // The literal is split because a hexadecimal escape takes every hexadecimal digit that
    // follows: unsplit, the 1 would join the escape before it. The non-ASCII letter makes the
    // proof depend on the UTF-8 form of the id.
    const QString node = QString::fromUtf8("Node-\xc3\x84" "1");
    const QString proof = secret.authProof(node);
    EXPECT_EQ(proof, QStringLiteral("6a01416e99c4affa72f37fb74e433fcce40ab854f04ae0b39f57d6c4eb9f96e3"));

    EXPECT_TRUE(secret.verifyAuthProof(proof, node));
    EXPECT_TRUE(secret.verifyAuthProof(proof.toUpper(), node));
    EXPECT_NE(secret.authProof(node.toLower()), proof) << "the node id's case is part of the proof";
    EXPECT_FALSE(secret.verifyAuthProof(proof, node.toLower()));
    QString changed = proof;
    // The last digit, so the comparison has to reach the end; the replacement always differs, here
    // 3 becomes 0.
    changed[63] = changed[63] == u'0' ? u'1' : u'0';
    EXPECT_FALSE(secret.verifyAuthProof(changed, node));
    // Two differences that cancel under a plain exclusive or still fail.
    QString twice = proof;
    // The first two characters, 6 and a, each change in their lowest bit: 1 xor 1 would give 0,
    // while 1 or 1 stays 1.
    twice[0] = QChar(twice[0].unicode() ^ 1);
    twice[1] = QChar(twice[1].unicode() ^ 1);
    EXPECT_FALSE(secret.verifyAuthProof(twice, node));
    EXPECT_FALSE(secret.verifyAuthProof(proof.left(63), node));
    EXPECT_FALSE(PeerGroupSecret::fromBytes(counting(1)).verifyAuthProof(proof, node));
}

class PeerGroupRosterTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryPeerSyncStore> store = std::make_shared<InMemoryPeerSyncStore>();
    std::optional<QString> self = QStringLiteral("self-node");
    QSet<QString> connected;
    // The callbacks read self and connected at each call, so a test may change both after the
    // roster is built. The store is declared before the roster because the roster takes it when
    // constructed.
    PeerGroupRoster roster{store, [this] { return self; }, [this](const QString& id) { return connected.contains(id); }};

    void add(const QString& id, bool revoked = false) {
        runTask(store->putMember(PeerMember{id, QStringLiteral("Device ") + id, QStringLiteral("linux"), std::nullopt, 1, revoked}));
    }
    static QStringList ids(const std::vector<RemoteDeviceEntry>& entries) {
        QStringList out;
        for (const auto& e : entries) out << e.nodeId;
        return out;
    }
};

TEST_F(PeerGroupRosterTest, OnlineMembersComeFirstWithoutRevokedOnesOrThisDevice) {
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    add(QStringLiteral("c"), true);
    add(QStringLiteral("d"));
    // Differs from self only in case, so it must be left out as this device.
    add(QStringLiteral("SELF-NODE"));
    // Here c is connected but revoked: a connection does not bring it back into the list.
    connected = {QStringLiteral("d"), QStringLiteral("c")};
    EXPECT_EQ(ids(runTask(roster.entries())), QStringList({"a", "b", "d"}));
    EXPECT_EQ(ids(runTask(roster.onlineEntries())), QStringList({"d", "a", "b"}));
    EXPECT_EQ(runTask(roster.entries()).front().deviceName, QStringLiteral("Device a"));

    self.reset();  // before the peer host is up nobody is left out for it
    // The store orders by id with upper case first, S (0x53) before a (0x61), which puts this
    // entry in front.
    EXPECT_EQ(ids(runTask(roster.entries())), QStringList({"SELF-NODE", "a", "b", "d"}));
}

TEST_F(PeerGroupRosterTest, Allows) {
    add(QStringLiteral("self-node"));
    add(QStringLiteral("Peer-A"));
    // Both spellings are stored, so the order of the lookup shows: PEER-A has no exact entry and
    // takes Peer-A, which sorts before peer-a (0x50 before 0x70).
    add(QStringLiteral("peer-a"), true);
    add(QStringLiteral("gone"), true);
    struct Case {
        const char* node;
        bool allowed;
    } cases[] = {{"self-node", false}, {"SELF-NODE", false}, {"Peer-A", true}, {"peer-a", false},
                 {"PEER-A", true},     {"gone", false},      {"stranger", false}};
    for (const Case& c : cases)
        EXPECT_EQ(runTask(roster.allows(QString::fromLatin1(c.node))), c.allowed) << c.node;
}

// A peer service whose host comes up when the test says, and whose stored
// identity is read when the test lets the read finish.
class ScriptedIdentity final : public P2pService {
public:
    std::optional<QString> host;
    std::optional<QString> stored;
    Completer readDone;
    int reads = 0;

    std::optional<QString> nodeId() const override { return host; }
    // The host's id goes before the stored one, which is none until a read has finished.
    std::optional<QString> ownNodeId() const override { return host ? host : stored; }
    QCoro::Task<std::optional<QString>> readOwnNodeId() override {
        // Counted before the wait, so a read that was begun but not finished shows as well.
        ++reads;
        co_await readDone.future();
        stored = QStringLiteral("self-node");
        co_return ownNodeId();
    }
    QCoro::Task<Json> sendGraphQLRequest(QString, QString, Json, std::optional<QString>, std::optional<QString>) override {
        co_return Json();
    }
    void hostUp(const QString& id) {
        // Set before the signal, so that a slot asking for the id already gets the new one.
        host = id;
        Q_EMIT statusChanged(P2pStatus{});
    }
};

class PeerGroupRosterProviderTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryPeerSyncStore> store = std::make_shared<InMemoryPeerSyncStore>();
    std::shared_ptr<ScriptedIdentity> service = std::make_shared<ScriptedIdentity>();
    // Declared after the store and the service, which its overrides take; the casts turn both into
    // the interface types.
    ProviderContainer container{{peerSyncStoreProvider.overrideWithValue(std::static_pointer_cast<PeerSyncStore>(store)),
                                 p2pServiceProvider.overrideWithValue(std::static_pointer_cast<P2pService>(service))}};

    void add(const QString& id) {
        runTask(store->putMember(PeerMember{id, QStringLiteral("Device ") + id, QStringLiteral("linux"), std::nullopt, 1, false}));
    }
    QStringList active() {
        QStringList ids;
        // Read from the container each time: after a rebuild, a roster kept from before is not the
        // current one.
        for (const PeerMember& m : container.read(peerGroupRosterProvider)->activeMembers()) ids << m.nodeId;
        return ids;
    }
};

// Before the peer host is up, this device is left out of its own roster by
// the id of its stored identity; until that is read it cannot be told from
// the others, and the roster says so.
TEST_F(PeerGroupRosterProviderTest, BeforeTheHostThisDeviceIsKnownByItsStoredIdentity) {
    // Spelled with other capitals than the id the service will give, so leaving it out also needs
    // the match ignoring case.
    add(QStringLiteral("Self-Node"));
    add(QStringLiteral("phone"));
    int builds = 0;
    auto sub = container.listen(peerGroupRosterProvider, [&](const auto&, const auto&) { ++builds; });

    auto roster = container.read(peerGroupRosterProvider);
    EXPECT_TRUE(roster->selfNodeIdPending());
    EXPECT_FALSE(roster->selfNodeId());
    service->readDone.complete();
    ASSERT_TRUE(test::spinUntil([&] { return builds > 0; })) << "the read did not make the roster again";
    roster = container.read(peerGroupRosterProvider);
    EXPECT_FALSE(roster->selfNodeIdPending());
    EXPECT_EQ(roster->selfNodeId(), QStringLiteral("self-node"));
    EXPECT_EQ(active(), QStringList{QStringLiteral("phone")});
    EXPECT_FALSE(runTask(roster->allows(QStringLiteral("SELF-NODE"))));

    // The host that comes up later makes the roster again with its id.
    const int before = builds;
    service->hostUp(QStringLiteral("self-node"));
    ASSERT_TRUE(test::spinUntil([&] { return builds > before; }));
    EXPECT_EQ(active(), QStringList{QStringLiteral("phone")});
    // The rebuild caused by the host must not start a second read.
    EXPECT_EQ(service->reads, 1);
}

TEST_F(PeerGroupRosterProviderTest, WithoutMembersTheIdentityIsNotRead) {
    const auto roster = container.read(peerGroupRosterProvider);
    EXPECT_FALSE(roster->selfNodeIdPending());
    EXPECT_TRUE(active().isEmpty());
    // Lets queued work run, so that a read started late would be counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(service->reads, 0) << "a device that never paired was asked for its identity";

    // Once up, the host's id counts without any read.
    service->hostUp(QStringLiteral("self-node"));
    // The members come after the host here, so this device's id is already known and nothing has
    // to wait.
    add(QStringLiteral("self-node"));
    add(QStringLiteral("phone"));
    EXPECT_EQ(active(), QStringList{QStringLiteral("phone")});
    EXPECT_FALSE(container.read(peerGroupRosterProvider)->selfNodeIdPending());
}

}  // namespace
}  // namespace tavro
