#pragma once

#include "player/core/p2p/pairing_failure.h"
#include "player/domain/source_exception.h"

#include <QString>

#include <variant>

namespace tavro {

enum class LoginFailureKind {
    cannotConnect,
    serverNotFound,
    invalidCredentials,
    loginFailed,
    invalidCode,
    signInExpired,
    tooManyAttempts,
};

// A message that came from the server as it is.
struct LoginFailureFromServer {
    QString message;
};
struct LoginFailureOfSource {
    SourceException error;
};
struct LoginFailureOfKind {
    LoginFailureKind kind;
};
struct LoginFailureOfPairing {
    PairingFailure failure;
};

// Why a sign-in failed.
using LoginFailure =
    std::variant<LoginFailureFromServer, LoginFailureOfSource, LoginFailureOfKind, LoginFailureOfPairing>;

// The steps of pairing with an own server, in this order.
enum class PairingStep {
    lookingUpCode,
    validatingQr,
    resolvingCode,
    initializing,
    connecting,
    submitting,
    succeeded,
    paired,
};

}  // namespace tavro
