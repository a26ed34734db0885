#pragma once

// What pairing a device into the peer group asks of the configuration backup:
// the joiner's backup keys, adding the joiner to this device's vault, joining
// the host's vault, remembering the host's cloud store, and noting a revoked
// member. Until the backup provides its hooks, each one answers none or does
// nothing, and pairing goes on without the backup step.
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tavro {

// This device's backup public keys, both as text.
struct BackupPairKeys {
    QString box;
    QString signer;
    friend bool operator==(const BackupPairKeys&, const BackupPairKeys&) = default;
};

// The cloud store this device backs up to: the store kind's name and, where
// the store has one, the signed-in account.
struct BackupCloudStore {
    std::optional<QString> account;
    QString store;
    friend bool operator==(const BackupCloudStore&, const BackupCloudStore&) = default;
};

class BackupPairingHooks {
public:
    virtual ~BackupPairingHooks() = default;

    // None unless the backup goes (or may go) to the relay vault.
    virtual QCoro::Task<std::optional<BackupPairKeys>> pairKeys() { co_return std::nullopt; }
    // The vault id the joiner was added to; none when it was not.
    virtual QCoro::Task<std::optional<QString>> addMemberForPair(QString joinerNodeId, QString signerKey,
                                                                 QString boxKey, qint64 deadlineMs) {
        Q_UNUSED(joinerNodeId);
        Q_UNUSED(signerKey);
        Q_UNUSED(boxKey);
        Q_UNUSED(deadlineMs);
        co_return std::nullopt;
    }
    virtual QCoro::Task<void> adoptVault(QString vaultId) {
        Q_UNUSED(vaultId);
        co_return;
    }
    virtual QCoro::Task<void> notePeerRevoked(QString nodeId, std::optional<QString> deviceName) {
        Q_UNUSED(nodeId);
        Q_UNUSED(deviceName);
        co_return;
    }
    // None unless the backup goes to a cloud store.
    virtual QCoro::Task<std::optional<BackupCloudStore>> cloudStoreForPair() { co_return std::nullopt; }
    virtual QCoro::Task<void> noteStoreHint(QString store, std::optional<QString> account) {
        Q_UNUSED(store);
        Q_UNUSED(account);
        co_return;
    }
};

inline const Provider<std::shared_ptr<BackupPairingHooks>> backupPairingHooksProvider{
    "backupPairingHooksProvider", [](Ref) { return std::make_shared<BackupPairingHooks>(); }};

}  // namespace tavro
