// Redirects judged by the address they lead to, against servers on a LAN
// address of a network namespace of this test's own (tests/support/
// lan_netns.sh), whose /etc/hosts names this machine as a Debian host's own
// name does (127.0.1.1). A LAN origin's redirect to that name is refused by
// every client before anything reaches the loopback service; to a name of
// another LAN host it is followed.
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_exchange_rules.h"
#include "player/foundation/http/http_socket_stream.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;
using test::runTask;

bool inside() { return qEnvironmentVariable("TAVRO_LAN_NETNS") == u"inside"; }

TEST(RedirectAddresses, InANetworkNamespace) {
    if (inside()) GTEST_SKIP() << "the inner run";
    if (auto missing = test::missingNamespaceTools({})) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("lan_netns.sh"), QStringLiteral("InsideLanRedirects.*"),
                                       std::chrono::seconds(60)),
              0);
}

// What a client made of a request: the body, or the failure.
struct Outcome {
    QByteArray body;
    std::optional<HttpFailure> failure;
};

using Client = std::function<QCoro::Task<Outcome>(HttpClientRequest)>;

QCoro::Task<Outcome> outcomeOf(std::function<QCoro::Task<QByteArray>()> run) {
    try {
        co_return Outcome{co_await run(), std::nullopt};
    } catch (const HttpFailure& f) {
        co_return Outcome{{}, f};
    }
}

TEST(InsideLanRedirects, NoClientFollowsANameThatLeadsToThisMachine) {
    if (!inside()) GTEST_SKIP() << "runs inside the namespace only";
    const QHostAddress lan(qEnvironmentVariable("TAVRO_LAN_ADDRESS"));
    const QString loopbackName = qEnvironmentVariable("TAVRO_LOOPBACK_NAME");
    const QString lanName = qEnvironmentVariable("TAVRO_LAN_NAME");
    ASSERT_FALSE(loopbackName.isEmpty());
    // A service only this machine reaches, and another host of the LAN.
    FakeHttpServer local;
    ASSERT_TRUE(local.start(QHostAddress(QStringLiteral("127.0.1.1"))));
    local.on("GET", "/secret", FakeResponse::text("loopback only"));
    FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.start(lan));
    elsewhere.on("GET", "/open", FakeResponse::text("from the LAN"));
    FakeHttpServer hostile;
    ASSERT_TRUE(hostile.start(lan));
    hostile.on("GET", "/to-this-machine",
               FakeResponse::redirect(
                   QStringLiteral("http://%1:%2/secret").arg(loopbackName).arg(local.url().port()).toUtf8(), 302));
    hostile.on("GET", "/to-the-lan",
               FakeResponse::redirect(
                   QStringLiteral("http://%1:%2/open").arg(lanName).arg(elsewhere.url().port()).toUtf8(), 302));

    HttpClient http;
    const std::pair<const char*, Client> clients[] = {
        {"send", [&](HttpClientRequest r) {
             return outcomeOf([&http, r]() -> QCoro::Task<QByteArray> { co_return (co_await http.send(r)).body; });
         }},
        {"stream", [&](HttpClientRequest r) {
             return outcomeOf([&http, r]() -> QCoro::Task<QByteArray> {
                 auto stream = co_await http.stream(r);
                 QByteArray body;
                 for (QByteArray piece; !(piece = co_await stream->read()).isEmpty();) body += piece;
                 co_return body;
             });
         }},
        {"socket stream", [](HttpClientRequest r) {
             return outcomeOf([r]() -> QCoro::Task<QByteArray> {
                 auto stream = co_await HttpSocketStream::open(r);
                 QByteArray body;
                 for (QByteArray piece; !(piece = co_await stream->read()).isEmpty();) body += piece;
                 co_return body;
             });
         }},
    };
    for (const auto& [name, client] : clients) {
        SCOPED_TRACE(name);
        HttpClientRequest request;
        request.url = hostile.url(QStringLiteral("/to-this-machine"));
        request.headers.set("Authorization", "Bearer lan-token");
        const Outcome refused = runTask(client(request));
        ASSERT_TRUE(refused.failure) << refused.body.toStdString();
        EXPECT_EQ(refused.failure->kind(), HttpFailureKind::unreachable);
        EXPECT_TRUE(refused.failure->message().contains(QStringLiteral("127.0.1.1, a loopback or link-local address")))
            << refused.failure->message().toStdString();

        request.url = hostile.url(QStringLiteral("/to-the-lan"));
        const Outcome followed = runTask(client(request));
        EXPECT_FALSE(followed.failure) << followed.failure->message().toStdString();
        EXPECT_EQ(followed.body, "from the LAN");
    }
    EXPECT_EQ(local.count("/secret"), 0);
    EXPECT_EQ(elsewhere.count("/open"), 3);
    // The redirect's target got no credential of the origin's.
    for (const auto& r : elsewhere.requests("/open")) EXPECT_FALSE(r.headers.contains("Authorization"));
}

}  // namespace
}  // namespace tavro
