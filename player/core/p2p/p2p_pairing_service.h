#pragma once

// Pairing with an own server over the peer link: find the server's node
// (from its QR code, or from a typed claim code through the relay), start the
// peer service, dial the server, send the pairing request and take the
// tokens the server issued.
#include "player/core/p2p/pairing_service.h"
#include "player/core/p2p/relay_api_client.h"

#include <functional>
#include <memory>

namespace tavro {

class P2pPairingService final : public PairingService {
public:
    using RelayClientFactory = std::function<std::unique_ptr<RelayApiClient>()>;

    // Without a peer service every pairing answers serviceUnavailable.
    P2pPairingService(std::shared_ptr<P2pService> p2p, RelayClientFactory relay);

    QCoro::Task<PairingResult> pairWithClaimCodeOnly(QString claimCode, QString deviceName,
                                                     PairingStepCallback onStep) override;
    QCoro::Task<PairingResult> pairWithQrData(QString deviceName, PairingStepCallback onStep,
                                              QrPairingData data) override;
    bool canPairByCode() const override;

private:
    struct Target {
        QString nodeAddr;
        std::optional<QString> instanceId;
    };
    QCoro::Task<PairingResult> pair(QString claimCode, QString deviceName, PairingStepCallback onStep,
                                    std::optional<Target> qr);

    std::shared_ptr<P2pService> p2p_;
    RelayClientFactory relay_;
};

// Over the relay service's origin.
std::unique_ptr<RelayApiClient> defaultRelayApiClient();

}  // namespace tavro
