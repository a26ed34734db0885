/*
 * Sends hand-written request bytes to HttpServer over real loopback sockets and compares the
 * answers, often byte for byte. The fixture starts a server with a catch-all handler, and the
 * tests add routes and limits of their own. Server, handlers and most clients live in one process,
 * so a test waits by letting the event loop run until a condition holds; flags captured by
 * reference carry what a handler saw back to the test. The later tests cover how connection slots,
 * stream places and descriptors are shared out. Those that lower the process-wide descriptor limit
 * put it back at their end.
 */
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_server.h"

#include "tests/support/loopback_socket.h"
#include "tests/support/missing_tool.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/run_task.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::HeldConnections;
using test::RawClient;
using test::spinUntil;

// Each test gets a fresh server that is already listening. Routes and limits are set on it
// afterwards, so they take effect on a running server.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answers whatever no longer prefix claims, echoing method, path and body. Other tests
        // count on the exact text: "root GET /end body=" is the 19 bytes that one of them looks
        // for.
        server.route("/", [](HttpResponderPtr r) -> QCoro::Task<void> {
            const auto& q = r->request();
            r->respond(200, {{"Content-Type", "text/plain"}}, "root " + q.method + ' ' + q.path + " body=" + q.body);
            co_return;
        });
        ASSERT_TRUE(server.listen());
    }
    HttpServer server;
};

TEST_F(HttpServerTest, RoutesByLongestPrefixAndKeepsConnectionsAlive) {
    // Registered before the longer "/api/v2/", which it also matches. A server that took the first
    // match instead of the longest would send the third request here.
    server.route("/api/", [](HttpResponderPtr r) -> QCoro::Task<void> {
        r->respond(200, {}, "api " + r->request().path + " q=" + r->request().query);
        co_return;
    });
    server.route("/api/v2/", [](HttpResponderPtr r) -> QCoro::Task<void> {
        r->respond(201, {}, "v2");
        co_return;
    });
    RawClient client(server.serverPort());
    // Three pipelined requests on one connection, the second with a body.
    client.send("GET /api/items?x=%20y HTTP/1.1\r\nHost: a\r\n\r\n"
                "POST /other HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"
                "GET /api/v2/z HTTP/1.1\r\nHost: a\r\n\r\n");
    // Waits for the third status line. The text holds everything received so far, and the answers
    // must come in the order of the requests.
    const QByteArray all = client.until("HTTP/1.1", 3);
    // "api /api/items q=x=%20y" is 23 bytes. The query reaches the handler undecoded, with %20
    // still in it.
    EXPECT_TRUE(all.contains("HTTP/1.1 200 OK\r\nContent-Length: 23\r\n\r\napi /api/items q=x=%20y")) << all.constData();
    EXPECT_TRUE(all.contains("root POST /other body=hello"));
    EXPECT_TRUE(all.endsWith("HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nv2"));
    // HTTP/1.1 keeps a connection open unless told otherwise, so all three requests count as one
    // connection.
    EXPECT_FALSE(client.closed());
    EXPECT_EQ(server.connectionCount(), 1);
}

// One request as raw bytes and the status that must refuse it.
struct LimitCase {
    const char* name;
    QByteArray request;
    int status;
};

TEST_F(HttpServerTest, RefusesMalformedAndOversizedRequests) {
    // Small limits keep the requests short. They are far enough apart that the 300-byte target
    // breaks the line limit of 200, and the 500-byte header the section limit of 400.
    HttpServerLimits limits;
    limits.maxRequestLineBytes = 200;
    limits.maxHeaderBytes = 400;
    limits.maxHeaderCount = 5;
    limits.maxBodyBytes = 100;
    server.setLimits(limits);
    QByteArray manyHeaders = "GET / HTTP/1.1\r\nHost: a\r\n";
    // With Host this makes seven headers against a limit of five, in fewer than 100 bytes, so it
    // is the count that trips and not the size.
    for (int i = 0; i < 6; ++i) manyHeaders += "X-" + QByteArray::number(i) + ": v\r\n";
    // Several rows are incomplete on purpose. The second never ends its line and the body rows
    // send no body, so the server must refuse as soon as it has read enough to know, not wait for
    // the rest. A length too big for any integer counts as too large (413), while a signed or
    // contradictory one is malformed (400).
    const LimitCase cases[] = {
        {"long target", "GET /" + QByteArray(300, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414},
        {"long target without line end yet", "GET /" + QByteArray(300, 'a'), 414},
        {"header section too large", "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + QByteArray(500, 'b') + "\r\n\r\n", 431},
        {"too many headers", manyHeaders + "\r\n", 431},
        {"body over the cap", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 101\r\n\r\n", 413},
        {"overflowing length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
        {"conflicting lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"signed length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"unknown version", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
        {"missing host on 1.1", "GET / HTTP/1.1\r\n\r\n", 400},
        {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nHost: a\r\n continued\r\n\r\n", 400},
        {"relative target", "GET abc HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        {"chunked request body", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"bare CR inside a value", "GET / HTTP/1.1\r\nHost: a\r\nX-A: a\rb\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each row, since the server closes after a refusal: past a malformed
        // request it cannot tell where the next one starts.
        RawClient client(server.serverPort());
        client.send(c.request);
        const QByteArray answer = client.untilClosed();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(c.status) + ' ')) << answer.constData();
        EXPECT_TRUE(client.closed());
    }
    RawClient ok(server.serverPort());
    // Exactly at the cap of 100, which is still allowed. HTTP/1.0 needs no Host header, and the
    // connection closes after the answer, which ends the wait.
    ok.send("POST / HTTP/1.0\r\nContent-Length: 100\r\n\r\n" + QByteArray(100, 'x'));
    EXPECT_TRUE(ok.untilClosed().startsWith("HTTP/1.0 200 OK"));
}

TEST_F(HttpServerTest, StreamsBodiesOfUnknownLengthChunkedOrCloseDelimited) {
    server.route("/stream", [](HttpResponderPtr r) -> QCoro::Task<void> {
        // No length is given, so the end of the body must be marked another way: by chunks on
        // HTTP/1.1, by closing the connection on HTTP/1.0, which has no chunked coding.
        r->writeHead(200, {{"Content-Type", "text/plain"}}, std::nullopt);
        co_await r->write("hello ");
        co_await r->write("");  // an empty write must not end a chunked body
        // The handler returns without calling end(). The final zero chunk expected below comes
        // from the server completing the answer by itself.
        co_await r->write("world");
    });
    RawClient v11(server.serverPort());
    v11.send("GET /stream HTTP/1.1\r\nHost: a\r\n\r\n");
    // Each chunk is its size in hexadecimal, a line end, the data and another line end. The empty
    // write leaves no trace between the two pieces.
    EXPECT_EQ(v11.until("0\r\n\r\n").toStdString(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                                      "6\r\nhello \r\n5\r\nworld\r\n0\r\n\r\n");
    EXPECT_FALSE(v11.closed());

    RawClient v10(server.serverPort());
    v10.send("GET /stream HTTP/1.0\r\n\r\n");
    EXPECT_EQ(v10.untilClosed().toStdString(), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello world");

    RawClient head(server.serverPort());
    // The two HEAD requests are pipelined, so any body byte sent for the first would show up in
    // front of the second head. The 18 bytes announced there are "root HEAD /x body=".
    head.send("HEAD /stream HTTP/1.1\r\nHost: a\r\n\r\nHEAD /x HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(head.until("\r\n\r\n", 2).toStdString(),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\n");
}

TEST_F(HttpServerTest, AnswersHttp10WhenTheHandlerAsksAndKeepsHeaderOrder) {
    server.route("/old", [](HttpResponderPtr r) -> QCoro::Task<void> {
        r->setHttp10();
        // The Content-Length in the list stands in for the missing length argument.
        // Transfer-Encoding would contradict it, and the line break in X-Bad would start a header
        // line of its own; the expected answer holds neither. The remaining headers keep their
        // order.
        r->writeHead(206, {{"Date", "d"}, {"Content-Type", "video/mp4"}, {"Content-Length", "3"},
                           {"Accept-Ranges", "bytes"}, {"Transfer-Encoding", "chunked"}, {"X-Bad", "a\r\nInjected: 1"}},
                     std::nullopt);
        co_await r->write("abcdef");  // cut to the announced length
    });
    RawClient client(server.serverPort());
    client.send("GET /old HTTP/1.1\r\nHost: a\r\n\r\n");
    // The answer is HTTP/1.0 although the request was 1.1, and the connection closes after it, so
    // untilClosed() returns.
    EXPECT_EQ(client.untilClosed().toStdString(), "HTTP/1.0 206 Partial Content\r\nDate: d\r\nContent-Type: video/mp4\r\n"
                                     "Content-Length: 3\r\nAccept-Ranges: bytes\r\n\r\nabc");
}

// Raw mode: the head goes out byte for byte as the handler wrote it, the body
// without framing, and the connection closes after it, also on 1.1.
TEST_F(HttpServerTest, RawModeSendsTheCallersHeadAndAnUnframedBody) {
    // Written as HTTP/1.0 for a 1.1 request, so a server that rebuilt the status line would be
    // noticed. The length 5 is "he" plus "llo".
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n\r\n";
    server.route("/raw", [head](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeRawHead(head);
        co_await r->write("he");
        co_await r->write("llo");
        r->end();
    });
    RawClient get(server.serverPort());
    get.send("GET /raw HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(get.untilClosed(), head + "hello");

    RawClient headOnly(server.serverPort());
    headOnly.send("HEAD /raw HTTP/1.1\r\nHost: a\r\n\r\n");
    // The handler runs the same code for HEAD, and its two body writes must not reach the client.
    EXPECT_EQ(headOnly.untilClosed(), head);
}

TEST_F(HttpServerTest, ClosesWhenAHandlerEndsShortOfTheAnnouncedLengthOrFails) {
    server.route("/short", [](HttpResponderPtr r) -> QCoro::Task<void> {
        // Announces 10 bytes but writes 3. If the connection stayed open, the client would take
        // the first 7 bytes of the next answer for the rest of this body, so closing is the way to
        // show the answer is incomplete.
        r->writeHead(200, {}, 10);
        co_await r->write("abc");
    });
    server.route("/throws", [](HttpResponderPtr) -> QCoro::Task<void> {
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine. Without a co_ keyword the throw
        // would leave an ordinary function before any task existed.
        co_return;
    });
    RawClient shortClient(server.serverPort());
    shortClient.send("GET /short HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(shortClient.untilClosed().toStdString(), "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    RawClient failing(server.serverPort());
    failing.send("GET /throws HTTP/1.1\r\nHost: a\r\n\r\n");
    // Nothing had been sent when the handler threw, so the server can still answer with a status
    // of its own.
    EXPECT_TRUE(failing.until("\r\n\r\n").startsWith("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"));
}

// Checks both results of write(): it suspends the handler while the client reads too slowly, and
// answers false once the client has gone.
TEST_F(HttpServerTest, WritesWaitForASlowReaderAndSeeItGo) {
    qint64 written = 0;
    bool writeFailed = false;
    bool goneNoticed = false;
    server.route("/flood", [&](HttpResponderPtr r) -> QCoro::Task<void> {
        r->onClientGone([&] { goneNoticed = true; });
        r->writeHead(200, {}, std::nullopt);
        const QByteArray block(256 * 1024, 'z');
        for (int i = 0; i < 1024; ++i) {  // 256 MiB if nobody held it back
            if (!co_await r->write(block)) {
                writeFailed = true;
                co_return;
            }
            // Counted only after write() has come back, so the number stands still while the
            // handler is suspended.
            written += block.size();
        }
    });
    RawClient client(server.serverPort());
    // A bounded read buffer makes the client's socket stop taking data from the kernel, so the
    // pressure reaches the server. The next line detaches the client's own reader, which would
    // otherwise keep emptying that buffer.
    client.socket().setReadBufferSize(64 * 1024);
    QObject::disconnect(&client.socket(), &QTcpSocket::readyRead, nullptr, nullptr);
    client.send("GET /flood HTTP/1.1\r\nHost: a\r\n\r\n");
    // The writer stops once the socket buffers are full: far below the total.
    QTest::qWait(500);
    // After half a second the buffers are taken to be full. An unchanged count 300 ms later shows
    // the writer is really stopped and not merely slow.
    const qint64 stalledAt = written;
    QTest::qWait(300);
    EXPECT_EQ(written, stalledAt);
    EXPECT_LT(stalledAt, 64 * 1024 * 1024);
    client.socket().abort();
    // This wait also keeps the locals that the handler captured by reference alive until it is
    // done with them.
    EXPECT_TRUE(spinUntil([&] { return writeFailed; }, 5s));
    EXPECT_TRUE(goneNoticed);
}

// A send that finds the connection reset learns it at once: a writer that
// never has to wait (its pieces fit in the socket) must not spin on writes
// that go nowhere until a loop turn that never comes.
TEST_F(HttpServerTest, AWriteToAResetConnectionAnswersFalseAtOnce) {
    RawClient client(server.serverPort());
    int writesAfterReset = 0;
    bool failed = false;
    bool done = false;
    server.route("/reset", [&](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, std::nullopt);
        // Small enough to fit in the socket's buffer, so the writes have no reason to wait and
        // give the loop no turn in which to report the reset.
        const QByteArray piece(4 * 1024, 'r');
        if (!co_await r->write(piece)) co_return;
        // Reset by the client within this turn: unread bytes and no linger.
        const int fd = int(client.socket().socketDescriptor());
        // Lingering with a time of zero makes the close send a reset instead of an orderly end.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        client.socket().abort();
        // Bounded, so that a server that never noticed the reset would run through 10,000 writes
        // and fail the count below instead of spinning forever.
        for (int i = 0; i < 10000 && !failed; ++i) {
            if (co_await r->write(piece))
                ++writesAfterReset;
            else
                failed = true;
        }
        // The handler must be able to see the loss at once, in the same run in which its write
        // failed.
        EXPECT_TRUE(r->isClientGone());
        done = true;
    });
    client.send("GET /reset HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(spinUntil([&] { return done; }, 10s));
    EXPECT_TRUE(failed);
    // The reset is on loopback: the first send after it fails, or at worst
    // the one that follows what the kernel had already taken.
    EXPECT_LE(writesAfterReset, 1);
}

// shutdown() has to drop connections whose handlers are still running, let those handlers finish,
// and leave the server able to listen again.
TEST_F(HttpServerTest, ForcedCloseEndsEveryConnectionAndTheSamePortBindsAgain) {
    int handlersSawGone = 0;
    server.route("/hang", [&](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, std::nullopt);
        // Writes on until write() answers false, so the handler ends only when its connection
        // does.
        while (co_await r->write("."))
            co_await QCoro::sleepFor(20ms);
        if (r->isClientGone()) ++handlersSawGone;
    });
    RawClient a(server.serverPort());
    RawClient b(server.serverPort());
    a.send("GET /hang HTTP/1.1\r\nHost: a\r\n\r\n");
    b.send("GET /hang HTTP/1.1\r\nHost: a\r\n\r\n");
    a.until(".");
    b.until(".");
    ASSERT_EQ(server.connectionCount(), 2);
    const quint16 port = server.serverPort();
    server.shutdown();
    // The count is zero and the listener closed as soon as shutdown() returns. The clients and the
    // suspended handlers learn of it in later turns of the loop, hence the wait after these
    // checks.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_FALSE(server.isListening());
    EXPECT_TRUE(spinUntil([&] { return a.closed() && b.closed() && handlersSawGone == 2; }, 5s));

    // Binds the port again straight away, while connections just closed on it may still linger in
    // the kernel.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port)) << server.errorString().toStdString();
    EXPECT_EQ(server.serverPort(), port);
    RawClient again(port);
    again.send("GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    // The "/" route was set before the shutdown and still answers, so routes survive it.
    EXPECT_TRUE(again.untilClosed().contains("Connection: close\r\n\r\nroot GET /x"));

    // Although a server may take its own port back, a second one must not share a port in use, and
    // has to give a reason.
    HttpServer other;
    EXPECT_FALSE(other.listen(QHostAddress::LocalHost, port));
    EXPECT_FALSE(other.errorString().isEmpty());
}

TEST_F(HttpServerTest, ListensOnAnyAddress) {
    HttpServer any;
    // Bound to every IPv4 interface, which includes loopback, where the client connects.
    ASSERT_TRUE(any.listen(QHostAddress::AnyIPv4, 0));
    any.route("/", [](HttpResponderPtr r) -> QCoro::Task<void> {
        r->respond(200, {}, "any");
        co_return;
    });
    RawClient client(any.serverPort());
    client.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(client.untilClosed().endsWith("\r\n\r\nany"));
}

TEST_F(HttpServerTest, ConnectionsPastTheCapAreAnswered503) {
    HttpServerLimits limits;
    limits.maxConnections = 2;
    server.setLimits(limits);
    RawClient first(server.serverPort());
    RawClient second(server.serverPort());
    // Both must be counted before the third connects, or it could be the one that gets a slot.
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 2; }, 5s));
    RawClient third(server.serverPort());
    // The refusal comes without any request having been sent.
    EXPECT_TRUE(third.untilClosed().startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    // The refused connection took up no slot.
    EXPECT_EQ(server.connectionCount(), 2);
    second.socket().disconnectFromHost();
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 1; }, 5s));
    RawClient fourth(server.serverPort());
    fourth.send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(fourth.untilClosed().startsWith("HTTP/1.0 200 OK"));
}

// Compares whole answers, heads included, for ranges, HEAD, refused methods and If-Range on a
// ten-byte file, with each case followed by a second request on the same connection.
TEST_F(HttpServerTest, ServesFilesWithRangesAndHead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ten.bin");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
        ASSERT_TRUE(f.flush());
        // Changed long ago, so its date is a strong validator too.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 678), Qt::UTC),
                                  QFileDevice::FileModificationTime));
    }
    // The tag is the file size in hexadecimal, 10 being "a", then a dash and the modification time
    // in nanoseconds, also in hexadecimal. The number in milliseconds is the time set above, times
    // a million.
    const QByteArray etag = "\"a-" + QByteArray::number(qint64(1577934245678) * 1000000, 16) + '"';
    // The header has whole seconds, so the 678 ms of the file's time are dropped. The If-Range
    // rows with a date are measured against this value.
    const QByteArray date = "Thu, 02 Jan 2020 03:04:05 GMT";
    server.route("/f", [path](HttpResponderPtr r) -> QCoro::Task<void> { co_await serveFile(r, path, "video/mp4"); });
    server.route("/missing", [&dir](HttpResponderPtr r) -> QCoro::Task<void> {
        co_await serveFile(r, dir.filePath("nope"));
    });
    // The answer is written without the ETag and Last-Modified lines, which are added to it in the
    // loop below.
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray answer;
    };
    // Offsets run from 0 to 9, so "bytes=10-" is the first start that fails. Where If-Range does
    // not match, the Range header is ignored and the answer is a plain 200 with all ten bytes; a
    // date one second off is enough for that.
    const Case cases[] = {
        {"whole", "GET /f HTTP/1.1\r\nHost: a\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 10\r\n\r\n0123456789"},
        {"open ended", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\n\r\n",
         "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
         "Content-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n56789"},
        {"suffix", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=-3\r\n\r\n",
         "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
         "Content-Range: bytes 7-9/10\r\nContent-Length: 3\r\n\r\n789"},
        {"past end", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=10-\r\n\r\n",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
         "Content-Range: bytes */10\r\nContent-Length: 0\r\n\r\n"},
        {"two ranges serve the whole", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=0-1,4-5\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 10\r\n\r\n0123456789"},
        {"head", "HEAD /f HTTP/1.1\r\nHost: a\r\nRange: bytes=0-0\r\n\r\n",
         "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
         "Content-Range: bytes 0-0/10\r\nContent-Length: 1\r\n\r\n"},
        {"other method", "DELETE /f HTTP/1.1\r\nHost: a\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Length: 0\r\n\r\n"},
        {"missing file", "GET /missing HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
        // If-Range: the range only for the version the client holds.
        {"If-Range with the entity tag", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\nIf-Range: " + etag + "\r\n\r\n",
         "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
         "Content-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n56789"},
        {"If-Range with the date", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\nIf-Range: " + date + "\r\n\r\n",
         "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\n"
         "Content-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n56789"},
        {"If-Range with another tag", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\nIf-Range: \"v1\"\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 10\r\n\r\n0123456789"},
        {"If-Range with our tag marked weak", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\nIf-Range: W/" + etag + "\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 10\r\n\r\n0123456789"},
        {"If-Range with another date", "GET /f HTTP/1.1\r\nHost: a\r\nRange: bytes=5-\r\nIf-Range: Thu, 02 Jan 2020 03:04:06 GMT\r\n\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: 10\r\n\r\n0123456789"},
    };
    // Every answer about the file carries its validators.
    const QByteArray validators = "ETag: " + etag + "\r\nLast-Modified: " + date + "\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.serverPort());
        // The extra request proves that the answer under test ended where it should and left the
        // connection usable. Its "Connection: close" also lets untilClosed() return.
        client.send(c.request + "GET /end HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        const QByteArray all = client.untilClosed();
        // Finds where the extra answer starts; whatever comes before it belongs to the case.
        const qsizetype next = all.lastIndexOf("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 19\r\nConnection: close");
        ASSERT_GT(next, 0) << all.constData();
        // Inserts the validators after Accept-Ranges. The 404 and 405 answers have no such line,
        // so they are expected without validators.
        const QByteArray expected = QByteArray(c.answer).replace("Accept-Ranges: bytes\r\n",
                                                                 "Accept-Ranges: bytes\r\n" + validators);
        EXPECT_EQ(all.left(next).toStdString(), expected.toStdString());
    }
}

// The server keeps files open between requests: a file changed between two
// requests on one kept-alive connection is served as it is now.
TEST_F(HttpServerTest, AFileChangedBetweenRequestsIsServedAsItIsNow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("film.bin");
    // Rewrites the file in place, so the path still leads to the same file on disk. The rename
    // case puts a different file there, and a server holding the old one open has to notice both.
    const auto put = [](const QString& where, const QByteArray& bytes) {
        QFile f(where);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    put(path, "0123456789");
    server.route("/f", [path](HttpResponderPtr r) -> QCoro::Task<void> { co_await serveFile(r, path); });
    // A step carried out just before a request, and the body that request must then get. The steps
    // build on each other, so their order matters.
    struct Change {
        const char* name;
        std::function<void()> apply;
        QByteArray body;  // empty: 404
    };
    const Change changes[] = {
        {"unchanged", [] {}, "0123456789"},
        {"rewritten shorter", [&] { put(path, "abc"); }, "abc"},
        {"replaced by a rename",
         [&] {
             put(dir.filePath("next"), "replacement");
             // QFile::rename() does not overwrite an existing file, so the old one has to go
             // first.
             QFile::remove(path);
             QFile::rename(dir.filePath("next"), path);
         },
         "replacement"},
        {"removed", [&] { QFile::remove(path); }, {}},
        {"back again", [&] { put(path, "back"); }, "back"},
    };
    // One connection for every step, since the case in question is a file kept open between
    // requests.
    RawClient client(server.serverPort());
    QByteArray tag;
    // Where the current answer starts in the text received so far, which keeps growing over all
    // the steps.
    qsizetype seen = 0;
    int answers = 0;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        client.send("GET /f HTTP/1.1\r\nHost: a\r\n\r\n");
        // The whole answer: its head, then as many bytes as it announces.
        const qsizetype headEnd = client.until("\r\n\r\n", ++answers).indexOf("\r\n\r\n", seen) + 4;
        ASSERT_GT(headEnd, seen);
        const QByteArray head = client.until("\r\n\r\n", answers).mid(seen, headEnd - seen);
        // 16 is the length of "Content-Length: ", so this points at the first digit.
        const qsizetype lengthAt = head.indexOf("Content-Length: ") + 16;
        const qsizetype length = head.mid(lengthAt, head.indexOf("\r\n", lengthAt) - lengthAt).toLongLong();
        // The head can arrive before the body. Asking until() again for heads that have already
        // come serves as a look at everything received so far.
        ASSERT_TRUE(spinUntil([&] { return client.until("\r\n\r\n", answers).size() >= headEnd + length; }, 5s));
        const QByteArray body = client.until("\r\n\r\n", answers).mid(headEnd, length);
        // The next answer starts right behind this body. A wrong length here would shift all later
        // steps.
        seen = headEnd + length;
        ASSERT_FALSE(client.closed());
        if (c.body.isEmpty()) {
            EXPECT_TRUE(head.startsWith("HTTP/1.1 404 Not Found")) << head.constData();
            // Leaves the tag as it was, so the step after the removal is compared with the tag of
            // the file that was removed.
            continue;
        }
        EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK")) << head.constData();
        EXPECT_EQ(body.toStdString(), c.body.toStdString());
        const qsizetype at = head.indexOf("ETag: ");
        const QByteArray etag = head.mid(at, head.indexOf("\r\n", at) - at);
        // The steps that leave content behind all differ in size, so the tag has to change every
        // time.
        if (!tag.isEmpty()) EXPECT_NE(etag, tag);
        tag = etag;
    }
}

// A head written before its body waits for the body's first bytes, but not
// for a body that comes late: the client has it while the handler waits.
TEST_F(HttpServerTest, AHeadGoesOutBeforeABodyThatComesLate) {
    bool open = false;
    bool bodyWritten = false;
    server.route("/late", [&](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, 4);
        while (!open) co_await QCoro::sleepFor(5ms);
        bodyWritten = true;
        co_await r->write("late");
        r->end();
    });
    RawClient client(server.serverPort());
    client.send("GET /late HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(client.until("\r\n\r\n").toStdString(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
    EXPECT_FALSE(bodyWritten);
    // Set only after the head was checked. The handler looks at it every 5 ms.
    open = true;
    EXPECT_TRUE(client.until("late").endsWith("\r\n\r\nlate"));
}

// One peer that holds every connection it can (and opens a new one for each
// closed) must not starve another.
TEST_F(HttpServerTest, OnePeerAddressCannotTakeEverySlot) {
    // Eight slots in total but three per address, so five are still free when the first address is
    // refused.
    HttpServerLimits limits;
    limits.maxConnections = 8;
    limits.maxConnectionsPerAddress = 3;
    server.setLimits(limits);
    std::vector<std::unique_ptr<RawClient>> hog;
    for (int i = 0; i < 3; ++i) hog.push_back(std::make_unique<RawClient>(server.serverPort()));
    // Waits until all three are counted, so that the next ones are certain to be over the cap.
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 3; }, 5s));
    for (int i = 0; i < 5; ++i) {
        RawClient more(server.serverPort());
        EXPECT_TRUE(more.untilClosed().startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    }
    EXPECT_EQ(server.connectionCount(), 3);
    // Uses a second loopback address as the source, which the server sees as another peer.
    RawClient other(server.serverPort(), QHostAddress(QStringLiteral("127.0.0.2")));
    other.send("GET /x HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(other.untilClosed().startsWith("HTTP/1.0 200 OK")) << "another peer is served";
    // A slot given back is the peer's again.
    hog.pop_back();
    // Two are left of the three: the connection from the other address was HTTP/1.0 and has closed
    // by itself.
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 2; }, 5s));
    RawClient again(server.serverPort());
    again.send("GET /x HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(again.untilClosed().startsWith("HTTP/1.0 200 OK"));
}

// A full server shares its slots out: a newcomer from an address holding at
// least two fewer than the address holding the most takes one of that
// address's, an idle one first, until the two hold about as many; one that
// already has its share is refused.
TEST_F(HttpServerTest, AFullServerSharesItsSlotsEvenlyAmongAddresses) {
    // No cap per address is set here, so one address can fill all six slots at first.
    HttpServerLimits limits;
    limits.maxConnections = 6;
    server.setLimits(limits);
    bool slowStarted = false;
    server.route("/slow", [&slowStarted](HttpResponderPtr r) -> QCoro::Task<void> {
        slowStarted = true;
        // Waiting on a timer keeps this request unanswered for 400 ms while the newcomers arrive,
        // which makes its connection busy and not idle.
        QTimer timer;
        timer.start(400ms);
        co_await timer;
        r->respond(200, {}, "slow");
    });
    const QHostAddress hogAddress(QStringLiteral("127.0.0.2"));
    std::vector<std::unique_ptr<RawClient>> hog;
    for (int i = 0; i < 6; ++i) hog.push_back(std::make_unique<RawClient>(server.serverPort(), hogAddress));
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() == 6; }, 5s));
    // Its oldest connection is busy; the idle ones go first.
    hog.front()->send("GET /slow HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(spinUntil([&] { return slowStarted; }, 5s));

    const QHostAddress other(QStringLiteral("127.0.0.3"));
    std::vector<std::unique_ptr<RawClient>> others;
    // The holdings go from 6 and 0 to 5 and 1, then 4 and 2, then 3 and 3. The newcomer is two
    // behind before the last step and level after it, so a fourth would be refused.
    for (int i = 0; i < 3; ++i) {
        others.push_back(std::make_unique<RawClient>(server.serverPort(), other));
        others.back()->send("GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
        EXPECT_TRUE(others.back()->until("root GET").contains("HTTP/1.1 200 OK")) << i;
    }
    EXPECT_EQ(server.admittedFrom(other), 3);
    EXPECT_EQ(server.admittedFrom(hogAddress), 3);
    EXPECT_TRUE(hog.front()->until("slow").endsWith("slow")) << "the busy connection was left alone";
    // The three idle connections that made room were closed by the server; the rest stay.
    EXPECT_EQ(std::count_if(hog.begin(), hog.end(), [](const auto& c) { return c->closed(); }), 3);
    // Even now: neither address takes more.
    for (const QHostAddress& from : {hogAddress, other}) {
        RawClient more(server.serverPort(), from);
        EXPECT_TRUE(more.untilClosed().startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << from.toString().toStdString();
    }
    // A third address holding nothing gets in.
    RawClient third(server.serverPort(), QHostAddress(QStringLiteral("127.0.0.4")));
    third.send("GET /x HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(third.untilClosed().startsWith("HTTP/1.0 200 OK"));
    // The third address took one slot from either of the two, so they hold five between them.
    // Which one lost it is left open.
    EXPECT_EQ(server.admittedFrom(hogAddress) + server.admittedFrom(other), 5);
}

// A connection whose handler has finished while most of its answer still
// waits to be sent is not idle: when a full server makes room, a connection
// between requests goes, and that answer reaches its reader whole.
TEST_F(HttpServerTest, AnAnswerStillBeingSentIsNotCutShortToMakeRoom) {
    HttpServerLimits limits;
    limits.maxConnections = 3;
    server.setLimits(limits);
    // Large enough that the kernel's socket buffers cannot take it whole, so most of it stays
    // queued in the server. The check on queuedBytes() below makes sure of that.
    const QByteArray body(16 * 1024 * 1024, 'b');
    bool answered = false;
    server.route("/big", [&](HttpResponderPtr r) -> QCoro::Task<void> {
        // Hands over the entire answer and returns. From then on no running handler marks the
        // connection as busy, only its unsent bytes do.
        r->respond(200, {}, body);
        answered = true;
        co_return;
    });
    const QHostAddress hogAddress(QStringLiteral("127.0.0.2"));
    // The oldest connection asks for the big answer and takes none of it yet.
    RawClient reader(server.serverPort(), hogAddress);
    // One byte, because 0 would mean an unlimited buffer. With the client's reader detached as
    // well, the answer stays stuck at the server.
    reader.socket().setReadBufferSize(1);
    QObject::disconnect(&reader.socket(), &QTcpSocket::readyRead, nullptr, nullptr);
    reader.send("GET /big HTTP/1.1\r\nHost: a\r\n\r\n");
    // Two connections that never send a request. They are younger than the reader, so a server
    // that went by age alone would close the wrong one.
    RawClient between(server.serverPort(), hogAddress);
    RawClient alsoBetween(server.serverPort(), hogAddress);
    ASSERT_TRUE(spinUntil([&] { return answered && server.connectionCount() == 3; }, 5s));
    ASSERT_GT(server.queuedBytes(), 0) << "the kernel took the whole answer";

    RawClient other(server.serverPort(), QHostAddress(QStringLiteral("127.0.0.3")));
    other.send("GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(other.until("root GET").contains("HTTP/1.1 200 OK"));
    // Either of the two idle connections may be the one that goes.
    EXPECT_TRUE(spinUntil([&] { return between.closed() || alsoBetween.closed(); }, 5s));
    EXPECT_EQ(server.admittedFrom(hogAddress), 2);

    QByteArray received;
    // Counts the bytes after the blank line that ends the head, and gives 0 while the head is
    // still incomplete.
    const auto bodyReceived = [&] {
        const qsizetype end = received.indexOf("\r\n\r\n");
        return end < 0 ? 0 : received.size() - end - 4;
    };
    // Lifts the limit, so the client takes in the rest of the answer.
    reader.socket().setReadBufferSize(0);
    // Reads by hand, since the client's own reader was detached. It stops when the body is
    // complete or the connection is lost, so an answer cut short fails at once and not after 20 s.
    spinUntil([&] {
        received += reader.socket().readAll();
        return bodyReceived() >= body.size() || reader.socket().state() != QAbstractSocket::ConnectedState;
    }, 20s);
    received += reader.socket().readAll();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(bodyReceived(), body.size()) << "the answer was cut short";
    // The connection itself must survive too, not just the answer.
    EXPECT_EQ(reader.socket().state(), QAbstractSocket::ConnectedState);
}

// Places for streamed answers are shared out the same way: the answers of
// an address holding them all make room, oldest first, for an address that
// holds none, and one that has its share is refused. A place is given back
// when its answer ends.
TEST_F(HttpServerTest, StreamPlacesAreSharedEvenlyAmongAddresses) {
    HttpServerLimits limits;
    limits.maxStreams = 4;
    server.setLimits(limits);
    server.route("/endless", [](HttpResponderPtr r) -> QCoro::Task<void> {
        // The place has to be taken before the head is written: once a 200 has gone out, the
        // handler could no longer answer 503.
        if (!r->takeStreamPlace()) {
            r->respond(503);
            co_return;
        }
        r->setQueueLimit(64 * 1024);
        r->writeHead(200, {}, std::nullopt);
        const QByteArray piece(64 * 1024, 'e');
        // Has no end of its own: it stops when the client leaves or the server ends the stream,
        // which is when write() answers false.
        while (co_await r->write(piece)) {
        }
    });
    const QByteArray request = "GET /endless HTTP/1.1\r\nHost: a\r\n\r\n";
    const QHostAddress hog(QStringLiteral("127.0.0.2"));
    // Fills all four places from one address.
    HeldConnections stalled(server.serverPort(), "127.0.0.2", 4, request);
    ASSERT_TRUE(spinUntil([&] { return server.streamCount() == 4; }, 5s));
    {
        RawClient more(server.serverPort(), hog);
        more.send(request);
        // Four places held against none free: an address that already has the most gets no more.
        EXPECT_TRUE(more.untilClosed().startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    }
    {
        RawClient receiver(server.serverPort(), QHostAddress(QStringLiteral("127.0.0.3")));
        receiver.send(request);
        EXPECT_TRUE(receiver.until("eeee").startsWith("HTTP/1.1 200 OK\r\n"));
        // The total is unchanged, since the newcomer's place came from the address holding four,
        // which now has three.
        EXPECT_EQ(server.streamCount(), 4);
        EXPECT_EQ(server.streamsFrom(hog), 3);
        EXPECT_TRUE(spinUntil([&] { return stalled.endedByServer() == 1; }, 5s));
    }
    // The receiver went out of scope with the block above, so its stream ended and its place was
    // given back.
    EXPECT_TRUE(spinUntil([&] { return server.streamCount() == 3; }, 5s));
}

// A reader that stops reading is cut off once it has taken no byte for the
// send timeout; its handler sees the client gone.
TEST_F(HttpServerTest, AReaderThatTakesNothingIsCutOff) {
    HttpServerLimits limits;
    // Short, to keep the test quick. The time can run out only after the buffers between server
    // and reader are full and no more bytes move.
    limits.sendTimeout = 300ms;
    server.setLimits(limits);
    bool handlerSawGone = false;
    server.route("/endless", [&handlerSawGone](HttpResponderPtr r) -> QCoro::Task<void> {
        r->writeHead(200, {}, std::nullopt);
        const QByteArray piece(256 * 1024, 'x');
        // Suspended in write() when the timeout strikes. The cut-off has to wake it with false, or
        // the handler would never end.
        while (co_await r->write(piece)) {
        }
        handlerSawGone = r->isClientGone();
    });
    RawClient reader(server.serverPort());
    reader.socket().setReadBufferSize(1);
    QObject::disconnect(&reader.socket(), &QTcpSocket::readyRead, nullptr, nullptr);
    reader.send("GET /endless HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(spinUntil([&] { return handlerSawGone; }, 20s));
    EXPECT_TRUE(spinUntil([&] { return server.connectionCount() == 0; }, 5s));
}

// Listeners that answer every request with 200, each having served one
// already (a listener's first accept is not where it used to fail).
std::vector<std::unique_ptr<HttpServer>> servedListeners(int count, const HttpServerLimits& limits) {
    std::vector<std::unique_ptr<HttpServer>> servers;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<HttpServer>();
        server->setLimits(limits);
        server->route("/", [](HttpResponderPtr r) -> QCoro::Task<void> {
            r->respond(200, {}, "ok");
            co_return;
        });
        EXPECT_TRUE(server->listen());
        RawClient first(server->serverPort());
        first.send("GET /first HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(first.untilClosed().startsWith("HTTP/1.0 200 OK"));
        servers.push_back(std::move(server));
    }
    // Waits until the warm-up connections are gone, so that the callers start counting from zero.
    spinUntil([&] {
        return std::all_of(servers.begin(), servers.end(), [](const auto& s) { return s->connectionCount() == 0; });
    }, 5s);
    return servers;
}

// Counts the entries of /proc/self/fd, which exists on Linux. The directory opened for the count
// is itself one of them.
int openDescriptors() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// Out of descriptors, four listeners that have all served before are
// flooded at once (from another process): each pauses, none spins on its
// socket, and once descriptors are free every connection that waited in a
// backlog is served.
TEST(HttpServerDescriptors, ListenersThatHaveServedPauseWhenDescriptorsRunOut) {
    HttpServerLimits limits;
    // Far shorter than the 200 ms wait further down, which therefore covers several retries.
    limits.acceptRetry = 50ms;
    auto servers = servedListeners(4, limits);
    std::vector<quint16> ports;
    for (const auto& server : servers) ports.push_back(server->serverPort());
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    // A little above what is open now, so that a few cheap opens are enough to reach the limit.
    low.rlim_cur = std::min<rlim_t>(openDescriptors() + 32, saved.rlim_cur);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Takes every descriptor that is left. The check after it makes sure that opening stopped at
    // the process's own limit and not for another reason.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    const int perListener = 16;
    // Descriptors for the pipes to the child.
    for (int i = 0; i < 4; ++i) {
        ::close(filler.back());
        filler.pop_back();
    }
    test::ForkedConnections flood(ports, perListener, {"127.0.0.2"}, "GET /x HTTP/1.0\r\n\r\n");
    // Fills up again whatever starting the child left free, so the listeners find nothing to
    // accept with.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    // The kernel completes connections into a listener's backlog before the server accepts them,
    // so all of them can be made while accepting is impossible.
    ASSERT_TRUE(spinUntil([&] { return flood.allMade(); }, 20s));
    EXPECT_TRUE(spinUntil([&] {
        return std::all_of(servers.begin(), servers.end(), [](const auto& s) { return s->acceptPaused(); });
    }, 5s));
    // Several failed rounds while descriptors stay short.
    QTest::qWait(200);
    // The waiting connections must be neither dropped nor refused while the listeners are paused.
    EXPECT_EQ(flood.endedByServer(), 0);
    for (int fd : filler) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The requests are HTTP/1.0, so the server ends each connection after its answer. All 64 ended
    // and answered means that none was lost in a backlog.
    EXPECT_TRUE(spinUntil([&] { return flood.endedByServer() == 4 * perListener; }, 20s)) << flood.endedByServer();
    EXPECT_EQ(flood.answeredOk(), 4 * perListener);
}

// Four listeners flooded at once hold no more connections together than the
// process's shared budget: the rest are refused at the door, and the
// process never runs out of descriptors. Run with a soft limit of 256 (a
// budget of 128, 64 for each listener), the flood held by another process.
TEST(HttpServerDescriptors, FloodedListenersShareOneBudget) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // With too many descriptors open from the start, the limit of 256 would no longer leave room
    // for the budget of 128 and the rest of the process.
    if (openDescriptors() > 64) TAVRO_SKIP_MISSING_TOOL() << openDescriptors() << " descriptors open already (the test needs at most 64)";
    struct rlimit low = saved;
    // A soft limit cannot be set above the hard one, so a lower hard limit wins, and the check of
    // the budget below then stops the test.
    low.rlim_cur = std::min<rlim_t>(256, saved.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const int budget = sharedConnectionBudget();
    ASSERT_EQ(budget, 128);
    HttpServerLimits limits;
    limits.acceptRetry = 50ms;
    auto servers = servedListeners(4, limits);
    std::vector<quint16> ports;
    for (const auto& server : servers) ports.push_back(server->serverPort());
    const int perListener = 100;
    {
        // 400 connections against a budget of 128, so 272 have to be refused.
        test::ForkedConnections flood(ports, perListener);
        const auto held = [&] {
            int sum = 0;
            for (const auto& s : servers) sum += s->connectionCount();
            return sum;
        };
        ASSERT_TRUE(spinUntil([&] { return flood.allMade(); }, 20s));
        EXPECT_TRUE(spinUntil([&] { return held() == budget && flood.endedByServer() == 4 * perListener - budget; }, 20s))
            << held() << " held, " << flood.endedByServer() << " refused";
        // The slots are counted for the whole process, and the four listeners together must
        // account for all of them.
        EXPECT_EQ(ConnectionSlot::inUse(), budget);
        for (const auto& s : servers) {
            EXPECT_LE(s->connectionCount(), connectionBudget());
            // Refusing at the budget keeps descriptors free, so no listener should have to pause
            // for want of one.
            EXPECT_FALSE(s->acceptPaused());
        }
        // The rest of the process still has descriptors to work with.
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        if (fd >= 0) ::close(fd);
    }
    // The flood gone, every listener serves again.
    EXPECT_TRUE(spinUntil([&] { return ConnectionSlot::inUse() == 0; }, 10s));
    // Starts once the slots are back at zero, so an answer here shows that no listener lost
    // capacity for good.
    for (const auto& server : servers) {
        RawClient after(server->serverPort());
        after.send("GET /x HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(after.untilClosed().startsWith("HTTP/1.0 200 OK"));
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

// With an admission check, hosts that hold idle connections or send requests
// without the secret cannot keep out the one that has it: pending
// connections make room for newcomers, and only admitted ones hold slots.
TEST(HttpServerAdmission, HostsWithoutTheSecretCannotKeepItsHolderOut) {
    HttpServer server;
    HttpServerLimits limits = HttpServerLimits::lan();
    limits.maxPendingConnections = 16;
    limits.maxConnections = 8;
    limits.maxConnectionsPerAddress = 4;
    server.setLimits(limits);
    // Decides from the request whether a connection counts as admitted. Until a request has
    // passed, the connection is pending and falls under the pending limit.
    server.setAdmission([](const HttpRequest& r) { return r.path.startsWith("/secret/"); });
    server.route("/", [](HttpResponderPtr r) -> QCoro::Task<void> {
        // The handler checks the path again, because requests that fail the admission check still
        // reach it. Closing after the 403 keeps such a connection from staying on.
        if (!r->request().path.startsWith("/secret/")) {
            r->closeAfterAnswer();
            r->respond(403);
        } else {
            r->respond(200, {}, "media");
        }
        co_return;
    });
    ASSERT_TRUE(server.listen());
    const quint16 port = server.serverPort();
    // Eight hosts: idle connections, and requests without the secret kept
    // alive and sent again.
    std::vector<std::unique_ptr<HeldConnections>> hogs;
    // Eight hosts with 12 idle and 3 asking connections each make 120, against 16 pending places.
    for (int host = 2; host <= 9; ++host) {
        const QByteArray from = "127.0.0." + QByteArray::number(host);
        hogs.push_back(std::make_unique<HeldConnections>(port, from.constData(), 12));
        hogs.push_back(std::make_unique<HeldConnections>(port, from.constData(), 3,
                                                         "GET /guess HTTP/1.1\r\nHost: a\r\n\r\n"));
        // The condition is never true, so this simply lets the event loop run for 20 ms and the
        // server deal with this host before the next one starts.
        spinUntil([&] { return false; }, 20ms);
    }
    ASSERT_TRUE(spinUntil([&] { return server.connectionCount() <= limits.maxPendingConnections; }, 5s));
    // The holder of the secret gets in and keeps its connections; as many as
    // its own cap allows.
    std::vector<std::unique_ptr<RawClient>> receiver;
    // Four is the cap per address set above. Each connection stays open, and another 20 idle ones
    // press in after every round.
    for (int i = 0; i < 4; ++i) {
        receiver.push_back(std::make_unique<RawClient>(port, QHostAddress(QStringLiteral("127.0.0.20"))));
        receiver.back()->send("GET /secret/film HTTP/1.1\r\nHost: a\r\n\r\n");
        EXPECT_TRUE(receiver.back()->until("media").endsWith("\r\n\r\nmedia")) << i;
        // More idle hosts between its requests change nothing.
        hogs.push_back(std::make_unique<HeldConnections>(port, "127.0.0.10", 20));
    }
    for (const auto& r : receiver) EXPECT_FALSE(r->closed());
    // A fifth connection of its own is past its cap.
    RawClient fifth(port, QHostAddress(QStringLiteral("127.0.0.20")));
    fifth.send("GET /secret/film HTTP/1.1\r\nHost: a\r\n\r\n");
    // This one has the right path too, so it is refused for the number its address already holds.
    EXPECT_TRUE(fifth.untilClosed().startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    // 16 pending and 4 admitted: the flood must not push the total over 20.
    EXPECT_LE(server.connectionCount(), limits.maxPendingConnections + 4);
    // Requests without the secret were answered by the handler.
    RawClient guesser(port, QHostAddress(QStringLiteral("127.0.0.11")));
    guesser.send("GET /guess HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(guesser.untilClosed().startsWith("HTTP/1.1 403 Forbidden\r\n"));
}

// Checks that the default connection cap follows the soft descriptor limit, and that raising that
// limit reaches as far as the hard one allows.
TEST(HttpServerBudget, DescriptorLimitAndConnectionCap) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(256, saved.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // A quarter of the soft limit, so 64 for a limit of 256.
    EXPECT_EQ(connectionBudget(), int(low.rlim_cur / 4));
    const qint64 raised = raiseDescriptorLimit();
    struct rlimit now {};
    ::getrlimit(RLIMIT_NOFILE, &now);
    // The soft limit goes up to the hard one. An unlimited hard limit has no number to copy, so
    // 2^20 is used in its place.
    EXPECT_EQ(now.rlim_cur, saved.rlim_max == RLIM_INFINITY ? rlim_t(1) << 20 : saved.rlim_max);
    EXPECT_EQ(raised, qint64(now.rlim_cur));
    // However high the limit, the cap stops at 1024, and it stays within a quarter of the raised
    // limit.
    EXPECT_LE(connectionBudget(), 1024);
    EXPECT_LE(qint64(connectionBudget()) * 4, raised);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace tavro
