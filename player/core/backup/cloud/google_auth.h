#pragma once

// Google sign-in for the Drive store: the endpoints, the three scopes every
// authorization asks for, the interface the store takes its tokens from, and
// GoogleTokenAuth, which holds a refresh token in secure storage (grant under
// "backup/gdrive"), hands out cached access tokens, refreshes them one at a
// time, stores the grant of a finished sign-in and revokes it on sign-out.
// Access tokens live only in memory; no token, code or secret reaches a log
// line or an error text (errors carry OAuth error codes only).
#include "player/core/backup/backup_relay_client.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/json/json.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

#include <QUrl>

#include <memory>
#include <optional>

namespace tavro {

// Every Google address the backup talks to, as one value: Google's published
// ones in the product, a local fake's in tests.
struct GoogleEndpoints {
    QUrl authorization;  // OAuth 2.0 authorization ("/o/oauth2/v2/auth")
    QUrl token;          // "/token"
    QUrl deviceCode;     // "/device/code"
    QUrl revoke;         // "/revoke"
    QUrl tokenInfo;      // "/tokeninfo"
    QUrl userInfo;       // OpenID Connect "/v1/userinfo"
    QUrl files;          // Drive "/drive/v3/files"
    QUrl upload;         // Drive "/upload/drive/v3/files"

    static GoogleEndpoints google();
    // Every endpoint at `origin` (scheme, host and port) with Google's paths.
    static GoogleEndpoints at(const QString& origin);
};

inline const QString kGoogleDriveAppDataScope = QStringLiteral("https://www.googleapis.com/auth/drive.appdata");
// "openid", "email", the Drive application-data scope, in this order.
QStringList googleScopes();

inline constexpr const char* kGoogleGrantKey = "backup/gdrive";

class GoogleAuth {
public:
    virtual ~GoogleAuth() = default;
    virtual QCoro::Task<QString> accessToken(bool forceRefresh = false) = 0;
    // The signed-in account's e-mail from the stored grant; none when signed out.
    virtual QCoro::Task<std::optional<QString>> currentEmail() = 0;
    virtual QCoro::Task<void> signOut() = 0;
};

struct GoogleOAuthResponse {
    int status = 0;
    Json json = Json::object();  // an empty object when the body is not one
    std::optional<QString> error() const { return jsonText(json, "error"); }
};

// Whether the space-separated scopes contain the Drive application-data scope.
bool grantsDriveAppData(const QString& scopes);
// The "email" claim of an ID token (signature not checked: it came straight
// from the token endpoint), or none.
std::optional<QString> emailFromIdToken(const Json& idToken);
// GET with a 30 s limit: the decoded JSON, or none for a body that is not
// JSON. network for a connection failure or the limit; a status other than
// 200: unauthorized below 500, else server.
QCoro::Task<std::optional<Json>> getGoogleJson(std::shared_ptr<HttpClient> http, QUrl url, HttpHeaders headers = {});
// The account's e-mail from the user-information endpoint; server with code
// "userinfo_malformed" when it names none.
QCoro::Task<QString> fetchUserInfoEmail(std::shared_ptr<HttpClient> http, GoogleEndpoints endpoints,
                                        QString accessToken);

class GoogleTokenAuth : public GoogleAuth, public std::enable_shared_from_this<GoogleTokenAuth> {
public:
    static constexpr std::chrono::seconds kExpiryMargin{60};
    static constexpr std::chrono::milliseconds kRequestTimeout{30'000};

    struct Settings {
        QString clientId;
        QString clientSecret;
        QString clientKind;  // "desktop" (loopback flow) or "tv" (device code)
        GoogleEndpoints endpoints = GoogleEndpoints::google();
    };

    static std::shared_ptr<GoogleTokenAuth> create(NativeAuthStorage storage, std::shared_ptr<HttpClient> http,
                                                   Settings settings, Clock& clock = Clock::system());

    QCoro::Task<QString> accessToken(bool forceRefresh = false) override;
    QCoro::Task<std::optional<QString>> currentEmail() override;
    QCoro::Task<void> signOut() override;

    // Checks and stores the grant of a finished authorization; the account's
    // e-mail. signedOut "cancelled" when a newer sign-in, a sign-out or
    // `isCancelled` overtook it (the previous grant then stays).
    QCoro::Task<QString> completeSignIn(Json answer, std::function<bool()> isCancelled = {});
    // Posts a form (30 s); the status is not judged here.
    QCoro::Task<GoogleOAuthResponse> postForm(QUrl endpoint, QList<QPair<QString, QString>> fields);
    static BackupRelayException oauthError(const GoogleOAuthResponse& response);

    const Settings& settings() const { return settings_; }
    const GoogleEndpoints& endpoints() const { return settings_.endpoints; }

private:
    struct Grant {
        std::optional<QString> email;
        std::optional<QString> refreshToken;
        std::optional<QString> clientKind;
    };
    GoogleTokenAuth(NativeAuthStorage storage, std::shared_ptr<HttpClient> http, Settings settings, Clock& clock);

    template <typename F>
    auto queued(F step) {
        return storageChain_->run(std::move(step));
    }
    QCoro::Task<std::optional<Grant>> readGrant();
    QCoro::Task<QString> refresh(bool forceRefresh);
    void cacheAccess(const Json& answer);
    void forgetAccess();

    NativeAuthStorage storage_;
    std::shared_ptr<HttpClient> http_;
    Settings settings_;
    Clock& clock_;
    std::optional<QString> cachedToken_;
    qint64 cachedExpiryMs_ = 0;
    struct Flight {
        int generation = 0;
        int epoch = 0;
        std::shared_ptr<SingleFlight<QString>> run;
    };
    std::optional<Flight> inFlight_;
    std::shared_ptr<SerialChain> storageChain_ = std::make_shared<SerialChain>();
    int generation_ = 0;
    int epoch_ = 0;
};

}  // namespace tavro
