#pragma once

// The peer link's long-lived services as the application root starts them:
// the sync with paired devices and the host that lends this device's file
// sources to them. The peer link installs its own; until then both start
// and do nothing.
#include "player/core/peer_sync/peer_sync_records.h"
#include "player/foundation/state/provider.h"
#include "player/native_client/generated/bridge_types.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro {

// The pairing offer this device shows: a six-character code and the QR
// payload {"node_addr": …, "claim_code": …}.
struct ActivePairingOffer {
    QString code;
    QString qrPayload;
    std::optional<QString> lookupKey;  // none when the claim was not published
    qint64 expiresAtMs = 0;
    friend bool operator==(const ActivePairingOffer&, const ActivePairingOffer&) = default;
};

// Pairing with another device failed: rejected by it, an answer that makes no
// sense, or no address to offer.
class PeerPairingError : public std::runtime_error {
public:
    explicit PeerPairingError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Keeps watch state, pins and the roster equal on every device of the peer
// group, and pairs devices into it. The base is a device in no group that
// never joins one.
class PeerSyncService : public QObject {
    Q_OBJECT
public:
    // Loads the group secret and device name, refreshes this node's member
    // record and starts listening; may fail.
    virtual QCoro::Task<void> start() { co_return; }
    virtual void dispose() {}

    // One exchange with every active member but `exceptPeer`; members that
    // failed in the last 60 s are skipped unless `ignoreCooldown`.
    virtual QCoro::Task<void> syncAll(std::optional<QString> exceptPeer = std::nullopt, bool ignoreCooldown = false) {
        Q_UNUSED(exceptPeer);
        Q_UNUSED(ignoreCooldown);
        co_return;
    }
    // A local change: one pass follows shortly, however many changes come.
    virtual void notifyLocalMutation() {}

    virtual bool isPaired() const { return false; }
    // The name this device uses in the group: the system's device name once
    // the service has started, "Tavro Player" before that.
    virtual QString deviceName() const { return QStringLiteral("Tavro Player"); }
    // Not revoked, not this device, sorted.
    virtual QStringList activeMemberIds() const { return {}; }
    virtual bool authorizes(const QString& nodeId, const QString& proof) const {
        Q_UNUSED(nodeId);
        Q_UNUSED(proof);
        return false;
    }
    // Stored under exactly this id, else the first whose id matches ignoring case.
    virtual std::optional<PeerMember> knownMember(const QString& nodeId) const {
        Q_UNUSED(nodeId);
        return std::nullopt;
    }

    virtual QCoro::Task<void> leaveGroup() { co_return; }
    virtual QCoro::Task<void> revokePeer(QString nodeId) {
        Q_UNUSED(nodeId);
        co_return;
    }

    virtual std::optional<ActivePairingOffer> activeOffer() const { return std::nullopt; }
    virtual QCoro::Task<ActivePairingOffer> startPairingOffer() {
        throw PeerPairingError(QStringLiteral("Peer sync is not available"));
        co_return {};
    }
    virtual QCoro::Task<void> cancelPairingOffer() { co_return; }
    // Whether a typed pairing code can be looked up (not without a relay
    // service); a QR code pairs either way.
    virtual bool pairingCodesAvailable() const { return true; }
    virtual QCoro::Task<void> pairWithCode(QString code) {
        Q_UNUSED(code);
        throw PeerPairingError(QStringLiteral("Peer sync is not available"));
        co_return;
    }
    virtual QCoro::Task<void> pairWithQr(QString qrText) {
        Q_UNUSED(qrText);
        throw PeerPairingError(QStringLiteral("Peer sync is not available"));
        co_return;
    }

Q_SIGNALS:
    // The group, the roster, the records or the offer changed.
    void stateChanged();
    // A device has just paired with this one (this device showed the offer).
    void peerPaired(const tavro::PeerMember& member);
    // The shown offer was taken back because too many addresses sent wrong
    // codes for it; whoever shows it says why.
    void offerWithdrawnForWrongCodes();
    void leftGroup();
};

// Lends this device's file accounts to the members of its peer group. The
// base lends nothing.
class PeerFilesHost {
public:
    virtual ~PeerFilesHost() = default;
    // Starts answering paired devices' file requests (the first call only).
    virtual void start() {}
    // What members see of an account changed: its revision moves on and the
    // members hear of it. Never fails.
    virtual QCoro::Task<void> bumpRevision(QString accountId) {
        Q_UNUSED(accountId);
        co_return;
    }
    virtual QList<BridgeWireSharedAccount> manifestAccounts() const { return {}; }
    virtual void dispose() {}
};

inline const Provider<std::shared_ptr<PeerSyncService>> peerSyncServiceProvider{
    "peerSyncServiceProvider", [](Ref) { return std::make_shared<PeerSyncService>(); }};
inline const Provider<std::shared_ptr<PeerFilesHost>> peerFilesHostProvider{
    "peerFilesHostProvider", [](Ref) { return std::make_shared<PeerFilesHost>(); }};

}  // namespace tavro
