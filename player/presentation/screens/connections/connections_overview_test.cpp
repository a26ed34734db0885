// The connections snapshot: what one account shows as a card, which accounts
// and devices are listed, the registry flags, equality that keeps unchanged
// cards, and the provider following the registry and the peer group.
#include "player/presentation/screens/connections/connections_overview.h"
#include "player/presentation/screens/connections/connections_providers.h"
#include "player/core/sources/sources_test_support.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// The defaults describe a present server without address or lock, so a case written as {"s1"}
// states just an id and other cases spell out only what differs.
struct ServerSpec {
    const char* id;
    bool presence = true;
    bool gone = false;
    const char* uri = "";
    SourceLock lock = SourceLock::none;
};

// Builds a record with a single profile, "owner". That profile id is part of the source ids the
// tests compute, so changing it here means changing the SourceId::of calls as well. The display
// name follows from the account id: "j" gives "Account j".
std::shared_ptr<const SourceAccountRecord> record(const char* accountId, SourceKind kind,
                                                  std::vector<ServerSpec> specs, bool needsReauth = false) {
    ProviderAccount account{q(accountId), kind, q("Account ") + q(accountId), q("source/") + q(accountId),
                            q("owner"), needsReauth};
    std::vector<SourceServer> servers;
    SourceAccountRecord::LockMap locks;
    for (const auto& spec : specs) {
        auto server = test::testServer(q(accountId), q(spec.id));
        server.presence = spec.presence;
        server.gone = spec.gone;
        // An empty address adds no connection. "p2p:" is not empty, so it does add one, whose URL
        // has no host.
        if (*spec.uri) server.connections.push_back({QUrl(q(spec.uri))});
        servers.push_back(server);
        // An unlocked server gets no entry in the map; the cases that expect `locked` to be false
        // rely on lockOf answering none for it.
        if (spec.lock != SourceLock::none) locks.insert(q(spec.id), spec.lock);
    }
    return std::make_shared<const SourceAccountRecord>(
        account, 1, std::vector<SourceProfile>{{q("owner"), q(accountId), q("Owner"), true, false}}, servers,
        std::nullopt, locks);
}

// Each row runs one record through connectionServerOf and checks the resulting card field by
// field. The rows mostly differ in one condition, so a failure points to the rule named in the
// row.
TEST(ConnectionServerOf, StatusHostCountsAndFlags) {
    struct Case {
        const char* name;
        std::shared_ptr<const SourceAccountRecord> record;
        AllServersChoices choices;
        ConnectionStatus status;
        std::optional<QString> host;
        int serverCount;
        bool locked;
        bool inAll;
        // Last and with a default, so that rows not concerned with failed contacts can leave it
        // out.
        QSet<QString> unreachable = {};  // source ids whose last contact failed
    };
    // The ids are made from account, profile and server, the same three parts the records are
    // built with. Choices are keyed by the id itself, `unreachable` by its string value.
    const auto stashId = SourceId::of(q("st"), q("owner"), q("s1"));
    // Server ids repeat between accounts, and the account part keeps them apart. That is why this
    // id, marked unreachable, leaves the "st" account online although its server is also called
    // "s1".
    const auto jellyId = SourceId::of(q("j"), q("owner"), q("s1"));
    // An absent server still counts while a gone one does not: {"s1", false} with a gone "s2"
    // gives offline and a count of 1. In the host row "s0" is gone and "s1" has no host, so "s2"
    // supplies "media.lan", without its port, and the count is 2. Marking the source on "s1" as
    // failed turns a one-server account offline, but leaves the account with "s1" and "s2" online.
    const Case cases[] = {
        {"present servers: online", record("j", SourceKind::jellyfin, {{"s1"}, {"s2"}}), {},
         ConnectionStatus::online, std::nullopt, 2, false, true},
        {"re-authentication wins over presence", record("j", SourceKind::jellyfin, {{"s1"}}, true), {},
         ConnectionStatus::needsSignIn, std::nullopt, 1, false, true},
        {"every server gone or absent: offline",
         record("j", SourceKind::jellyfin, {{"s1", false}, {"s2", true, true}}), {}, ConnectionStatus::offline,
         std::nullopt, 1, false, true},
        {"no servers at all: offline, none counted", record("j", SourceKind::plex, {}), {},
         ConnectionStatus::offline, std::nullopt, 0, false, false},
        {"own server: host of the first present server that has one",
         record("t", SourceKind::tavro,
                {{"s0", true, true, "https://gone.example"}, {"s1", true, false, "p2p:"}, {"s2", true, false,
                                                                                           "https://media.lan:8443"}}),
         {}, ConnectionStatus::online, q("media.lan"), 2, false, true},
        {"other kinds never get a host", record("j", SourceKind::jellyfin, {{"s1", true, false, "http://jf.lan"}}),
         {}, ConnectionStatus::online, std::nullopt, 1, false, true},
        {"a lock on a gone server still counts",
         record("j", SourceKind::jellyfin, {{"s1"}, {"s2", true, true, "", SourceLock::locked}}), {},
         ConnectionStatus::online, std::nullopt, 1, true, true},
        {"Stash stays out of All servers by default", record("st", SourceKind::stash, {{"s1"}}), {},
         ConnectionStatus::online, std::nullopt, 1, false, false},
        {"a stored choice brings Stash in", record("st", SourceKind::stash, {{"s1"}}), {{stashId, true}},
         ConnectionStatus::online, std::nullopt, 1, false, true},
        {"a stored choice takes Jellyfin out", record("j", SourceKind::jellyfin, {{"s1"}}), {{jellyId, false}},
         ConnectionStatus::online, std::nullopt, 1, false, false},
        {"a present server whose last contact failed: offline", record("j", SourceKind::files, {{"s1"}}), {},
         ConnectionStatus::offline, std::nullopt, 1, false, true, {jellyId.value}},
        {"one of two servers still answering: online", record("j", SourceKind::jellyfin, {{"s1"}, {"s2"}}), {},
         ConnectionStatus::online, std::nullopt, 2, false, true, {jellyId.value}},
        {"a failed contact elsewhere changes nothing", record("st", SourceKind::jellyfin, {{"s1"}}), {},
         ConnectionStatus::online, std::nullopt, 1, false, true, {jellyId.value}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to any failure below, as the expectations share the same lines.
        SCOPED_TRACE(c.name);
        const auto server = connectionServerOf(c.record, c.choices, c.unreachable);
        EXPECT_EQ(server.status, c.status);
        EXPECT_EQ(server.host, c.host);
        EXPECT_EQ(server.serverCount, c.serverCount);
        EXPECT_EQ(server.locked, c.locked);
        EXPECT_EQ(server.inAllServers, c.inAll);
        EXPECT_EQ(server.displayName, c.record->account().displayName);
    }
}

// Copies the records into the snapshot, so the shared pointers passed in are not the ones the
// overview will hold.
SourceSnapshot snapshotOf(std::vector<std::shared_ptr<const SourceAccountRecord>> records) {
    SourceSnapshot snapshot;
    for (const auto& r : records) snapshot.records.push_back(*r);
    return snapshot;
}

// Reduces the cards to their ids, which lets one comparison check both which accounts are listed
// and in what order.
QStringList accountIds(const ConnectionsOverview& overview) {
    QStringList ids;
    for (const auto& server : overview.servers) ids << server.accountId();
    return ids;
}

// Covers two independent reasons for an account not being listed: its servers are hidden while
// protected sources are locked, or the registry is not in its plain data state.
TEST(ConnectionsOverviewBuild, HiddenAccountsAndRegistryStates) {
    // Account "a" has both servers hidden, "b" only one of two, and "c" has none. While locked,
    // only "a" drops out; "c" shows that an empty account is not taken for a hidden one.
    const auto snapshot =
        snapshotOf({record("a", SourceKind::jellyfin, {{"s1", true, false, "", SourceLock::hidden},
                                                       {"s2", true, false, "", SourceLock::hidden}}),
                    record("b", SourceKind::plex, {{"s1", true, false, "", SourceLock::hidden}, {"s2"}}),
                    record("c", SourceKind::files, {})});
    const auto failure = std::make_exception_ptr(std::runtime_error("box"));
    struct Case {
        const char* name;
        AsyncValue<SourceSnapshot> registry;
        bool unlocked;
        QStringList accounts;
        bool loading;
        bool failed;
    };
    // The rows without a plain value run unlocked, so an empty list there cannot come from the
    // hiding rule. The last two carry the full snapshot and still expect no accounts; they differ
    // in the failed flag, which only the error sets.
    const Case cases[] = {
        {"locked: a wholly hidden account is left out", AsyncValue<SourceSnapshot>::data(snapshot), false,
         {q("b"), q("c")}, false, false},
        {"unlocked: it is listed", AsyncValue<SourceSnapshot>::data(snapshot), true, {q("a"), q("b"), q("c")}, false,
         false},
        {"first load", AsyncValue<SourceSnapshot>::loading(), true, {}, true, false},
        {"failed load", AsyncValue<SourceSnapshot>::error(failure), true, {}, false, true},
        {"reloading over an earlier value", AsyncValue<SourceSnapshot>::data(snapshot).asLoading(), true, {}, false,
         false},
        {"an error that keeps the earlier value", AsyncValue<SourceSnapshot>::error(failure, snapshot), true, {},
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer inputs keep their defaults. With a null store the device part is skipped, so
        // these rows depend on the registry alone.
        ConnectionsInputs in;
        in.registry = c.registry;
        in.unlocked = c.unlocked;
        const auto overview = buildConnectionsOverview(in);
        EXPECT_EQ(accountIds(overview), c.accounts);
        EXPECT_EQ(overview.sourcesLoading, c.loading);
        EXPECT_EQ(overview.sourcesFailed, c.failed);
    }
}

PeerMember member(const char* nodeId, const char* name, bool revoked = false) {
    PeerMember m;
    m.nodeId = q(nodeId);
    m.deviceName = q(name);
    m.platform = q("android");
    m.revoked = revoked;
    return m;
}

// Walks one set of inputs through several group states. The steps build on each other: `in` is
// changed in place, so a value set for one step stays until it is put back.
TEST(ConnectionsOverviewBuild, DevicesOfTheGroup) {
    InMemoryPeerSyncStore store;
    // Stored in mixed case, while selfNodeId below is "abcd"; the member is left out only if the
    // comparison ignores case.
    test::runTask(store.putMember(member("AbCd", "This one")));
    test::runTask(store.putMember(member("n2", "Phone")));
    test::runTask(store.putMember(member("n3", "Old tablet", true)));
    test::runTask(store.putMember(member("n4", "Laptop")));
    // Only "n2" gets a watermark, so the two listed devices cover both a known and a missing sync
    // time.
    PeerWatermark mark;
    mark.lastSyncedAt = 1'700'000'000'000;
    test::runTask(store.setWatermark(q("n2"), mark));

    ConnectionsInputs in;
    // A loaded but empty registry, so no account plays a part in what follows.
    in.registry = AsyncValue<SourceSnapshot>::data({});
    // The inputs hold a plain pointer, so the store has to outlive each build that uses it.
    in.peerStore = &store;
    in.selfNodeId = q("abcd");
    in.deviceName = q("desk");
    const auto overview = buildConnectionsOverview(in);
    // Four members go in; "AbCd" is this node and "n3" is revoked, which leaves "n2" and "n4". The
    // check is an ASSERT because the lines below index into the list.
    ASSERT_EQ(overview.devices.size(), 2u) << "this node (any case) and revoked members are not listed";
    EXPECT_EQ(overview.devices[0].deviceName, q("Phone"));
    ASSERT_TRUE(overview.devices[0].lastSynced);
    // Compared as milliseconds since the epoch, because the overview holds local time and the
    // result must not depend on the machine's time zone.
    EXPECT_EQ(overview.devices[0].lastSynced->toMSecsSinceEpoch(), mark.lastSyncedAt);
    EXPECT_EQ(overview.devices[1].deviceName, q("Laptop"));
    EXPECT_FALSE(overview.devices[1].lastSynced) << "no watermark, no sync time";
    EXPECT_TRUE(overview.inGroup) << "unpaired, but members are still listed";
    EXPECT_EQ(overview.thisDeviceName, q("desk"));
    EXPECT_EQ(overview.thisDevicePlatform, q("linux"));

    // While this node's id is being read no member can be told from it:
    // none is listed and no group is shown, whatever the service reports.
    in.selfPending = true;
    // Set to true on purpose: paired alone would show the group, so the false below proves that
    // the pending id takes precedence.
    in.paired = true;
    const auto reading = buildConnectionsOverview(in);
    EXPECT_TRUE(reading.devices.empty());
    EXPECT_FALSE(reading.inGroup);
    EXPECT_EQ(reading.thisDeviceName, q("desk"));
    // Both flags go back, so that the next step starts unpaired and with a known id.
    in.selfPending = false;
    in.paired = false;

    // With no members left to list, the group flag follows `paired` alone, first false and then
    // true.
    InMemoryPeerSyncStore empty;
    in.peerStore = &empty;
    EXPECT_FALSE(buildConnectionsOverview(in).inGroup);
    in.paired = true;
    EXPECT_TRUE(buildConnectionsOverview(in).inGroup);
}

TEST(ConnectionsOverviewEquality, AnAccountReadAgainChangesNoCard) {
    // The two cards come from separately built records, so their pointers differ and equality has
    // to rest on the account id and the visible fields.
    const auto first = connectionServerOf(record("j", SourceKind::jellyfin, {{"s1"}}), {});
    auto again = connectionServerOf(record("j", SourceKind::jellyfin, {{"s1"}}), {});
    EXPECT_EQ(first, again);
    // Equal values must hash alike, or a hashed container would treat the same card as two.
    EXPECT_EQ(qHash(first), qHash(again));
    // One changed visible field is enough to make the cards differ, though the account is the
    // same.
    again.displayName = q("Renamed");
    EXPECT_NE(first, again);
    EXPECT_NE(first, connectionServerOf(record("k", SourceKind::jellyfin, {{"s1"}}), {}));

    ConnectionsOverview a;
    a.servers = {first};
    // Copied before the changes, so `b` differs from `a` only in what is set below.
    ConnectionsOverview b = a;
    b.thisDevicePlatform = q("other");
    EXPECT_EQ(a, b) << "the platform word is fixed within a run";
    b.sourcesLoading = true;
    EXPECT_NE(a, b);
}

// Words in odd case, such as "IOS" and "MacOS", must give the proper spelling, while the unknown
// "PalmOS" comes back untouched. "web" has a name but shares the general "devices" icon with
// unknown words.
TEST(ConnectionPlatform, NamesAndIcons) {
    const struct {
        const char* word;
        const char* name;
        const char* icon;
    } cases[] = {
        {"android", "Android", "phone_android"}, {"IOS", "iOS", "phone_iphone"},
        {"MacOS", "macOS", "laptop_mac"},        {"windows", "Windows", "desktop_windows"},
        {"linux", "Linux", "computer"},          {"web", "Web", "devices"},
        {"PalmOS", "PalmOS", "devices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(connectionPlatformName(q(c.word)), q(c.name));
        EXPECT_EQ(connectionPlatformIcon(q(c.word)), q(c.icon));
    }
}

// A group whose pairing state and name the test sets.
class ScriptedPeerSync : public PeerSyncService {
public:
    // Setting this notifies nobody; the test has to emit stateChanged itself afterwards.
    bool paired = false;
    bool isPaired() const override { return paired; }
    QString deviceName() const override { return QStringLiteral("desk"); }
};

// Runs the provider against in-memory stores and records each overview it delivers. The steps are
// in sequence: the account appears, a write that changes no card stays silent, a peer joins, and
// finally the account asks for a new sign-in.
TEST(ConnectionsOverviewProvider, FollowsTheRegistryAndThePeerGroup) {
    test::InMemorySources sources;
    // The account is stored before the container exists, so the registry has something to load
    // from the start.
    test::runTask(sources.store->putAccount(*record("j", SourceKind::jellyfin, {{"s1"}})));
    auto peers = std::make_shared<InMemoryPeerSyncStore>();
    auto sync = std::make_shared<ScriptedPeerSync>();
    auto overrides = sources.overrides();
    // The casts give the overrides the base pointer types in place of the concrete test classes.
    overrides.push_back(peerSyncStoreProvider.overrideWithValue(std::static_pointer_cast<PeerSyncStore>(peers)));
    overrides.push_back(peerSyncServiceProvider.overrideWithValue(std::static_pointer_cast<PeerSyncService>(sync)));
    // The roster shares the `peers` store with the override above, so both see the members added
    // later. Its first function reports "self" as this node's id, which the member of that name
    // below must match.
    overrides.push_back(peerGroupRosterProvider.overrideWithValue(std::make_shared<PeerGroupRoster>(
        peers, [] { return std::optional<QString>(QStringLiteral("self")); }, [](const QString&) { return false; })));
    ProviderContainer container(overrides);

    // Keeps each delivered overview, so the test can look at the latest one and also count
    // deliveries.
    std::vector<ConnectionsOverview> seen;
    // fireImmediately delivers the current overview during the call. Without it `seen` could still
    // be empty when the wait below calls seen.back().
    auto sub = container.listen(connectionsOverviewProvider,
                                [&](const auto&, const ConnectionsOverview& next) { seen.push_back(next); },
                                {.fireImmediately = true});
    ASSERT_TRUE(test::spinUntil([&] { return !seen.back().servers.empty(); }));
    EXPECT_EQ(seen.back().thisDeviceName, q("desk"));
    // Taken after the account has arrived, so that later growth can only come from a new delivery.
    const auto before = seen.size();

    // Choosing the active source writes the registry, but no card changes.
    test::runTask(container.notifier(sourceRecordsProvider)->setActive(SourceId::of(q("j"), q("owner"), q("s1"))));
    // Lets queued work run first; otherwise a late delivery would escape the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), before);

    // This node's own entry is added next to the phone, so the wait for exactly one device also
    // checks that "self" is filtered out.
    test::runTask(peers->putMember(member("self", "desk")));
    test::runTask(peers->putMember(member("n2", "Phone")));
    // Set before the signal, so that a listener calling isPaired in response reads the new value.
    sync->paired = true;
    Q_EMIT sync->stateChanged();
    ASSERT_TRUE(test::spinUntil([&] { return seen.back().devices.size() == 1; }));
    EXPECT_TRUE(seen.back().inGroup);

    // Needs no new sign-in state from the test itself: the change goes through the registry's
    // notifier and has to reach the card's status. The account stays listed, which keeps
    // servers.front() valid in the wait.
    test::runTask(container.notifier(sourceRecordsProvider)->markNeedsReauth(q("j")));
    ASSERT_TRUE(test::spinUntil([&] { return seen.back().servers.front().status == ConnectionStatus::needsSignIn; }));
}

}  // namespace
}  // namespace tavro
