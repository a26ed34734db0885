#pragma once

#include <QString>

#include <optional>

namespace tavro {

enum class PairingFailureKind {
    serviceUnavailable,
    noRelayService,
    cannotConnect,
    invalidServerAddress,
    invalidQrServerAddress,
    missingTokens,
    invalidCode,
    tooManyAttempts,
    serverOffline,
    timedOut,
    other,
};

// Why a pairing failed, with the detail the pairing call reported.
struct PairingFailure {
    PairingFailureKind kind = PairingFailureKind::other;
    std::optional<QString> detail;
    friend bool operator==(const PairingFailure&, const PairingFailure&) = default;
};

}  // namespace tavro
