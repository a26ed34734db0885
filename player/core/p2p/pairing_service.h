#pragma once

// Pairing this device with an own server over the peer link: by a claim code
// typed by the user (the relay resolves it to the server's node) or by the
// contents of the server's QR code. The peer link implements PairingService;
// until it runs in this process every pairing answers serviceUnavailable.
#include "player/core/p2p/p2p_service.h"
#include "player/core/p2p/pairing_failure.h"
#include "player/core/signin/login_failure.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// What a pairing QR code carries.
struct QrPairingData {
    QString nodeAddr;
    QString claimCode;
    std::optional<QString> instanceId;

    // A JSON object with text "node_addr" and "claim_code" and optionally a
    // text "instance_id"; none for anything else (other keys are ignored).
    static std::optional<QrPairingData> tryParse(const QString& text);

    friend bool operator==(const QrPairingData&, const QrPairingData&) = default;
};

struct PairingCredentials {
    QString mediaToken;
    QString accessToken;
    std::optional<QString> deviceToken;
    std::optional<QString> instanceId;
    QString nodeAddr;
    friend bool operator==(const PairingCredentials&, const PairingCredentials&) = default;
};

struct PairingResult {
    bool success = false;
    std::optional<PairingFailure> failure;         // on failure
    std::optional<PairingCredentials> credentials;  // on success

    static PairingResult failed(PairingFailure failure) { return PairingResult{false, std::move(failure), std::nullopt}; }
    static PairingResult paired(PairingCredentials credentials) {
        return PairingResult{true, std::nullopt, std::move(credentials)};
    }
};

using PairingStepCallback = std::function<void(PairingStep)>;

class PairingService {
public:
    virtual ~PairingService() = default;
    // Never fail for pairing failures: they come back in the result.
    virtual QCoro::Task<PairingResult> pairWithClaimCodeOnly(QString claimCode, QString deviceName,
                                                             PairingStepCallback onStep) = 0;
    virtual QCoro::Task<PairingResult> pairWithQrData(QString deviceName, PairingStepCallback onStep,
                                                      QrPairingData data) = 0;
    // False where pairing can only fail (no peer link in this program): the
    // sign-in screen then opens on the server-address form.
    virtual bool canPair() const { return true; }
    // False where a claim code cannot be resolved (no relay service in this
    // build): Quick Pair then says so and is not the screen's first tab.
    virtual bool canPairByCode() const { return canPair(); }
};

// The pairing service where the peer link does not pair: every pairing
// answers serviceUnavailable without a step.
class UnavailablePairingService final : public PairingService {
public:
    QCoro::Task<PairingResult> pairWithClaimCodeOnly(QString, QString, PairingStepCallback) override {
        co_return PairingResult::failed(PairingFailure{PairingFailureKind::serviceUnavailable, std::nullopt});
    }
    QCoro::Task<PairingResult> pairWithQrData(QString, PairingStepCallback, QrPairingData) override {
        co_return PairingResult::failed(PairingFailure{PairingFailureKind::serviceUnavailable, std::nullopt});
    }
    bool canPair() const override { return false; }
};

inline const Provider<std::shared_ptr<PairingService>> pairingServiceProvider{
    "pairingServiceProvider",
    [](Ref) -> std::shared_ptr<PairingService> { return std::make_shared<UnavailablePairingService>(); }};

}  // namespace tavro
