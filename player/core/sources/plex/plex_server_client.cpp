/*
 * Turns a path and query into a request against one Plex server and reads the reply. Methods that
 * contact the server meet in send(), which takes the current address from the connection, resolves
 * the path on it, adds the headers and reacts to an unreachable server or a refused token; the
 * callers differ in how they treat the body. url() resolves the address the same way but makes no
 * request for the path. Two free functions work without a client: one asks an address for its
 * machine identifier, the other filters and orders candidate addresses.
 */
#include "player/core/sources/plex/plex_server_client.h"

#include "player/core/sources/query_items.h"

#include <algorithm>

namespace tavro {

namespace {

// Used both for a rejected path and for a body that is not JSON, so callers that handle
// SourceException see these cases too.
[[noreturn]] void unreadable() {
    throw SourceException::ofFault(SourceFault::plexUnreadable, std::nullopt, SourceErrorKind::server);
}

}  // namespace

// Only scheme, host and port come from `base`; a path or query on it is dropped. With path
// "/a?x=1&y=2" and query x=3, the result asks for "/a" with x=3 and y=2.
QUrl plexResolve(const QUrl& base, const QString& path, const QueryItems& query) {
    if (!path.startsWith(u'/') || path.startsWith(QStringLiteral("//"))) unreadable();
    const auto [relative, ownQuery] = splitPathQuery(path);
    const QueryItems items = mergedQuery(ownQuery, query);

    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    // port() is -1 when the base names no port; the result then names none either.
    if (base.port() >= 0) url.setPort(base.port());
    // Tolerant mode keeps escapes already in the path, so an id escaped as "a%2Fb" stays one
    // segment.
    url.setPath(relative, QUrl::TolerantMode);
    if (!items.empty()) url.setQuery(encodedQuery(items), QUrl::StrictMode);
    return url;
}

// Sends neither the token nor the X-Plex headers, only Accept. A failed request is thrown, not
// turned into nullopt.
QCoro::Task<std::optional<QString>> plexIdentityProbe(std::shared_ptr<SourceHttp> http, QUrl base,
                                                      std::chrono::milliseconds limit) {
    const QUrl uri = plexResolve(base, QStringLiteral("/identity"));
    const QByteArray method("GET");
    const HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    const std::optional<Json> body;
    const Json answer = co_await http->json(method, uri, headers, body, limit);
    if (!answer.is_object()) co_return std::nullopt;
    const auto container = answer.find("MediaContainer");
    if (container == answer.end() || !container->is_object()) co_return std::nullopt;
    co_return jsonText(*container, "machineIdentifier");
}

std::vector<ServerConnection> rankPlexConnections(const std::vector<ServerConnection>& connections,
                                                  bool allowInsecureLocal) {
    std::vector<ServerConnection> kept;
    for (const auto& connection : connections) {
        // Relay and locality are checked for plain http only, so a relayed https connection is
        // kept.
        const bool secure = connection.uri.scheme().toLower() == QStringLiteral("https");
        if (secure || (connection.local && !connection.relay && allowInsecureLocal &&
                       isPrivateHost(connection.uri.host())))
            kept.push_back(connection);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const ServerConnection& a, const ServerConnection& b) {
        return connectionRank(a) < connectionRank(b);
    });
    return kept;
}

RestPlexServerClient::RestPlexServerClient(std::shared_ptr<RacingConnection> connection,
                                           std::shared_ptr<SourceHttp> http, IdentityLoader identity,
                                           TokenGetter token, std::function<void()> onUnauthorized)
    : connection_(std::move(connection)),
      http_(std::move(http)),
      identity_(std::move(identity)),
      token_(std::move(token)),
      onUnauthorized_(std::move(onUnauthorized)) {}

// The getter is asked on each call. Treating an empty token as none keeps headers() from sending a
// blank "X-Plex-Token".
QCoro::Task<std::optional<QString>> RestPlexServerClient::token() {
    const std::optional<QString> token = co_await token_();
    if (!token || token->isEmpty()) co_return std::nullopt;
    co_return token;
}

QCoro::Task<QueryItems> RestPlexServerClient::headers() {
    const ClientIdentity who = co_await identity_();
    QueryItems headers = PlexIdentity::of(who).headers();
    const std::optional<QString> token = co_await this->token();
    if (token) headers.emplace_back(QStringLiteral("X-Plex-Token"), *token);
    co_return headers;
}

QCoro::Task<HttpClientResponse> RestPlexServerClient::send(QByteArray method, QString path, QueryItems query) {
    // Held for the whole request, so that a failure is reported for the address that was used even
    // if the connection has adopted another one meanwhile.
    const QUrl base = co_await connection_->base();
    const QUrl uri = plexResolve(base, path, query);
    const QueryItems items = co_await headers();
    const HttpHeaders sent = plexHeaders(items);
    const std::optional<Json> body;
    const QSet<int> passThrough;
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    try {
        // The await must stay inside the try: returning the task unawaited would let its failure
        // pass the handlers below.
        co_return co_await http_->send(method, uri, sent, body, passThrough, limit);
    } catch (const SourceException& failure) {
        if (failure.kind() == SourceErrorKind::unreachable) connection_->reportFailure(base);
        if (failure.kind() == SourceErrorKind::unauthorized && onUnauthorized_) onUnauthorized_();
        // The reactions above are side effects only; the caller still gets the original failure,
        // and nothing is retried here.
        throw;
    }
}

QCoro::Task<Json> RestPlexServerClient::container(QString path, QueryItems query) {
    return readContainer(std::move(path), std::move(query));
}

QCoro::Task<Json> RestPlexServerClient::readContainer(QString path, QueryItems query) {
    // The caller's items go over the default, so a caller can pass its own includeGuids.
    const QueryItems merged = mergedQuery(QStringLiteral("includeGuids=1"), query);
    const QByteArray method("GET");
    const HttpClientResponse response = co_await send(method, path, merged);
    Json answer;
    try {
        answer = parseJson(response.body);
    } catch (const JsonDecodeError&) {
        unreadable();
    }
    // Valid JSON of another shape becomes an empty object, so lookups by callers find nothing
    // instead of failing; only a body that does not parse is an error.
    if (!answer.is_object()) co_return Json::object();
    const auto found = answer.find("MediaContainer");
    if (found == answer.end() || !found->is_object()) co_return Json::object();
    Json container = *found;
    co_return container;
}

QCoro::Task<void> RestPlexServerClient::ping(QString path, QueryItems query) {
    const QByteArray method("GET");
    return sendAndDrop(method, std::move(path), std::move(query));
}

QCoro::Task<void> RestPlexServerClient::put(QString path, QueryItems query) {
    const QByteArray method("PUT");
    return sendAndDrop(method, std::move(path), std::move(query));
}

// The body is never parsed, so an empty or non-JSON answer is fine, while request failures still
// pass through send() and are thrown.
QCoro::Task<void> RestPlexServerClient::sendAndDrop(QByteArray method, QString path, QueryItems query) {
    co_await send(method, path, query);
}

QCoro::Task<QString> RestPlexServerClient::text(QString path) {
    const QByteArray method("GET");
    const QueryItems query;
    const HttpClientResponse response = co_await send(method, path, query);
    co_return QString::fromUtf8(response.body);
}

QCoro::Task<QUrl> RestPlexServerClient::url(QString path, QueryItems query) {
    return urlOf(std::move(path), std::move(query));
}

// The token is not part of the URL; whoever fetches it has to send the items from headers() as
// well.
QCoro::Task<QUrl> RestPlexServerClient::urlOf(QString path, QueryItems query) {
    const QUrl base = co_await connection_->base();
    co_return plexResolve(base, path, query);
}

}  // namespace tavro
