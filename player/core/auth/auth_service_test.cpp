/*
 * Checks sign-in, the relay address and the device identity, mostly over an in-memory store and a
 * transport that returns prepared JSON. The fixture records the URLs and variables the service
 * sends, so a test can look at both the outcome and the request. One test runs both sign-in steps
 * over HTTP against a fake server, to cover the real transport and the server's own refusals. The
 * device tests at the end use a temporary machine-info file and two services over one store.
 */
#include "player/core/auth/auth_service.h"

#include "player/core/sources/tavro/tavro_gql_transport.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using J = Json;

// Every call makes a new, empty store, so no device id or relay address carries over from one
// fixture to the next.
NativeAuthStorage freshStorage() { return NativeAuthStorage(std::make_shared<InMemorySecureStorage>()); }

// Answers every send with one data map (or failure), recording what was sent.
class OneAnswer : public TavroGqlTransport {
public:
    // Called at each send, so a function that throws makes the send itself fail, and replacing it
    // changes the later answers of the same fixture.
    std::function<Json()> answer;
    std::vector<Json> sent;
    std::vector<GqlOptions> options;
    QCoro::Task<Json> send(QString, Json variables, GqlOptions o) override {
        sent.push_back(variables);
        options.push_back(o);
        co_return answer();
    }
};

// The transport lambda captures the fixture's address, so a fixture must not be copied or moved.
// The service is declared last because its initialiser uses the storage and the transport above
// it.
struct Fixture {
    NativeAuthStorage storage = freshStorage();
    std::shared_ptr<OneAnswer> transport = std::make_shared<OneAnswer>();
    std::vector<QString> urls;
    std::shared_ptr<AuthService> service = std::make_shared<AuthService>(
        storage, std::make_shared<DeviceInfoService>(storage, QStringLiteral("/nonexistent/machine-info")),
        [this](const QString& url) {
            // Records the URL as the service hands it over, that is, after trimming.
            urls.push_back(url);
            return transport;
        });
};

// Takes JSON rather than text, so that a test can pass null for a user without a name.
J user(J username) {
    return J{{"id", "u1"}, {"username", username}, {"email", nullptr}, {"displayName", nullptr}, {"__typename", "User"}};
}

J loginData(J token, J userValue, bool totp, J challenge) {
    return J{{"login",
              {{"token", token}, {"user", userValue}, {"expiresIn", 3600}, {"totpRequired", totp},
               {"challengeToken", challenge}, {"__typename", "LoginPayload"}}}};
}

TEST(AuthService, LoginOutcomesAndTheirFailureTexts) {
    struct Row {
        const char* name;
        std::function<Json()> answer;
        // Empty for a row that has to throw; the row's error text is then compared instead.
        std::optional<LoginOutcome> outcome;
        QString error;  // LoginError text; empty: none expected
    };
    const QString url = QStringLiteral("https://media.example");
    const std::vector<Row> rows = {
        {"granted", [] { return loginData("tok", user("bo"), false, nullptr); },
         LoginOutcome(LoginGranted{url, QStringLiteral("tok"), QStringLiteral("bo")}), {}},
        {"granted, user without a name: the typed one",
         [] { return loginData("tok", user(nullptr), false, nullptr); },
         LoginOutcome(LoginGranted{url, QStringLiteral("tok"), QStringLiteral("typed")}), {}},
        {"code asked for, even beside a token", [] { return loginData("tok", user("bo"), true, "ch"); },
         LoginOutcome(TotpChallenge{url, QStringLiteral("ch"), QStringLiteral("typed")}), {}},
        {"code asked for without a challenge", [] { return loginData(nullptr, nullptr, true, nullptr); }, std::nullopt,
         QStringLiteral("Login error: Server asked for a code but sent no challenge")},
        {"token without user", [] { return loginData("tok", nullptr, false, nullptr); }, std::nullopt,
         QStringLiteral("Login error: Server returned no token")},
        {"no login object", [] { return J{{"login", nullptr}}; }, std::nullopt,
         QStringLiteral("Login error: No data returned from login mutation")},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.transport->answer = row.answer;
        try {
            // The added "/" must be gone from both the outcome and the recorded URL, which are
            // compared with the bare address.
            const LoginOutcome outcome =
                runTask(f.service->requestLogin(url + QStringLiteral("/"), QStringLiteral("typed"), QStringLiteral("pw")));
            // Stops a row that was meant to throw but returned an outcome.
            ASSERT_TRUE(row.outcome) << row.name;
            EXPECT_EQ(outcome, *row.outcome) << row.name;
        } catch (const LoginError& e) {
            // This also fails a row that should have succeeded: its expected text is empty, and
            // the thrown one is not.
            EXPECT_EQ(QString::fromUtf8(e.what()), row.error) << row.name;
        }
        // Holds for failing rows too: one transport per login, made for the trimmed address.
        ASSERT_EQ(f.urls, std::vector<QString>{url}) << row.name;
        const J& sent = f.transport->sent.front();
        EXPECT_EQ(sent["platform"], "linux");
        EXPECT_EQ(sent["password"], "pw");
        // A UUID without braces has 32 hex digits and 4 hyphens, so 36 characters.
        EXPECT_EQ(QString::fromStdString(sent["deviceId"].get<std::string>()).size(), 36);
        // A login is sent without an access token, as there is none yet.
        EXPECT_FALSE(f.transport->options.front().token);
    }
    // A mistyped answer is a login error carrying the type failure.
    Fixture f;
    // The text "no" stands where a boolean is expected, so the failure comes from decoding the
    // answer, after the send has worked.
    f.transport->answer = [] { return J{{"login", {{"totpRequired", "no"}}}}; };
    try {
        runTask(f.service->requestLogin(url, QStringLiteral("a"), QStringLiteral("b")));
        FAIL();
    } catch (const LoginError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String("Login error: ")));
    }
    // Server failures pass as they are.
    f.transport->answer = []() -> Json { throw TavroGraphqlError(QStringLiteral("Invalid username or password")); };
    // The type must survive: wrapped as a LoginError, it would not match here.
    EXPECT_THROW(runTask(f.service->requestLogin(url, QStringLiteral("a"), QStringLiteral("b"))), TavroGraphqlError);
    // Only one trailing "/" goes.
    f.transport->answer = [] { return loginData("tok", user("bo"), false, nullptr); };
    const auto twoSlashes =
        runTask(f.service->requestLogin(url + QStringLiteral("//"), QStringLiteral("a"), QStringLiteral("b")));
    EXPECT_EQ(std::get<LoginGranted>(twoSlashes).serverUrl, url + QStringLiteral("/"));
    EXPECT_EQ(f.urls.back(), url + QStringLiteral("/"));
}

TEST(AuthService, TotpVerification) {
    Fixture f;
    const TotpChallenge challenge{QStringLiteral("https://m"), QStringLiteral("ch"), QStringLiteral("typed")};
    // The user in this answer has no name, so the grant has to take "typed" from the challenge.
    f.transport->answer = [] {
        return J{{"verifyTotp",
                  {{"token", "tok"}, {"user", user(nullptr)}, {"expiresIn", nullptr}, {"totpRequired", false},
                   {"__typename", "LoginPayload"}}}};
    };
    EXPECT_EQ(runTask(f.service->requestTotp(challenge, QStringLiteral("123456"))),
              (LoginGranted{QStringLiteral("https://m"), QStringLiteral("tok"), QStringLiteral("typed")}));
    // Only the challenge token and the code go out; the name stays on the client.
    EXPECT_EQ(f.transport->sent.back(), (J{{"challengeToken", "ch"}, {"code", "123456"}}));
    f.transport->answer = [] { return J{{"verifyTotp", nullptr}}; };
    try {
        runTask(f.service->requestTotp(challenge, QStringLiteral("1")));
        FAIL();
    } catch (const LoginError& e) {
        // The wrapper's prefix tells which step failed.
        EXPECT_STREQ(e.what(), "Verification error: No data returned from verifyTotp mutation");
    }
}

TEST(AuthService, PasswordAndCodeAgainstTheFakeServer) {
    test::FakeTavroServer server(QStringLiteral("access-1"));
    ASSERT_TRUE(server.start());
    // The account has a code as well, so the right password alone yields a challenge.
    server.account(QStringLiteral("bo"), QStringLiteral("pw"), QStringLiteral("424242"));
    auto storage = freshStorage();
    auto http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    AuthService service(storage, std::make_shared<DeviceInfoService>(storage),
                        [http](const QString& url) { return std::make_shared<HttpTavroTransport>(http, url); });
    const auto first = runTask(service.requestLogin(server.origin() + QStringLiteral("/"), QStringLiteral("bo"), QStringLiteral("pw")));
    ASSERT_TRUE(std::holds_alternative<TotpChallenge>(first));
    // A wrong code is refused by the server but does not use up the challenge: the next line sends
    // the same one with the right code.
    EXPECT_THROW(runTask(service.requestTotp(std::get<TotpChallenge>(first), QStringLiteral("000000"))), TavroGraphqlError);
    const LoginGranted granted = runTask(service.requestTotp(std::get<TotpChallenge>(first), QStringLiteral("424242")));
    EXPECT_EQ(granted.token, QStringLiteral("access-1"));
    // The first step was given the origin with a "/"; the trimmed form has passed through the
    // challenge into the grant.
    EXPECT_EQ(granted.serverUrl, server.origin());
    try {
        runTask(service.requestLogin(server.origin(), QStringLiteral("bo"), QStringLiteral("wrong")));
        FAIL();
    } catch (const TavroGraphqlError& e) {
        // The wrong password arrives as the server's own error, with its message unchanged and no
        // "Login error: " prefix.
        EXPECT_EQ(e.message(), QStringLiteral("Invalid username or password"));
    }
}

TEST(AuthService, RelayAddressOverride) {
    Fixture f;
    EXPECT_EQ(runTask(f.service->getRelayUrl()), std::nullopt);
    // Two slashes become one, by the same rule as for the server URL.
    runTask(f.service->setRelayUrl(QStringLiteral("https://relay.example//")));
    EXPECT_EQ(runTask(f.service->getRelayUrl()), QStringLiteral("https://relay.example/"));
    runTask(f.service->clearRelayUrl());
    EXPECT_EQ(runTask(f.service->getRelayUrl()), std::nullopt);
}

TEST(DeviceInfo, OneIdForEverCreatedOnce) {
    auto platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage storage(platform);
    DeviceInfoService service(storage);
    // Both calls start before the test waits for either, so they can overlap; two separate
    // creations would give different ids.
    auto a = test::startTask(service.getDeviceId());
    auto b = test::startTask(service.getDeviceId());
    ASSERT_TRUE(test::spinUntil([&] { return a->done && b->done; }));
    EXPECT_EQ(a->value(), b->value());
    EXPECT_FALSE(QUuid::fromString(a->value()).isNull());
    // QUuid::Random is version 4, the kind made from random bits.
    EXPECT_EQ(QUuid::fromString(a->value()).version(), QUuid::Random);
    // A later run of the program (fresh state over the same store) reads it back.
    DeviceInfoService later{NativeAuthStorage(platform)};
    EXPECT_EQ(runTask(later.getDeviceId()), a->value());
}

TEST(DeviceInfo, NameFromMachineInfoElseTheHostName) {
    // In the first row the file's text holds backslash-quote pairs inside double quotes, which
    // come out as plain quotes. The last two rows, an empty value and a missing key, give the same
    // empty result.
    const std::pair<const char*, const char*> rows[] = {
        {"PRETTY_HOSTNAME=\"Living Room \\\"PC\\\"\"\n", "Living Room \"PC\""},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='Den'\n", "Den"},
        {"PRETTY_HOSTNAME=Attic\n", "Attic"},
        {"PRETTY_HOSTNAME=\n", ""},
        {"ICON_NAME=computer\n", ""},
    };
    for (const auto& [text, name] : rows) EXPECT_EQ(prettyHostnameOf(QString::fromUtf8(text)), QString::fromUtf8(name)) << text;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("machine-info"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PRETTY_HOSTNAME=\"Kitchen\"\n");
    // Closing flushes the text to disk before the service opens the file by its path.
    file.close();
    EXPECT_EQ(DeviceInfoService(freshStorage(), path).getDeviceName(), QStringLiteral("Kitchen"));
    // A file that cannot be opened is no error: the host name takes over.
    EXPECT_EQ(DeviceInfoService(freshStorage(), dir.filePath(QStringLiteral("none"))).getDeviceName(),
              QSysInfo::machineHostName());
}

}  // namespace
}  // namespace tavro
