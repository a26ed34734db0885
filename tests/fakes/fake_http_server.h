#pragma once

// Base of the in-process fake servers used by tests: an HTTP server on
// 127.0.0.1 whose answers are scripted per route and which records every
// request it receives. Fakes of particular services build on it.

#include "player/foundation/async/clock.h"
#include "player/foundation/http/http_server.h"

#include <QList>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro::test {

struct FakeResponse {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};  // wait this long before answering
    bool hang = false;                   // never answer; the client must give up

    static FakeResponse text(QByteArray body, int status = 200);
    static FakeResponse json(const nlohmann::ordered_json& value, int status = 200);
    static FakeResponse redirect(QByteArray location, int status = 302);
    static FakeResponse hanging();
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // as received
    QByteArray path;
    QByteArray query;
    HttpHeaders headers;
    QByteArray body;

    QUrlQuery queryItems() const { return QUrlQuery(QString::fromUtf8(query)); }
    // The body parsed as JSON; throws on malformed input.
    nlohmann::ordered_json json() const;
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Responder = std::function<FakeResponse(const RecordedRequest&)>;

    // Delays of scripted answers run on `timers` (a FakeClock in tests that
    // pin timings).
    explicit FakeHttpServer(TimerFactory& timers = TimerFactory::system(), QObject* parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 (or the given address) on a free port.
    bool start(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    void stop();
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
    QString origin() const;

    // Scripts a route. An empty method matches every method; a path ending in
    // "*" matches by prefix, any other path exactly (query excluded). The
    // route scripted last wins among those that match.
    void on(const QByteArray& method, const QByteArray& path, FakeResponse response);
    // Each request takes the next answer; the last one repeats.
    void onSequence(const QByteArray& method, const QByteArray& path, QList<FakeResponse> responses);
    void onRequest(const QByteArray& method, const QByteArray& path, Responder responder);
    // Full control over the answer (streaming, partial bodies, ...).
    void onRaw(const QByteArray& method, const QByteArray& path, HttpHandler handler);

    // Answers a GET or HEAD for a file on disk as the application's own file
    // answers do (200, 206 for one range, 416, 404), its body paced by the
    // rate limit.
    QCoro::Task<void> serveFile(HttpResponderPtr responder, QString path, QByteArray contentType);
    // Bodies of files served through serveFile go out at no more than this
    // many bytes a second; none lifts the limit. Transfers under way follow
    // a change at once.
    void limitRate(std::optional<qint64> bytesPerSecond) { *rate_ = bytesPerSecond; }
    std::optional<qint64> rateLimit() const { return *rate_; }

    QList<RecordedRequest> requests() const { return requests_; }
    QList<RecordedRequest> requests(const QByteArray& path) const;
    int count(const QByteArray& path) const { return int(requests(path).size()); }
    void clearRequests() { requests_.clear(); }
    void clearRoutes() { routes_.clear(); }

    HttpServer& server() { return server_; }

private:
    struct Route {
        QByteArray method;
        QByteArray path;
        Responder responder;
        HttpHandler raw;
    };
    QCoro::Task<void> handle(HttpResponderPtr responder);
    const Route* match(const HttpRequest& request) const;

    TimerFactory& timers_;
    HttpServer server_;
    QList<Route> routes_;
    QList<RecordedRequest> requests_;
    // Shared with paced transfers, which may outlive the server.
    std::shared_ptr<std::optional<qint64>> rate_ = std::make_shared<std::optional<qint64>>();
};

}  // namespace tavro::test
