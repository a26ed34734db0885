// The flow-controlled stream against in-process servers: framing, redirects,
// coding, bodies cut short, a reader that pauses, and TLS.
#include "player/foundation/http/http_socket_stream.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/support/http_failure_of.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/test_certificates.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::httpFailureOf;
using test::runTask;
using test::spinUntil;

std::unique_ptr<HttpSocketStream> openStream(const QUrl& url, HttpHeaders headers = {}, QByteArray method = "GET") {
    HttpClientRequest request;
    request.method = std::move(method);
    request.url = url;
    request.headers = std::move(headers);
    request.acceptAnyStatus = true;
    return runTask(HttpSocketStream::open(std::move(request)));
}

QByteArray readAll(HttpSocketStream& stream) {
    QByteArray body;
    for (QByteArray piece; !(piece = runTask(stream.read())).isEmpty();) body += piece;
    return body;
}

QByteArray pattern(int n) {
    QByteArray data;
    for (int i = 0; i < n; ++i) data.append(char(i * 13 % 251));
    return data;
}

class SocketStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    FakeHttpServer server;
};

TEST_F(SocketStreamTest, BodiesEndAsTheirHeadsSay) {
    const QByteArray body = pattern(300'000);
    server.on("GET", "/length", FakeResponse{200, {{"Content-Type", "video/mp4"}}, body});
    server.on("HEAD", "/length", FakeResponse{200, {}, body});
    server.onRaw("GET", "/chunked", [body](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, std::nullopt);
        for (qsizetype at = 0; at < body.size(); at += 70'000) co_await r->write(body.mid(at, 70'000));
        r->end();
    });
    server.onRaw("GET", "/close", [body](HttpResponderPtr r) -> QCoro::Task<void> {
        r->setHttp10();
        r->writeHead(200, {}, std::nullopt);
        co_await r->write(body);
        r->end();
    });
    server.on("GET", "/none", FakeResponse{204, {}, {}});
    struct Row {
        const char* method;
        const char* path;
        int status;
        QByteArray body;
        std::optional<qint64> length;
    };
    const Row rows[] = {
        {"GET", "/length", 200, body, body.size()},
        {"HEAD", "/length", 200, {}, body.size()},
        {"GET", "/chunked", 200, body, std::nullopt},
        {"GET", "/close", 200, body, std::nullopt},
        {"GET", "/none", 204, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + ' ' + row.path);
        auto stream = openStream(server.url(QString::fromLatin1(row.path)), {}, row.method);
        EXPECT_EQ(stream->status(), row.status);
        EXPECT_EQ(stream->contentLength(), row.length);
        EXPECT_EQ(readAll(*stream), row.body);
    }
    auto typed = openStream(server.url(QStringLiteral("/length")));
    EXPECT_EQ(typed->headers().value("Content-Type"), "video/mp4");
}

TEST_F(SocketStreamTest, FollowsRedirectsAndKeepsCredentialsAtTheirOrigin) {
    FakeHttpServer other;
    ASSERT_TRUE(other.start());
    other.on("GET", "/film", FakeResponse::text("there"));
    server.on("GET", "/here", FakeResponse::text("here"));
    server.on("GET", "/same", FakeResponse::redirect("/here", 301));
    server.on("GET", "/away", FakeResponse::redirect(other.url(QStringLiteral("/film")).toEncoded(), 307));
    server.on("GET", "/loop", FakeResponse::redirect("/loop", 302));
    const HttpHeaders credentials{{"Authorization", "Bearer s3cret"}, {"X-Kept", "yes"}};

    auto same = openStream(server.url(QStringLiteral("/same")), credentials);
    EXPECT_EQ(readAll(*same), "here");
    EXPECT_EQ(server.requests("/here").last().headers.value("Authorization"), "Bearer s3cret");

    auto away = openStream(server.url(QStringLiteral("/away")), credentials);
    EXPECT_EQ(away->url(), other.url(QStringLiteral("/film")));
    EXPECT_EQ(readAll(*away), "there");
    EXPECT_FALSE(other.requests("/film").last().headers.contains("Authorization"));
    EXPECT_EQ(other.requests("/film").last().headers.value("X-Kept"), "yes");

    HttpClientRequest looping;
    looping.url = server.url(QStringLiteral("/loop"));
    const auto failure = httpFailureOf(HttpSocketStream::open(looping));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), HttpFailureKind::unreachable);

    HttpClientRequest unfollowed = looping;
    unfollowed.maxRedirects = 0;
    unfollowed.acceptAnyStatus = true;
    EXPECT_EQ(runTask(HttpSocketStream::open(unfollowed))->status(), 302);

    HttpClientRequest missing;
    missing.url = server.url(QStringLiteral("/missing"));
    const auto refused = httpFailureOf(HttpSocketStream::open(missing));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), HttpFailureKind::httpStatus);
    EXPECT_EQ(refused->status(), 404);
}

TEST_F(SocketStreamTest, InflatesOnlyWhatTheCallerAskedFor) {
    const QByteArray plain = pattern(50'000);
    const QByteArray coded = qCompress(plain).mid(4);  // a zlib stream
    server.on("GET", "/coded", FakeResponse{200, {{"Content-Encoding", "deflate"}}, coded});
    auto asked = openStream(server.url(QStringLiteral("/coded")), {{"Accept-Encoding", "gzip, deflate"}});
    EXPECT_TRUE(asked->decompressed());
    EXPECT_EQ(asked->contentLength(), coded.size());
    EXPECT_EQ(readAll(*asked), plain);
    auto unasked = openStream(server.url(QStringLiteral("/coded")));
    EXPECT_FALSE(unasked->decompressed());
    EXPECT_EQ(readAll(*unasked), coded);
}

TEST_F(SocketStreamTest, ABodyCutShortFails) {
    server.onRaw("GET", "/short", [](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, 1000);
        co_await r->write(QByteArray(10, 'x'));
        r->end();  // short of the length: the connection closes
    });
    server.onRaw("GET", "/chunks", [](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeRawHead("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        co_await r->write("a\r\nxxxxxxxxxx\r\n");
        r->end();  // no last chunk
    });
    // The connection ends inside a chunk-size line, or inside the trailer.
    const std::pair<QByteArray, QByteArray> cutLines[] = {{"/in-size", "a\r\nxxxxxxxxxx\r\n1"},
                                                          {"/in-trailer", "0\r\nX-Sum: 1"}};
    for (const auto& [route, tail] : cutLines) {
        server.onRaw("GET", route, [tail](HttpResponderPtr r) -> QCoro::Task<void> {
            r->writeRawHead("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + tail);
            r->end();
            co_return;
        });
    }
    for (const char* path : {"/short", "/chunks", "/in-size", "/in-trailer"}) {
        SCOPED_TRACE(path);
        auto stream = openStream(server.url(QString::fromLatin1(path)));
        const auto failure = httpFailureOf([](HttpSocketStream& s) -> QCoro::Task<QByteArray> {
            QByteArray all;
            for (QByteArray piece; !(piece = co_await s.read()).isEmpty();) all += piece;
            co_return all;
        }(*stream));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), HttpFailureKind::unreachable);
    }
}

// A reader that stops: the sender is held back by TCP once the window and
// the kernel's buffers are full, and goes on when the reader does. (Qt's HTTP
// reply would have read the whole body into memory.)
TEST_F(SocketStreamTest, ReadsOnlyAsFastAsItsReader) {
    auto written = std::make_shared<qint64>(0);
    auto gone = std::make_shared<bool>(false);
    server.onRaw("GET", "/endless", [written, gone](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, std::nullopt);
        const QByteArray piece(256 * 1024, 'e');
        while (co_await r->write(piece)) *written += piece.size();
        *gone = true;
    });
    auto stream = openStream(server.url(QStringLiteral("/endless")));
    EXPECT_FALSE(runTask(stream->read()).isEmpty());
    QTest::qWait(1000);
    const qint64 held = *written;
    EXPECT_LT(held, 48 * 1024 * 1024) << "the sender was not held back";
    qint64 taken = 0;
    while (taken < 4 * held + 8 * 1024 * 1024) taken += runTask(stream->read()).size();
    EXPECT_GT(*written, held);
    stream->cancel();
    EXPECT_TRUE(spinUntil([&] { return *gone; }, 10s));
}

TEST(SocketStreamTls, RefusesAnUntrustedCertificateAndTellsItFromNoTls) {
    test::UntrustedTlsServer server;
    if (!server.listening()) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    HttpClientRequest request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.port()));
    const auto failure = httpFailureOf(HttpSocketStream::open(request));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), HttpFailureKind::untrustedCertificate);

    // A server without TLS at an https address fails the handshake itself.
    test::NoTlsServer plain;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(plain.port()));
    const auto noTls = httpFailureOf(HttpSocketStream::open(request));
    ASSERT_TRUE(noTls);
    EXPECT_EQ(noTls->kind(), HttpFailureKind::tls);
}

}  // namespace
}  // namespace tavro
