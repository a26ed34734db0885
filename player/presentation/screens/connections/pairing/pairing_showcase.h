#pragma once

// Test-only ("/debug/pairing"): pair-device sheet models held in each of their
// states by a scripted peer-sync service of their own, so that every state
// can be looked at without a second device or a relay.
#include "player/foundation/state/provider_container.h"

#include <QObject>

#include <memory>
#include <vector>

namespace tavro {

class PairingShowcase : public QObject {
    Q_OBJECT
public:
    explicit PairingShowcase(QObject* parent = nullptr);
    ~PairingShowcase() override;

    // A model in `state`: "offer", "qr-only", "starting", "offer-failed",
    // "enter", "pairing", "pairing-failed", or, as without a relay service,
    // "no-relay" (the offer) and "enter-no-relay". Owned by the showcase.
    Q_INVOKABLE QObject* modelFor(const QString& state);

private:
    std::vector<std::unique_ptr<ProviderContainer>> containers_;
};

}  // namespace tavro
