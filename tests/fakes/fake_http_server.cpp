#include "tests/fakes/fake_http_server.h"

#include <QCoro/QCoroTimer>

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
    server_.route("/", [this](HttpResponderPtr r) { return handle(std::move(r)); });
    HttpServerLimits limits;
    limits.maxBodyBytes = 64 * 1024 * 1024;
    server_.setLimits(limits);
}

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
    if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4) host = QHostAddress::LocalHost;
    return QStringLiteral("http://%1:%2").arg(host.toString()).arg(port());
}

void FakeHttpServer::on(const QByteArray& method, const QByteArray& path, FakeResponse response) {
    onRequest(method, path, [response](const RecordedRequest&) { return response; });
}

void FakeHttpServer::onSequence(const QByteArray& method, const QByteArray& path, QList<FakeResponse> responses) {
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
    const FakeResponse response = route->responder(recorded);
    if (response.delay > 0ms) co_await timers_.sleep(response.delay);
    if (response.hang) {
        while (!responder->isClientGone()) co_await QCoro::sleepFor(20ms);
        co_return;
    }
    responder->respond(response.status, response.headers, response.body);
}

}  // namespace tavro::test
