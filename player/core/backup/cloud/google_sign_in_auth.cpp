/*
 * Chooses this build's Google sign-in and implements the one that takes its tokens from a platform
 * backend. Settings pass through googleFlowFor into googleAuthForPlatform, which gives back null
 * when no flow applies. In GoogleSignInAuth the stored grant decides whether the user counts as
 * signed in, while the token is held in memory: signIn writes the grant, accessToken refuses to
 * work without it and signOut removes it. Its coroutines call shared_from_this, so a shared_ptr
 * must own the instance first.
 */
#include "player/core/backup/cloud/google_sign_in_auth.h"

#include <QDebug>
#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>

#ifndef TAVRO_GOOGLE_CLIENT_ID
#define TAVRO_GOOGLE_CLIENT_ID ""
#endif
#ifndef TAVRO_GOOGLE_CLIENT_SECRET
#define TAVRO_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef TAVRO_GOOGLE_FLOW
#define TAVRO_GOOGLE_FLOW ""
#endif

namespace tavro {

namespace {

// A variable that is set but empty counts as unset, so the environment can replace a built value
// but not blank it.
QString setting(const char* name, const char* built) {
    const QByteArray fromEnvironment = qgetenv(name);
    return fromEnvironment.isEmpty() ? QString::fromUtf8(built) : QString::fromUtf8(fromEnvironment);
}

}  // namespace

GoogleBuildSettings GoogleBuildSettings::current() {
    // The order must follow the fields of GoogleBuildSettings: all three are QString, so a swap
    // would still compile.
    return {setting("TAVRO_GOOGLE_CLIENT_ID", TAVRO_GOOGLE_CLIENT_ID),
            setting("TAVRO_GOOGLE_CLIENT_SECRET", TAVRO_GOOGLE_CLIENT_SECRET),
            setting("TAVRO_GOOGLE_FLOW", TAVRO_GOOGLE_FLOW)};
}

GoogleEndpoints googleEndpointsForBuild(const QString& origin) {
    const QUrl url(origin, QUrl::StrictMode);
    const bool plainOrigin = url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
                             url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/")) &&
                             !url.hasQuery() && !url.hasFragment();
    const QHostAddress host(url.host());
    // The host is compared as text or parsed as an IP literal, with no DNS lookup. Any other name
    // gives a null QHostAddress and falls back to Google.
    const bool loopback = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
    if (!plainOrigin || !loopback) return GoogleEndpoints::google();
    return GoogleEndpoints::at(url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash));
}

std::optional<GoogleFlowKind> googleFlowFor(GoogleTargetPlatform platform, const GoogleBuildSettings& settings) {
    (void)platform;  // one target so far: the desktop
    // A missing client id is checked before the flow, so signIn without one returns none and logs
    // no warning.
    if (settings.clientId.isEmpty()) return std::nullopt;
    if (settings.flow == QLatin1String("signIn")) {
        // The build refuses this value when it is configured; the environment
        // can still name it. The desktop has no platform sign-in to go through.
        qWarning().noquote() << QStringLiteral(
            "[GoogleSignIn] TAVRO_GOOGLE_FLOW=signIn needs the platform's own Google sign-in, which this desktop "
            "does not have; Drive is not offered. Use loopback or deviceCode.");
        return std::nullopt;
    }
    if (settings.flow == QLatin1String("loopback")) return GoogleFlowKind::loopback;
    if (settings.flow == QLatin1String("deviceCode")) return GoogleFlowKind::deviceCode;
    return std::nullopt;
}

QCoro::Task<QString> PluginGoogleSignInBackend::authorizeScopes() {
    throw GoogleSignInPluginError(QStringLiteral("unsupported"));
    // Never reached, but co_return makes this function a coroutine: the error is held in the task
    // and surfaces where the caller awaits it.
    co_return QString();
}

GoogleSignInAuth::GoogleSignInAuth(NativeAuthStorage storage, std::shared_ptr<HttpClient> http,
                                   std::shared_ptr<GoogleSignInBackend> backend, GoogleEndpoints endpoints)
    : storage_(std::move(storage)),
      http_(std::move(http)),
      backend_(std::move(backend)),
      endpoints_(std::move(endpoints)) {}

BackupRelayException GoogleSignInAuth::mapPluginError(const GoogleSignInPluginError& error) {
    BackupRelayError kind = BackupRelayError::server;
    if (error.code() == QLatin1String("canceled")) kind = BackupRelayError::signedOut;
    else if (error.code() == QLatin1String("interrupted")) kind = BackupRelayError::network;
    return BackupRelayException(kind, error.code());
}

QCoro::Task<QString> GoogleSignInAuth::signIn() {
    // Keeps the object alive until the coroutine ends, even if the caller drops its last reference
    // during a co_await.
    auto self = shared_from_this();
    auto backend = backend_;
    QString token;
    try {
        token = co_await backend->authorizeScopes();
    } catch (const GoogleSignInPluginError& error) {
        throw mapPluginError(error);
    }
    QUrl info = endpoints_.tokenInfo;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), token);
    info.setQuery(query);
    const auto answer = co_await getGoogleJson(http_, info);
    const auto scope = answer && answer->is_object() ? jsonText(*answer, "scope") : std::nullopt;
    if (!scope) throw BackupRelayException(BackupRelayError::server, QStringLiteral("tokeninfo_malformed"));
    // Consent can leave out a scope, so a valid token may still lack the app data. It is turned
    // away before token_ or the grant changes.
    if (!grantsDriveAppData(*scope)) throw BackupRelayException(BackupRelayError::signedOut, QStringLiteral("scope_missing"));
    token_ = token;
    restored_ = true;
    restoreFailure_.reset();
    const QString email = co_await fetchUserInfoEmail(http_, endpoints_, token);
    Json grant = Json::object();
    grant["email"] = email.toStdString();
    QString text = QString::fromUtf8(dumpJsonBytes(grant));
    // The grant comes last: should the e-mail lookup throw, nothing is stored and currentEmail
    // answers as before.
    co_await storage_.write(QString::fromLatin1(kGoogleGrantKey), std::move(text));
    co_return email;
}

// A grant that is missing, not JSON or not an object gives none and not an error, and accessToken
// then reports signed out.
QCoro::Task<std::optional<QString>> GoogleSignInAuth::currentEmail() {
    auto self = shared_from_this();
    const auto text = co_await storage_.read(QString::fromLatin1(kGoogleGrantKey));
    if (!text) co_return std::nullopt;
    try {
        const Json object = parseJson(text->toUtf8());
        co_return object.is_object() ? jsonText(object, "email") : std::nullopt;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<QString> GoogleSignInAuth::accessToken(bool forceRefresh) {
    auto self = shared_from_this();
    auto backend = backend_;
    if (!(co_await currentEmail())) throw BackupRelayException(BackupRelayError::signedOut);
    if (!restored_) {
        try {
            // The returned bool is ignored, so coming back without an account also counts as
            // restored. A throw leaves restored_ false, and the next call tries again.
            co_await backend->restoreSession();
            restored_ = true;
            restoreFailure_.reset();
        } catch (const GoogleSignInPluginError& error) {
            // Kept and not thrown, because authorizationForScopes may still give a token.
            restoreFailure_ = error;
        }
    }
    if (forceRefresh && token_) {
        QString kept = *token_;
        co_await backend->clearToken(std::move(kept));
    }
    std::optional<QString> token;
    try {
        token = co_await backend->authorizationForScopes();
    } catch (const GoogleSignInPluginError& error) {
        throw mapPluginError(error);
    }
    if (token) {
        token_ = token;
        co_return *token;
    }
    // No token after a failed restore does not prove that the authorization is gone. An
    // interrupted restore is reported as a network error and the grant stays for a later call.
    if (restoreFailure_) throw mapPluginError(*restoreFailure_);
    // With no restore failure to blame, the authorization is taken as gone, and removing the grant
    // makes currentEmail answer none.
    co_await storage_.remove(QString::fromLatin1(kGoogleGrantKey));
    throw BackupRelayException(BackupRelayError::signedOut);
}

QCoro::Task<void> GoogleSignInAuth::signOut() {
    auto self = shared_from_this();
    auto backend = backend_;
    // The local token and grant go before the backend is asked, so a GoogleSignInPluginError from
    // disconnect cannot bring them back.
    token_.reset();
    co_await storage_.remove(QString::fromLatin1(kGoogleGrantKey));
    try {
        co_await backend->disconnect();
    } catch (const GoogleSignInPluginError&) {
        // Signed out here all the same.
    }
}

std::shared_ptr<GoogleAuth> googleAuthForPlatform(NativeAuthStorage storage, const GoogleBuildSettings& settings,
                                                  std::shared_ptr<HttpClient> http, GoogleEndpoints endpoints) {
    const auto flow = googleFlowFor(GoogleTargetPlatform::desktop, settings);
    if (!flow) return nullptr;
    if (!http) http = std::make_shared<HttpClient>();
    if (*flow == GoogleFlowKind::signIn)
        return std::make_shared<GoogleSignInAuth>(std::move(storage), std::move(http),
                                                  std::make_shared<PluginGoogleSignInBackend>(), std::move(endpoints));
    GoogleTokenAuth::Settings tokenSettings{settings.clientId, settings.clientSecret,
                                           *flow == GoogleFlowKind::loopback ? QStringLiteral("desktop")
                                                                            : QStringLiteral("tv"),
                                           std::move(endpoints)};
    return GoogleTokenAuth::create(std::move(storage), std::move(http), std::move(tokenSettings));
}

}  // namespace tavro
