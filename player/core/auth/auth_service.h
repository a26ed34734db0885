#pragma once

// Password sign-in to an own server, with its optional second step (a TOTP
// code), and the user's relay address override.
#include "player/core/auth/device_info_service.h"
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/foundation/state/provider.h"

#include <functional>
#include <stdexcept>
#include <variant>

namespace tavro {

struct LoginGranted {
    QString serverUrl;
    QString token;  // the access token
    std::optional<QString> username;
    friend bool operator==(const LoginGranted&, const LoginGranted&) = default;
};

struct TotpChallenge {
    QString serverUrl;
    QString challengeToken;
    QString username;  // as typed
    friend bool operator==(const TotpChallenge&, const TotpChallenge&) = default;
};

using LoginOutcome = std::variant<LoginGranted, TotpChallenge>;

// A sign-in that failed for a reason other than a SourceException: its text
// starts with "Login error: " or "Verification error: ".
class LoginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using GqlTransportFactory = std::function<std::shared_ptr<TavroGqlTransport>(const QString& serverUrl)>;

class AuthService {
public:
    AuthService(NativeAuthStorage storage, std::shared_ptr<DeviceInfoService> device, GqlTransportFactory transports);

    // SourceException (a wrong password is the server's TavroGraphqlError)
    // passes unchanged; anything else becomes LoginError "Login error: ...".
    QCoro::Task<LoginOutcome> requestLogin(QString serverUrl, QString username, QString password);
    // The code is trimmed by the caller. Failures as above with
    // "Verification error: ".
    QCoro::Task<LoginGranted> requestTotp(TotpChallenge challenge, QString code);

    QCoro::Task<std::optional<QString>> getRelayUrl();
    QCoro::Task<void> setRelayUrl(QString url);  // one trailing "/" removed
    QCoro::Task<void> clearRelayUrl();

private:
    QCoro::Task<LoginOutcome> login(QString serverUrl, QString username, QString password);
    QCoro::Task<LoginGranted> verify(TotpChallenge challenge, QString code);

    NativeAuthStorage storage_;
    std::shared_ptr<DeviceInfoService> device_;
    GqlTransportFactory transports_;
};

std::shared_ptr<AuthService> _makeAuthService(Ref ref);

// Over the process-wide secure storage, with HTTP transports on the sources'
// HTTP client (overridable in tests).
extern const Provider<std::shared_ptr<AuthService>> authServiceProvider;

}  // namespace tavro
