#include "player/core/backup/cloud/google_oauth_flows.h"

#include "player/core/backup/backup_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace tavro;
using test::FakeGoogle;

namespace {

struct FlowWorld {
    explicit FlowWorld(const char* kind) : google(clock), storage(std::make_shared<InMemorySecureStorage>()) {
        EXPECT_TRUE(google.start());
        auth = GoogleTokenAuth::create(storage, http,
                                       {QStringLiteral("client-1"), QStringLiteral("secret-1"),
                                        QString::fromLatin1(kind), GoogleEndpoints::at(google.origin())},
                                       clock);
    }
    // A GET that does not follow redirects.
    HttpClientResponse get(const QUrl& url) {
        HttpClientRequest request;
        request.url = url;
        request.maxRedirects = 0;
        request.acceptAnyStatus = true;
        return test::runTask(http->send(request));
    }
    QList<test::RecordedRequest> tokenPolls() {
        QList<test::RecordedRequest> polls;
        for (const auto& r : google.server().requests("/token"))
            if (r.body.contains("device_code")) polls << r;
        return polls;
    }

    FakeClock clock;
    FakeGoogle google;
    NativeAuthStorage storage;
    std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
    std::shared_ptr<GoogleTokenAuth> auth;
};

QUrlQuery formOf(const QByteArray& body) {
    QByteArray text = body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

}  // namespace

TEST(LoopbackPkceFlow, PkceValuesHaveTheirLengths) {
    const auto random = LoopbackPkceFlow::secureRandom();
    const QString verifier = LoopbackPkceFlow::newVerifier(random);
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_EQ(LoopbackPkceFlow::challengeFor(verifier).size(), 43);
    EXPECT_FALSE(verifier.contains(QLatin1Char('=')));
    EXPECT_EQ(LoopbackPkceFlow::page(QStringLiteral("a < b & \"c\"")),
              QByteArray(R"(<!doctype html><meta charset="utf-8"><title>Tavro</title><p>a &lt; b &amp; &quot;c&quot;</p>)"));
}

TEST(LoopbackPkceFlow, TheBrowserSignsInPastAnIconRequestAndAForeignState) {
    FlowWorld w("desktop");
    QUrl opened;
    QList<int> statuses;
    QByteArray mismatchPage;
    LoopbackPkceFlow::Launcher browser = [&](QUrl url) -> QCoro::Task<bool> {
        opened = url;
        const auto consent = w.get(url);  // Google's page consents and redirects back
        const QUrl back(QString::fromUtf8(consent.headers.valueOr("location")));
        QUrl icon = back;
        icon.setPath(QStringLiteral("/favicon.ico"));
        icon.setQuery(QString());
        statuses << w.get(icon).status;
        QUrl foreign = back;
        QUrlQuery query(back);
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), QStringLiteral("someone-else"));
        foreign.setQuery(query);
        const auto refused = w.get(foreign);
        statuses << refused.status;
        mismatchPage = refused.body;
        statuses << w.get(back).status;
        co_return true;
    };
    LoopbackPkceFlow flow(browser, LoopbackPkceFlow::kDefaultTimeout, w.clock);
    auto signIn = test::startTask(flow.signIn(w.auth));
    ASSERT_TRUE(test::spinUntil([&] { return signIn->done; }));
    signIn->value();
    EXPECT_EQ(statuses, (QList<int>{404, 400, 200}));
    EXPECT_EQ(mismatchPage, LoopbackPkceFlow::page(QStringLiteral("This sign-in link is not the one Tavro opened.")));
    EXPECT_EQ(test::runTask(w.auth->currentEmail()), QStringLiteral("ada@example.com"));

    const QUrlQuery sent(opened);
    const QString redirectUri = sent.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+$")).match(redirectUri).hasMatch());
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("state")).size(), 22);
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
              QStringLiteral("openid email ") + kGoogleDriveAppDataScope);
    QStringList names;
    for (const auto& [name, value] : sent.queryItems()) names << name;
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "state", "access_type", "prompt"}));
    const auto exchange = w.google.server().requests("/token");
    ASSERT_EQ(exchange.size(), 1);
    EXPECT_EQ(formOf(exchange[0].body).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), redirectUri);

    // The listener is gone.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, QUrl(redirectUri).port());
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST(LoopbackPkceFlow, EndsWithTheBrowserOrWithoutIt) {
    {
        FlowWorld w("desktop");
        QUrl opened;
        LoopbackPkceFlow flow([&](QUrl url) -> QCoro::Task<bool> {
            opened = url;
            co_return true;
        }, LoopbackPkceFlow::kDefaultTimeout, w.clock);
        auto signIn = test::startTask(flow.signIn(w.auth));
        ASSERT_TRUE(test::spinUntil([&] { return !opened.isEmpty(); }));
        w.clock.advance(std::chrono::seconds(299));
        test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_FALSE(signIn->done);
        w.clock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(test::spinUntil([&] { return signIn->done; }));
        const auto error = test::relayFailure([&]() -> QCoro::Task<void> { signIn->value(); co_return; }());
        EXPECT_EQ(error.kind(), BackupRelayError::signedOut);
        EXPECT_EQ(error.code(), QStringLiteral("timeout"));
        const QUrl redirect(QUrlQuery(opened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, redirect.port());
        EXPECT_FALSE(probe.waitForConnected(1000));
    }
    {
        FlowWorld w("desktop");
        LoopbackPkceFlow flow([](QUrl) -> QCoro::Task<bool> { co_return false; }, LoopbackPkceFlow::kDefaultTimeout,
                              w.clock);
        const auto error = test::relayFailure(flow.signIn(w.auth));
        EXPECT_EQ(error.kind(), BackupRelayError::cloudUnavailable);
        EXPECT_EQ(error.code(), QStringLiteral("launch_failed"));
    }
    for (const auto& [answer, kind] : {std::pair{"access_denied", BackupRelayError::signedOut},
                                       std::pair{"server_error", BackupRelayError::invalid}}) {
        FlowWorld w("desktop");
        w.google.authorizationError = QString::fromLatin1(answer);
        LoopbackPkceFlow flow([&](QUrl url) -> QCoro::Task<bool> {
            const auto consent = w.get(url);
            w.get(QUrl(QString::fromUtf8(consent.headers.valueOr("location"))));
            co_return true;
        }, LoopbackPkceFlow::kDefaultTimeout, w.clock);
        auto signIn = test::startTask(flow.signIn(w.auth));
        ASSERT_TRUE(test::spinUntil([&] { return signIn->done; }));
        const auto error = test::relayFailure([&]() -> QCoro::Task<void> { signIn->value(); co_return; }());
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.code(), QString::fromLatin1(answer));
    }
}

namespace {

struct DeviceRun {
    DeviceRun(FlowWorld& w)
        : flow(
              [this, &w](std::chrono::milliseconds d) -> QCoro::Task<void> {
                  waits.push_back(d);
                  co_await w.clock.sleep(d);
              },
              w.clock) {
        stream = flow.signIn(w.auth);
        stream->listen({[this](const DeviceCodeState& s) { states.push_back(s); },
                        [this](std::exception_ptr e) { errors.push_back(e); }, [this] { closed = true; }});
    }
    DeviceCodeFlow flow;
    std::shared_ptr<DeviceCodeStream> stream;
    std::vector<DeviceCodeState> states;
    std::vector<std::exception_ptr> errors;
    std::vector<std::chrono::milliseconds> waits;  // every interval the flow waited, in order
    bool closed = false;
};

// Moves fake time on and lets the loopback exchanges it started finish.
void step(FlowWorld& w, int seconds) {
    w.clock.advance(std::chrono::seconds(seconds));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(60));
}

// Waits until the flow waits for the `n`th time, then moves fake time past that wait.
void pollAfterWait(FlowWorld& w, DeviceRun& run, std::size_t n) {
    ASSERT_TRUE(test::spinUntil([&] { return run.waits.size() >= n || run.closed; }));
    ASSERT_EQ(run.waits.size(), n);
    w.clock.advance(run.waits[n - 1]);
}

}  // namespace

TEST(DeviceCodeFlow, SlowDownStretchesTheIntervalUntilTheUserApproves) {
    FlowWorld w("tv");
    w.google.deviceAnswers = {QStringLiteral("slow_down"), QStringLiteral("slow_down"),
                              QStringLiteral("authorization_pending"), QStringLiteral("approve")};
    DeviceRun run(w);
    ASSERT_TRUE(test::spinUntil([&] { return !run.states.empty(); }));
    ASSERT_TRUE(std::holds_alternative<DeviceCodePending>(run.states[0]));
    EXPECT_EQ(std::get<DeviceCodePending>(run.states[0]).userCode, QStringLiteral("WXYZ-1234"));
    for (std::size_t n = 1; n <= 4; ++n) pollAfterWait(w, run, n);
    ASSERT_TRUE(test::spinUntil([&] { return run.closed; }));
    using std::chrono::seconds;
    EXPECT_EQ(run.waits, (std::vector<std::chrono::milliseconds>{seconds(5), seconds(10), seconds(15), seconds(15)}));
    EXPECT_EQ(w.tokenPolls().size(), 4);
    ASSERT_EQ(run.states.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<DeviceCodeDone>(run.states[1]));
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(test::runTask(w.auth->currentEmail()), QStringLiteral("ada@example.com"));
}

TEST(DeviceCodeFlow, CancellingWhileTheCodeIsShownEndsWithoutAnotherRequest) {
    FlowWorld w("tv");
    DeviceRun run(w);
    ASSERT_TRUE(test::spinUntil([&] { return !run.states.empty(); }));
    const int requests = int(w.google.server().requests().size());
    run.stream->cancel();
    ASSERT_TRUE(test::spinUntil([&] { return run.closed; }));
    step(w, 60);
    EXPECT_EQ(w.google.server().requests().size(), requests);
    EXPECT_EQ(run.states.size(), 1u);
    EXPECT_TRUE(run.errors.empty());
}

TEST(DeviceCodeFlow, EndStatesAndAMalformedAnswer) {
    for (const char* answer : {"access_denied", "expired_token"}) {
        FlowWorld w("tv");
        w.google.deviceAnswers = {QString::fromLatin1(answer)};
        DeviceRun run(w);
        ASSERT_TRUE(test::spinUntil([&] { return !run.states.empty(); }));
        pollAfterWait(w, run, 1);
        ASSERT_TRUE(test::spinUntil([&] { return run.closed; }));
        ASSERT_EQ(run.states.size(), 2u);
        EXPECT_EQ(std::holds_alternative<DeviceCodeDenied>(run.states[1]), QByteArray(answer) == "access_denied");
        EXPECT_EQ(std::holds_alternative<DeviceCodeExpired>(run.states[1]), QByteArray(answer) == "expired_token");
    }
    {
        // "verification_uri" alone is accepted; past the deadline the code has expired.
        FlowWorld w("tv");
        w.google.failNext("POST", "/device/code",
                          test::FakeResponse::json({{"device_code", "d"}, {"user_code", "U"},
                                                    {"verification_uri", "https://example.com/device"},
                                                    {"expires_in", 4}}));
        DeviceRun run(w);
        ASSERT_TRUE(test::spinUntil([&] { return !run.states.empty(); }));
        EXPECT_EQ(std::get<DeviceCodePending>(run.states[0]).verificationUrl,
                  QUrl(QStringLiteral("https://example.com/device")));
        pollAfterWait(w, run, 1);
        ASSERT_TRUE(test::spinUntil([&] { return run.closed; }));
        EXPECT_TRUE(std::holds_alternative<DeviceCodeExpired>(run.states.back()));
        EXPECT_TRUE(w.tokenPolls().isEmpty());
    }
    {
        FlowWorld w("tv");
        w.google.failNext("POST", "/device/code", test::FakeResponse::json({{"device_code", "d"}}));
        DeviceRun run(w);
        ASSERT_TRUE(test::spinUntil([&] { return run.closed; }));
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_THROW(std::rethrow_exception(run.errors[0]), BackupFormatError);
        EXPECT_TRUE(run.states.empty());
    }
}

TEST(DeviceCodeFlow, APollThatCannotConnectIsFollowedByAnotherOneIntervalLater) {
    FlowWorld w("tv");
    auto endpoints = GoogleEndpoints::at(w.google.origin());
    endpoints.token = QUrl(QStringLiteral("http://127.0.0.1:9/token"));  // nothing listens there
    auto auth = GoogleTokenAuth::create(w.storage, w.http,
                                        {QStringLiteral("client-1"), QStringLiteral("secret-1"), QStringLiteral("tv"),
                                         endpoints},
                                        w.clock);
    std::vector<std::chrono::milliseconds> waits;
    DeviceCodeFlow flow(
        [&](std::chrono::milliseconds d) -> QCoro::Task<void> {
            waits.push_back(d);
            co_await w.clock.sleep(d);
        },
        w.clock);
    auto stream = flow.signIn(auth);
    std::vector<std::exception_ptr> errors;
    bool closed = false;
    int states = 0;
    stream->listen({[&](const DeviceCodeState&) { ++states; }, [&](std::exception_ptr e) { errors.push_back(e); },
                    [&] { closed = true; }});
    ASSERT_TRUE(test::spinUntil([&] { return states == 1 && waits.size() == 1; }));
    step(w, 5);  // the first poll finds no server
    ASSERT_TRUE(test::spinUntil([&] { return waits.size() == 2; }));
    EXPECT_EQ(waits[1], std::chrono::seconds(5));
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(closed);
    stream->cancel();
    ASSERT_TRUE(test::spinUntil([&] { return closed; }));
    EXPECT_TRUE(errors.empty());
}
