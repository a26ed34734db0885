/*
 * Runs one HTTP server whose root route feeds each request into a single coroutine, which records
 * it, looks up a scripted route and sends that route's answer. Scripted answers are plain values
 * that may be delayed or held open, while raw routes take over the responder and stream for
 * themselves. File bodies can also be paced: the sender rereads a shared rate limit before each
 * chunk and sleeps on the injected timers between chunks. Routes and recorded requests are plain
 * lists without locking, and tests may change them between requests.
 */
#include "tests/fakes/fake_http_server.h"

#include "player/foundation/http/http_file_response.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace tavro::test {

using namespace std::chrono_literals;

FakeResponse FakeResponse::text(QByteArray body, int status) {
    FakeResponse r;
    r.status = status;
    r.headers.add("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(body);
    return r;
}

// The value keeps its keys in insertion order, so tests can compare bodies byte for byte: {{"b",
// 1}, {"a", 2}} goes out as {"b":1,"a":2}.
FakeResponse FakeResponse::json(const nlohmann::ordered_json& value, int status) {
    FakeResponse r;
    r.status = status;
    r.headers.add("Content-Type", "application/json");
    r.body = QByteArray::fromStdString(value.dump());
    return r;
}

FakeResponse FakeResponse::redirect(QByteArray location, int status) {
    FakeResponse r;
    r.status = status;
    r.headers.add("Location", std::move(location));
    return r;
}

FakeResponse FakeResponse::hanging() {
    FakeResponse r;
    r.hang = true;
    return r;
}

nlohmann::ordered_json RecordedRequest::json() const {
    return nlohmann::ordered_json::parse(body.begin(), body.end());
}

FakeHttpServer::FakeHttpServer(TimerFactory& timers, QObject* parent) : QObject(parent), timers_(timers) {
    // The root route takes paths nobody scripted as well, so they are still recorded before they
    // get their 404.
    server_.route("/", [this](HttpResponderPtr r) { return handle(std::move(r)); });
    HttpServerLimits limits;
    limits.maxBodyBytes = 64 * 1024 * 1024;
    server_.setLimits(limits);
}

// Shuts down while routes_ and requests_ still exist. Both are declared after server_ and so are
// destroyed before it, yet handle() uses them.
FakeHttpServer::~FakeHttpServer() {
    server_.shutdown();
}

bool FakeHttpServer::start(const QHostAddress& address, quint16 port) {
    return server_.listen(address, port);
}

void FakeHttpServer::stop() {
    server_.shutdown();
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const {
    return QUrl(origin() + pathAndQuery);
}

QString FakeHttpServer::origin() const {
    QHostAddress host = server_.serverAddress();
    // A wildcard address is good for listening but not for connecting, so clients are given the
    // loopback address instead.
    if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4) host = QHostAddress::LocalHost;
    return QStringLiteral("http://%1:%2").arg(host.toString()).arg(port());
}

void FakeHttpServer::on(const QByteArray& method, const QByteArray& path, FakeResponse response) {
    onRequest(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeHttpServer::onSequence(const QByteArray& method, const QByteArray& path, QList<FakeResponse> responses) {
    // The queue is shared because copies of a std::function copy its captures; each copy must draw
    // from the same answers. With 503 then 200 scripted, the first request takes the 503 and later
    // ones keep reading the 200, which stays in the list.
    auto queue = std::make_shared<QList<FakeResponse>>(std::move(responses));
    onRequest(method, path, [queue](const RecordedRequest&) {
        if (queue->isEmpty()) return FakeResponse::text("no scripted answer left", 500);
        return queue->size() > 1 ? queue->takeFirst() : queue->first();
    });
}

void FakeHttpServer::onRequest(const QByteArray& method, const QByteArray& path, Responder responder) {
    routes_.append(Route{method, path, std::move(responder), {}});
}

void FakeHttpServer::onRaw(const QByteArray& method, const QByteArray& path, HttpHandler handler) {
    routes_.append(Route{method, path, {}, std::move(handler)});
}

QList<RecordedRequest> FakeHttpServer::requests(const QByteArray& path) const {
    QList<RecordedRequest> out;
    for (const auto& r : requests_)
        if (r.path == path) out.append(r);
    return out;
}

const FakeHttpServer::Route* FakeHttpServer::match(const HttpRequest& request) const {
    // Walks backwards so that the newest matching route wins. The pointer returned points into
    // routes_ and holds only until that list changes.
    for (auto it = routes_.crbegin(); it != routes_.crend(); ++it) {
        if (!it->method.isEmpty() && it->method != request.method) continue;
        const bool prefix = it->path.endsWith('*');
        if (prefix ? request.path.startsWith(it->path.chopped(1)) : request.path == it->path) return &*it;
    }
    return nullptr;
}

QCoro::Task<void> FakeHttpServer::handle(HttpResponderPtr responder) {
    const HttpRequest& request = responder->request();
    RecordedRequest recorded{request.method, request.target, request.path, request.query, request.headers, request.body};
    // Recorded before the lookup and before any wait, so a test can see a request that is still
    // delayed, hanging or about to get a 404.
    requests_.append(recorded);
    const Route* route = match(request);
    if (!route) {
        responder->respond(404);
        co_return;
    }
    if (route->raw) {
        auto raw = route->raw;  // the route list may change while it runs
        co_await raw(responder);
        co_return;
    }
    // Taken by value before the first suspension; `route` is not touched after it, so tests may
    // script or clear routes during the delay.
    const FakeResponse response = route->responder(recorded);
    if (response.delay > 0ms) co_await timers_.sleep(response.delay);
    // This poll runs on real time, not on timers_, so a hanging answer notices a departed client
    // even when a fake clock stands still.
    if (response.hang) {
        while (!responder->isClientGone()) co_await QCoro::sleepFor(20ms);
        co_return;
    }
    responder->respond(response.status, response.headers, response.body);
}

QCoro::Task<void> FakeHttpServer::serveFile(HttpResponderPtr responder, QString path, QByteArray contentType) {
    const HttpRequest& request = responder->request();
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    const FileValidators validators = validatorsOf(file);
    const auto range = requestedRange(request, &validators);
    const auto resolved = range ? range->resolve(std::uint64_t(std::max<qint64>(0, QFileInfo(path).size())))
                                : std::optional<ResolvedRange>();
    // Only whole or partial bodies are paced; every other answer is the
    // application's own.
    if (!*rate_ || request.method != "GET" || !opened || file.size() == 0 || (range && !resolved)) {
        co_await tavro::serveFile(std::move(responder), std::move(path), std::move(contentType));
        co_return;
    }
    const auto size = std::uint64_t(file.size());
    // Without a range the span is the whole file. Empty files were handed on above; for them size
    // - 1 would wrap around. For 1000 bytes, "bytes=500-" gives 500 to 999, a length of 500.
    const ResolvedRange span = resolved.value_or(ResolvedRange{0, size - 1});
    HttpHeaders headers{{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    addValidatorHeaders(headers, validators);
    if (resolved) headers.add("Content-Range", ByteRange::contentRange(span, size));
    responder->writeHead(resolved ? 206 : 200, std::move(headers), qint64(span.length()));
    // From here on the loop uses locals only and no member of this object, so it keeps its own
    // share of the limit.
    const std::shared_ptr<std::optional<qint64>> rate = rate_;
    TimerFactory& timers = timers_;
    qint64 offset = qint64(span.first);
    qint64 left = qint64(span.length());
    while (left > 0) {
        // Read afresh for each chunk, so a changed limit applies from the next one, and a lifted
        // limit sends all that is left in one go. A limit of 100 gives chunks of 10 bytes; one
        // below 10 would divide to 0, hence the minimum of one byte.
        const std::optional<qint64> limit = *rate;
        if (!limit) {
            if (!co_await responder->writeFile(file, offset, left)) co_return;
            break;
        }
        // A tenth of a second's worth, then a tenth of a second's pause.
        const qint64 chunk = std::min(left, std::max<qint64>(1, *limit / 10));
        if (!file.seek(offset)) {
            responder->abort();
            co_return;
        }
        const QByteArray data = file.read(chunk);
        // Nothing could be read although bytes are still owed, for instance because the file
        // shrank. The status and length have already been sent, so the transfer can only be broken
        // off.
        if (data.isEmpty()) {
            responder->abort();
            co_return;
        }
        if (!co_await responder->write(data)) co_return;
        offset += data.size();
        left -= data.size();
        // No pause follows the last chunk: 500 bytes in chunks of 10 take 50 writes but 49 pauses.
        if (left > 0) co_await timers.sleep(std::chrono::milliseconds(100));
        if (responder->isClientGone()) co_return;
    }
    responder->end();
}

}  // namespace tavro::test
