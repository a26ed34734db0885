#include "player/core/sources/tavro/tavro_client.h"

#include "graphql_documents.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace tavro {
namespace {

using test::runTask;
using J = Json;

// What a client's owner sees of it: loads, saves and sign-in flags.
struct Harness {
    TavroCredentials stored;
    int loads = 0;
    int reauths = 0;
    bool missing = false;
    std::optional<SourceException> loadFailure;
    std::vector<TavroCredentials> saved;
    std::shared_ptr<TavroServerClient> client;

    TavroClientParts parts(std::shared_ptr<TavroGqlTransport> transport) {
        TavroClientParts p;
        p.deviceProfile = [] { return std::optional<DeviceProfile>(); };
        p.credentialsMissing = [this] { return missing; };
        p.loadCredentials = [this]() -> QCoro::Task<TavroCredentials> {
            ++loads;
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (loadFailure) throw *loadFailure;
            co_return TavroCredentials(stored);
        };
        p.reauthenticate = [this] { ++reauths; };
        p.saveCredentials = [this](TavroCredentials c) -> QCoro::Task<void> {
            saved.push_back(c);
            co_return;
        };
        p.transport = std::move(transport);
        return p;
    }
};

// A transport answered in the test: by operation name, with the options seen.
class ScriptedTransport : public TavroGqlTransport {
public:
    using Handler = std::function<QCoro::Task<Json>(QString operation, Json variables, GqlOptions options)>;
    Handler handler;
    struct Call {
        QString operation;
        std::optional<QString> token;
    };
    std::vector<Call> calls;

    QCoro::Task<Json> send(QString query, Json variables, GqlOptions options) override {
        const QString operation = gql::GqlDocument::parse(query).operationName().value_or(QString());
        calls.push_back({operation, options.token});
        co_return co_await handler(operation, variables, options);
    }
    int count(const QString& operation) const {
        int n = 0;
        for (const auto& c : calls) n += c.operation == operation;
        return n;
    }
};

SourceException refused() { return SourceException(SourceErrorKind::unauthorized); }

Json compatibilityData() {
    return J{{"serverCompatibility",
              {{"version", "0.16.1"}, {"minPlayerVersion", "0.1"}, {"recommendedPlayerVersion", "0.2.0"}}}};
}

// ---- against the fake own server ---------------------------------------------

class ClientOverHttp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.deviceToken(QStringLiteral("device-1"));
        h.stored.instanceId = QStringLiteral("i1");
        h.stored.accessToken = QStringLiteral("access-1");
        h.stored.deviceToken = QStringLiteral("device-1");
        h.stored.serverUrl = server.origin();
        server.answer(QStringLiteral("MoviesFiltered"), J{{"movies", {{"edges", J::array()}}}});
        auto transport = std::make_shared<HttpTavroTransport>(
            std::make_shared<SourceHttp>(std::make_shared<HttpClient>()), server.origin());
        h.client = TavroServerClient::create(h.parts(transport));
    }
    QCoro::Task<Json> browse() {
        Json variables = J{{"first", 20}};
        return h.client->request(gql::moviesFilteredDocument(), variables);
    }

    test::FakeTavroServer server{QStringLiteral("access-1")};
    Harness h;
};

TEST_F(ClientOverHttp, TenBrowsesWithAnExpiredTokenShareOneRenewal) {
    server.expireAccessToken();
    std::vector<std::shared_ptr<test::TaskProbe<Json>>> probes;
    for (int i = 0; i < 10; ++i) probes.push_back(test::startTask(browse()));
    ASSERT_TRUE(test::spinUntil([&] {
        for (const auto& p : probes)
            if (!p->done) return false;
        return true;
    }));
    for (const auto& p : probes) EXPECT_NO_THROW(p->value());
    EXPECT_EQ(server.count(QStringLiteral("RefreshAccessToken")), 1);
    EXPECT_EQ(server.count(QStringLiteral("MoviesFiltered")), 20);
    EXPECT_EQ(h.loads, 1);
    ASSERT_EQ(h.saved.size(), 1u);
    EXPECT_EQ(h.saved[0].accessToken, server.accessToken());
    EXPECT_EQ(h.saved[0].deviceToken, h.stored.deviceToken);  // only the access token changes
    // The renewal goes without a bearer token.
    for (const auto& r : server.requests)
        if (r.operation == u"RefreshAccessToken") {
            EXPECT_TRUE(r.bearer.isEmpty());
        }
    EXPECT_EQ(h.reauths, 0);
    EXPECT_EQ(h.client->connectionStatus().value(), SourceConnectionStatus::remote);
}

TEST_F(ClientOverHttp, ARevokedDeviceTokenAsksForANewSignIn) {
    server.expireAccessToken();
    server.deviceToken(std::nullopt);
    try {
        runTask(browse());
        FAIL() << "no failure";
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::unauthorized);
    }
    EXPECT_EQ(h.reauths, 1);
    EXPECT_TRUE(h.saved.empty());
}

TEST_F(ClientOverHttp, AnOldServerGetsTheTwinsForGoodAndReportsItsAge) {
    server.oldServer();
    server.answer(QStringLiteral("TavroContinueWatchingNoIds"), J{{"continueWatching", J::array()}});
    server.answer(QStringLiteral("TavroContinueWatching"), J{{"continueWatching", J::array()}});
    Json variables = J{{"first", 20}};
    for (int i = 0; i < 3; ++i)
        runTask(h.client->query(gql::tavroContinueWatchingDocument(), gql::tavroContinueWatchingNoIdsDocument(),
                                variables));
    EXPECT_EQ(server.count(QStringLiteral("TavroContinueWatching")), 1);  // tried once, then never again
    EXPECT_EQ(server.count(QStringLiteral("TavroContinueWatchingNoIds")), 3);
    EXPECT_TRUE(h.client->downgraded().contains(QStringLiteral("TavroContinueWatching")));
    EXPECT_EQ(runTask(h.client->fetchCompatibility()), ServerCompatibilityInfo::tooOld());
}

TEST_F(ClientOverHttp, CompatibilityAndTheConnectionStatus) {
    server.compatibility(QStringLiteral("0.16.2"), QStringLiteral("1.0"), QStringLiteral("1.3"));
    const auto info = runTask(h.client->fetchCompatibility());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (ServerCompatibilityInfo{QStringLiteral("0.16.2"), QStringLiteral("1.0"), QStringLiteral("1.3"), false}));
    EXPECT_EQ(h.client->connectionStatus().value(), SourceConnectionStatus::remote);

    // 502-504 count as an unreachable server; other statuses leave the status.
    server.script(QStringLiteral("MoviesFiltered"), {test::FakeResponse::text("down", 503)});
    EXPECT_THROW(runTask(browse()), SourceException);
    EXPECT_EQ(h.client->connectionStatus().value(), SourceConnectionStatus::unreachable);
    server.script(QStringLiteral("MoviesFiltered"), {test::FakeResponse::text("oops", 500)});
    EXPECT_THROW(runTask(browse()), SourceException);
    EXPECT_EQ(h.client->connectionStatus().value(), SourceConnectionStatus::unreachable);
    runTask(browse());
    EXPECT_EQ(h.client->connectionStatus().value(), SourceConnectionStatus::remote);
    // A malformed answer fails its own operation only.
    server.script(QStringLiteral("ServerCompatibility"), {test::FakeResponse::text("{\"data\":{\"serverCompatibility\":{\"version\":5}}}")});
    EXPECT_EQ(runTask(h.client->fetchCompatibility()), std::nullopt);
    EXPECT_NO_THROW(runTask(browse()));
    EXPECT_EQ(runTask(h.client->checkConnection()), ConnectionCheckResult::completed);
}

// ---- races and renewals on a scripted transport -------------------------------

class ClientRaces : public ::testing::Test {
protected:
    void SetUp() override {
        h.stored.instanceId = QStringLiteral("i1");
        h.stored.accessToken = QStringLiteral("old");
        h.stored.deviceToken = QStringLiteral("device");
        transport = std::make_shared<ScriptedTransport>();
        h.client = TavroServerClient::create(h.parts(transport), clock);
    }
    QCoro::Task<Json> ask() {
        Json none = J::object();
        return h.client->request(gql::collectionsDocument(), none);
    }
    SourceErrorKind kindOf(QCoro::Task<Json> task) {
        try {
            runTask(std::move(task));
        } catch (const SourceException& e) {
            return e.kind();
        }
        return SourceErrorKind::wrongPin;  // stands for "no failure"
    }

    FakeClock clock;
    Harness h;
    std::shared_ptr<ScriptedTransport> transport;
};

TEST_F(ClientRaces, ARefusalOfAnOutdatedTokenRetriesWithTheCachedOne) {
    Completer gate;
    bool gated = false;
    transport->handler = [&](QString op, Json, GqlOptions o) -> QCoro::Task<Json> {
        if (op == u"RefreshAccessToken") co_return J{{"refreshAccessToken", {{"token", "new"}}}};
        if (o.token == u"old") {
            if (!gated) {
                gated = true;
                co_await gate.future();  // the first request's refusal arrives late
            }
            throw refused();
        }
        co_return J{{"ok", true}};
    };
    auto first = test::startTask(ask());
    ASSERT_TRUE(test::spinUntil([&] { return gated; }));
    runTask(ask());  // refused, renews, retries
    gate.complete();
    ASSERT_TRUE(test::spinUntil([&] { return first->done; }));
    EXPECT_EQ(first->value(), (J{{"ok", true}}));
    EXPECT_EQ(transport->count(QStringLiteral("RefreshAccessToken")), 1);
    EXPECT_EQ(h.loads, 1);
}

TEST_F(ClientRaces, RenewalOutcomes) {
    struct Row {
        const char* name;
        std::function<Json()> renewal;  // throws to fail
        bool deviceToken;
        bool refusedAfterRenewal;
        SourceErrorKind kind;  // wrongPin: success
        int reauths;
        int sends;  // Collections sends
    };
    const auto unreachable = []() -> Json { throw SourceException(SourceErrorKind::unreachable); };
    const auto renewed = [] { return J{{"refreshAccessToken", {{"token", "new"}}}}; };
    const Row rows[] = {
        {"renewed and retried", renewed, true, false, SourceErrorKind::wrongPin, 0, 2},
        {"server unreachable during renewal", unreachable, true, false, SourceErrorKind::unreachable, 0, 1},
        {"device token refused", []() -> Json { throw SourceException(SourceErrorKind::unauthorized); }, true, false,
         SourceErrorKind::unauthorized, 1, 1},
        {"renewal answered without a token", [] { return J{{"refreshAccessToken", {{"token", ""}}}}; }, true, false,
         SourceErrorKind::unauthorized, 1, 1},
        {"no device token", renewed, false, false, SourceErrorKind::unauthorized, 1, 1},
        {"refused again after renewal", renewed, true, true, SourceErrorKind::unauthorized, 1, 2},
    };
    for (const Row& row : rows) {
        Harness fresh;
        fresh.stored.accessToken = QStringLiteral("old");
        if (row.deviceToken) fresh.stored.deviceToken = QStringLiteral("device");
        auto t = std::make_shared<ScriptedTransport>();
        t->handler = [&](QString op, Json, GqlOptions o) -> QCoro::Task<Json> {
            if (op == u"RefreshAccessToken") co_return row.renewal();
            if (o.token == u"old" || row.refusedAfterRenewal) throw refused();
            co_return J{{"ok", true}};
        };
        fresh.client = TavroServerClient::create(fresh.parts(t), clock);
        Json none = J::object();
        EXPECT_EQ(kindOf(fresh.client->request(gql::collectionsDocument(), none)), row.kind) << row.name;
        EXPECT_EQ(fresh.reauths, row.reauths) << row.name;
        EXPECT_EQ(t->count(QStringLiteral("Collections")), row.sends) << row.name;
        EXPECT_LE(t->count(QStringLiteral("RefreshAccessToken")), 1) << row.name;
    }
}

TEST_F(ClientRaces, MediaTokenKeptRenewedOrDropped) {
    const qint64 now = clock.nowMs();
    struct Row {
        const char* name;
        std::optional<qint64> expiresInSeconds;  // none: unknown expiry
        bool renewalWorks;
        std::optional<QString> expected;
        int renewals;
    };
    const Row rows[] = {
        {"3601 s left: kept", 3601, true, QStringLiteral("m-old"), 0},
        {"3600 s left: renewed", 3600, true, QStringLiteral("m-new"), 1},
        {"no expiry: renewed", std::nullopt, true, QStringLiteral("m-new"), 1},
        {"renewal fails, still valid", 60, false, QStringLiteral("m-old"), 1},
        {"renewal fails, expiry unknown", std::nullopt, false, QStringLiteral("m-old"), 1},
        {"renewal fails, expired", -1, false, std::nullopt, 1},
        {"renewal fails, expires now", 0, false, std::nullopt, 1},
    };
    for (const Row& row : rows) {
        Harness fresh;
        fresh.stored.accessToken = QStringLiteral("a");
        fresh.stored.mediaToken = QStringLiteral("m-old");
        if (row.expiresInSeconds)
            fresh.stored.mediaTokenExpiry = QDateTime::fromMSecsSinceEpoch(now + *row.expiresInSeconds * 1000, Qt::UTC);
        auto t = std::make_shared<ScriptedTransport>();
        t->handler = [&](QString op, Json vars, GqlOptions) -> QCoro::Task<Json> {
            EXPECT_EQ(op, QStringLiteral("RefreshMediaToken"));
            EXPECT_EQ(vars, (J{{"token", "m-old"}}));
            if (!row.renewalWorks) throw SourceException(SourceErrorKind::unreachable);
            co_return J{{"refreshMediaToken",
                         {{"token", "m-new"}, {"expiresAt", "not a date"}, {"permissions", J::array()},
                          {"__typename", "MediaToken"}}}};
        };
        fresh.client = TavroServerClient::create(fresh.parts(t), clock);
        EXPECT_EQ(runTask(fresh.client->ensureValidMediaToken()), row.expected) << row.name;
        EXPECT_EQ(t->count(QStringLiteral("RefreshMediaToken")), row.renewals) << row.name;
        if (row.renewalWorks && row.renewals) {
            ASSERT_EQ(fresh.saved.size(), 1u) << row.name;
            EXPECT_EQ(fresh.saved[0].mediaTokenExpiry, std::nullopt) << row.name;  // unparsable expiry
            EXPECT_EQ(fresh.saved[0].accessToken, QStringLiteral("a")) << row.name;
        }
    }
    // Concurrent callers share one renewal; no media token at all needs none.
    h.stored.mediaToken = QStringLiteral("m-old");
    transport->handler = [](QString, Json, GqlOptions) -> QCoro::Task<Json> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return J{{"refreshMediaToken",
                     {{"token", "m2"}, {"expiresAt", "2031-01-01T00:00:00Z"}, {"permissions", J::array()},
                      {"__typename", "MediaToken"}}}};
    };
    auto a = test::startTask(h.client->ensureValidMediaToken());
    auto b = test::startTask(h.client->ensureValidMediaToken());
    ASSERT_TRUE(test::spinUntil([&] { return a->done && b->done; }));
    EXPECT_EQ(a->value(), QStringLiteral("m2"));
    EXPECT_EQ(b->value(), QStringLiteral("m2"));
    EXPECT_EQ(transport->count(QStringLiteral("RefreshMediaToken")), 1);
    EXPECT_EQ(runTask(h.client->ensureValidMediaToken()), QStringLiteral("m2"));  // now valid for years
}

TEST_F(ClientRaces, CredentialsAreLoadedOnceAndAFailedLoadIsTriedAgain) {
    h.loadFailure = SourceException(SourceErrorKind::unauthorized);
    auto a = test::startTask(h.client->credentials());
    auto b = test::startTask(h.client->credentials());
    ASSERT_TRUE(test::spinUntil([&] { return a->done && b->done; }));
    EXPECT_TRUE(a->failed() && b->failed());
    EXPECT_EQ(h.loads, 1);
    EXPECT_EQ(runTask(h.client->checkConnection()), ConnectionCheckResult::stopRetrying);
    EXPECT_EQ(h.loads, 2);
    h.loadFailure.reset();
    EXPECT_EQ(runTask(h.client->credentials()).accessToken, QStringLiteral("old"));
    EXPECT_EQ(h.loads, 3);
    runTask(h.client->credentials());
    EXPECT_EQ(h.loads, 3);

    Harness missing;
    missing.missing = true;
    missing.client = TavroServerClient::create(missing.parts(transport), clock);
    EXPECT_EQ(runTask(missing.client->checkConnection()), ConnectionCheckResult::stopRetrying);
    EXPECT_EQ(missing.loads, 0);
    Harness failing;
    failing.loadFailure = SourceException(SourceErrorKind::unreachable);
    failing.client = TavroServerClient::create(failing.parts(transport), clock);
    EXPECT_EQ(runTask(failing.client->checkConnection()), ConnectionCheckResult::completed);
}

TEST_F(ClientRaces, CompatibilityAnswers) {
    struct Row {
        const char* name;
        std::function<Json()> answer;
        std::optional<ServerCompatibilityInfo> expected;
    };
    const Row rows[] = {
        {"versions", compatibilityData,
         ServerCompatibilityInfo{QStringLiteral("0.16.1"), QStringLiteral("0.1"), QStringLiteral("0.2.0"), false}},
        {"not an object", [] { return J{{"serverCompatibility", nullptr}}; }, std::nullopt},
        {"too old", []() -> Json { throw TavroGraphqlError(QStringLiteral("Cannot query field \"serverCompatibility\"")); },
         ServerCompatibilityInfo::tooOld()},
        {"other failure", []() -> Json { throw SourceException(SourceErrorKind::unreachable); }, std::nullopt},
        {"mistyped", [] { return J{{"serverCompatibility", {{"version", 1}}}}; }, std::nullopt},
    };
    for (const Row& row : rows) {
        transport->handler = [&](QString, Json, GqlOptions) -> QCoro::Task<Json> { co_return row.answer(); };
        EXPECT_EQ(runTask(h.client->fetchCompatibility()), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace tavro
