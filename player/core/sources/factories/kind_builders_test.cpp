/*
 * Checks how a stored account record becomes a Jellyfin, Plex or Stash media source, and how the
 * client's callbacks reach back into the record and the secrets. A test stores its records, calls
 * startKinds, reads an entry to trigger the build, and then drives the captured token getters,
 * refusal callbacks and connections by hand. The real buildThirdPartySource runs throughout; only
 * the kits behind it are replaced. Time comes from a fake clock, so a fetch stays in flight until
 * the test advances it. The results are read from the record, the number of store writes and the
 * captured parts.
 */
#include "player/core/sources/factories/factories_test_support.h"
#include "tests/support/log_capture.h"

using namespace std::chrono_literals;

namespace tavro {
namespace {

using test::conn;
using test::ready;
using test::refused;
using test::sid;

SourceServer server(const QString& account, const QString& id, std::vector<ServerConnection> connections,
                    std::optional<QString> machineIdentifier = std::nullopt, bool httpsRequired = false) {
    SourceServer s = test::testServer(account, id);
    s.connections = std::move(connections);
    s.machineIdentifier = std::move(machineIdentifier);
    s.httpsRequired = httpsRequired;
    return s;
}

// Builds a record with two profiles, owner and kid. activeProfile lands only in the account, so
// passing "kid" gives a record whose active profile differs from the owner profile named in the
// source ids. The Plex write-back depends on that difference.
SourceAccountRecord account(const QString& id, SourceKind kind, std::vector<SourceServer> servers,
                            const QString& activeProfile = QStringLiteral("owner")) {
    ProviderAccount a{id, kind, QStringLiteral("Account ") + id, SourceSecrets::newStorageNamespace(id), activeProfile,
                      false};
    return SourceAccountRecord(a, 1,
                               {SourceProfile{QStringLiteral("owner"), id, QStringLiteral("Owner"), true, false},
                                SourceProfile{QStringLiteral("kid"), id, QStringLiteral("Kid"), false, false}},
                               std::move(servers));
}

// The client text comes back in accountAsked, which shows that the Plex identity, not the Jellyfin
// one, reached the account service.
ClientIdentityFuture identity(const char* client) {
    const ClientIdentity value{QString::fromLatin1(client), QStringLiteral("1.0"), QStringLiteral("Tavro")};
    return std::make_shared<SharedFuture<ClientIdentity>>([value] { return ready(value); });
}

// Fake Jellyfin, Plex and Stash kits that record what the builders hand them.
class KindBuilders : public test::FactoryTest {
protected:
    // Call it after storing the records and before reading an entry, because the overrides are
    // fixed when the container starts. The kept parts follow the build order: a second build of
    // the same Jellyfin id lands at jellyfinParts[1].
    void startKinds() {
        auto jellyfin = std::make_shared<JellyfinKit>();
        // An address missing from reportedIds answers an empty identity here, because this probe
        // returns a plain string; the Plex probe answers nullopt for the same case. Either way the
        // address does not match the id that the race expects.
        jellyfin->identityProbe = [this](auto, QUrl address, auto) { return ready(reportedIds.value(address.toString())); };
        jellyfin->rankConnections = [](const std::vector<ServerConnection>& c) { return c; };
        jellyfin->publicInfo = [this](auto, QUrl address, std::chrono::milliseconds limit) {
            infoAsked.push_back({address, limit});
            return ready(info);
        };
        jellyfin->makeSource = [this](JellyfinParts parts) {
            jellyfinParts.push_back(parts);
            return withConnection(parts.source, parts.connection);
        };
        auto plex = std::make_shared<PlexKit>();
        plex->identityProbe = [this](auto, QUrl address, auto) {
            const auto it = reportedIds.find(address.toString());
            return ready(it == reportedIds.end() ? std::optional<QString>() : std::optional<QString>(*it));
        };
        plex->rankConnections = [this](const std::vector<ServerConnection>& c, bool insecureLocal) {
            insecureLocalAllowed.push_back(insecureLocal);
            return c;
        };
        // Counts the call before answerResources sleeps, so a second fetch shows up even while the
        // first is still waiting.
        plex->accountServers = [this](auto, ClientIdentity who, QUrl base, QString userToken) {
            ++accountCalls;
            accountAsked << who.clientId + u' ' + base.toString() + u' ' + userToken;
            return answerResources();
        };
        plex->makeSource = [this](PlexParts parts) {
            plexParts.push_back(parts);
            return withConnection(parts.source, parts.connection);
        };
        auto stash = std::make_shared<StashKit>();
        stash->makeSource = [this](StashParts parts) {
            stashParts.push_back(parts);
            return std::make_shared<test::FakeMediaSource>(parts.source, events);
        };
        auto refs = &this->refs;
        start({jellyfinKitProvider.overrideWithValue(jellyfin), plexKitProvider.overrideWithValue(plex),
               stashKitProvider.overrideWithValue(stash), jellyfinIdentityProvider.overrideWithValue(identity("jf")),
               plexIdentityProvider.overrideWithValue(identity("px")),
               mediaSourceBuilderProvider.overrideWithValue([refs](Ref ref, const Source& source) {
                   // Notes the ref before the build, so a test can keep the ref of an entry that
                   // is later replaced and see what work done through it still changes.
                   refs->push_back(ref);
                   return buildThirdPartySource(ref, source);
               })});
    }
    // The callback holds a share of the connection and disposes it when run. The Jellyfin
    // factory's own slot for the connection is only a weak pointer, so an owner on the client side
    // has to exist.
    std::shared_ptr<MediaSource> withConnection(const Source& source, std::shared_ptr<RacingConnection> connection) {
        return std::make_shared<test::FakeMediaSource>(source, events, [connection] { connection->dispose(); });
    }
    // The sleep leaves the fetch in flight for one second of fake time, which lets a second source
    // join it. The error and the list are read after the sleep, so a value set before the clock
    // moves still counts.
    QCoro::Task<std::vector<PlexResource>> answerResources() {
        co_await clock.sleep(1s);
        if (accountError) throw *accountError;
        co_return std::vector<PlexResource>(resources);
    }
    void write(const QString& key, const QString& value) { test::startTask(storage.write(key, value)); }
    bool flagged(const QString& accountId) { return record(accountId)->account().needsReauth; }
    std::optional<QString> token(const TokenGetter& getter) {
        auto probe = test::startTask(getter());
        finish(probe);
        return probe->value();
    }

    QHash<QString, QString> reportedIds;  // address -> identity it reports
    JellyfinServerInfo info;
    std::vector<std::pair<QUrl, std::chrono::milliseconds>> infoAsked;
    std::vector<PlexResource> resources;
    std::optional<SourceException> accountError;
    int accountCalls = 0;
    QStringList accountAsked;
    // One entry for each ranking, so the length also shows how often addresses were ranked.
    std::vector<bool> insecureLocalAllowed;
    std::vector<JellyfinParts> jellyfinParts;
    std::vector<PlexParts> plexParts;
    std::vector<StashParts> stashParts;
    std::vector<Ref> refs;
};

TEST(CachedSecret, SharesOneLoadKeepsSuccessAndForgetsFailure) {
    FakeClock clock;
    int loads = 0;
    // Load 0 fails, loads 1 and 2 succeed, and the token text carries the load number, so
    // "token-1" proves that the second load gave the answer.
    std::vector<std::optional<SourceException>> outcomes{SourceException(SourceErrorKind::unreachable), std::nullopt,
                                                         std::nullopt};
    auto loader = [&]() -> QCoro::Task<std::optional<QString>> {
        const int n = loads++;
        co_await clock.sleep(1s);
        if (outcomes.at(n)) throw *outcomes.at(n);
        co_return QStringLiteral("token-%1").arg(n);
    };
    _CachedSecret secret(loader);

    auto a = test::startTask(secret.call());
    auto b = test::startTask(secret.call());
    clock.advance(1s);
    ASSERT_TRUE(a->failed() && b->failed());
    EXPECT_EQ(loads, 1);  // both callers joined one load, and both saw its failure

    auto c = test::startTask(secret.call());  // the failure was not kept
    clock.advance(1s);
    EXPECT_EQ(c->value(), QStringLiteral("token-1"));
    // The clock is not advanced after this call. A new load would still be asleep, so a value at
    // this point can only come from the cache.
    auto d = test::startTask(secret.call());
    EXPECT_EQ(d->value(), QStringLiteral("token-1"));  // kept, no new load
    EXPECT_EQ(loads, 2);

    // Drops a kept success, so the next call runs load 2.
    secret.clear();
    auto e = test::startTask(secret.call());
    clock.advance(1s);
    EXPECT_EQ(e->value(), QStringLiteral("token-2"));
}

// Each kind's token is its own secret, loaded once, and a refusal clears it and
// flags the account.
TEST_F(KindBuilders, TokensAreCachedUntilARefusalWhichFlagsTheAccount) {
    storeRecord(account(QStringLiteral("j"), SourceKind::jellyfin, {server("j", "s1", {conn("https://jf.example.com")})}));
    storeRecord(account(QStringLiteral("p"), SourceKind::plex, {server("p", "s1", {conn("https://px.example.com")})}));
    storeRecord(account(QStringLiteral("st"), SourceKind::stash,
                        {server("st", "s1", {conn("http://192.168.1.30:9999", true), conn("https://st.example.com")})}));
    startKinds();
    const auto j = record(QStringLiteral("j"))->account();
    const auto p = record(QStringLiteral("p"))->account();
    const auto st = record(QStringLiteral("st"))->account();
    const QString jKey = SourceSecrets::accountTokenKey(j);
    const QString pKey = SourceSecrets::_serverKey(p, QStringLiteral("owner"), QStringLiteral("s1"));
    const QString stKey = SourceSecrets::accountTokenKey(st);
    write(jKey, QStringLiteral("j-1"));
    write(pKey, QStringLiteral("p-1"));
    // A decoy: the Plex client needs the token of the server, and a getter that read the account
    // key would answer this text and fail the first comparison in the loop.
    write(SourceSecrets::accountTokenKey(p), QStringLiteral("not the server token"));
    write(stKey, QStringLiteral("st-1"));
    object("j:owner:s1");
    object("p:owner:s1");
    object("st:owner:s1");
    ASSERT_EQ(jellyfinParts.size(), 1u);
    ASSERT_EQ(plexParts.size(), 1u);
    ASSERT_EQ(stashParts.size(), 1u);

    struct Case {
        QString account;
        QString key;
        TokenGetter token;
        std::function<void()> onUnauthorized;
    };
    const std::vector<Case> cases{
        {QStringLiteral("j"), jKey, jellyfinParts[0].token, jellyfinParts[0].onUnauthorized},
        {QStringLiteral("p"), pKey, plexParts[0].token, plexParts[0].onUnauthorized},
        {QStringLiteral("st"), stKey, stashParts[0].apiKey, stashParts[0].onUnauthorized},
    };
    // For account j the first call loads "j-1". The stored value then becomes "j-2" while the
    // getter still answers "j-1". Only the refusal clears the cache, so the last call loads "j-2".
    // The flag is written by a spawned task, which is why settle has to run before it is checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account.toStdString());
        EXPECT_EQ(token(c.token), c.account + QStringLiteral("-1"));
        write(c.key, c.account + QStringLiteral("-2"));
        EXPECT_EQ(token(c.token), c.account + QStringLiteral("-1"));
        EXPECT_FALSE(flagged(c.account));
        c.onUnauthorized();
        settle();
        EXPECT_TRUE(flagged(c.account));
        EXPECT_EQ(token(c.token), c.account + QStringLiteral("-2"));
    }

    EXPECT_EQ(jellyfinParts[0].userId, QStringLiteral("owner"));
    EXPECT_EQ(stashParts[0].connection, conn("http://192.168.1.30:9999", true));
    EXPECT_LT(stashParts[0].seed, quint32(1) << 31);
}

// An old client can outlive its entry and still call back. Its ref is unmounted by then, and that
// alone keeps _flagReauth and the rediscovery from touching the record.
TEST_F(KindBuilders, AnEntryRebuiltSinceNeitherFlagsNorWrites) {
    storeRecord(account(QStringLiteral("j"), SourceKind::jellyfin, {server("j", "s1", {conn("https://jf.example.com")})}));
    startKinds();
    auto watched = container->listen(mediaSourceProvider(sid("j:owner:s1")), [](const auto&, const auto&) {});
    // Copies, not references: the rebuild appends to both vectors and may move their elements.
    const auto old = jellyfinParts.at(0);
    const Ref oldRef = refs.at(0);
    container->invalidate(mediaSourceProvider(sid("j:owner:s1")));
    ASSERT_EQ(jellyfinParts.size(), 2u);
    EXPECT_FALSE(oldRef.mounted());

    old.onUnauthorized();
    settle();
    EXPECT_FALSE(flagged(QStringLiteral("j")));

    info = JellyfinServerInfo{QStringLiteral("s1"), {}, {}, {}, QStringLiteral("http://10.0.0.5:8096")};
    const int writes = store->writes;
    // A rediscovery through the old entry answers the fresh list but leaves the record alone.
    auto kit = container->read(jellyfinKitProvider);
    // The empty function makes the rediscovery ask the first stored address. The private local
    // address gives a list that differs from the stored one, so the unmounted ref is the only
    // reason not to write.
    auto fresh = test::startTask(_rediscoverJellyfin(oldRef, old.source, kit, old.http, {}));
    finish(fresh);
    EXPECT_EQ(fresh->value(), (std::vector<ServerConnection>{conn("https://jf.example.com"), conn("http://10.0.0.5:8096", true)}));
    EXPECT_EQ(store->writes, writes);
}

// The list a Jellyfin rediscovery answers, and whether it is written back.
TEST_F(KindBuilders, JellyfinRediscoveryKeepsOnlyUsefulLocalAddresses) {
    struct Case {
        const char* name;
        std::vector<ServerConnection> stored;
        QString reportedId;
        std::optional<QString> localAddress;
        std::vector<ServerConnection> expected;
        bool written;
    };
    const auto lan = conn("http://192.168.1.10:8096", true);
    const auto wan = conn("https://jf.example.com");
    // The first case keeps the list because the identity is not s1. The next five report s1 but
    // offer no address worth adding. The last one writes although no address is new: its stored
    // entry has a private host without the local mark, and jellyfinConnections works that mark out
    // again from the host.
    const std::vector<Case> cases{
        {"another server at the address", {lan}, "other", "http://10.0.0.5:8096", {lan}, false},
        {"no local address", {wan}, "s1", std::nullopt, {wan}, false},
        {"local address equals the first", {lan}, "s1", "http://192.168.1.10:8096/", {lan}, false},
        {"public local address", {wan}, "s1", "http://8.8.8.8:8096", {wan}, false},
        {"unparseable local address", {wan}, "s1", "http://[::1", {wan}, false},
        {"not http", {wan}, "s1", "ftp://10.0.0.5", {wan}, false},
        {"new private address", {wan}, "s1", "http://10.0.0.5:8096", {wan, conn("http://10.0.0.5:8096", true)}, true},
        {"first becomes local", {conn("http://192.168.1.10:8096")}, "s1", std::nullopt, {lan}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        // The second server, s2, is there to show that a write changes the matching server alone.
        storeRecord(account(id, SourceKind::jellyfin,
                            {server(id, "s1", cases[i].stored), server(id, "s2", {conn("https://other.example.com")})}));
    }
    startKinds();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("c%1").arg(i);
        info = JellyfinServerInfo{c.reportedId, {}, {}, {}, c.localAddress};
        // Reading the entry builds it, which puts its parts at the back of jellyfinParts; the next
        // line relies on that.
        container->read(mediaSourceProvider(SourceId::of(id, QStringLiteral("owner"), QStringLiteral("s1"))));
        const auto connection = jellyfinParts.back().connection;
        const int writes = store->writes;
        run(connection->refresh(true));

        EXPECT_EQ(connection->connections(), c.expected);
        EXPECT_EQ(infoAsked.back().first, c.stored.front().uri);  // nothing adopted yet
        EXPECT_EQ(infoAsked.back().second, 15s);
        EXPECT_EQ(store->writes - writes, c.written ? 1 : 0);
        const auto servers = record(id)->servers();
        EXPECT_EQ(servers[0].connections, c.written ? c.expected : c.stored);
        EXPECT_EQ(servers[1].connections, (std::vector<ServerConnection>{conn("https://other.example.com")}));
    }
}

TEST_F(KindBuilders, JellyfinRediscoveryAsksTheAdoptedAddress) {
    storeRecord(account(QStringLiteral("j"), SourceKind::jellyfin,
                        {server("j", "s1", {conn("http://192.168.1.10:8096", true), conn("https://jf.example.com")})}));
    // Only the second address reports s1. The first has no entry, so the race settles on the
    // second although it is stored later.
    reportedIds[QStringLiteral("https://jf.example.com")] = QStringLiteral("s1");
    startKinds();
    object("j:owner:s1");
    const auto connection = jellyfinParts.at(0).connection;
    auto base = test::startTask(connection->base());
    finish(base);
    ASSERT_EQ(base->value(), QUrl(QStringLiteral("https://jf.example.com")));

    // The base is settled before this refresh on purpose: the rediscovery asks the adopted address
    // and falls back to the first stored one when none is adopted.
    info = JellyfinServerInfo{QStringLiteral("s1"), {}, {}, {}, std::nullopt};
    run(connection->refresh(true));
    EXPECT_EQ(infoAsked.at(0).first, QUrl(QStringLiteral("https://jf.example.com")));
}

TEST_F(KindBuilders, PlexRacesTheMachineIdentifierOrElseTheServerId) {
    // The first two servers report what their race expects: m-1 where a machine identifier is
    // stored, and the server id s2 where none is. The third reports its server id while m-3 is
    // expected, so its base fails.
    storeRecord(account(QStringLiteral("p"), SourceKind::plex,
                        {server("p", "s1", {conn("http://192.168.1.21:32400", true)}, QStringLiteral("m-1")),
                         server("p", "s2", {conn("http://192.168.1.22:32400", true)}),
                         server("p", "s3", {conn("https://px3.example.com")}, QStringLiteral("m-3"), true)}));
    reportedIds[QStringLiteral("http://192.168.1.21:32400")] = QStringLiteral("m-1");
    reportedIds[QStringLiteral("http://192.168.1.22:32400")] = QStringLiteral("s2");
    reportedIds[QStringLiteral("https://px3.example.com")] = QStringLiteral("s3");  // not its machine identifier
    startKinds();
    for (const char* id : {"p:owner:s1", "p:owner:s2", "p:owner:s3"}) object(id);
    ASSERT_EQ(plexParts.size(), 3u);

    std::vector<std::shared_ptr<test::TaskProbe<QUrl>>> bases;
    for (const auto& parts : plexParts) bases.push_back(test::startTask(parts.connection->base()));
    clock.advance(7s);
    EXPECT_EQ(bases[0]->value(), QUrl(QStringLiteral("http://192.168.1.21:32400")));
    EXPECT_EQ(bases[1]->value(), QUrl(QStringLiteral("http://192.168.1.22:32400")));
    EXPECT_TRUE(bases[2]->failed());
    // The flag is the reverse of httpsRequired, so only the third server rules out insecure local
    // addresses.
    EXPECT_EQ(insecureLocalAllowed, (std::vector<bool>{true, true, false}));
}

// Two Plex servers of one account, with their entries already built. The account service lists
// both under other addresses than the stored ones, so a fetched list is easy to tell from a kept
// one.
class PlexRediscovery : public KindBuilders {
protected:
    void SetUp() override {
        storeRecord(account(QStringLiteral("p"), SourceKind::plex,
                            {server("p", "s1", {conn("https://old1.example.com")}),
                             server("p", "s2", {conn("https://old2.example.com")})},
                            activeProfile));
        write(SourceSecrets::accountTokenKey(record(QStringLiteral("p"))->account()), QStringLiteral("user-token"));
        resources = {PlexResource{QStringLiteral("s1"), QStringLiteral("Den"), true, {conn("https://new1.example.com")}},
                     PlexResource{QStringLiteral("s2"), QStringLiteral("Attic"), false, {conn("https://new2.example.com")}}};
        startKinds();
        object("p:owner:s1");
        object("p:owner:s2");
    }
    std::shared_ptr<RacingConnection> connection(int i) { return plexParts.at(i).connection; }
    // Must be set before SetUp, which builds the record from it; the derived fixture does so in
    // its constructor.
    QString activeProfile = QStringLiteral("owner");
};

TEST_F(PlexRediscovery, SourcesOfOneProfileShareOneAccountServiceFetch) {
    auto first = test::startTask(connection(0)->refresh(true));
    // Starts before the clock moves, so it finds the first refresh's fetch in the pending map
    // under the shared key "p/owner" and joins it.
    auto second = test::startTask(connection(1)->refresh(true));
    finish(first);
    finish(second);
    EXPECT_EQ(accountCalls, 1);
    EXPECT_EQ(accountAsked, QStringList{"px https://plex.tv user-token"});
    EXPECT_EQ(connection(0)->connections(), resources[0].connections);
    EXPECT_EQ(connection(1)->connections(), resources[1].connections);
    const auto servers = record(QStringLiteral("p"))->servers();
    EXPECT_EQ(servers[0].connections, resources[0].connections);
    EXPECT_EQ(servers[1].name, QStringLiteral("Attic"));
    EXPECT_FALSE(servers[1].presence);
    // The fetch takes its own entry out when it ends. If one stayed behind, the next refresh would
    // find it instead of starting a new fetch.
    EXPECT_TRUE(container->read(_plexRediscoveriesProvider)->pending.empty());

    run(connection(0)->refresh(true));  // the finished fetch is not reused
    EXPECT_EQ(accountCalls, 2);
}

TEST_F(PlexRediscovery, AServerTheAccountNoLongerListsIsGoneAndItsObjectDisposed) {
    const int s2 = test::numberOf(object("p:owner:s2"));
    // Leaves only s1 in the answer, so a refresh asked for by s1 marks s2 gone. That takes s2 out
    // of the source list, and the listener in its entry releases the object although nobody
    // watches it. The object of s1 stays, since the log holds no event for it.
    resources.pop_back();
    events->clear();
    run(connection(0)->refresh(true));

    EXPECT_TRUE(record(QStringLiteral("p"))->servers()[1].gone);
    EXPECT_EQ(container->read(sourcesProvider).size(), 1u);
    EXPECT_EQ(*events, (QStringList{QStringLiteral("unfollow #%1").arg(s2), QStringLiteral("dispose #%1").arg(s2)}));
    EXPECT_EQ(object("p:owner:s2"), nullptr);
}

class PlexRediscoveryOtherProfile : public PlexRediscovery {
protected:
    PlexRediscoveryOtherProfile() { activeProfile = QStringLiteral("kid"); }
};

// The sources belong to the owner while kid is active. reconciledForProfile then answers nullopt,
// which leaves the record unwritten, but the caller still gets the fetched list.
TEST_F(PlexRediscoveryOtherProfile, WritesNothingButAnswersTheFetchedConnections) {
    const int writes = store->writes;
    run(connection(0)->refresh(true));
    EXPECT_EQ(accountCalls, 1);
    EXPECT_EQ(connection(0)->connections(), resources[0].connections);
    EXPECT_EQ(store->writes, writes);
    EXPECT_EQ(record(QStringLiteral("p"))->servers()[0].connections,
              (std::vector<ServerConnection>{conn("https://old1.example.com")}));
}

TEST_F(PlexRediscovery, ARefusedAccountServiceFlagsTheAccountAndKeepsTheStoredList) {
    accountError = SourceException(SourceErrorKind::unauthorized);
    test::LogCapture log;
    run(connection(0)->refresh(true));
    settle();
    EXPECT_TRUE(flagged(QStringLiteral("p")));
    EXPECT_EQ(connection(0)->connections(), (std::vector<ServerConnection>{conn("https://old1.example.com")}));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[RacingConnection] Could not re-fetch connections: ")));

    accountError = SourceException(SourceErrorKind::unreachable);
    // Takes the flag off again; otherwise the last expectation would see the one left by the
    // refused fetch.
    run(registry()->putAccount(record(QStringLiteral("p"))->copyWith(
        {.account = record(QStringLiteral("p"))->account().copyWith(false)})));
    run(connection(1)->refresh(true));
    EXPECT_FALSE(flagged(QStringLiteral("p")));  // only a refusal flags
}

TEST_F(PlexRediscovery, WithoutAUserTokenTheStoredListStays) {
    // Without the token the fetch answers nullopt before it reaches the account service, and the
    // rediscovery falls back to the list the source was built with.
    test::startTask(storage.remove(SourceSecrets::accountTokenKey(record(QStringLiteral("p"))->account())));
    run(connection(0)->refresh(true));
    EXPECT_EQ(accountCalls, 0);
    EXPECT_EQ(connection(0)->connections(), (std::vector<ServerConnection>{conn("https://old1.example.com")}));
}

TEST_F(KindBuilders, AStashServerWithoutAddressGetsNoObject) {
    // Stash uses the first stored address directly, without a race, so an empty list leaves
    // nothing to build with and the factory returns before it calls makeSource.
    storeRecord(account(QStringLiteral("st"), SourceKind::stash, {server("st", "s1", {})}));
    startKinds();
    test::LogCapture log;
    EXPECT_EQ(object("st:owner:s1"), nullptr);
    EXPECT_TRUE(stashParts.empty());
    EXPECT_EQ(log.lines(), QStringList{"[Sources] st:owner:s1 has no stored address; it gets no media source"});
}

}  // namespace
}  // namespace tavro
