// Bytes a client sends on one connection to the HTTP server, in pieces:
// pipelined requests with bodies, Expect: 100-continue, HEAD, HTTP/1.0,
// refusals and the admission check. The server must hand its handler only
// whole, well-formed requests whose body is what Content-Length announced,
// and answer in order with well-formed responses: each 200 the answer to the
// handler's next request, a refusal the last thing on the connection, which
// always ends (its time limits are short here).
//
// The first byte: bit 0 picks the server with an admission check, bits 1-3
// the number of pieces the rest is written in.
#include "fuzz/fuzz_target.h"

#include "player/foundation/http/http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <set>

using namespace tavro;

namespace {

struct Call {
    bool head = false;
};

struct World {
    int argc = 1;
    char name[16] = "http_connection";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    HttpServer plain;
    HttpServer admitting;
    std::vector<Call> calls;

    World() {
        HttpServerLimits limits;
        limits.maxRequestLineBytes = 256;
        limits.maxHeaderBytes = 1024;
        limits.maxHeaderCount = 16;
        limits.maxBodyBytes = 256;
        limits.headerTimeout = std::chrono::milliseconds(30);
        limits.keepAliveTimeout = std::chrono::milliseconds(5);
        limits.sendTimeout = std::chrono::milliseconds(2000);
        for (HttpServer* server : {&plain, &admitting}) {
            server->setLimits(limits);
            server->route("/", [this](HttpResponderPtr responder) -> QCoro::Task<void> {
                handle(*responder);
                co_return;
            });
            if (!server->listen(QHostAddress::LocalHost, 0)) std::abort();
        }
        admitting.setAdmission([](const HttpRequest& request) { return !request.path.startsWith("/deny"); });
    }

    void handle(HttpResponder& responder) {
        const HttpRequest& request = responder.request();
        FUZZ_CHECK(!request.method.isEmpty() && !request.target.isEmpty());
        FUZZ_CHECK(request.path.startsWith('/') || request.path == "*");
        FUZZ_CHECK(request.minorVersion == 0 || request.minorVersion == 1);
        const qint64 announced = request.headers.value("Content-Length").value_or("0").trimmed().toLongLong();
        FUZZ_CHECK(request.body.size() == announced);
        FUZZ_CHECK(request.body.size() <= plain.limits().maxBodyBytes);
        FUZZ_CHECK(!request.headers.contains("Transfer-Encoding"));
        HttpHeaders headers;
        headers.set("X-Call", QByteArray::number(qint64(calls.size())));
        calls.push_back(Call{request.isHead()});
        responder.respond(200, headers, QByteArray("answer ") + QByteArray::number(qint64(calls.size() - 1)));
    }
};

World& world() {
    static World* instance = new World;
    return *instance;
}

// Reads the responses the client got, in order, against the handler's calls.
void checkResponses(const QByteArray& got, const std::vector<Call>& calls, bool closed) {
    static const std::set<int> refusals = {400, 408, 413, 414, 431, 501, 503, 505};
    qsizetype at = 0;
    size_t answered = 0;
    bool refused = false;
    while (at < got.size()) {
        FUZZ_CHECK(!refused);  // nothing after a refusal
        const qsizetype end = got.indexOf("\r\n\r\n", at);
        if (end < 0) {
            FUZZ_CHECK(closed);  // only the last response may be cut short
            FUZZ_CHECK(got.mid(at).startsWith(QByteArray("HTTP/1.").left(got.size() - at)));
            return;
        }
        const QByteArray head = got.mid(at, end - at);
        at = end + 4;
        FUZZ_CHECK(head.startsWith("HTTP/1.1 ") || head.startsWith("HTTP/1.0 "));
        const int status = head.mid(9, 3).toInt();
        qint64 length = 0;
        std::optional<qint64> call;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray field = line.trimmed();
            if (field.toLower().startsWith("content-length:")) length = field.mid(15).trimmed().toLongLong();
            if (field.toLower().startsWith("x-call:")) call = field.mid(7).trimmed().toLongLong();
            FUZZ_CHECK(!field.toLower().startsWith("transfer-encoding:"));
        }
        if (status == 100) {
            FUZZ_CHECK(length == 0 && !call);
            continue;
        }
        if (status == 200) {
            FUZZ_CHECK(call && *call == qint64(answered) && answered < calls.size());
            if (calls[answered].head) length = 0;
            ++answered;
        } else {
            FUZZ_CHECK(refusals.count(status) == 1);
            refused = true;
        }
        if (got.size() - at < length) {
            FUZZ_CHECK(closed);
            return;
        }
        at += length;
    }
}

}  // namespace

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    return {
        std::string("\x06") +
            "GET /a HTTP/1.1\r\nHost: h\r\n\r\n"
            "POST /b HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"
            "HEAD /c HTTP/1.1\r\nHost: h\r\n\r\n"
            "GET /d HTTP/1.0\r\n\r\n",
        std::string("\x0e") +
            "POST /e HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"
            "\r\n\r\nGET /f?x=1 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
        std::string("\x03") +
            "GET /deny HTTP/1.1\r\nHost: h\r\n\r\nGET /ok HTTP/1.1\r\nHost: h\r\n\r\n",
        std::string("\x02") + "POST /g HTTP/1.1\r\nHost: h\r\nContent-Length: 999\r\n\r\n",
        std::string("\x02") + "POST /h HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        std::string("\x04") + "GET /" + std::string(300, 'x') + " HTTP/1.1\r\n\r\n",
        std::string("\x02") + "GET /i HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nab",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    World& w = world();
    w.calls.clear();
    HttpServer& server = data[0] & 1 ? w.admitting : w.plain;
    const int pieces = 1 + ((data[0] >> 1) & 7);
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QElapsedTimer clock;
    clock.start();
    const auto turn = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
    while (client.state() != QAbstractSocket::ConnectedState && clock.elapsed() < 5000) turn();
    FUZZ_CHECK(client.state() == QAbstractSocket::ConnectedState);

    QByteArray got;
    const qsizetype step = std::max<qsizetype>(1, (stream.size() + pieces - 1) / pieces);
    for (qsizetype at = 0; at < stream.size() && client.state() == QAbstractSocket::ConnectedState; at += step) {
        client.write(stream.mid(at, step));
        client.flush();
        turn();
        got += client.readAll();
    }
    // Every connection ends: answered and idle past the keep-alive time, or
    // refused, or cut off half-way through a request.
    while (client.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
        turn();
        got += client.readAll();
    }
    got += client.readAll();
    FUZZ_CHECK(client.state() != QAbstractSocket::ConnectedState);
    checkResponses(got, w.calls, true);
    return 0;
}
