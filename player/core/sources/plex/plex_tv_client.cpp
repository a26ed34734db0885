#include "player/core/sources/plex/plex_tv_client.h"

#include "player/core/sources/query_items.h"
#include "player/domain/shown_name.h"
#include "player/domain/source_id.h"

namespace tavro {

namespace {

[[noreturn]] void unexpected() {
    throw SourceException::ofFault(SourceFault::plexTvUnexpected, std::nullopt, SourceErrorKind::server);
}

const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<QString> textOf(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) unexpected();
    return QString::fromStdString(value->get<std::string>());
}

bool flagOf(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return false;
    if (!value->is_boolean()) unexpected();
    return value->get<bool>();
}

// "provides" as text: a text as it is, anything else as its JSON text.
QString providesOf(const Json& object) {
    const auto it = object.find("provides");
    if (it == object.end()) return QStringLiteral("null");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

}  // namespace

PlexResource plexResourceFromJson(const Json& object) {
    PlexResource resource;
    resource.name = shownName(textOf(object, "name").value_or(QStringLiteral("Plex server")));
    resource.clientIdentifier = textOf(object, "clientIdentifier").value_or(QString());
    resource.owned = flagOf(object, "owned");
    resource.presence = flagOf(object, "presence");
    resource.accessToken = textOf(object, "accessToken").value_or(QString());
    resource.httpsRequired = flagOf(object, "httpsRequired");
    if (const Json* connections = member(object, "connections"); connections && connections->is_array()) {
        for (const auto& element : *connections) {
            if (!element.is_object()) continue;
            const auto uri = element.find("uri");
            if (uri == element.end() || !uri->is_string()) continue;
            resource.connections.push_back(ServerConnection{QUrl(QString::fromStdString(uri->get<std::string>())),
                                                            flagOf(element, "local"), flagOf(element, "relay")});
        }
    }
    return resource;
}

SourceServer plexServerOf(const PlexResource& resource, const QString& accountId, const QString& profileId) {
    SourceServer server;
    server.id = resource.clientIdentifier;
    server.accountId = accountId;
    server.profileId = profileId;
    server.name = resource.name;
    server.machineIdentifier = resource.clientIdentifier;
    server.owned = resource.owned;
    server.presence = resource.presence;
    server.httpsRequired = resource.httpsRequired;
    server.gone = false;
    server.connections = resource.connections;
    return server;
}

PlexHomeUser PlexHomeUser::fromJson(const Json& object) {
    PlexHomeUser user;
    user.uuid = textOf(object, "uuid").value_or(QString());
    user.title = textOf(object, "title").value_or(textOf(object, "username").value_or(QStringLiteral("Plex user")));
    user.admin = flagOf(object, "admin");
    user.isProtected = flagOf(object, "protected");
    return user;
}

QString PlexHomeUser::profileId() const {
    return admin ? QStringLiteral("owner") : uuid;
}

SourceProfile PlexHomeUser::toProfile(const QString& accountId) const {
    return SourceProfile{profileId(), accountId, title, admin, isProtected};
}

PlexTvClient::PlexTvClient(std::shared_ptr<SourceHttp> http, PlexIdentity identity, QUrl base)
    : http_(std::move(http)), identity_(std::move(identity)), base_(std::move(base)) {}

QUrl PlexTvClient::at(const QString& path, const QueryItems& query) const {
    QUrl url = base_;
    url.setPath(path);
    url.setFragment(QString());
    if (query.empty())
        url.setQuery(QString());
    else
        url.setQuery(encodedQuery(query), QUrl::StrictMode);
    return url;
}

HttpHeaders PlexTvClient::headers(const std::optional<QString>& token) const {
    HttpHeaders headers = plexHeaders(identity_.headers());
    if (token) headers.add(QByteArrayLiteral("X-Plex-Token"), token->toUtf8());
    return headers;
}

QCoro::Task<Json> PlexTvClient::object(QByteArray method, QString path, std::optional<QString> token) {
    const QUrl uri = at(path);
    const HttpHeaders sent = headers(token);
    const std::optional<Json> body;
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    Json answer = co_await http_->json(method, uri, sent, body, limit);
    if (!answer.is_object()) unexpected();
    co_return answer;
}

QCoro::Task<std::vector<PlexResource>> PlexTvClient::servers(QString token) {
    const QueryItems query{{QStringLiteral("includeHttps"), QStringLiteral("1")},
                           {QStringLiteral("includeRelay"), QStringLiteral("1")},
                           {QStringLiteral("includeIPv6"), QStringLiteral("1")}};
    const QUrl uri = at(QStringLiteral("/api/v2/resources"), query);
    const std::optional<QString> sentToken = token;
    const HttpHeaders sent = headers(sentToken);
    const QByteArray method("GET");
    const std::optional<Json> body;
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    const Json answer = co_await http_->json(method, uri, sent, body, limit);
    if (!answer.is_array()) unexpected();
    std::vector<PlexResource> out;
    for (const auto& element : answer) {
        if (!element.is_object()) continue;
        const QStringList provides = providesOf(element).split(u',');
        if (!provides.contains(QStringLiteral("server"))) continue;
        const auto id = element.find("clientIdentifier");
        if (id == element.end() || !id->is_string()) continue;
        if (!isValidSourceIdComponent(QString::fromStdString(id->get<std::string>()))) continue;
        out.push_back(plexResourceFromJson(element));
    }
    co_return out;
}

QCoro::Task<PlexPin> PlexTvClient::createPin() {
    const QByteArray method("POST");
    const QString path = QStringLiteral("/api/v2/pins");
    const std::optional<QString> noToken;
    const Json answer = co_await object(method, path, noToken);
    const auto id = jsonInt(answer, "id");
    const auto code = jsonText(answer, "code");
    if (!id || !code) throw JsonFormatError("a PIN needs an integer \"id\" and a text \"code\"");
    co_return PlexPin{*id, *code};
}

QCoro::Task<std::optional<QString>> PlexTvClient::checkPin(qint64 id) {
    const QByteArray method("GET");
    const QString path = QStringLiteral("/api/v2/pins/") + QString::number(id);
    const std::optional<QString> noToken;
    const Json answer = co_await object(method, path, noToken);
    const auto token = jsonText(answer, "authToken");
    if (!token || token->isEmpty()) co_return std::nullopt;
    co_return token;
}

QCoro::Task<PlexUser> PlexTvClient::user(QString token) {
    const QByteArray method("GET");
    const QString path = QStringLiteral("/api/v2/user");
    const std::optional<QString> sentToken = token;
    const Json answer = co_await object(method, path, sentToken);
    PlexUser user;
    user.name = textOf(answer, "username").value_or(textOf(answer, "email").value_or(QString()));
    user.title = textOf(answer, "title").value_or(user.name);
    co_return user;
}

QCoro::Task<std::vector<PlexHomeUser>> PlexTvClient::homeUsers(QString token) {
    const QUrl uri = at(QStringLiteral("/api/v2/home/users"));
    const std::optional<QString> sentToken = token;
    const HttpHeaders sent = headers(sentToken);
    const QByteArray method("GET");
    const std::optional<Json> body;
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    Json answer;
    try {
        answer = co_await http_->json(method, uri, sent, body, limit);
    } catch (const SourceException& failure) {
        if (failure.kind() != SourceErrorKind::notFound) throw;
        co_return std::vector<PlexHomeUser>{};
    }
    const Json* list = &answer;
    if (answer.is_object()) {
        const auto users = answer.find("users");
        if (users == answer.end()) unexpected();
        list = &*users;
    }
    if (!list->is_array()) unexpected();
    std::vector<PlexHomeUser> out;
    for (const auto& element : *list) {
        if (!element.is_object()) continue;
        PlexHomeUser user = PlexHomeUser::fromJson(element);
        if (!user.admin && !isValidSourceIdComponent(user.uuid)) continue;
        out.push_back(std::move(user));
    }
    co_return out;
}

QCoro::Task<QString> PlexTvClient::switchTo(QString adminToken, QString uuid, std::optional<QString> pin) {
    QueryItems query;
    if (pin) query.emplace_back(QStringLiteral("pin"), *pin);
    const QUrl uri =
        at(QStringLiteral("/api/v2/home/users/") + QString::fromLatin1(QUrl::toPercentEncoding(uuid)) +
               QStringLiteral("/switch"),
           query);
    const std::optional<QString> sentToken = adminToken;
    const HttpHeaders sent = headers(sentToken);
    const QByteArray method("POST");
    const std::optional<Json> body;
    const QSet<int> passThrough{401, 403};
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    const HttpClientResponse response = co_await http_->send(method, uri, sent, body, passThrough, limit);
    if (response.status == 401 || response.status == 403)
        throw SourceException(pin ? SourceErrorKind::wrongPin : SourceErrorKind::unauthorized);
    Json answer;
    try {
        answer = parseJson(response.body);
    } catch (const JsonDecodeError&) {
        unexpected();
    }
    const auto token = jsonText(answer, "authToken");
    if (!token || token->isEmpty()) unexpected();
    co_return *token;
}

QCoro::Task<std::vector<PlexResource>> plexAccountServers(std::shared_ptr<SourceHttp> http, ClientIdentity identity,
                                                          QUrl base, QString token) {
    PlexTvClient client(http, PlexIdentity::of(identity), base);
    std::vector<PlexResource> resources = co_await client.servers(token);
    co_return resources;
}

const FutureProvider<std::shared_ptr<PlexTvClient>> plexTvClientProvider{
    "plexTvClientProvider", [](Ref ref) -> QCoro::Task<std::shared_ptr<PlexTvClient>> {
        const auto http = ref.watch(sourceHttpProvider);
        const auto identity = ref.watch(plexIdentityProvider);
        const QUrl base = ref.watch(plexAccountServiceProvider);
        const ClientIdentity who = co_await identity->get();
        co_return std::make_shared<PlexTvClient>(http, PlexIdentity::of(who), base);
    }};

}  // namespace tavro
