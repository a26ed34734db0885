#pragma once

// Pairing claims at the relay service: a device (or an own server) seals its
// endpoint address under a key derived from a short code and publishes it
// under a lookup key derived from the same code; the device the code is typed
// on fetches it and opens it. The older API kept the address in the clear
// under the code itself and is still read as a fallback.
#include "player/core/relay/relay_settings.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

class HttpClient;

// The keys of one claim code; sealing, opening and derivation happen in the
// native library.
class PairingKeyHandle {
public:
    virtual ~PairingKeyHandle() = default;
    // (lookup key: 64 lower-case hex digits, sealed text: URL-safe Base64).
    virtual QCoro::Task<BridgeSealedClaim> seal(QString nodeAddr, QString instanceId) = 0;
    // Fails when the text is malformed or was sealed under another code.
    virtual QCoro::Task<ClaimPayload> open(QString sealed) = 0;
    virtual QCoro::Task<QString> lookupKey() = 0;
};

class NativePairingKeyHandle final : public PairingKeyHandle {
public:
    explicit NativePairingKeyHandle(PairingKeys keys) : keys_(std::move(keys)) {}
    QCoro::Task<BridgeSealedClaim> seal(QString nodeAddr, QString instanceId) override;
    QCoro::Task<ClaimPayload> open(QString sealed) override;
    QCoro::Task<QString> lookupKey() override;

private:
    PairingKeys keys_;
};

using PairingKeyFactory = std::function<std::shared_ptr<PairingKeyHandle>(const QString& code)>;
std::shared_ptr<PairingKeyHandle> defaultPairingKeyFactory(const QString& code);

struct ClaimResolveResult {
    QString nodeAddr;
    std::optional<QString> instanceId;  // none for claims of the older API
    friend bool operator==(const ClaimResolveResult&, const ClaimResolveResult&) = default;
};

class RateLimitedException : public std::runtime_error {
public:
    RateLimitedException() : std::runtime_error("Too many attempts. Please try again later.") {}
};
class InvalidClaimCodeException : public std::runtime_error {
public:
    InvalidClaimCodeException() : std::runtime_error("Invalid or expired claim code") {}
};
class TamperedClaimException : public std::runtime_error {
public:
    TamperedClaimException()
        : std::runtime_error("The pairing data could not be verified. Generate a new code and try again.") {}
};

class RelayApiClient {
public:
    // `origin` without trailing "/"; `http` not owned (none: a client of its own).
    explicit RelayApiClient(QString origin, HttpClient* http = nullptr,
                            PairingKeyFactory keys = &defaultPairingKeyFactory);
    ~RelayApiClient();

    // False without an origin: every call then throws NoRelayServiceError.
    bool configured() const { return !origin_.isEmpty(); }

    QCoro::Task<BridgeSealedClaim> publishClaimCode(QString code, QString instanceId, QString nodeAddr);
    QCoro::Task<ClaimResolveResult> resolveClaimCode(QString code);
    // A claim already gone counts as deleted.
    QCoro::Task<void> deleteClaimCode(QString lookupKey);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Answer> exchange(QByteArray method, QString path, std::optional<QByteArray> body);
    QCoro::Task<ClaimResolveResult> resolveFirstVersion(QString code);

    QString origin_;
    HttpClient* http_;
    std::unique_ptr<HttpClient> ownHttp_;
    PairingKeyFactory keys_;
};

}  // namespace tavro
