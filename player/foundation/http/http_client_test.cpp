#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_exchange_rules.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/http/http_file_response.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/endless_http_server.h"
#include "tests/support/http_failure_of.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/tcp_buffers.h"
#include "tests/support/test_certificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <thread>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;
using test::httpFailureOf;
using test::runTask;
using test::spinUntil;

HttpFailure failureOf(QCoro::Task<HttpClientResponse> task) {
    try {
        runTask(std::move(task));
    } catch (const HttpFailure& f) {
        return f;
    }
    ADD_FAILURE() << "the exchange did not fail";
    return HttpFailure(HttpFailureKind::unreachable, {});
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.start()); }
    HttpClientRequest get(const QString& path) {
        HttpClientRequest r;
        r.url = fake.url(path);
        return r;
    }
    FakeHttpServer fake;
    HttpClient client;
};

TEST_F(HttpClientTest, JsonExchangeKeepsKeyOrderAndSetsHeaders) {
    fake.on("POST", "/api/graphql", FakeResponse::json(nlohmann::ordered_json::parse(R"({"z":1,"a":{"y":2.0,"b":3}})")));
    nlohmann::ordered_json body;
    body["query"] = "q";
    body["variables"] = {{"b", 1}, {"a", 2}};
    const auto answer = runTask(client.json("POST", fake.url("/api/graphql"), {{"Authorization", "Bearer t"}}, body));
    EXPECT_EQ(answer.dump(), R"({"z":1,"a":{"y":2.0,"b":3}})");
    EXPECT_TRUE(answer["a"]["y"].is_number_float());
    EXPECT_TRUE(answer["a"]["b"].is_number_integer());
    const auto sent = fake.requests("/api/graphql").at(0);
    EXPECT_EQ(sent.body, R"({"query":"q","variables":{"b":1,"a":2}})");
    EXPECT_EQ(sent.headers.value("Accept"), "application/json");
    EXPECT_TRUE(sent.headers.valueOr("Content-Type").startsWith("application/json"));
    EXPECT_EQ(sent.headers.value("Authorization"), "Bearer t");

    fake.on("GET", "/api/graphql", FakeResponse::json({{"ok", true}}));
    runTask(client.json("GET", fake.url("/api/graphql"), {{"accept", "text/json"}}));
    EXPECT_EQ(fake.requests("/api/graphql").at(1).headers.values("Accept"), QList<QByteArray>{"text/json"});
}

struct FailureCase {
    const char* name;
    FakeResponse response;
    HttpFailureKind kind;
    int status;
};

TEST_F(HttpClientTest, MapsStatusesAndBodiesToOneFailure) {
    const FailureCase cases[] = {
        {"server error", FakeResponse::text("broken", 500), HttpFailureKind::httpStatus, 500},
        {"unauthorized", FakeResponse::text("who", 401), HttpFailureKind::httpStatus, 401},
        {"not found", FakeResponse::text("", 404), HttpFailureKind::httpStatus, 404},
        {"bad request", FakeResponse::text("{\"errors\":[]}", 400), HttpFailureKind::httpStatus, 400},
        {"body over the limit", FakeResponse::text(QByteArray(2000, 'x')), HttpFailureKind::unreadableBody, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", "/x", c.response);
        auto request = get("/x?api_key=secret1");
        request.maxBodyBytes = 1000;
        const HttpFailure f = failureOf(client.send(request));
        EXPECT_EQ(f.kind(), c.kind);
        EXPECT_EQ(f.status(), c.status);
        EXPECT_FALSE(f.message().contains("secret1")) << f.message().toStdString();
        if (c.kind == HttpFailureKind::httpStatus) EXPECT_EQ(f.body(), c.response.body);
    }
    fake.on("GET", "/x", FakeResponse::text("missing", 404));
    auto passed = get("/x");
    passed.passThrough = {404};
    EXPECT_EQ(runTask(client.send(passed)).status, 404);
    // A 400 is an answer like any other, not a broken exchange.
    fake.on("GET", "/bad", FakeResponse::text("{\"errors\":[]}", 400));
    auto bad = get("/bad");
    bad.passThrough = {400};
    const auto answer = runTask(client.send(bad));
    EXPECT_EQ(answer.status, 400);

    fake.on("GET", "/empty", FakeResponse::text(""));
    fake.on("GET", "/latin1", FakeResponse::text("{\"a\":\"\xe9\"}"));
    // Nested 100,000 levels: copying such a value would overflow the stack,
    // so the reader refuses it and the process goes on.
    fake.on("GET", "/deep", FakeResponse::text(QByteArray(100000, '[') + QByteArray(100000, ']')));
    fake.on("GET", "/huge-number", FakeResponse::text("{\"a\":1e400}"));
    for (const char* path : {"/empty", "/latin1", "/deep", "/huge-number"}) {
        SCOPED_TRACE(path);
        const auto f = httpFailureOf(client.json("GET", fake.url(path)));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->kind(), HttpFailureKind::unreadableBody);
        EXPECT_TRUE(f->message().contains("unreadable JSON")) << f->message().toStdString();
    }
    // A byte order mark before the text is read past.
    fake.on("GET", "/bom", FakeResponse::text("\xEF\xBB\xBF{\"a\":1}"));
    EXPECT_EQ(runTask(client.json("GET", fake.url("/bom"))).dump(), R"({"a":1})");

    HttpServer closed;
    ASSERT_TRUE(closed.listen());
    const quint16 port = closed.serverPort();
    closed.close();
    HttpClientRequest refused;
    refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(failureOf(client.send(refused)).kind(), HttpFailureKind::unreachable);
}

TEST_F(HttpClientTest, RedirectsNeverCarryCredentialsToAnotherOrigin) {
    FakeHttpServer other;
    ASSERT_TRUE(other.start());
    ASSERT_NE(other.origin(), fake.origin());
    fake.on("GET", "/same", FakeResponse::redirect("/final", 301));
    fake.on("GET", "/away", FakeResponse::redirect(other.url("/bounce").toEncoded(), 302));
    other.on("GET", "/bounce", FakeResponse::redirect(fake.url("/final").toEncoded(), 307));
    fake.on("GET", "/final", FakeResponse::text("done"));
    other.on("GET", "/final", FakeResponse::text("other"));
    const HttpHeaders credentials{{"Authorization", "Bearer secret"}, {"X-Plex-Token", "plex"}, {"ApiKey", "k"},
                                  {"X-Media-Authorization", "Media Token=\"e\""}, {"Cookie", "c=1"},
                                  {"X-Tavro-Device-Profile", "profile"}};

    auto same = get("/same");
    same.headers = credentials;
    EXPECT_EQ(runTask(client.send(same)).body, "done");
    EXPECT_EQ(fake.requests("/final").at(0).headers.value("Authorization"), "Bearer secret");

    auto away = get("/away");
    away.headers = credentials;
    const auto answer = runTask(client.send(away));
    EXPECT_EQ(answer.body, "done");
    EXPECT_EQ(answer.url, fake.url("/final"));
    const auto bounced = other.requests("/bounce").at(0).headers;
    for (const char* name : {"Authorization", "X-Plex-Token", "ApiKey", "X-Media-Authorization", "Cookie"})
        EXPECT_FALSE(bounced.contains(name)) << name;
    EXPECT_EQ(bounced.value("X-Tavro-Device-Profile"), "profile");
    // Back on the first origin the credentials are the caller's again.
    EXPECT_EQ(fake.requests("/final").at(1).headers.value("X-Plex-Token"), "plex");
}

TEST_F(HttpClientTest, RedirectsChangeMethodAsHttpSaysAndStopAfterTheLimit) {
    fake.on("POST", "/see-other", FakeResponse::redirect("/target", 303));
    fake.on("POST", "/temporary", FakeResponse::redirect("/target", 307));
    fake.on("", "/target", FakeResponse::text("t"));
    fake.on("GET", "/loop", FakeResponse::redirect("/loop", 302));
    fake.on("GET", "/manual", FakeResponse::redirect("/target", 302));

    auto post = get("/see-other");
    post.method = "POST";
    post.body = "payload";
    runTask(client.send(post));
    post.url = fake.url("/temporary");
    runTask(client.send(post));
    const auto targets = fake.requests("/target");
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].method, "GET");
    EXPECT_TRUE(targets[0].body.isEmpty());
    EXPECT_EQ(targets[1].method, "POST");
    EXPECT_EQ(targets[1].body, "payload");

    auto loop = get("/loop");
    loop.maxRedirects = 3;
    EXPECT_EQ(failureOf(client.send(loop)).kind(), HttpFailureKind::unreachable);
    EXPECT_EQ(fake.count("/loop"), 4);

    auto manual = get("/manual");
    manual.maxRedirects = 0;
    manual.passThrough = {302};
    const auto redirect = runTask(client.send(manual));
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.headers.value("location"), "/target");
}

// A server elsewhere may not send the app to this machine or its link;
// this machine may send it anywhere, and anywhere else is anywhere.
TEST(RedirectTargetTest, NothingFromElsewhereLeadsToThisMachineOrItsLink) {
    struct Row {
        const char* from;
        const char* location;
        bool followed;
    };
    const Row rows[] = {
        {"http://10.0.0.5:8096/System/Info/Public", "http://127.0.0.1:9/x", false},
        {"http://10.0.0.5:8096/", "http://127.8.9.10/x", false},
        {"https://media.example/", "https://localhost/x", false},
        {"http://media.example/", "http://admin.localhost/x", false},
        {"http://10.0.0.5/", "http://[::1]:8080/x", false},
        {"http://10.0.0.5/", "http://[::ffff:127.0.0.1]/x", false},
        {"http://10.0.0.5/", "http://0.0.0.0:8080/x", false},
        {"http://10.0.0.5/", "http://169.254.169.254/latest/meta-data", false},
        {"http://[2001:db8::5]/", "http://[fe80::1]/x", false},
        {"http://169.254.3.4/", "http://169.254.3.5/x", false},
        {"http://10.0.0.5/", "http://10.0.0.6:8096/x", true},
        {"http://10.0.0.5/", "/System/Info/Public", true},
        {"http://127.0.0.1:8096/", "http://127.0.0.2/x", true},
        {"http://localhost:8096/", "http://[::1]/x", true},
        {"http://127.0.0.1:8096/", "http://10.0.0.6/x", true},
    };
    for (const Row& row : rows) {
        QString refusal;
        const QUrl next = redirectTarget(QUrl(QString::fromLatin1(row.from)), row.location, refusal);
        EXPECT_EQ(!next.isEmpty(), row.followed) << row.from << " -> " << row.location;
        if (!row.followed)
            EXPECT_EQ(refusal, QStringLiteral("refused a redirect from another host to a loopback or link-local address"));
    }
}

// The same rule by the addresses a hop reached, whatever its name.
TEST(RedirectTargetTest, AHopIsJudgedByTheAddressItReached) {
    const QHostAddress loopback(QStringLiteral("127.0.1.1"));
    const QHostAddress mapped(QStringLiteral("::ffff:127.0.0.1"));
    const QHostAddress link(QStringLiteral("169.254.169.254"));
    const QHostAddress lan(QStringLiteral("10.0.0.6"));
    struct Row {
        const char* from;
        QList<QHostAddress> fromReached;
        QList<QHostAddress> to;
        bool followed;
    };
    const Row rows[] = {
        {"http://media.lan/", {lan}, {loopback}, false},
        {"http://media.lan/", {lan}, {mapped}, false},
        {"http://media.lan/", {lan}, {link}, false},
        // A name with a loopback address among others.
        {"http://media.lan/", {lan}, {lan, loopback}, false},
        {"http://media.lan/", {lan}, {lan}, true},
        // This machine, by its address or its name, may send the app anywhere.
        {"http://vm/", {loopback}, {QHostAddress(QHostAddress::LocalHost)}, true},
        {"http://localhost/", {}, {loopback}, true},
        // A name that leads here and elsewhere is not this machine.
        {"http://both.lan/", {loopback, lan}, {loopback}, false},
        // A name that did not resolve: the connection fails on its own.
        {"http://media.lan/", {lan}, {}, true},
    };
    for (const Row& row : rows) {
        const bool fromHere = reachesOnlyThisMachine(QUrl(QString::fromLatin1(row.from)), row.fromReached);
        const auto refusal = refusedRedirectAddress(fromHere, row.to);
        EXPECT_EQ(!refusal, row.followed) << row.from << " -> " << (row.to.isEmpty() ? "" : row.to.last().toString().toStdString());
    }
}

TEST_F(HttpClientTest, DeadlineCoversTheWholeExchangeOnInjectedTimers) {
    FakeClock clock;
    HttpClient timed(nullptr, clock);
    fake.on("GET", "/hang", FakeResponse::hanging());
    // A body that keeps trickling: never idle, but never finished in time.
    fake.onRaw("GET", "/trickle", [](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, 1000);
        for (int i = 0; i < 1000 && co_await r->write("x"); ++i) co_await QCoro::sleepFor(10ms);
    });
    for (const char* path : {"/hang", "/trickle"}) {
        SCOPED_TRACE(path);
        auto request = get(path);
        request.timeout = 15s;
        std::optional<HttpFailure> failure;
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            failure = co_await [&]() -> QCoro::Task<std::optional<HttpFailure>> {
                try {
                    co_await timed.send(request);
                } catch (const HttpFailure& f) {
                    co_return f;
                }
                co_return std::nullopt;
            }();
            done = true;
        };
        auto task = run();
        ASSERT_TRUE(spinUntil([&] { return fake.count(path) == 1; }));
        QTest::qWait(100);
        clock.advance(14'999ms);
        EXPECT_FALSE(spinUntil([&] { return done; }, 50ms));
        clock.advance(1ms);
        ASSERT_TRUE(spinUntil([&] { return done; }));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), HttpFailureKind::timeout);
    }
}

TEST_F(HttpClientTest, CancellationStopsAnExchange) {
    fake.on("GET", "/hang", FakeResponse::hanging());
    auto request = get("/hang");
    request.cancellation = std::make_shared<HttpCancellation>();
    QTimer::singleShot(50, request.cancellation.get(), &HttpCancellation::cancel);
    EXPECT_EQ(failureOf(client.send(request)).kind(), HttpFailureKind::cancelled);
    EXPECT_EQ(failureOf(client.send(request)).kind(), HttpFailureKind::cancelled);  // already cancelled
}

TEST_F(HttpClientTest, ACancelAfterAStreamOpenedReachesOnlyTheStream) {
    fake.onRaw("GET", "/drip", [&](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, std::nullopt);
        while (co_await r->write(QByteArray(16 * 1024, 'd'))) co_await QCoro::sleepFor(20ms);
    });
    auto request = get("/drip");
    request.cancellation = std::make_shared<HttpCancellation>();
    auto stream = runTask(client.stream(request));
    EXPECT_EQ(runTask(stream->read(1000)), QByteArray(1000, 'd'));
    // The exchange that opened the stream is over (a pause of a download
    // once crashed here, in a handler left pointing at it).
    request.cancellation->cancel();
    const auto cancelled = httpFailureOf(stream->read());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind(), HttpFailureKind::cancelled);
}

// A cancel that comes while a read waits for the body ends that read: the
// waiting coroutine is resumed with the failure, never left suspended.
TEST_F(HttpClientTest, ACancelWhileAReadWaitsEndsTheRead) {
    fake.onRaw("GET", "/silent", [](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, std::nullopt);
        co_await r->write("x");
        while (!r->isClientGone()) co_await QCoro::sleepFor(20ms);
    });
    auto request = get("/silent");
    request.timeout = HttpClientRequest::noLimit;
    request.cancellation = std::make_shared<HttpCancellation>();
    auto stream = runTask(client.stream(request));
    EXPECT_EQ(runTask(stream->read()), "x");
    QTimer::singleShot(100, request.cancellation.get(), &HttpCancellation::cancel);
    const auto cancelled = httpFailureOf(stream->read());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind(), HttpFailureKind::cancelled);
}

// Streams dropped before their shared cancellation fires are not reached by
// it (their replies are deleted later; the link went with the stream).
TEST_F(HttpClientTest, ACancelAfterStreamsWereDroppedReachesNoneOfThem) {
    fake.on("GET", "/small", FakeResponse::text("abc"));
    auto request = get("/small");
    request.cancellation = std::make_shared<HttpCancellation>();
    for (int i = 0; i < 3; ++i) {
        auto stream = runTask(client.stream(request));
        EXPECT_EQ(runTask(stream->read()), "abc");
        if (i == 1) stream->cancel();
    }
    request.cancellation->cancel();
    EXPECT_EQ(failureOf(client.send(request)).kind(), HttpFailureKind::cancelled);
}

TEST_F(HttpClientTest, StreamsRangesAndCancels) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    QByteArray data;
    for (int i = 0; i < 3 * 1024 * 1024; ++i) data.append(char(i * 7 % 251));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    fake.onRaw("GET", "/file", [&](HttpResponderPtr r) -> QCoro::Task<void> { co_await serveFile(r, path); });
    bool serverSawGone = false;
    fake.onRaw("GET", "/endless", [&](HttpResponderPtr r) -> QCoro::Task<void> {
        r->onClientGone([&] { serverSawGone = true; });
        r->writeHead(200, {}, std::nullopt);
        // A body that never ends, at a modest pace: a producer on this very
        // thread writing flat out would starve the delivery of the client's
        // network thread (see docs/architecture/http.md).
        while (co_await r->write(QByteArray(16 * 1024, 'e'))) co_await QCoro::sleepFor(20ms);
    });
    auto readAll = [](HttpStream& s) -> QCoro::Task<QByteArray> {
        QByteArray all;
        for (QByteArray piece; !(piece = co_await s.read(64 * 1024)).isEmpty();) all += piece;
        co_return all;
    };

    auto slice = runTask(client.stream(get("/file"), ByteRange::bounded(100, 199)));
    EXPECT_EQ(slice->status(), 206);
    EXPECT_EQ(slice->headers().value("Content-Range"), "bytes 100-199/3145728");
    EXPECT_EQ(runTask(readAll(*slice)), data.mid(100, 100));
    EXPECT_TRUE(slice->atEnd());

    auto tail = runTask(client.stream(get("/file"), ByteRange::suffix(10)));
    EXPECT_EQ(runTask(readAll(*tail)), data.right(10));

    auto whole = runTask(client.stream(get("/file")));
    EXPECT_EQ(whole->status(), 200);
    EXPECT_EQ(whole->contentLength(), data.size());
    EXPECT_EQ(runTask(readAll(*whole)), data);

    auto endless = runTask(client.stream(get("/endless")));

    EXPECT_EQ(endless->contentLength(), std::nullopt);
    EXPECT_EQ(runTask(endless->read(1000)), QByteArray(1000, 'e'));
    endless->cancel();
    const auto cancelled = httpFailureOf(endless->read());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind(), HttpFailureKind::cancelled);
    EXPECT_TRUE(spinUntil([&] { return serverSawGone; }));

    const auto past = httpFailureOf(client.stream(get("/file"), ByteRange::from(data.size())));
    ASSERT_TRUE(past);
    EXPECT_EQ(past->kind(), HttpFailureKind::httpStatus);
    EXPECT_EQ(past->status(), 416);
}

// A server on its own thread that answers one request with a head and part
// of the announced body, then closes the connection.
class CutBodyServer {
public:
    explicit CutBodyServer(QByteArray body) : body_(std::move(body)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(fd_, 1);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, n);
            }
            // Hold the client's thread while the whole answer and the close
            // reach its network thread.
            QMetaObject::invokeMethod(
                qApp, [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }, Qt::QueuedConnection);
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size() * 4) +
                                      "\r\n\r\n" + body_;
            for (qint64 sent = 0; sent < answer.size();) {
                const ssize_t n = ::send(client, answer.constData() + sent, size_t(answer.size() - sent), 0);
                if (n <= 0) break;
                sent += n;
            }
            ::close(client);
        });
    }
    ~CutBodyServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/cut").arg(port_)); }

private:
    QByteArray body_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

// When the head, part of the body and the close all arrive before the
// stream is handed over, the stream still opens: its reads give the bytes
// that came and then fail as a broken connection.
TEST_F(HttpClientTest, AStreamCutBeforeItOpenedGivesWhatArrivedThenFails) {
    const QByteArray part(1024 * 1024, 'c');
    CutBodyServer server(part);
    HttpClientRequest request;
    request.url = server.url();
    auto stream = runTask(client.stream(request));
    EXPECT_EQ(stream->status(), 200);
    QByteArray got;
    std::optional<HttpFailure> failure;
    try {
        for (QByteArray piece; !(piece = runTask(stream->read(64 * 1024))).isEmpty();) got += piece;
    } catch (const HttpFailure& f) {
        failure = f;
    }
    EXPECT_EQ(got, part);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), HttpFailureKind::unreachable);
}

// An answer whose connection closes short of its announced length fails as a
// broken connection, however the close was noticed; a content-coded answer,
// whose length counts the coded bytes, is read whole.
TEST_F(HttpClientTest, AnAnswerCutShortOfItsLengthFails) {
    CutBodyServer server(QByteArray(64 * 1024, 'c'));
    HttpClientRequest request;
    request.url = server.url();
    EXPECT_EQ(failureOf(client.send(request)).kind(), HttpFailureKind::unreachable);

    // "ok" in gzip: 22 bytes announced, 2 read.
    FakeResponse coded = FakeResponse::text(QByteArray::fromHex("1f8b0800000000000203cbcf060047dddc7902000000"));
    coded.headers.set("Content-Encoding", "gzip");
    fake.on("GET", "/coded", coded);
    EXPECT_EQ(runTask(client.send(get("/coded"))).body, "ok");
    auto stream = runTask(client.stream(get("/coded")));
    EXPECT_EQ(runTask(stream->read()), "ok");
    EXPECT_EQ(runTask(stream->read()), QByteArray());
}

// A caller that names its own Accept-Encoding reads coded bodies from the wire
// and the client inflates them itself, telling so; "identity" or a plain
// answer is left as it came. Corrupt and oversized inflations fail.
TEST_F(HttpClientTest, InflatesCodedBodiesItselfWhenTheCallerAsksForCodings) {
    QByteArray plain;
    for (int i = 0; i < 20000; ++i) plain += QByteArray::number(i) + ' ';
    const QByteArray zlibbed = qCompress(plain).mid(4);  // zlib stream without Qt's length prefix
    const QByteArray raw = zlibbed.mid(2, zlibbed.size() - 6);  // bare deflate
    // "ok" in gzip
    const QByteArray gzipped = QByteArray::fromHex("1f8b0800000000000203cbcf060047dddc7902000000");
    struct Case {
        QByteArray path;
        QByteArray coding;
        QByteArray body;
        QByteArray expected;
    };
    const QList<Case> cases = {
        {"/gzip", "gzip", gzipped, "ok"},
        {"/zlib", "deflate", zlibbed, plain},
        {"/raw", "deflate", raw, plain},
        {"/plain", "", "as is", "as is"},
    };
    for (const Case& c : cases) {
        FakeResponse answer = FakeResponse::text(c.body);
        if (!c.coding.isEmpty()) answer.headers.set("Content-Encoding", c.coding);
        fake.on("GET", c.path, answer);
        auto request = get(QString::fromLatin1(c.path));
        request.headers.set("Accept-Encoding", "gzip, deflate");
        const HttpClientResponse whole = runTask(client.send(request));
        EXPECT_EQ(whole.body, c.expected) << c.path.constData();
        EXPECT_EQ(whole.decompressed, !c.coding.isEmpty()) << c.path.constData();
        auto stream = runTask(client.stream(request));
        EXPECT_EQ(stream->decompressed(), !c.coding.isEmpty());
        QByteArray streamed;
        for (QByteArray piece = runTask(stream->read(100)); !piece.isEmpty(); piece = runTask(stream->read(100)))
            streamed += piece;
        EXPECT_EQ(streamed, c.expected) << c.path.constData();
    }

    FakeResponse corrupt = FakeResponse::text("not gzip at all");
    corrupt.headers.set("Content-Encoding", "gzip");
    fake.on("GET", "/corrupt", corrupt);
    auto request = get("/corrupt");
    request.headers.set("Accept-Encoding", "gzip");
    EXPECT_EQ(failureOf(client.send(request)).kind(), HttpFailureKind::unreadableBody);

    FakeResponse bomb = FakeResponse::text(zlibbed);
    bomb.headers.set("Content-Encoding", "deflate");
    fake.on("GET", "/bomb", bomb);
    auto capped = get("/bomb");
    capped.headers.set("Accept-Encoding", "deflate");
    capped.maxBodyBytes = 1000;
    EXPECT_EQ(failureOf(client.send(capped)).kind(), HttpFailureKind::unreadableBody);
}

// HEAD answers announce a length they do not carry; an accepted error status
// is an answer whose body simply ends.
TEST_F(HttpClientTest, HeadAnswersAndAcceptedErrorStatuses) {
    fake.on("HEAD", "/object", FakeResponse{200, {{"Content-Length", "1234"}}, {}});
    fake.on("GET", "/missing", FakeResponse::text("<Error/>", 404));
    auto head = get("/object");
    head.method = "HEAD";
    head.timeout = 5s;
    const HttpClientResponse answered = runTask(client.send(head));
    EXPECT_EQ(answered.headers.value("Content-Length"), "1234");
    EXPECT_TRUE(answered.body.isEmpty());
    auto headStream = runTask(client.stream(head));
    EXPECT_EQ(runTask(headStream->read()), QByteArray());

    auto missing = get("/missing");
    missing.acceptAnyStatus = true;
    auto stream = runTask(client.stream(missing));
    EXPECT_EQ(stream->status(), 404);
    EXPECT_EQ(runTask(stream->read()), "<Error/>");
    EXPECT_EQ(runTask(stream->read()), QByteArray());
    EXPECT_EQ(runTask(client.send(missing)).status, 404);
}

// A certificate nobody trusted is told apart from a server that speaks no
// TLS at all, for whole answers and streams alike.
TEST(HttpClientTlsTest, RefusesAnUntrustedCertificateAndTellsItFromNoTls) {
    test::UntrustedTlsServer untrusted;
    if (!untrusted.listening()) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    test::NoTlsServer plain;
    HttpClient client;
    HttpClientRequest request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(untrusted.port()));
    const HttpFailure refused = failureOf(client.send(request));
    EXPECT_EQ(refused.kind(), HttpFailureKind::untrustedCertificate);
    EXPECT_TRUE(refused.message().contains(QStringLiteral("certificate not trusted: "))) << refused.message().toStdString();
    EXPECT_EQ(httpFailureOf(client.stream(request))->kind(), HttpFailureKind::untrustedCertificate);

    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(plain.port()));
    EXPECT_EQ(failureOf(client.send(request)).kind(), HttpFailureKind::tls);
}

TEST(RedactedUrlTest, HidesCredentialsInUrls) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://u:p@h:1/a?x=1&api_key=s&X-Plex-Token=t#frag", "http://h:1/a?x=1&api_key=[REDACTED]&X-Plex-Token=[REDACTED]"},
        {"https://h/p?code=c&state=s&scope=a%20b", "https://h/p?code=[REDACTED]&state=[REDACTED]&scope=a%20b"},
        {"https://h/api/v2/home/users/u1/switch?pin=1234", "https://h/api/v2/home/users/u1/switch?pin=[REDACTED]"},
        {"https://b.s3/k?X-Amz-Signature=abc&X-Amz-Credential=id", "https://b.s3/k?X-Amz-Signature=[REDACTED]&X-Amz-Credential=[REDACTED]"},
        {"http://h/plain", "http://h/plain"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redactedUrl(QUrl(QString::fromLatin1(in))).toStdString(), out);
}

// The heap this process has in use (every arena), without what the
// allocator holds free.
qint64 heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// A hostile server's answer that never ends: each try is given up near the
// cap as the body is read, its connection goes with it (nothing reads on
// after the failure), and what a try held is let go. What the process keeps
// resident after such tries is bench/http/endless_answer_bench's.
TEST(HttpClientEndlessBody, EachTryEndsAtTheCapAndLetsGoOfItsConnectionAndBody) {
    test::EndlessHttpServer endless(256 << 20);
    HttpClient client;
    HttpClientRequest request;
    request.url = endless.url(QStringLiteral("/System/Info/Public"));
    request.maxBodyBytes = 16 << 20;
    const auto oneTry = [&] {
        const qint64 before = endless.sent();
        EXPECT_EQ(failureOf(client.send(request)).kind(), HttpFailureKind::unreadableBody);
        EXPECT_TRUE(spinUntil([&] { return endless.open() == 0; }, 5s)) << "the answer is read on after the failure";
        return endless.sent() - before;
    };
    oneTry();  // the platform's threads and caches are made by the first
    const qint64 held = heapInUse();
    for (int i = 0; i < 10; ++i) EXPECT_LT(oneTry(), 4 * request.maxBodyBytes) << "try " << i;
    EXPECT_LT(heapInUse() - held, 8 << 20);
}

// How far the client reads a body ahead of its reader.
constexpr qint64 kClientReadAhead = 4 << 20;

// A stream nobody reads holds its server back: once nothing more gets out,
// what the server sent fits in the client's read-ahead and the one
// connection's kernel buffers (its sender's and its receiver's largest). A
// client that reads on at the wire's speed never settles and passes that
// bound many times over. Read again, the body flows on.
TEST(HttpClientEndlessBody, AStreamNobodyReadsHoldsOnlyItsReadAhead) {
    const qint64 kernel = test::tcpBufferMaximum("tcp_wmem") + test::tcpBufferMaximum("tcp_rmem");
    ASSERT_GT(kernel, 0);
    test::EndlessHttpServer endless;
    HttpClient client;
    HttpClientRequest request;
    request.url = endless.url(QStringLiteral("/feed"));
    auto stream = runTask(client.stream(request));
    QElapsedTimer watch;
    watch.start();
    for (qint64 seen = -1; endless.sent() != seen && watch.elapsed() < 5000;) {
        seen = endless.sent();
        spinUntil([] { return false; }, 300ms);
    }
    EXPECT_LT(endless.sent(), kClientReadAhead + kernel + (1 << 20))
        << "an unread stream took " << (endless.sent() >> 20) << " MiB off the wire in " << watch.elapsed() << " ms";

    QByteArray taken;
    while (taken.size() < 3 * kClientReadAhead) taken += runTask(stream->read(1 << 20), 10s);
    // The chunked body is spaces; chunk framing or lost pieces would show.
    EXPECT_EQ(taken.count(' '), taken.size());
    stream.reset();
    EXPECT_TRUE(spinUntil([&] { return endless.open() == 0; }, 5s)) << "a dropped stream keeps its connection";
}

// Bodies longer than the read-ahead come whole: plain, coded (the platform
// inflates them when the caller asked for no coding) and the body of a
// refused status, through send() and stream() alike.
TEST_F(HttpClientTest, BodiesPastTheReadAheadArriveWhole) {
    QByteArray data(int(kClientReadAhead + (2 << 20)), Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    fake.on("GET", "/plain", FakeResponse::text(data));
    FakeResponse coded = FakeResponse::text(qCompress(data, 1).mid(4));
    ASSERT_GT(coded.body.size(), kClientReadAhead);
    coded.headers.set("Content-Encoding", "deflate");
    fake.on("GET", "/coded", coded);
    fake.on("GET", "/refused", FakeResponse::text(data, 500));

    const auto readAll = [](HttpStream& s) -> QCoro::Task<QByteArray> {
        QByteArray all;
        for (QByteArray piece; !(piece = co_await s.read(256 * 1024)).isEmpty();) all += piece;
        co_return all;
    };
    for (const char* path : {"/plain", "/coded"}) {
        EXPECT_TRUE(runTask(client.send(get(QString::fromLatin1(path)))).body == data) << path;
        auto stream = runTask(client.stream(get(QString::fromLatin1(path))));
        EXPECT_TRUE(runTask(readAll(*stream)) == data) << path;
    }
    const HttpFailure whole = failureOf(client.send(get("/refused")));
    EXPECT_EQ(whole.kind(), HttpFailureKind::httpStatus);
    EXPECT_TRUE(whole.body() == data);
    const auto streamed = httpFailureOf(client.stream(get("/refused")));
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->kind(), HttpFailureKind::httpStatus);
    EXPECT_TRUE(streamed->body() == data);
}

}  // namespace
}  // namespace tavro

