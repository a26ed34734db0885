/*
 * Sends GraphQL operations for one own server and keeps its credentials usable. Calls pass from
 * query() through request() to send(): query() picks the document, request() adds the token and
 * retries once after a renewal, and send() updates the connection status from the outcome.
 * Credentials live in cache_, which both renewals change, so code that resumes after a co_await
 * must look at it again instead of relying on its earlier copy.
 */
#include "player/core/sources/tavro/tavro_client.h"

#include "graphql_documents.h"
#include "graphql_records.h"

namespace tavro {

namespace {

bool isGatewayFailure(const SourceException& e) {
    return e.fault() == SourceFault::serverHttp &&
           (e.detail() == u"502" || e.detail() == u"503" || e.detail() == u"504");
}

bool isUnauthorized(const SourceException& e) { return e.kind() == SourceErrorKind::unauthorized; }

// A missing key or a value of another type gives none instead of a JSON exception, so the caller
// has one case to handle.
std::optional<QString> textAt(const Json& data, const char* root, const char* key) {
    const auto r = data.find(root);
    if (r == data.end() || !r->is_object()) return std::nullopt;
    const auto v = r->find(key);
    if (v == r->end() || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

}  // namespace

// ---- The interface's plain forms ---------------------------------------------

QCoro::Task<Json> TavroClient::query(QString document, QString fallback, Json variables) {
    (void)fallback;
    co_return co_await request(std::move(document), std::move(variables));
}

QCoro::Task<ConnectionCheckResult> TavroClient::checkConnection() { co_return ConnectionCheckResult::completed; }

QCoro::Task<std::optional<ServerCompatibilityInfo>> TavroClient::fetchCompatibility() {
    co_return std::optional<ServerCompatibilityInfo>();
}

QCoro::Task<Json> TavroClient::request(const gql::GqlDocument& document, Json variables,
                                       std::optional<std::chrono::milliseconds> timeout) {
    // Passing a QString selects the virtual overload, so an implementation only has to supply the
    // text form.
    QString text = document.text();
    co_return co_await request(std::move(text), std::move(variables), timeout);
}

QCoro::Task<Json> TavroClient::query(const gql::GqlDocument& document, const gql::GqlDocument& fallback,
                                     Json variables) {
    QString text = document.text();
    QString fallbackText = fallback.text();
    co_return co_await query(std::move(text), std::move(fallbackText), std::move(variables));
}

// ---- The real client ---------------------------------------------------------

std::shared_ptr<TavroServerClient> TavroServerClient::create(TavroClientParts parts, Clock& clock) {
    // The constructor is private, which rules out make_shared. Instances must be owned by a
    // shared_ptr because the coroutines call shared_from_this().
    return std::shared_ptr<TavroServerClient>(new TavroServerClient(std::move(parts), clock));
}

// The three runners capture a bare this, so the methods that await them hold a self pointer for
// the duration.
TavroServerClient::TavroServerClient(TavroClientParts parts, Clock& clock)
    : parts_(std::move(parts)),
      clock_(clock),
      load_([this] { return parts_.loadCredentials(); }),
      accessRenewal_([this] { return renewAccessToken(); }),
      mediaRenewal_([this] { return renewMediaToken(); }),
      status_(std::make_unique<SourceStatusNotifier>()) {}

// A GraphQL error or a refused token still proves that the server answered, so it counts as
// remote. A failure that fits neither branch leaves the status as it was.
void TavroServerClient::noteFailure(const SourceException& e) {
    if (e.kind() == SourceErrorKind::unreachable || isGatewayFailure(e)) {
        status_->setValue(SourceConnectionStatus::unreachable);
    } else if (dynamic_cast<const TavroGraphqlError*>(&e) || isUnauthorized(e)) {
        status_->setValue(SourceConnectionStatus::remote);
    }
}

QCoro::Task<Json> TavroServerClient::send(QString text, Json variables, GqlOptions options) {
    // Keeps the client alive while the coroutine is suspended, even if the caller drops its last
    // reference; status_ is used after the wait.
    auto self = shared_from_this();
    std::shared_ptr<TavroGqlTransport> transport = parts_.transport;
    try {
        Json data = co_await transport->send(std::move(text), std::move(variables), std::move(options));
        status_->setValue(SourceConnectionStatus::remote);
        co_return data;
    } catch (const SourceException& e) {
        noteFailure(e);
        throw;
    }
}

QCoro::Task<TavroCredentials> TavroServerClient::credentials() {
    auto self = shared_from_this();
    if (cache_) co_return TavroCredentials(*cache_);
    TavroCredentials loaded = co_await load_.run();
    // Another caller may have filled the cache during the wait, and even renewed a token since;
    // overwriting it would bring the older credentials back.
    if (!cache_) cache_ = loaded;
    co_return TavroCredentials(*cache_);
}

QCoro::Task<Json> TavroServerClient::request(QString document, Json variables,
                                             std::optional<std::chrono::milliseconds> timeout) {
    auto self = shared_from_this();
    const TavroCredentials creds = co_await credentials();
    GqlOptions options;
    options.token = creds.accessToken;
    if (parts_.deviceProfile) options.deviceProfile = parts_.deviceProfile();
    options.timeout = timeout;
    // co_await is not allowed inside a catch handler, so the refusal is kept here and the renewal
    // happens after the block.
    std::exception_ptr refused;
    try {
        co_return co_await send(document, variables, options);
    } catch (const SourceException& e) {
        if (!isUnauthorized(e)) throw;
        refused = std::current_exception();
    }
    std::optional<QString> token;
    // If this call sent token A and the cache now holds B, B is used directly and no further
    // renewal is asked for.
    if (cache_ && cache_->accessToken != creds.accessToken) {
        token = cache_->accessToken;  // another caller renewed it meanwhile
    } else {
        token = co_await accessRenewal_.run();
    }
    // Without a new token the caller gets the original refusal. An exception thrown by the renewal
    // itself passes through instead.
    if (!token) std::rethrow_exception(refused);
    options.token = token;
    try {
        co_return co_await send(document, variables, options);
    } catch (const SourceException& e) {
        // The renewed token was refused too, so a new sign-in is requested; there is no third
        // attempt.
        if (isUnauthorized(e) && parts_.reauthenticate) parts_.reauthenticate();
        throw;
    }
}

QCoro::Task<std::optional<QString>> TavroServerClient::renewAccessToken() {
    auto self = shared_from_this();
    const TavroCredentials creds = co_await credentials();
    // The device token is what gets exchanged for an access token, so without one only a new
    // sign-in is left.
    if (!creds.deviceToken) {
        if (parts_.reauthenticate) parts_.reauthenticate();
        co_return std::nullopt;
    }
    const gql::Variables_Mutation_RefreshAccessToken variables(*creds.deviceToken);
    GqlOptions options;  // no access token, no device profile
    Json data;
    try {
        QString text = gql::refreshAccessTokenDocument().text();
        Json sent = variables.toJson();
        // Goes through send() and not request(), which would answer a refusal by starting this
        // renewal again.
        data = co_await send(text, sent, options);
    } catch (const SourceException& e) {
        // An unreachable server says nothing about the device token, so the error is passed on
        // without asking for a sign-in.
        if (e.kind() == SourceErrorKind::unreachable) throw;
        if (parts_.reauthenticate) parts_.reauthenticate();
        co_return std::nullopt;
    }
    const std::optional<QString> token = textAt(data, "refreshAccessToken", "token");
    if (!token || token->isEmpty()) {
        if (parts_.reauthenticate) parts_.reauthenticate();
        co_return std::nullopt;
    }
    // Starts from the current cache, since a media token may have been renewed during the wait and
    // creds would undo that.
    TavroCredentials renewed = cache_ ? *cache_ : creds;
    renewed.accessToken = *token;
    // Cached before the save is awaited, so requests made in the meantime already use the new
    // token.
    cache_ = renewed;
    co_await parts_.saveCredentials(renewed);
    co_return token;
}

QCoro::Task<Json> TavroServerClient::query(QString document, QString fallback, Json variables) {
    auto self = shared_from_this();
    std::optional<QString> name;
    try {
        // The name serves only to remember a downgrade. A document that does not parse is still
        // sent, but its fallback is not remembered.
        name = gql::GqlDocument::parse(document).operationName();
    } catch (const gql::GqlSyntaxError&) {
    }
    if (name && downgraded_.contains(*name)) co_return co_await request(fallback, variables);
    try {
        co_return co_await request(document, variables);
    } catch (const std::exception& e) {
        if (!isUnknownFieldError(e)) throw;
    }
    // Remembered for the life of this client: the first call sends both documents, later calls
    // with the same operation name send only the fallback.
    if (name) downgraded_.insert(*name);
    co_return co_await request(fallback, variables);
}

QCoro::Task<std::optional<QString>> TavroServerClient::ensureValidMediaToken() {
    auto self = shared_from_this();
    const TavroCredentials creds = co_await credentials();
    if (!creds.mediaToken) co_return std::nullopt;
    if (creds.mediaTokenExpiry) {
        // Whole seconds, rounded toward zero: 3,600,999 ms left gives 3600 and renews, 3,601,000
        // ms gives 3601 and keeps the token. A token without a known expiry is renewed as well.
        const qint64 left = (creds.mediaTokenExpiry->toMSecsSinceEpoch() - clock_.nowMs()) / 1000;
        if (left > 3600) co_return creds.mediaToken;
    }
    co_return co_await mediaRenewal_.run();
}

QCoro::Task<std::optional<QString>> TavroServerClient::renewMediaToken() {
    auto self = shared_from_this();
    const TavroCredentials before = co_await credentials();
    const std::optional<QString> oldToken = before.mediaToken;
    const std::optional<QDateTime> oldExpiry = before.mediaTokenExpiry;
    std::optional<gql::Mutation_RefreshMediaToken_refreshMediaToken> answer;
    try {
        const gql::Variables_Mutation_RefreshMediaToken variables(oldToken.value_or(QString()));
        Json sent = variables.toJson();
        const Json data = co_await request(gql::refreshMediaTokenDocument(), sent);
        answer = gql::Mutation_RefreshMediaToken::fromJson(rootMutation(data)).refreshMediaToken;
    } catch (const std::exception&) {
        // Failures of any kind end up as an empty answer, so the choice about the old token is
        // made in one place below.
        answer.reset();
    }
    if (answer) {
        QDateTime expiry = QDateTime::fromString(answer->expiresAt, Qt::ISODateWithMs);
        // The request above may have renewed the access token, so the cache is preferred to the
        // copy taken before it.
        TavroCredentials renewed = cache_ ? *cache_ : before;
        renewed.mediaToken = answer->token;
        // An expiry that cannot be parsed is stored as none, which makes the next
        // ensureValidMediaToken() renew again.
        renewed.mediaTokenExpiry = expiry.isValid() ? std::optional<QDateTime>(expiry.toUTC()) : std::nullopt;
        cache_ = renewed;
        co_await parts_.saveCredentials(renewed);
        co_return renewed.mediaToken;
    }
    // After a failed renewal the old token is still handed out until it expires: with 30 minutes
    // left it is returned, at or past its expiry it is not. An unknown expiry counts as usable.
    if (oldExpiry && oldExpiry->toMSecsSinceEpoch() <= clock_.nowMs()) co_return std::nullopt;
    co_return oldToken;
}

QCoro::Task<ConnectionCheckResult> TavroServerClient::checkConnection() {
    auto self = shared_from_this();
    // Asked only while nothing is cached, since cached credentials show that a load has already
    // succeeded.
    if (!cache_ && parts_.credentialsMissing && parts_.credentialsMissing()) co_return ConnectionCheckResult::stopRetrying;
    try {
        co_await credentials();
    } catch (const SourceException& e) {
        co_return isUnauthorized(e) ? ConnectionCheckResult::stopRetrying : ConnectionCheckResult::completed;
    } catch (const std::exception&) {
        co_return ConnectionCheckResult::completed;
    }
    try {
        Json none = Json::object();
        // The answer is dropped; the request is made for its effects, as send() updates the status
        // and a refused token is renewed on the way.
        co_await request(gql::serverCompatibilityDocument(), none);
    } catch (const std::exception&) {
    }
    co_return ConnectionCheckResult::completed;
}

QCoro::Task<std::optional<ServerCompatibilityInfo>> TavroServerClient::fetchCompatibility() {
    auto self = shared_from_this();
    try {
        Json none = Json::object();
        const Json data = co_await request(gql::serverCompatibilityDocument(), none);
        const auto it = data.find("serverCompatibility");
        if (it == data.end() || !it->is_object()) co_return std::nullopt;
        // Servers may leave out the answer's type name; the records need one.
        Json root = data;
        // Edits a copy because data is const, and adds the type name only when the server left it
        // out.
        Json& compatibility = root["serverCompatibility"];
        if (!compatibility.contains("__typename")) compatibility["__typename"] = "ServerCompatibility";
        const auto parsed = gql::Query_ServerCompatibility::fromJson(rootQuery(root));
        const auto& c = *parsed.serverCompatibility;
        co_return ServerCompatibilityInfo{c.version, c.minPlayerVersion, c.recommendedPlayerVersion, false};
    } catch (const std::exception& e) {
        // A server that does not know the field is reported as too old, while other failures give
        // none, meaning that nothing was learned.
        if (isUnknownFieldError(e)) co_return ServerCompatibilityInfo::tooOld();
    }
    co_return std::nullopt;
}

void TavroServerClient::dispose() { status_->disconnect(); }

QCoro::Task<QString> tavroProxyBase(std::shared_ptr<MediaProxy> proxy, TavroCredentials credentials, ProxyOwner owner,
                                    QString target) {
    // Thrown inside a coroutine, so the caller sees it when awaiting the task and not at the call.
    if (!credentials.nodeAddr) throw std::logic_error("tavroProxyBase needs a peer-linked server");
    const QString peer = *credentials.nodeAddr;
    const std::optional<QString> token = credentials.accessToken;
    // The base URL is read only once start() has completed for this target.
    co_await proxy->start(owner, target, peer, token);
    co_return proxy->targetBaseUrl(target);
}

}  // namespace tavro
