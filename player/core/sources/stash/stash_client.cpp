/*
 * Talks to one Stash server: builds addresses under its base, sends GraphQL and text requests, and
 * keeps track of whether the address is usable. A request first awaits the base address from the
 * connection, which runs a check if the address is not known to be healthy, then adds the key and
 * sends. A failure to reach the server goes back to the connection, which marks itself unhealthy
 * and checks again. Callers that need a check at the same moment share one run, and results that
 * arrive after disposal are dropped.
 */
#include "player/core/sources/stash/stash_client.h"

#include "player/core/sources/connection/racing_connection.h"
#include "player/domain/source_exception.h"
#include "player/foundation/async/spawn.h"

namespace tavro {

const char* const kStashStatusDocument = "query SystemStatus {\n  systemStatus { status }\n}";

namespace {

constexpr std::chrono::seconds probeLimit{5};

// POSTs the status query to "/graphql" under `base` (5 s), with the key
// when there is one.
QCoro::Task<void> postStatus(std::shared_ptr<SourceHttp> http, QUrl base, std::optional<QString> key) {
    HttpHeaders headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
    if (key && !key->isEmpty()) headers.add(QByteArrayLiteral("ApiKey"), key->toUtf8());
    const QByteArray method("POST");
    const QUrl uri = stashUnder(base, QStringLiteral("/graphql"));
    const std::optional<Json> body = Json{{"query", kStashStatusDocument}};
    const QSet<int> passThrough;
    const std::chrono::milliseconds limit = probeLimit;
    co_await http->send(method, uri, headers, body, passThrough, limit);
}

HttpHeaders jsonHeaders() {
    return HttpHeaders{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
}

[[noreturn]] void fault(SourceFault which, std::optional<QString> detail = std::nullopt) {
    throw SourceException::ofFault(which, std::move(detail), SourceErrorKind::server);
}

// The failure of an answer that carries GraphQL errors.
[[noreturn]] void reported(const Json& errors) {
    const Json& first = errors.front();
    const Json* message = nullptr;
    if (first.is_object()) {
        const auto it = first.find("message");
        if (it != first.end() && !it->is_null()) message = &*it;
    }
    if (!message) fault(SourceFault::stashReportedError);
    const QString text = message->is_string() ? QString::fromStdString(message->get<std::string>())
                                              : QString::fromStdString(message->dump());
    const bool mismatch = text.contains(QStringLiteral("Cannot query field")) ||
                          text.contains(QStringLiteral("Unknown argument")) ||
                          text.contains(QStringLiteral("Unknown type"));
    throw SourceException(mismatch ? SourceErrorKind::unsupported : SourceErrorKind::server, text);
}

}  // namespace

// With base path "/stash/", the path "/graphql" becomes "/stash/graphql", while "/stash/scene/1"
// stays as it is. A base path of "/" shrinks to nothing and adds no prefix.
QUrl stashUnder(const QUrl& base, const QString& path) {
    QString basePath = base.path(QUrl::FullyEncoded);
    if (basePath.endsWith(u'/')) basePath.chop(1);
    const QString target = QUrl(path).path(QUrl::FullyEncoded);
    // The slash in the comparison keeps "/stashbox" from passing as something below "/stash"; it
    // still gets the prefix.
    const bool prefix = !basePath.isEmpty() && target != basePath && !target.startsWith(basePath + u'/');
    QString text = path.startsWith(u'/') ? path : u'/' + path;
    if (prefix) text.prepend(basePath);

    QString query;
    bool hasQuery = false;
    // The fragment is cut before the query is looked for, so a question mark inside the fragment
    // does not start a query: "/a#b?c" becomes "/a".
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0) text.truncate(hash);
    const qsizetype mark = text.indexOf(u'?');
    if (mark >= 0) {
        query = text.mid(mark + 1);
        text.truncate(mark);
        hasQuery = true;
    }
    QUrl url;
    url.setScheme(base.scheme());
    url.setUserInfo(base.userInfo(QUrl::FullyEncoded), QUrl::TolerantMode);
    url.setHost(base.host());
    if (base.port() >= 0) url.setPort(base.port());
    // Tolerant mode keeps existing percent escapes; the default mode of setPath would turn "%20"
    // into "%2520".
    url.setPath(text, QUrl::TolerantMode);
    if (hasQuery) url.setQuery(query, QUrl::TolerantMode);
    return url;
}

// The key is fetched outside the try block, so a failure to read it reaches the caller instead of
// counting as a silent server.
QCoro::Task<bool> stashProbe(std::shared_ptr<SourceHttp> http, QUrl base, TokenGetter apiKey) {
    const std::optional<QString> key = co_await apiKey();
    try {
        co_await postStatus(http, base, key);
    } catch (const SourceException& failure) {
        co_return failure.kind() != SourceErrorKind::unreachable;
    }
    co_return true;
}

QCoro::Task<bool> stashRefusesWithoutKey(std::shared_ptr<SourceHttp> http, QUrl base) {
    const std::optional<QString> noKey;
    try {
        co_await postStatus(http, base, noKey);
    } catch (const SourceException& failure) {
        if (failure.kind() == SourceErrorKind::unauthorized) co_return true;
        throw;
    }
    co_return false;
}

// ---- Single connection ---------------------------------------------------------

SingleConnection::SingleConnection(ServerConnection connection, Check check)
    : connection_(std::move(connection)), check_(std::move(check)), status_(std::make_unique<SourceStatusNotifier>()) {}

// The object has to be owned by a shared_ptr before the check runner is made, since the runner
// captures a weak pointer to it. A strong one would form a cycle, as the object itself owns
// `inFlight_`. The methods that call shared_from_this depend on this ownership as well.
std::shared_ptr<SingleConnection> SingleConnection::create(ServerConnection connection, Check check) {
    std::shared_ptr<SingleConnection> made(new SingleConnection(std::move(connection), std::move(check)));
    std::weak_ptr<SingleConnection> weak = made;
    made->inFlight_ = std::make_unique<SingleFlight<bool>>([weak] { return checkThrough(weak); });
    return made;
}

// Holds the object alive for the length of the check, and answers false if it is already gone.
QCoro::Task<bool> SingleConnection::checkThrough(std::weak_ptr<SingleConnection> weak) {
    auto self = weak.lock();
    if (!self) co_return false;
    co_return co_await self->runCheck();
}

// Taking `self` by value lets the frame keep the object alive, as nobody awaits this task in
// reportFailure.
QCoro::Task<void> SingleConnection::recheck(std::shared_ptr<SingleConnection> self) {
    co_await self->check();
}

QCoro::Task<bool> SingleConnection::check() {
    return inFlight_->run();
}

// Whatever the check throws counts as not usable. `self` keeps the object, and with it `check_`
// and its captures, alive during the wait.
QCoro::Task<bool> SingleConnection::runCheck() {
    auto self = shared_from_this();
    const QUrl uri = connection_.uri;
    bool answer = false;
    try {
        answer = co_await check_(uri);
    } catch (...) {
        answer = false;
    }
    // Disposal may happen while the check is awaited; its outcome must then leave flag and status
    // untouched.
    if (self->disposed_) co_return false;
    self->healthy_ = answer;
    self->status_->setValue(!answer                   ? SourceConnectionStatus::unreachable
                            : self->connection_.local ? SourceConnectionStatus::local
                                                      : SourceConnectionStatus::remote);
    co_return answer;
}

// A healthy connection returns its address without any request. Otherwise the caller waits for the
// shared check, and disposal is tested again afterwards because it can happen during that wait.
QCoro::Task<QUrl> SingleConnection::base() {
    auto self = shared_from_this();
    if (self->disposed_) throw SourceException(SourceErrorKind::unreachable);
    if (!self->healthy_) {
        const bool usable = co_await self->check();
        if (!usable || self->disposed_) throw SourceException(SourceErrorKind::unreachable);
    }
    // A copy: the returned value is moved from.
    const QUrl uri = self->connection_.uri;
    co_return uri;
}

QCoro::Task<void> SingleConnection::refresh() {
    auto self = shared_from_this();
    co_await self->check();
}

// The address is ignored because there is just one. Clearing `healthy_` before the check is
// started makes later base() calls wait for a result instead of using the failed address.
void SingleConnection::reportFailure(const QUrl&) {
    if (disposed_) return;
    healthy_ = false;
    status_->setValue(SourceConnectionStatus::connecting);
    std::shared_ptr<SingleConnection> self = shared_from_this();
    spawnGuarded(QStringLiteral("Stash connection check"), recheck(self));
}

// Does not cancel a running check; the flag makes runCheck discard the answer and base() throw
// unreachable from now on.
void SingleConnection::dispose() {
    disposed_ = true;
}

// ---- Client ---------------------------------------------------------------------

RestStashClient::RestStashClient(std::shared_ptr<SingleConnection> connection, std::shared_ptr<SourceHttp> http,
                                 TokenGetter apiKey, std::function<void()> onUnauthorized)
    : connection_(std::move(connection)),
      http_(std::move(http)),
      apiKey_(std::move(apiKey)),
      onUnauthorized_(std::move(onUnauthorized)) {}

// Folds an empty key into no key, so that neither the header nor the query item is ever sent with
// an empty value.
QCoro::Task<std::optional<QString>> RestStashClient::key() {
    const std::optional<QString> key = co_await apiKey_();
    if (!key || key->isEmpty()) co_return std::nullopt;
    co_return key;
}

QCoro::Task<QMap<QString, QString>> RestStashClient::headers() {
    const std::optional<QString> key = co_await this->key();
    QMap<QString, QString> headers;
    if (key) headers.insert(QStringLiteral("ApiKey"), *key);
    co_return headers;
}

// Carries the same key as headers(), but as a query item named "apikey" for requests that take it
// in the address.
QCoro::Task<QueryItems> RestStashClient::receiverQuery() {
    const std::optional<QString> key = co_await this->key();
    QueryItems query;
    if (key) query.emplace_back(QStringLiteral("apikey"), *key);
    co_return query;
}

// Other kinds need no reaction here. The callers rethrow afterwards, so this adds side effects and
// does not replace the error. `onUnauthorized_` may be empty.
void RestStashClient::failed(const SourceException& failure, const QUrl& base) {
    if (failure.kind() == SourceErrorKind::unreachable) connection_->reportFailure(base);
    if (failure.kind() == SourceErrorKind::unauthorized && onUnauthorized_) onUnauthorized_();
}

QCoro::Task<Json> RestStashClient::query(QString document, Json variables) {
    return post(std::move(document), std::move(variables));
}

// Members are used after the awaits, so the client must stay alive until the task ends; the local
// copy protects only the connection. A failure of base() lies outside the try block and is
// therefore not reported to the connection a second time.
QCoro::Task<Json> RestStashClient::post(QString document, Json variables) {
    const auto connection = connection_;
    const QUrl base = co_await connection->base();
    HttpHeaders headers = jsonHeaders();
    const QMap<QString, QString> keyHeaders = co_await this->headers();
    for (auto it = keyHeaders.begin(); it != keyHeaders.end(); ++it) headers.add(it.key().toUtf8(), it.value().toUtf8());
    const QByteArray method("POST");
    const QUrl uri = stashUnder(base, QStringLiteral("/graphql"));
    Json request = Json::object();
    request["query"] = document.toStdString();
    request["variables"] = variables.is_object() ? variables : Json::object();
    const std::optional<Json> body = request;
    // These two statuses come back as responses because their body can hold GraphQL errors that
    // say more than the number.
    const QSet<int> passThrough{400, 422};
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    HttpClientResponse response;
    try {
        response = co_await http_->send(method, uri, headers, body, passThrough, limit);
    } catch (const SourceException& failure) {
        failed(failure, base);
        throw;
    }
    const bool success = response.status >= 200 && response.status < 300;
    Json answer;
    try {
        answer = parseJson(response.body);
    } catch (const JsonDecodeError&) {
        // A body that is not JSON is unreadable when the status is 2xx; otherwise the status
        // matters more, so a 400 with an HTML page gives stashHttp with "400".
        if (success) fault(SourceFault::stashUnreadable);
        fault(SourceFault::stashHttp, QString::number(response.status));
    }
    const Json* errors = nullptr;
    if (answer.is_object()) {
        const auto it = answer.find("errors");
        if (it != answer.end()) errors = &*it;
    }
    const bool hasErrors = errors && errors->is_array() && !errors->empty();
    // Tested before the shape of the answer, so a 400 with the body [] is reported by its status,
    // while a 200 with [] is an unexpected reply. An empty or null "errors" counts as no errors.
    if ((response.status == 400 || response.status == 422) && !hasErrors)
        fault(SourceFault::stashHttp, QString::number(response.status));
    if (!answer.is_object()) fault(SourceFault::stashUnexpectedReply);
    if (hasErrors) reported(*errors);
    const auto data = answer.find("data");
    // Missing or null data becomes an empty object, so callers can look up fields without checking
    // the type first.
    if (data == answer.end() || !data->is_object()) co_return Json::object();
    Json out = *data;
    co_return out;
}

QCoro::Task<QString> RestStashClient::text(QString path) {
    return fetchText(std::move(path));
}

// Like post, but a GET with no pass-through statuses, so a 400 also ends in the catch block. A
// query in `path` is kept by stashUnder.
QCoro::Task<QString> RestStashClient::fetchText(QString path) {
    const auto connection = connection_;
    const QUrl base = co_await connection->base();
    HttpHeaders headers;
    const QMap<QString, QString> keyHeaders = co_await this->headers();
    for (auto it = keyHeaders.begin(); it != keyHeaders.end(); ++it) headers.add(it.key().toUtf8(), it.value().toUtf8());
    const QByteArray method("GET");
    const QUrl uri = stashUnder(base, path);
    const std::optional<Json> body;
    const QSet<int> passThrough;
    const std::chrono::milliseconds limit = SourceHttp::defaultTimeout;
    try {
        const HttpClientResponse response = co_await http_->send(method, uri, headers, body, passThrough, limit);
        co_return QString::fromUtf8(response.body);
    } catch (const SourceException& failure) {
        failed(failure, base);
        throw;
    }
}

QCoro::Task<QUrl> RestStashClient::url(QString path) {
    return urlOf(std::move(path));
}

// The key is not part of the result. Waiting for the base may run a check and can fail as
// unreachable.
QCoro::Task<QUrl> RestStashClient::urlOf(QString path) {
    const auto connection = connection_;
    const QUrl base = co_await connection->base();
    co_return stashUnder(base, path);
}

QCoro::Task<void> RestStashClient::checkStatus() {
    const QString document = QString::fromLatin1(kStashStatusDocument);
    const Json variables = Json::object();
    const Json data = co_await post(document, variables);
    std::optional<QString> status;
    const auto system = data.find("systemStatus");
    if (system != data.end() && system->is_object()) {
        const auto value = system->find("status");
        if (value != system->end() && !value->is_null())
            status = value->is_string() ? QString::fromStdString(value->get<std::string>())
                                        : QString::fromStdString(value->dump());
    }
    // An absent status never equals "OK" and is reported as "null"; a status of "SETUP" fails with
    // that word as detail.
    if (status == QStringLiteral("OK")) co_return;
    fault(SourceFault::stashStatus, status.value_or(QStringLiteral("null")));
}

}  // namespace tavro
