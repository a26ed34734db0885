/*
 * Produces pair-device sheet models that stay in a requested state, by giving each one a scripted
 * peer-sync service. modelFor() puts that service into a provider container of its own, builds the
 * model over it and, for some states, submits a code or withdraws the offer. The service picks its
 * answers from the state's name. Containers stay with the showcase and must outlive the models.
 */
#include "player/presentation/screens/connections/pairing/pairing_showcase.h"

#include "player/core/backup/backup_controller.h"
#include "player/core/peer_sync/peer_group_roster.h"
#include "player/foundation/async/completer.h"
#include "player/presentation/screens/connections/pairing/pair_device_sheet_model.h"

namespace tavro {

namespace {

// Answers as the state asks; "starting" and "pairing" never finish; the
// "no-relay" states are those of a build without a relay service;
// "wrong-codes" loses its offer to strangers' wrong codes.
class ShowcasePeerSync final : public PeerSyncService {
public:
    explicit ShowcasePeerSync(QString state) : state_(std::move(state)) {}

    // Matches by part of the name, so both "no-relay" and "enter-no-relay" count.
    bool pairingCodesAvailable() const override { return !state_.contains(QLatin1String("no-relay")); }
    std::optional<ActivePairingOffer> activeOffer() const override { return offer_; }
    QCoro::Task<ActivePairingOffer> startPairingOffer() override {
        // Nothing completes never_, so the coroutine stays suspended here and no offer is made.
        if (state_ == QLatin1String("starting")) co_await never_.future();
        if (state_ == QLatin1String("offer-failed")) throw PeerPairingError(QStringLiteral("no node address"));
        const QString code = QStringLiteral("K7M2QX");
        ActivePairingOffer made{code,
                                QStringLiteral(R"({"node_addr":"{\"id\":\"4f1c0e9b7d2a6c3e8f5b1a9d7c2e6f3a8b5d1c9e)"
                                               R"(7f2a6b3c8d5e1f9a7b2c6d3e\"}","claim_code":"K7M2QX"})"),
                                state_ == QLatin1String("qr-only") || !pairingCodesAvailable()
                                    ? std::nullopt
                                    : std::optional<QString>(QStringLiteral("lookup")),
                                0};
        // Stored before the signal, so a listener that asks activeOffer() finds the new offer.
        offer_ = made;
        Q_EMIT stateChanged();
        co_return made;
    }
    QCoro::Task<void> cancelPairingOffer() override {
        offer_.reset();
        Q_EMIT stateChanged();
        co_return;
    }
    // The code itself is not looked at: "pairing" waits forever and every other state is rejected.
    QCoro::Task<void> pairWithCode(QString) override {
        if (state_ == QLatin1String("pairing")) co_await never_.future();
        throw PeerPairingError(QStringLiteral("rejected"));
    }
    // Takes the offer back as after wrong codes from too many addresses.
    void withdrawForWrongCodes() {
        offer_.reset();
        Q_EMIT stateChanged();
        Q_EMIT offerWithdrawnForWrongCodes();
    }

private:
    QString state_;
    std::optional<ActivePairingOffer> offer_;
    Completer never_;
};

}  // namespace

PairingShowcase::PairingShowcase(QObject* parent) : QObject(parent) {}

PairingShowcase::~PairingShowcase() {
    // The models go before the containers they read.
    const auto models = children();
    // `models` is a copy, because deleting a child takes it out of children(). Left to QObject's
    // own destructor, the models would go only after containers_ had been destroyed.
    for (QObject* model : models) delete model;
}

QObject* PairingShowcase::modelFor(const QString& state) {
    auto service = std::make_shared<ShowcasePeerSync>(state);
    auto store = std::make_shared<InMemoryPeerSyncStore>();
    auto roster = std::make_shared<PeerGroupRoster>(store, [] { return std::optional<QString>(); }, nullptr);
    // Held by pointer, so a container keeps its address when the vector grows for the next model.
    containers_.push_back(std::make_unique<ProviderContainer>(std::vector<Override>{
        peerSyncServiceProvider.overrideWithValue(std::static_pointer_cast<PeerSyncService>(service)),
        peerGroupRosterProvider.overrideWithValue(roster),
        backupControllerProvider.overrideWithValue(std::make_shared<BackupController>())}));
    // "enter", "enter-no-relay", "pairing" and "pairing-failed" open on entering a code; the
    // others open on showing one.
    const bool enter = state.startsWith(QLatin1String("enter")) || state.startsWith(QLatin1String("pairing"));
    auto* model = new PairDeviceSheetModel(*containers_.back(), enter ? QStringLiteral("enter") : QStringLiteral("show"),
                                           this);
    if (state.startsWith(QLatin1String("pairing"))) model->submitCode(QStringLiteral("k7m-2qx"));
    // Comes after the model is built, since signals sent earlier would find no listener.
    if (state == QLatin1String("wrong-codes")) service->withdrawForWrongCodes();
    return model;
}

}  // namespace tavro
