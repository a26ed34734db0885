/*
 * Builds the sign-in requests and turns their answers into a session. Each request names its
 * method, path and body or query and hands them to call(), which adds the authorization and awaits
 * the HTTP layer; the two that sign in pass the answer through session() to
 * JellyfinSession::fromJson. No Quick Connect state is kept here: the caller holds the secret from
 * initiateQuickConnect, gives it to quickConnectApproved until that returns true, and then to
 * withQuickConnect.
 */
#include "player/core/sources/jellyfin/jellyfin_auth.h"

#include "player/core/sources/jellyfin/jellyfin_client.h"
#include "player/core/sources/jellyfin/jellyfin_mapping.h"
#include "player/domain/json_fields.h"

namespace tavro {

namespace {

// A missing or null member yields one shared empty object, so lookups can be chained: without
// "User", the search for "Policy" runs on that empty object and finds nothing. The result refers
// into the argument or to the static, so the argument must outlive it.
const Json& strictObject(const Json& object, const char* key) {
    static const Json empty = Json::object();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return empty;
    if (!it->is_object()) throw JsonFormatError(std::string("\"") + key + "\" is not an object");
    return *it;
}

}  // namespace

JellyfinSession JellyfinSession::fromJson(const Json& object) {
    const auto token = jellyfinText(object, "AccessToken");
    const Json& user = strictObject(object, "User");
    const auto userId = jellyfinText(user, "Id");
    const auto name = jellyfinText(user, "Name");
    const Json& policy = strictObject(user, "Policy");
    const auto admin = policy.find("IsAdministrator");
    // Checked after all members are read, so a member of the wrong type is reported first: an
    // empty token beside "User": [] fails with JsonFormatError, not with jellyfinNoSession.
    if (!token || token->isEmpty() || !userId || userId->isEmpty())
        throw SourceException::ofFault(SourceFault::jellyfinNoSession, std::nullopt, SourceErrorKind::server);
    // Only the JSON value true makes an administrator; a string such as "yes" leaves the flag
    // false instead of failing the sign-in.
    return JellyfinSession{*token, *userId, name.value_or(QStringLiteral("Jellyfin")),
                           admin != policy.end() && admin->is_boolean() && admin->get<bool>()};
}

JellyfinAuth::JellyfinAuth(std::shared_ptr<SourceHttp> http, QUrl base, JellyfinIdentity identity)
    : http_(std::move(http)), base_(std::move(base)), identity_(std::move(identity)) {}

QCoro::Task<Json> JellyfinAuth::call(QByteArray method, QString path, std::optional<Json> body, QueryItems query) {
    // The local copy keeps the HTTP layer alive while the request is suspended. No member is read
    // after the co_await, so the coroutine does not depend on this object still existing by then.
    const auto http = http_;
    const QUrl uri = jellyfinUnder(base_, path, query);
    const HttpHeaders headers{{QByteArrayLiteral("Authorization"), identity_.authorization().toUtf8()}};
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    co_return co_await http->json(method, uri, headers, body, limit);
}

JellyfinSession JellyfinAuth::session(const Json& answer) {
    if (!answer.is_object())
        throw SourceException::ofFault(SourceFault::jellyfinUnexpectedSignIn, std::nullopt, SourceErrorKind::server);
    return JellyfinSession::fromJson(answer);
}

QCoro::Task<bool> JellyfinAuth::quickConnectEnabled() {
    const QByteArray method("GET");
    const QString path = QStringLiteral("/QuickConnect/Enabled");
    const std::optional<Json> none;
    const QueryItems noQuery;
    try {
        const Json answer = co_await call(method, path, none, noQuery);
        co_return answer.is_boolean() && answer.get<bool>();
    } catch (const SourceException&) {
    }
    co_return false;
}

QCoro::Task<QuickConnectCode> JellyfinAuth::initiateQuickConnect() {
    const QByteArray method("POST");
    const QString path = QStringLiteral("/QuickConnect/Initiate");
    const std::optional<Json> none;
    const QueryItems noQuery;
    const Json answer = co_await call(method, path, none, noQuery);
    const auto code = jsonText(answer, "Code");
    const auto secret = jsonText(answer, "Secret");
    // Both are needed: without the code the user has nothing to type, and without the secret
    // nothing can be polled or exchanged for a session.
    if (!code || !secret)
        throw SourceException::ofFault(SourceFault::jellyfinNoQuickConnectCode, std::nullopt, SourceErrorKind::server);
    co_return QuickConnectCode{*code, *secret};
}

QCoro::Task<bool> JellyfinAuth::quickConnectApproved(QString secret) {
    const QByteArray method("GET");
    const QString path = QStringLiteral("/QuickConnect/Connect");
    const std::optional<Json> none;
    const QueryItems query{{QStringLiteral("secret"), secret}};
    const Json answer = co_await call(method, path, none, query);
    // A missing "Authenticated" counts as not yet approved. A failed request throws instead, so a
    // polling caller can tell waiting from an error.
    co_return jsonBool(answer, "Authenticated") == true;
}

QCoro::Task<JellyfinSession> JellyfinAuth::withQuickConnect(QString secret) {
    const QByteArray method("POST");
    const QString path = QStringLiteral("/Users/AuthenticateWithQuickConnect");
    // One inner pair that starts with a string makes the JSON library build an object, {"Secret":
    // "..."}, and not an array.
    const std::optional<Json> body = Json{{"Secret", secret.toStdString()}};
    const QueryItems noQuery;
    const Json answer = co_await call(method, path, body, noQuery);
    co_return session(answer);
}

QCoro::Task<JellyfinSession> JellyfinAuth::withPassword(QString userName, QString password) {
    const QByteArray method("POST");
    const QString path = QStringLiteral("/Users/AuthenticateByName");
    Json credentials = Json::object();
    credentials["Username"] = userName.toStdString();
    credentials["Pw"] = password.toStdString();
    const std::optional<Json> body = std::move(credentials);
    const QueryItems noQuery;
    const Json answer = co_await call(method, path, body, noQuery);
    co_return session(answer);
}

}  // namespace tavro
