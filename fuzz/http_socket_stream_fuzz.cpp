// Answers a loopback server sends to the flow-controlled HTTP stream, in
// pieces, after which it closes the connection. Two kinds of input:
//
// - raw: the bytes after the two control bytes are the answer as it stands
//   (heads, interim answers, Content-Length, chunked framing, trailers,
//   a coded body when Accept-Encoding was sent). The stream either fails
//   with an HttpFailure that is no time-out (the connection always ends), or
//   reads a body that matches its head: no more bytes than the server sent,
//   exactly the announced length when a length frames it, nothing for HEAD,
//   and no piece larger than asked.
// - framed: the bytes are a body cut into chunks (or sent with its length),
//   which the server frames correctly, with chunk extensions, upper-case
//   sizes, trailers and an interim answer; the stream reads back exactly
//   that body.
//
// The first byte: bit 0 picks framed, bits 1-3 the number of pieces the
// answer is written in, bit 4 HEAD, bit 5 Accept-Encoding (raw) or
// Content-Length framing (framed), bit 6 an interim answer first (framed),
// bit 7 a trailer (framed). The second: bit 0 a small socket window, the rest
// the most bytes a read asks for. Framed, each chunk is a byte (bits 0-5 its
// length less one, bit 6 an extension, bit 7 an upper-case size) followed by
// its data.
#include "fuzz/fuzz_target.h"

#include "player/foundation/http/http_socket_stream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

using namespace tavro;

namespace {

constexpr qint64 kMaxInflated = 64 * 1024;

struct World {
    int argc = 1;
    char name[24] = "http_socket_stream";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTcpServer server;

    World() {
        if (!server.listen(QHostAddress::LocalHost, 0)) std::abort();
    }
};

World& world() {
    static World* instance = new World;
    return *instance;
}

struct Outcome {
    bool done = false;
    std::optional<HttpFailureKind> failure;
    int status = 0;
    HttpHeaders headers;
    std::optional<qint64> contentLength;
    bool decompressed = false;
    QByteArray body;
};

QCoro::Task<void> exchange(HttpClientRequest request, qint64 window, qint64 maxBytes, Outcome& out) {
    try {
        std::unique_ptr<HttpSocketStream> stream = co_await HttpSocketStream::open(std::move(request), window);
        out.status = stream->status();
        out.headers = stream->headers();
        out.contentLength = stream->contentLength();
        out.decompressed = stream->decompressed();
        for (;;) {
            const QByteArray piece = co_await stream->read(maxBytes);
            if (piece.isEmpty()) break;
            if (!out.decompressed) FUZZ_CHECK(piece.size() <= maxBytes);
            out.body += piece;
            if (out.decompressed) FUZZ_CHECK(out.body.size() <= kMaxInflated);
        }
        // The end stays the end.
        FUZZ_CHECK((co_await stream->read(maxBytes)).isEmpty());
    } catch (const HttpFailure& failure) {
        if (std::getenv("TAVRO_FUZZ_VERBOSE")) std::fprintf(stderr, "failure: %s\n", failure.what());
        out.failure = failure.kind();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unexpected exception: %s\n", e.what());
        FUZZ_CHECK(!"only HttpFailure is thrown");
    }
    out.done = true;
}

// A correctly framed answer of the body the input cuts into chunks.
struct Framed {
    QByteArray answer;
    QByteArray body;
    std::optional<qint64> length;
};

Framed frame(std::uint8_t flags, QByteArrayView rest, bool head) {
    Framed out;
    const bool byLength = flags & 0x20;
    QByteArray chunks;
    for (qsizetype at = 0; at < rest.size();) {
        const auto control = std::uint8_t(rest[at++]);
        const QByteArray data = rest.sliced(at).first(std::min<qsizetype>(rest.size() - at, 1 + (control & 0x3f))).toByteArray();
        at += data.size();
        if (data.isEmpty()) break;
        out.body += data;
        QByteArray size = QByteArray::number(data.size(), 16);
        if (control & 0x80) size = size.toUpper();
        if (control & 0x40) size += ";name=\"v\"";
        chunks += size + "\r\n" + data + "\r\n";
    }
    if (flags & 0x40) out.answer += "HTTP/1.1 100 Continue\r\n\r\n";
    out.answer += "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n";
    // A HEAD is answered with the head alone.
    if (byLength) {
        out.length = out.body.size();
        out.answer += "Content-Length: " + QByteArray::number(out.body.size()) + "\r\n\r\n";
        if (!head) out.answer += out.body;
    } else {
        out.answer += "Transfer-Encoding: chunked\r\n\r\n";
        if (!head) out.answer += chunks + "0\r\n" + (flags & 0x80 ? "X-Checksum: 1\r\n" : "") + "\r\n";
    }
    if (head) out.body.clear();
    return out;
}

void checkRaw(const Outcome& out, const QByteArray& answer, bool head) {
    if (out.failure) {
        // The server always closes: an answer cut short fails, it never waits.
        FUZZ_CHECK(*out.failure == HttpFailureKind::unreachable || *out.failure == HttpFailureKind::unreadableBody);
        return;
    }
    FUZZ_CHECK(out.status >= 0 && out.status <= 999);
    FUZZ_CHECK(out.status < 100 || out.status >= 200 || out.status == 101);
    if (out.decompressed) return;
    FUZZ_CHECK(out.body.size() <= answer.size());
    const bool bodiless = head || out.status < 200 || out.status == 204 || out.status == 304;
    if (bodiless) FUZZ_CHECK(out.body.isEmpty());
    else if (out.contentLength && !out.headers.contains("Transfer-Encoding"))
        FUZZ_CHECK(out.body.size() == *out.contentLength);
}

}  // namespace

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    const std::string head = "HTTP/1.1 200 OK\r\n";
    return {
        std::string("\x06\x10") + head + "Content-Length: 5\r\n\r\nhello",
        std::string("\x08\x02") + head + "Transfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
        std::string("\x04\x03") + "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + head +
            "Content-Length: 2\r\n\r\nok",
        std::string("\x02\x40") + "HTTP/1.0 200 OK\n\nuntil the end",
        std::string("\x12\x10") + head + "Content-Length: 4\r\n\r\n",
        std::string("\x02\x10") + "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n",
        std::string("\x02\x10") + head + "Content-Length: 9\r\n\r\ncut",
        std::string("\x02\x10") + head + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
        std::string("\x02\x10") + head + "Transfer-Encoding: gzip, chunked\r\n\r\nzz\r\n",
        std::string("\x22\x10") + head + "Content-Encoding: gzip\r\nContent-Length: 23\r\n\r\n" +
            std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00\x00\x00",
                        25),
        std::string("\x03\x05") + "\x04" + "abcde" + "\xc1" + "xy" + "\x3f" + std::string(64, 'z'),
        std::string("\xc7\x21") + "\x02" + "abc" + "\x00" + "d",
        std::string("\x23\x07") + "\x05" + "abcdef",
        std::string("\x13\x10") + "\x01" + "ab",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    World& w = world();
    const std::uint8_t flags = data[0];
    const bool framed = flags & 1;
    const bool head = flags & 0x10;
    const int pieces = 1 + ((flags >> 1) & 7);
    const qint64 window = data[1] & 1 ? 64 : HttpSocketStream::kDefaultWindow;
    const qint64 maxBytes = 1 + (data[1] >> 1) * 131;
    const QByteArrayView rest(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    const Framed expected = framed ? frame(flags, rest, head) : Framed{rest.toByteArray(), {}};
    const QByteArray& answer = expected.answer;

    HttpClientRequest request;
    request.method = head ? "HEAD" : "GET";
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/film?x=1").arg(w.server.serverPort()));
    if (!framed && (flags & 0x20)) request.headers.add("Accept-Encoding", "gzip, deflate");
    request.acceptAnyStatus = true;
    request.maxRedirects = 0;
    request.maxBodyBytes = kMaxInflated;
    request.timeout = std::chrono::seconds(5);

    Outcome out;
    QCoro::Task<void> task = exchange(std::move(request), window, maxBytes, out);

    // The server's side: the request head, then the answer a piece per turn
    // of the loop, then the end of the connection.
    std::unique_ptr<QTcpSocket> peer;
    QByteArray received;
    bool headIn = false;
    bool closed = false;
    const qsizetype step = std::max<qsizetype>(1, (answer.size() + pieces - 1) / pieces);
    qsizetype sent = 0;
    QElapsedTimer clock;
    clock.start();
    while (!out.done) {
        FUZZ_CHECK(clock.elapsed() < 20000);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!peer && w.server.hasPendingConnections()) peer.reset(w.server.nextPendingConnection());
        if (!peer) continue;
        if (!headIn) {
            received += peer->readAll();
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0) continue;
            headIn = true;
            const QByteArray sentHead = received.left(end + 4);
            FUZZ_CHECK(sentHead.startsWith(QByteArray(head ? "HEAD" : "GET") + " /film?x=1 HTTP/1.1\r\nHost: 127.0.0.1:"));
            FUZZ_CHECK(sentHead.contains("\r\nConnection: close\r\n"));
        }
        if (sent < answer.size()) {
            peer->write(answer.mid(sent, step));
            peer->flush();
            sent += step;
        } else if (!closed) {
            peer->disconnectFromHost();
            closed = true;
        }
    }
    if (peer) peer->abort();
    // A connection the stream gave up before it was taken leaves nothing
    // behind for the next input.
    while (w.server.hasPendingConnections()) delete w.server.nextPendingConnection();

    if (framed) {
        FUZZ_CHECK(!out.failure);
        FUZZ_CHECK(out.status == 200);
        FUZZ_CHECK(out.body == expected.body);
        FUZZ_CHECK(!out.decompressed);
        FUZZ_CHECK(out.contentLength == expected.length);
    } else {
        checkRaw(out, answer, head);
    }
    return 0;
}
