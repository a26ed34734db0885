/*
 * Drives own-server sources through a fake TavroKit that records what the factory asks of it.
 * Building an object calls makeClient, which stores the client parts, and the tests then send
 * requests through those parts directly. Each request runs the real loader and transport choice
 * over credentials kept in the test storage, and the fake transport answers with the way it was
 * built. A manual clock controls how long reading the credentials takes.
 */
#include "player/core/sources/factories/factories_test_support.h"

using namespace std::chrono_literals;

namespace tavro {
namespace {

using test::ready;
using test::sid;
using test::testRecord;

// Echoes its own origin and the query, so an answer shows both which transport was chosen and
// which request it belongs to.
class FakeTransport : public TavroGqlTransport {
public:
    explicit FakeTransport(QString via) : via_(std::move(via)) {}
    QCoro::Task<Json> send(QString query, Json, GqlOptions) override {
        co_return Json{{"via", via_.toStdString()}, {"query", query.toStdString()}};
    }

private:
    QString via_;
};

// An absent address is left out of the JSON, while a present but empty one is written as an empty
// text; the two lead to different failures.
QString credentialsJson(std::optional<QString> serverUrl, std::optional<QString> nodeAddr) {
    Json json = Json::object();
    if (serverUrl) json["serverUrl"] = serverUrl->toStdString();
    if (nodeAddr) json["nodeAddr"] = nodeAddr->toStdString();
    return QString::fromStdString(json.dump());
}

// An own-server kit over credentials kept as a small JSON text; its client is
// the parts it was given.
class OwnServer : public test::FactoryTest {
protected:
    // Accounts must be stored and readDelay set as each test needs before requests are sent. The
    // kit's callbacks point back into the fixture, where they log reads, transports and clients.
    void startOwn() {
        auto kit = std::make_shared<TavroKit>();
        // Counts at the call, before the delay, so two overlapping loads would show up as two
        // reads.
        kit->readCredentials = [this](std::shared_ptr<SourceSecrets> s, ProviderAccount a) {
            ++credentialReads;
            return readCredentials(std::move(s), std::move(a));
        };
        kit->writeCredentials = [](std::shared_ptr<SourceSecrets> s, ProviderAccount a, TavroCredentials c) {
            return s->writeAccountToken(std::move(a), credentialsJson(c.serverUrl, c.nodeAddr));
        };
        kit->httpTransport = [this](std::shared_ptr<SourceHttp> http, QString url) {
            EXPECT_TRUE(http);
            transports << QStringLiteral("http ") + url;
            return std::make_shared<FakeTransport>(transports.back());
        };
        kit->peerTransport = [this](Ref, QString node) {
            transports << QStringLiteral("peer ") + node;
            return std::make_shared<FakeTransport>(transports.back());
        };
        kit->deviceProfile = [](Ref) {
            return DeviceProfileGetter([] { return std::optional<DeviceProfile>(DeviceProfile{{"mkv"}, {}, {}, {}}); });
        };
        // The null client is enough because makeSource below ignores it; the tests only need the
        // recorded parts.
        kit->makeClient = [this](TavroClientParts parts) {
            clients.push_back(parts);
            return std::shared_ptr<TavroClient>();
        };
        auto events = this->events;
        kit->makeSource = [events](Ref, std::shared_ptr<TavroClient>, Source source) {
            return std::make_shared<test::FakeMediaSource>(source, events);
        };
        start({tavroKitProvider.overrideWithValue(kit)});
    }
    // The delay comes before the check for a missing token, so absent credentials take as long to
    // report as present ones.
    QCoro::Task<std::optional<TavroCredentials>> readCredentials(std::shared_ptr<SourceSecrets> s, ProviderAccount a) {
        auto text = co_await s->accountToken(a);
        co_await clock.sleep(readDelay);
        if (!text) co_return std::nullopt;
        const Json json = parseJson(text->toUtf8());
        TavroCredentials c;
        if (json.contains("serverUrl")) c.serverUrl = QString::fromStdString(json["serverUrl"].get<std::string>());
        if (json.contains("nodeAddr")) c.nodeAddr = QString::fromStdString(json["nodeAddr"].get<std::string>());
        co_return c;
    }
    // With both addresses absent, only the record is stored and the account has no token. Passing
    // empty texts does store a token, one that names no address.
    void storeAccount(const QString& id, std::optional<QString> url, std::optional<QString> node) {
        auto record = testRecord(id, SourceKind::tavro);
        storeRecord(record);
        if (url || node)
            test::startTask(storage.write(SourceSecrets::accountTokenKey(record.account()), credentialsJson(url, node)));
    }
    // Starts the request and then moves the clock by the read delay, so a load begun by this
    // request can finish before the probe is returned.
    std::shared_ptr<test::TaskProbe<Json>> send(const TavroClientParts& client) {
        auto probe = test::startTask(client.transport->send(QStringLiteral("query Q { a }"), Json::object()));
        clock.advance(readDelay);
        return probe;
    }
    bool flagged(const QString& accountId) { return record(accountId)->account().needsReauth; }

    int credentialReads = 0;
    std::chrono::milliseconds readDelay{0};
    QStringList transports;
    std::vector<TavroClientParts> clients;
};

TEST_F(OwnServer, TheTransportFollowsTheStoredCredentials) {
    storeAccount(QStringLiteral("both"), QStringLiteral("https://tv.example.com"), QStringLiteral("{\"id\":\"n1\"}"));
    storeAccount(QStringLiteral("url"), QStringLiteral("https://tv.example.com"), std::nullopt);
    storeAccount(QStringLiteral("none"), QString(), QString());
    startOwn();
    // Building the objects is what fills clients, in this order, so the indexes below match the
    // ids.
    for (const char* id : {"both:owner:s1", "url:owner:s1", "none:owner:s1"}) object(id);
    ASSERT_EQ(clients.size(), 3u);

    EXPECT_EQ(send(clients[0])->value()["via"], "peer {\"id\":\"n1\"}");  // the node address wins
    EXPECT_EQ(send(clients[1])->value()["via"], "http https://tv.example.com");
    // The token exists here, so loading succeeds and the refusal comes from choosing a transport,
    // not from missing credentials.
    const auto neither = send(clients[2]);
    ASSERT_TRUE(neither->failed());
    try {
        neither->value();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::unauthorized);
    }
    EXPECT_EQ(clients[0].deviceProfile()->containers, QStringList{"mkv"});
}

TEST_F(OwnServer, TheTransportIsResolvedOnceForConcurrentAndLaterRequests) {
    storeAccount(QStringLiteral("t"), QStringLiteral("https://tv.example.com"), std::nullopt);
    readDelay = 1s;
    startOwn();
    object("t:owner:s1");
    // The reference stays valid because no further object is built; another makeClient call could
    // reallocate the vector.
    const auto& client = clients.at(0);
    auto a = test::startTask(client.transport->send(QStringLiteral("A"), Json::object()));
    // The second request starts while the first is still waiting for the credentials, so it must
    // join that load instead of starting its own.
    auto b = test::startTask(client.transport->send(QStringLiteral("B"), Json::object()));
    clock.advance(1s);
    EXPECT_EQ(a->value()["query"], "A");
    EXPECT_EQ(b->value()["query"], "B");
    EXPECT_TRUE(send(client)->done);  // answered at once: nothing to load
    // Three requests were sent, two overlapping and one later, yet the credentials were read once
    // and one transport was made.
    EXPECT_EQ(credentialReads, 1);
    EXPECT_EQ(transports.size(), 1);
}

// Missing credentials fail the request and flag the account; the failure is
// not kept, so credentials stored by a sign-in are used by the next request
// of the same object.
TEST_F(OwnServer, AMissingSignInFlagsOnceAndIsRetriedAfterSignIn) {
    storeAccount(QStringLiteral("t"), std::nullopt, std::nullopt);
    startOwn();
    object("t:owner:s1");
    const auto& client = clients.at(0);
    // Nothing has been loaded yet, so a missing sign-in is unknown until the first request.
    EXPECT_FALSE(client.credentialsMissing());

    const auto refused = send(client);
    ASSERT_TRUE(refused->failed());
    try {
        refused->value();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::unauthorized);
        EXPECT_EQ(e.fault(), std::nullopt);
    }
    settle();
    EXPECT_TRUE(client.credentialsMissing());
    EXPECT_TRUE(flagged(QStringLiteral("t")));

    TavroCredentials signedIn;
    signedIn.serverUrl = QStringLiteral("https://tv.example.com");
    // This only writes the token. The flag is cleared by the load that the next request triggers,
    // which is why it is checked after that request.
    run(client.saveCredentials(signedIn));
    EXPECT_EQ(send(client)->value()["via"], "http https://tv.example.com");
    EXPECT_FALSE(client.credentialsMissing());
    EXPECT_EQ(events->filter(QStringLiteral("build")).size(), 1);  // same object throughout
}

TEST_F(OwnServer, UnreadableStorageDoesNotFlag) {
    // Storage and secrets are both replaced before the container starts, so the source is built
    // over the failing store.
    storage = NativeAuthStorage(std::make_shared<FailingSecureStorage>());
    secrets = std::make_shared<SourceSecrets>(storage);
    storeAccount(QStringLiteral("t"), std::nullopt, std::nullopt);
    startOwn();
    object("t:owner:s1");
    const auto& client = clients.at(0);
    EXPECT_TRUE(send(client)->failed());
    settle();
    // Only a definite answer that the token is absent sets either flag, so here the request fails
    // without asking for a new sign-in.
    EXPECT_FALSE(client.credentialsMissing());
    EXPECT_FALSE(flagged(QStringLiteral("t")));

    // This goes straight to flagging the account and does not touch the state behind
    // credentialsMissing.
    client.reauthenticate();  // the client's own refusal path still flags
    settle();
    EXPECT_TRUE(flagged(QStringLiteral("t")));
}

}  // namespace
}  // namespace tavro
