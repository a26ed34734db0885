/*
 * Resolves, signs and sends requests to a Jellyfin server and decodes what comes back. All
 * requests of the client class meet in sendRaw, which takes the address from the shared
 * connection, the identity and token from their loaders, and reports failures to the connection or
 * the owner before passing them on. The callers above it differ in how they read the body: send
 * keeps any JSON value, get and post flatten what is no object to an empty one, and text does not
 * parse at all. The free functions work on an address alone, without an account.
 */
#include "player/core/sources/jellyfin/jellyfin_client.h"

#include "player/core/sources/jellyfin/jellyfin_mapping.h"
#include "player/domain/json_fields.h"
#include "player/domain/shown_name.h"

#include <QUrlQuery>

#include <algorithm>

namespace tavro {

namespace {

// The whole piece has to be a number that fits an int: "9" gives 9, while "9-rc1" and an empty
// piece give nothing.
std::optional<int> versionPiece(const QString& piece) {
    bool ok = false;
    const int value = piece.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

bool isJellyfinServer(const JellyfinServerInfo& info) {
    return info.productName == QStringLiteral("Jellyfin Server");
}

bool jellyfinVersionSupported(const QString& version) {
    const QStringList pieces = version.split(u'.');
    if (pieces.size() < 2) return false;
    const auto major = versionPiece(pieces[0]);
    const auto minor = versionPiece(pieces[1]);
    if (!major || !minor) return false;
    // Compared as numbers, because as text "10.10" would sort below "10.9". "10.10.3" passes with
    // minor 10, "10.8.13" fails with minor 8, and "11.0" passes on the major alone. Pieces after
    // the second are ignored.
    return *major > 10 || (*major == 10 && *minor >= 9);
}

QCoro::Task<JellyfinServerInfo> jellyfinPublicInfo(std::shared_ptr<SourceHttp> http, QUrl base,
                                                   std::chrono::milliseconds timeout) {
    const QUrl uri = jellyfinUnder(base, QStringLiteral("/System/Info/Public"));
    const QByteArray method("GET");
    const HttpHeaders headers;
    const std::optional<Json> body;
    const Json answer = co_await http->json(method, uri, headers, body, timeout);
    if (!answer.is_object()) throw SourceException::ofFault(SourceFault::jellyfinNotJellyfin);
    // Missing members are no failure at this point. An empty product name or version is turned
    // down later by isJellyfinServer and jellyfinVersionSupported, if the caller asks them.
    JellyfinServerInfo info;
    info.id = jellyfinText(answer, "Id").value_or(QString());
    info.serverName = shownName(jellyfinText(answer, "ServerName").value_or(QStringLiteral("Jellyfin")));
    info.version = jellyfinText(answer, "Version").value_or(QString());
    info.productName = jellyfinText(answer, "ProductName").value_or(QString());
    info.localAddress = jellyfinText(answer, "LocalAddress");
    co_return info;
}

QCoro::Task<QString> jellyfinIdentityProbe(std::shared_ptr<SourceHttp> http, QUrl base,
                                           std::chrono::milliseconds timeout) {
    // Failures of the request pass through as exceptions, so an empty id means that the server
    // answered without naming one.
    const JellyfinServerInfo info = co_await jellyfinPublicInfo(http, base, timeout);
    co_return info.id;
}

QUrl jellyfinUnder(const QUrl& base, const QString& path, const QueryItems& query) {
    // Dropping the slash keeps the join from doubling it: "/jf/" and "/Items" give "/jf/Items",
    // and a base of "/" becomes empty and gives "/Items".
    QString basePath = base.path(QUrl::FullyEncoded);
    if (basePath.endsWith(u'/')) basePath.chop(1);

    auto [relative, ownQuery] = splitPathQuery(path);
    // Without the leading slash, "/jf" and "Items" would run together as "/jfItems".
    if (!relative.startsWith(u'/')) relative.prepend(u'/');

    const QueryItems items = mergedQuery(ownQuery, query);

    QUrl url;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    // QUrl reports -1 when the address names no port; the scheme's default then stays implied.
    if (base.port() >= 0) url.setPort(base.port());
    // The path is taken as written (already encoded where it needs to be); a
    // leading "//" stays part of the path on this host.
    url.setPath(basePath + relative, QUrl::TolerantMode);
    // The text is already percent-encoded, so strict mode takes it without repairing anything.
    if (!items.empty()) url.setQuery(encodedQuery(items), QUrl::StrictMode);
    return url;
}

std::vector<ServerConnection> rankJellyfinConnections(const std::vector<ServerConnection>& connections) {
    std::vector<ServerConnection> kept;
    for (const auto& connection : connections) {
        if (connection.uri.scheme().toLower() == QStringLiteral("https") || isPrivateHost(connection.uri.host()))
            kept.push_back(connection);
    }
    // The lower rank comes first, and the stable sort keeps the given order among equals: ranks 1,
    // 0, 1 come out as the second, first and third connection. The caller's list is left as it
    // was.
    std::stable_sort(kept.begin(), kept.end(), [](const ServerConnection& a, const ServerConnection& b) {
        return connectionRank(a) < connectionRank(b);
    });
    return kept;
}

// ---- Client ------------------------------------------------------------------

RestJellyfinClient::RestJellyfinClient(std::shared_ptr<RacingConnection> connection, std::shared_ptr<SourceHttp> http,
                                       IdentityLoader identity, TokenGetter token,
                                       std::function<void()> onUnauthorized, QString userId)
    : connection_(std::move(connection)),
      http_(std::move(http)),
      identity_(std::move(identity)),
      token_(std::move(token)),
      onUnauthorized_(std::move(onUnauthorized)),
      userId_(std::move(userId)) {}

QCoro::Task<JellyfinIdentity> RestJellyfinClient::identity() {
    // Loaded again for each call; the client caches no identity.
    const ClientIdentity client = co_await identity_();
    co_return JellyfinIdentity::of(client);
}

QCoro::Task<QMap<QString, QString>> RestJellyfinClient::headers() {
    const JellyfinIdentity who = co_await identity();
    // Read for each request, so a token replaced after a new sign-in is used by the next request
    // without building a new client.
    const std::optional<QString> token = co_await token_();
    QMap<QString, QString> headers;
    headers.insert(QStringLiteral("Authorization"), who.authorization(token));
    co_return headers;
}

QCoro::Task<QString> RestJellyfinClient::deviceId() {
    const JellyfinIdentity who = co_await identity();
    co_return who.deviceId;
}

QCoro::Task<QueryItems> RestJellyfinClient::receiverQuery() {
    const std::optional<QString> token = co_await token_();
    QueryItems query;
    // The item holds the account's token in readable form, so a URL built with it needs redaction
    // before it is logged. An absent and an empty token both give an empty query.
    if (token && !token->isEmpty()) query.emplace_back(QStringLiteral("api_key"), *token);
    co_return query;
}

QCoro::Task<QUrl> RestJellyfinClient::url(QString path, QueryItems query) {
    return urlUnder(std::move(path), std::move(query));
}

QCoro::Task<QUrl> RestJellyfinClient::urlUnder(QString path, QueryItems query) {
    const QUrl base = co_await connection_->base();
    co_return jellyfinUnder(base, path, query);
}

QCoro::Task<HttpClientResponse> RestJellyfinClient::sendRaw(QByteArray method, QString path, QueryItems query,
                                                            std::optional<Json> body) {
    // Kept for the whole request, so that a failure is reported against the address that was
    // really used, even if the connection has adopted another one in the meantime.
    const QUrl base = co_await connection_->base();
    const QUrl uri = jellyfinUnder(base, path, query);
    HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    // The local variable hides the method of the same name, hence the explicit this.
    const QMap<QString, QString> signing = co_await this->headers();
    for (auto it = signing.begin(); it != signing.end(); ++it) headers.add(it.key().toUtf8(), it.value().toUtf8());
    // Left empty, so no error status is handed back as a normal response; each one arrives as a
    // SourceException.
    const QSet<int> passThrough;
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    try {
        co_return co_await http_->send(method, uri, headers, body, passThrough, limit);
    } catch (const SourceException& failure) {
        // Only an address that cannot be reached counts against the connection. A status such as
        // 403 or 404 proves that the server answered, and a new race would not change it.
        if (failure.kind() == SourceErrorKind::unreachable) connection_->reportFailure(base);
        // The owner hears of the refusal before the caller sees the exception. Nothing is retried
        // here, and the callback may be unset.
        if (failure.kind() == SourceErrorKind::unauthorized && onUnauthorized_) onUnauthorized_();
        throw;
    }
}

Json RestJellyfinClient::decoded(const HttpClientResponse& response) {
    // An empty body, as with a 204, is a valid answer but not valid JSON, so it must not reach the
    // parser.
    if (response.body.isEmpty()) return Json(nullptr);
    try {
        return parseJson(response.body);
    } catch (const JsonDecodeError&) {
        throw SourceException::ofFault(SourceFault::jellyfinUnreadable, std::nullopt, SourceErrorKind::server);
    }
}

QCoro::Task<Json> RestJellyfinClient::send(QByteArray method, QString path, std::optional<Json> body,
                                           QueryItems query) {
    return sendDecoded(std::move(method), std::move(path), std::move(body), std::move(query));
}

QCoro::Task<Json> RestJellyfinClient::sendDecoded(QByteArray method, QString path, std::optional<Json> body,
                                                  QueryItems query) {
    const HttpClientResponse response = co_await sendRaw(method, path, query, body);
    co_return decoded(response);
}

QCoro::Task<Json> RestJellyfinClient::object(QByteArray method, QString path, QueryItems query,
                                             std::optional<Json> body) {
    const HttpClientResponse response = co_await sendRaw(method, path, query, body);
    Json answer = decoded(response);
    // Callers can look up members without checking the type first: an empty body and [1, 2] both
    // become {}. Broken JSON is not hidden this way, since decoded() has already thrown.
    co_return answer.is_object() ? answer : Json::object();
}

QCoro::Task<Json> RestJellyfinClient::get(QString path, QueryItems query) {
    const QByteArray method("GET");
    const std::optional<Json> none;
    return object(method, std::move(path), std::move(query), none);
}

QCoro::Task<Json> RestJellyfinClient::post(QString path, std::optional<Json> body, QueryItems query) {
    const QByteArray method("POST");
    return object(method, std::move(path), std::move(query), std::move(body));
}

QCoro::Task<std::vector<Json>> RestJellyfinClient::getList(QueryItems query) {
    return latest(std::move(query));
}

QCoro::Task<std::vector<Json>> RestJellyfinClient::latest(QueryItems query) {
    const QByteArray method("GET");
    const QString path = QStringLiteral("/Items/Latest");
    const std::optional<Json> none;
    const HttpClientResponse response = co_await sendRaw(method, path, query, none);
    const Json answer = decoded(response);
    std::vector<Json> objects;
    // An answer of another shape counts as an empty list, not as an error, and elements that are
    // no objects are skipped below.
    if (!answer.is_array()) co_return objects;
    for (const auto& element : answer) {
        if (element.is_object()) objects.push_back(element);
    }
    co_return objects;
}

QCoro::Task<QString> RestJellyfinClient::text(QString path) {
    const QByteArray method("GET");
    const QueryItems query;
    const std::optional<Json> none;
    const HttpClientResponse response = co_await sendRaw(method, path, query, none);
    // The body is returned unparsed, although sendRaw still asks for application/json in its
    // Accept header.
    co_return QString::fromUtf8(response.body);
}

}  // namespace tavro
