#pragma once

// The few multi-step changes and reads of a vault as a whole: creating it
// with its recovery member, adding a member, adding the restoring device
// through the recovery member, rotating the vault key, opening it with the
// recovery key alone, reading one slot and previewing a restore. Holds no
// state beyond its relay client; each retries once, on conflict only.
#include "player/core/backup/backup_identity.h"
#include "player/core/backup/backup_relay_client.h"
#include "player/core/backup/backup_status.h"
#include "player/core/backup/recovery_key.h"

#include <map>

namespace tavro {

struct EpochKey {
    qint64 epoch = 0;
    SecretBytes vaultKey;
};

struct OpenedVault {
    BackupManifest manifest;
    QString vaultId;
    SecretBytes vaultKey;
};

// What a restore from the relay would apply.
struct RestorePreview {
    QString vaultId;
    RecoveryMember member;
    BackupManifest manifest;
    SecretBytes vaultKey;
    SlotPayloads payloads;  // readable slots, in the manifest's order
    QMap<QString, qint64> seqs;
    QSet<QString> unreadable;
    QList<BackupRecordPtr> merged;  // computed once, when built

    QStringList deviceNames() const;
};

using VaultKeys = std::map<qint64, SecretBytes>;

// 32 random bytes.
SecretBytes randomVaultKey();

class BackupVaultOps {
public:
    explicit BackupVaultOps(std::shared_ptr<BackupRelayClient> client);

    QCoro::Task<QString> createVault(BackupIdentity identity, RecoveryMember recovery, SecretBytes vaultKey);
    QCoro::Task<void> addMember(qint64 epoch, QByteArray boxPub, QByteArray signerPub, Ed25519KeyPair signing,
                                QString vaultId, SecretBytes vaultKey);
    QCoro::Task<EpochKey> addSelfWithRecovery(qint64 epoch, BackupIdentity identity, RecoveryMember recovery,
                                              QString vaultId, SecretBytes vaultKey);
    // None when there was nothing to do.
    QCoro::Task<std::optional<EpochKey>> rotate(std::optional<QString> removeSlotId, Ed25519KeyPair signing,
                                                QString vaultId, std::optional<RecoveryMember> newRecovery = std::nullopt,
                                                std::function<QCoro::Task<void>(const BackupManifest&)> onManifest = {});
    QCoro::Task<RestorePreview> preview(RecoveryMember recovery);
    // None for a slot that is missing, has no key here or does not open;
    // NewerBackupVersionException goes through.
    QCoro::Task<std::optional<BackupPayload>> readSlot(QString vaultId, Ed25519KeyPair signing, ManifestSlot slot,
                                                       VaultKeys keys);
    QCoro::Task<OpenedVault> openWithRecovery(RecoveryMember recovery);

    static QByteArray seal(const SecretBytes& vaultKey, const QByteArray& boxPub, const QString& vaultId, qint64 epoch);

private:
    std::shared_ptr<BackupRelayClient> client_;
};

}  // namespace tavro
