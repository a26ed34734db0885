#include "player/core/sources/connection/source_http.h"

#include "player/domain/source_exception.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/run_task.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeResponse;
using test::runTask;

class SourceHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(QHostAddress(QStringLiteral("127.0.0.2"))));
        ASSERT_TRUE(other.start(QHostAddress(QStringLiteral("127.0.0.3"))));
    }
    SourceException failureOf(QCoro::Task<HttpClientResponse> task) {
        try {
            runTask(std::move(task));
        } catch (const SourceException& e) {
            return e;
        }
        ADD_FAILURE() << "no failure";
        return SourceException(SourceErrorKind::unsupported);
    }

    test::FakeHttpServer server;
    test::FakeHttpServer other;
    SourceHttp http{std::make_shared<HttpClient>()};
};

TEST_F(SourceHttpTest, StatusesMapToSourceErrors) {
    struct Row {
        int status;
        SourceErrorKind kind;
        std::optional<SourceFault> fault;
        std::optional<QString> detail;
    };
    const Row rows[] = {
        {401, SourceErrorKind::unauthorized, std::nullopt, std::nullopt},
        {403, SourceErrorKind::server, SourceFault::serverRefused, std::nullopt},
        {404, SourceErrorKind::notFound, std::nullopt, std::nullopt},
        {500, SourceErrorKind::server, SourceFault::serverHttp, QStringLiteral("500")},
    };
    for (const auto& row : rows) {
        server.on("GET", "/s", FakeResponse::text("no", row.status));
        auto e = failureOf(http.send("GET", server.url(QStringLiteral("/s"))));
        EXPECT_EQ(e.kind(), row.kind) << row.status;
        EXPECT_EQ(e.fault(), row.fault) << row.status;
        EXPECT_EQ(e.detail(), row.detail) << row.status;
    }
    server.on("POST", "/gql", FakeResponse::text("{\"errors\":[]}", 422));
    auto passed = runTask(http.send("POST", server.url(QStringLiteral("/gql")), {}, Json{{"q", 1}}, {422}));
    EXPECT_EQ(passed.status, 422);
    const auto sent = server.requests("/gql").front();
    EXPECT_EQ(sent.body, QByteArray(R"({"q":1})"));
    EXPECT_TRUE(sent.headers.value("Content-Type")->startsWith("application/json"));
}

TEST_F(SourceHttpTest, TransportFailuresAreUnreachableAndBadJsonIsUnreadable) {
    QUrl closed = server.url(QStringLiteral("/x"));
    server.stop();
    auto e = failureOf(http.send("GET", closed));
    EXPECT_EQ(e.kind(), SourceErrorKind::unreachable);
    EXPECT_FALSE(e.fault());

    other.on("GET", "/empty", FakeResponse::text(""));
    try {
        runTask(http.json("GET", other.url(QStringLiteral("/empty"))));
        FAIL();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.fault(), SourceFault::serverUnreadable);
        EXPECT_EQ(e.kind(), SourceErrorKind::server);
    }
    other.on("GET", "/ok", FakeResponse::json(Json{{"Id", "server-1"}}));
    EXPECT_EQ(runTask(http.json("GET", other.url(QStringLiteral("/ok")), {{"Accept", "text/json"}})), (Json{{"Id", "server-1"}}));
    EXPECT_EQ(other.requests("/ok").front().headers.value("Accept"), QByteArray("text/json"));
}

TEST_F(SourceHttpTest, RedirectsToAnotherOriginDropTokens) {
    other.on("GET", "/landing", FakeResponse::json(Json::object()));
    server.on("GET", "/start", FakeResponse::redirect(other.url(QStringLiteral("/landing")).toEncoded()));
    runTask(http.json("GET", server.url(QStringLiteral("/start")),
                      {{"X-Plex-Token", "secret"}, {"Authorization", "MediaBrowser Token=\"t\""}, {"ApiKey", "k"}}));
    const auto landed = other.requests("/landing").front();
    EXPECT_FALSE(landed.headers.contains("X-Plex-Token"));
    EXPECT_FALSE(landed.headers.contains("Authorization"));
    EXPECT_FALSE(landed.headers.contains("ApiKey"));
    EXPECT_TRUE(server.requests("/start").front().headers.contains("X-Plex-Token"));
}

}  // namespace
}  // namespace tavro
