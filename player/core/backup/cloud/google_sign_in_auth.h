#pragma once

// Which Google sign-in this build uses, and the one that goes through the
// platform's own Google sign-in. The OAuth client (id, secret) and the flow
// are build settings (TAVRO_GOOGLE_CLIENT_ID, TAVRO_GOOGLE_CLIENT_SECRET,
// TAVRO_GOOGLE_FLOW: "loopback" or "deviceCode"), each overridable by the
// environment variable of the same name; they are empty by default, and then
// the build has no Google sign-in and offers no Drive store.
//
// Linux has no system Google sign-in, so the "signIn" flow is refused: the
// configure step stops on it (cmake/TavroGoogleFlow.cmake) and googleFlowFor
// answers none for it from the environment. PluginGoogleSignInBackend stands
// in for the platform's sign-in with no account, and its interactive call
// fails "unsupported".
#include "player/core/backup/cloud/google_auth.h"

namespace tavro {

enum class GoogleFlowKind { signIn, loopback, deviceCode };
enum class GoogleTargetPlatform { desktop };

struct GoogleBuildSettings {
    QString clientId;
    QString clientSecret;
    QString flow;
    // The build's settings with the environment's overrides.
    static GoogleBuildSettings current();
};

std::optional<GoogleFlowKind> googleFlowFor(GoogleTargetPlatform platform,
                                            const GoogleBuildSettings& settings = GoogleBuildSettings::current());

// Google's published addresses, or those of a stand-in on this machine when
// TAVRO_GOOGLE_ORIGIN names one: an http or https origin whose host is a
// loopback address (nothing else is taken, so that no setting can send the
// sign-in and the backup anywhere off the machine but Google).
GoogleEndpoints googleEndpointsForBuild(const QString& origin = qEnvironmentVariable("TAVRO_GOOGLE_ORIGIN"));

// A failure of the platform's sign-in, with the plugin's error code
// ("canceled", "interrupted", ...).
class GoogleSignInPluginError : public std::runtime_error {
public:
    explicit GoogleSignInPluginError(QString code)
        : std::runtime_error("Google sign-in failed"), code_(std::move(code)) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

// The platform's Google sign-in, as GoogleSignInAuth uses it. Failures are
// GoogleSignInPluginError.
class GoogleSignInBackend {
public:
    virtual ~GoogleSignInBackend() = default;
    // With user interaction; an access token for the backup's scopes.
    virtual QCoro::Task<QString> authorizeScopes() = 0;
    // Without interaction; none when the platform holds no authorization.
    virtual QCoro::Task<std::optional<QString>> authorizationForScopes() = 0;
    virtual QCoro::Task<void> clearToken(QString token) = 0;
    // True when an account came back.
    virtual QCoro::Task<bool> restoreSession() = 0;
    virtual QCoro::Task<void> disconnect() = 0;
};

class PluginGoogleSignInBackend final : public GoogleSignInBackend {
public:
    QCoro::Task<QString> authorizeScopes() override;
    QCoro::Task<std::optional<QString>> authorizationForScopes() override { co_return std::nullopt; }
    QCoro::Task<void> clearToken(QString) override { co_return; }
    QCoro::Task<bool> restoreSession() override { co_return false; }
    QCoro::Task<void> disconnect() override { co_return; }
};

// Tokens from the platform's sign-in; the stored grant holds the e-mail only.
class GoogleSignInAuth : public GoogleAuth, public std::enable_shared_from_this<GoogleSignInAuth> {
public:
    GoogleSignInAuth(NativeAuthStorage storage, std::shared_ptr<HttpClient> http,
                     std::shared_ptr<GoogleSignInBackend> backend,
                     GoogleEndpoints endpoints = GoogleEndpoints::google());

    // Interactive; the account's e-mail.
    QCoro::Task<QString> signIn();
    QCoro::Task<QString> accessToken(bool forceRefresh = false) override;
    QCoro::Task<std::optional<QString>> currentEmail() override;
    QCoro::Task<void> signOut() override;

    static BackupRelayException mapPluginError(const GoogleSignInPluginError& error);

private:
    NativeAuthStorage storage_;
    std::shared_ptr<HttpClient> http_;
    std::shared_ptr<GoogleSignInBackend> backend_;
    GoogleEndpoints endpoints_;
    std::optional<QString> token_;
    bool restored_ = false;
    std::optional<GoogleSignInPluginError> restoreFailure_;
};

// The Google sign-in of this build for `storage`, or null when it has none.
std::shared_ptr<GoogleAuth> googleAuthForPlatform(NativeAuthStorage storage,
                                                  const GoogleBuildSettings& settings = GoogleBuildSettings::current(),
                                                  std::shared_ptr<HttpClient> http = nullptr,
                                                  GoogleEndpoints endpoints = GoogleEndpoints::google());

}  // namespace tavro
