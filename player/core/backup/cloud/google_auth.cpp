#include "player/core/backup/cloud/google_auth.h"

#include "player/core/backup/backup_failure.h"

namespace tavro {

namespace {

BackupRelayException signedOut(std::optional<QString> code = std::nullopt) {
    return BackupRelayException(BackupRelayError::signedOut, std::move(code));
}

BackupRelayException cancelledSignIn() { return signedOut(QStringLiteral("cancelled")); }

Json decodeObject(const QByteArray& body) {
    try {
        Json value = parseJson(body);
        if (value.is_object()) return value;
    } catch (const std::exception&) {
    }
    return Json::object();
}

QByteArray formBody(const QList<QPair<QString, QString>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

}  // namespace

GoogleEndpoints GoogleEndpoints::google() {
    GoogleEndpoints e;
    e.authorization = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    e.token = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
    e.deviceCode = QUrl(QStringLiteral("https://oauth2.googleapis.com/device/code"));
    e.revoke = QUrl(QStringLiteral("https://oauth2.googleapis.com/revoke"));
    e.tokenInfo = QUrl(QStringLiteral("https://oauth2.googleapis.com/tokeninfo"));
    e.userInfo = QUrl(QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo"));
    e.files = QUrl(QStringLiteral("https://www.googleapis.com/drive/v3/files"));
    e.upload = QUrl(QStringLiteral("https://www.googleapis.com/upload/drive/v3/files"));
    return e;
}

GoogleEndpoints GoogleEndpoints::at(const QString& origin) {
    const auto url = [&](const char* path) { return QUrl(origin + QString::fromLatin1(path)); };
    GoogleEndpoints e;
    e.authorization = url("/o/oauth2/v2/auth");
    e.token = url("/token");
    e.deviceCode = url("/device/code");
    e.revoke = url("/revoke");
    e.tokenInfo = url("/tokeninfo");
    e.userInfo = url("/v1/userinfo");
    e.files = url("/drive/v3/files");
    e.upload = url("/upload/drive/v3/files");
    return e;
}

QStringList googleScopes() { return {QStringLiteral("openid"), QStringLiteral("email"), kGoogleDriveAppDataScope}; }

bool grantsDriveAppData(const QString& scopes) {
    return scopes.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(kGoogleDriveAppDataScope);
}

std::optional<QString> emailFromIdToken(const Json& idToken) {
    const auto text = jsonText(idToken);
    if (!text) return std::nullopt;
    const QStringList parts = text->split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    QByteArray middle = parts[1].toLatin1();
    while (middle.size() % 4 != 0) middle += '=';
    const auto decoded = QByteArray::fromBase64Encoding(
        middle, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    try {
        const Json claims = parseJson(*decoded);
        if (!claims.is_object()) return std::nullopt;
        return jsonText(claims, "email");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One exchange with an OAuth endpoint: every status answered, 30 s, a
// failure to connect or the limit as kind network.
static QCoro::Task<HttpClientResponse> oauthExchange(std::shared_ptr<HttpClient> http, HttpClientRequest request) {
    request.timeout = GoogleTokenAuth::kRequestTimeout;
    request.acceptAnyStatus = true;
    request.maxBodyBytes = 1024 * 1024;
    try {
        co_return co_await http->send(std::move(request));
    } catch (const HttpFailure&) {
        throw BackupRelayException(BackupRelayError::network);
    }
}

QCoro::Task<std::optional<Json>> getGoogleJson(std::shared_ptr<HttpClient> http, QUrl url, HttpHeaders headers) {
    HttpClientRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    const HttpClientResponse response = co_await oauthExchange(std::move(http), std::move(request));
    if (response.status != 200)
        throw BackupRelayException(response.status < 500 ? BackupRelayError::unauthorized : BackupRelayError::server);
    try {
        co_return parseJson(response.body);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<QString> fetchUserInfoEmail(std::shared_ptr<HttpClient> http, GoogleEndpoints endpoints,
                                        QString accessToken) {
    HttpHeaders headers{{"authorization", "Bearer " + accessToken.toUtf8()}};
    const auto answer = co_await getGoogleJson(std::move(http), endpoints.userInfo, std::move(headers));
    const auto email = answer && answer->is_object() ? jsonText(*answer, "email") : std::nullopt;
    if (!email) throw BackupRelayException(BackupRelayError::server, QStringLiteral("userinfo_malformed"));
    co_return *email;
}

std::shared_ptr<GoogleTokenAuth> GoogleTokenAuth::create(NativeAuthStorage storage, std::shared_ptr<HttpClient> http,
                                                         Settings settings, Clock& clock) {
    return std::shared_ptr<GoogleTokenAuth>(
        new GoogleTokenAuth(std::move(storage), std::move(http), std::move(settings), clock));
}

GoogleTokenAuth::GoogleTokenAuth(NativeAuthStorage storage, std::shared_ptr<HttpClient> http, Settings settings,
                                 Clock& clock)
    : storage_(std::move(storage)), http_(std::move(http)), settings_(std::move(settings)), clock_(clock) {}

BackupRelayException GoogleTokenAuth::oauthError(const GoogleOAuthResponse& response) {
    BackupRelayError kind = BackupRelayError::server;
    if (response.status == 429) kind = BackupRelayError::rateLimited;
    else if (response.status == 401) kind = BackupRelayError::unauthorized;
    else if (response.status < 500) kind = BackupRelayError::invalid;
    return BackupRelayException(kind, response.error());
}

QCoro::Task<GoogleOAuthResponse> GoogleTokenAuth::postForm(QUrl endpoint, QList<QPair<QString, QString>> fields) {
    auto http = http_;
    HttpClientRequest request;
    request.method = "POST";
    request.url = std::move(endpoint);
    request.headers.set("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    request.body = formBody(fields);
    const HttpClientResponse response = co_await oauthExchange(std::move(http), std::move(request));
    GoogleOAuthResponse out;
    out.status = response.status;
    out.json = decodeObject(response.body);
    co_return out;
}

QCoro::Task<std::optional<GoogleTokenAuth::Grant>> GoogleTokenAuth::readGrant() {
    auto self = shared_from_this();
    const auto text = co_await storage_.read(QString::fromLatin1(kGoogleGrantKey));
    if (!text) co_return std::nullopt;
    const Json object = decodeObject(text->toUtf8());
    if (object.empty()) co_return std::nullopt;
    Grant grant;
    grant.email = jsonText(object, "email");
    grant.refreshToken = jsonText(object, "refreshToken");
    grant.clientKind = jsonText(object, "clientKind");
    co_return grant;
}

void GoogleTokenAuth::cacheAccess(const Json& answer) {
    const auto token = jsonText(answer, "access_token");
    if (!token) throw BackupFormatError("token response has no access_token");
    const auto lifetime = jsonNumber(answer, "expires_in");
    const qint64 seconds = lifetime ? static_cast<qint64>(*lifetime) : 3600;
    cachedToken_ = *token;
    cachedExpiryMs_ = clock_.nowMs() + seconds * 1000;
}

void GoogleTokenAuth::forgetAccess() {
    cachedToken_.reset();
    cachedExpiryMs_ = 0;
}

QCoro::Task<QString> GoogleTokenAuth::accessToken(bool forceRefresh) {
    auto self = shared_from_this();
    if (!forceRefresh && cachedToken_ &&
        clock_.nowMs() < cachedExpiryMs_ - std::chrono::milliseconds(kExpiryMargin).count())
        co_return QString(*cachedToken_);
    std::shared_ptr<SingleFlight<QString>> run;
    if (inFlight_ && inFlight_->generation == generation_ && inFlight_->epoch == epoch_ &&
        inFlight_->run->isRunning()) {
        run = inFlight_->run;
    } else {
        run = std::make_shared<SingleFlight<QString>>([self, forceRefresh] { return self->refresh(forceRefresh); });
        inFlight_ = Flight{generation_, epoch_, run};
    }
    const auto settle = [this, run] {
        if (inFlight_ && inFlight_->run == run && !run->isRunning()) inFlight_.reset();
    };
    try {
        QString token = co_await run->run();
        settle();
        co_return token;
    } catch (...) {
        settle();
        throw;
    }
}

QCoro::Task<QString> GoogleTokenAuth::refresh(bool forceRefresh) {
    auto self = shared_from_this();
    int generation = 0;
    int epoch = 0;
    auto noteAndRead = [this, &generation, &epoch]() -> QCoro::Task<std::optional<Grant>> {
        generation = generation_;
        epoch = epoch_;
        co_return co_await readGrant();
    };
    const auto grant = co_await queued(std::move(noteAndRead));
    if (!grant || !grant->refreshToken || grant->clientKind != settings_.clientKind) throw signedOut();

    QList<QPair<QString, QString>> fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                          {QStringLiteral("refresh_token"), *grant->refreshToken},
                                          {QStringLiteral("client_id"), settings_.clientId},
                                          {QStringLiteral("client_secret"), settings_.clientSecret}};
    QUrl endpoint = settings_.endpoints.token;
    const GoogleOAuthResponse response = co_await postForm(std::move(endpoint), std::move(fields));
    const auto unchanged = [this, generation, epoch] { return generation == generation_ && epoch == epoch_; };

    if (response.status == 200) {
        auto cache = [this, unchanged, &response]() -> QCoro::Task<std::optional<QString>> {
            if (!unchanged()) co_return std::nullopt;
            cacheAccess(response.json);
            co_return std::optional<QString>(cachedToken_);
        };
        const auto token = co_await queued(std::move(cache));
        if (token) co_return *token;
        // The grant changed while the answer was on its way: ask again.
        co_return co_await accessToken(forceRefresh);
    }
    if (response.error() == QStringLiteral("invalid_grant")) {
        auto drop = [this, unchanged]() -> QCoro::Task<void> {
            if (!unchanged()) co_return;
            forgetAccess();
            co_await storage_.remove(QString::fromLatin1(kGoogleGrantKey));
            ++epoch_;
        };
        co_await queued(std::move(drop));
        throw signedOut(QStringLiteral("invalid_grant"));
    }
    throw oauthError(response);
}

QCoro::Task<std::optional<QString>> GoogleTokenAuth::currentEmail() {
    auto self = shared_from_this();
    auto read = [this]() -> QCoro::Task<std::optional<Grant>> { co_return co_await readGrant(); };
    const auto grant = co_await queued(std::move(read));
    co_return grant ? grant->email : std::nullopt;
}

QCoro::Task<QString> GoogleTokenAuth::completeSignIn(Json answer, std::function<bool()> isCancelled) {
    auto self = shared_from_this();
    const int mine = ++generation_;
    const auto active = [this, mine, isCancelled] { return generation_ == mine && !(isCancelled && isCancelled()); };
    if (!active()) throw cancelledSignIn();
    if (const auto scope = jsonText(answer, "scope"); scope && !grantsDriveAppData(*scope))
        throw signedOut(QStringLiteral("scope_missing"));

    auto readExisting = [this, active]() -> QCoro::Task<std::optional<Grant>> {
        if (!active()) throw cancelledSignIn();
        auto grant = co_await readGrant();
        if (!active()) throw cancelledSignIn();
        co_return grant;
    };
    auto existing = co_await queued(std::move(readExisting));
    if (existing && existing->clientKind != settings_.clientKind) existing.reset();

    std::optional<QString> refreshToken = jsonText(answer, "refresh_token");
    if (!refreshToken && existing) refreshToken = existing->refreshToken;
    if (!refreshToken) throw signedOut(QStringLiteral("no_refresh_token"));
    std::optional<QString> email;
    if (const auto it = answer.find("id_token"); it != answer.end()) email = emailFromIdToken(*it);
    if (!email && existing) email = existing->email;
    if (!email) {
        if (const auto access = jsonText(answer, "access_token"); access && !access->isEmpty()) {
            const GoogleEndpoints endpoints = settings_.endpoints;
            email = co_await fetchUserInfoEmail(http_, endpoints, *access);
        }
    }
    if (!active()) throw cancelledSignIn();
    if (!email) throw BackupFormatError("token response names no account");

    Json grant = Json::object();
    grant["email"] = email->toStdString();
    grant["refreshToken"] = refreshToken->toStdString();
    grant["clientKind"] = settings_.clientKind.toStdString();
    const QString grantText = QString::fromUtf8(dumpJsonBytes(grant));
    auto store = [this, active, grantText, &answer]() -> QCoro::Task<void> {
        const QString key = QString::fromLatin1(kGoogleGrantKey);
        if (!active()) throw cancelledSignIn();
        const auto previous = co_await storage_.read(key);
        if (!active()) throw cancelledSignIn();
        co_await storage_.write(key, grantText);
        if (active()) {
            ++epoch_;
            inFlight_.reset();
            cacheAccess(answer);
            co_return;
        }
        if (previous) co_await storage_.write(key, *previous);
        else co_await storage_.remove(key);
        throw cancelledSignIn();
    };
    co_await queued(std::move(store));
    co_return *email;
}

QCoro::Task<void> GoogleTokenAuth::signOut() {
    auto self = shared_from_this();
    ++generation_;
    forgetAccess();
    inFlight_.reset();
    auto drop = [this]() -> QCoro::Task<std::optional<QString>> {
        const auto grant = co_await readGrant();
        forgetAccess();
        inFlight_.reset();
        co_await storage_.remove(QString::fromLatin1(kGoogleGrantKey));
        ++epoch_;
        co_return grant ? grant->refreshToken : std::nullopt;
    };
    const auto refreshToken = co_await queued(std::move(drop));
    if (!refreshToken) co_return;
    QList<QPair<QString, QString>> fields{{QStringLiteral("token"), *refreshToken}};
    QUrl endpoint = settings_.endpoints.revoke;
    try {
        co_await postForm(std::move(endpoint), std::move(fields));
    } catch (const BackupRelayException&) {
        // Signed out here whether or not Google confirms the revocation.
    }
}

}  // namespace tavro
