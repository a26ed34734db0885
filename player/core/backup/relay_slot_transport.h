#pragma once

// The relay vault as a slot store: slots listed from the vault manifest,
// other devices' slots read and opened, the own slot sealed and written with
// the sequence number the relay checks, and a new epoch's key adopted when
// the manifest shows a rotation. BackupVaultState is what makes this device
// a working member; it lives in secure storage under "backup/vault".
#include "player/core/backup/backup_vault_ops.h"
#include "player/core/backup/slot_sync_engine.h"
#include "player/foundation/secure_storage/native_auth_storage.h"

namespace tavro {

inline constexpr qsizetype kMaxSealedSlotBytes = 4 * 1024 * 1024;

struct BackupVaultState {
    QString vaultId;
    qint64 epoch = 0;
    VaultKeys keysByEpoch;  // always holds `epoch`
    std::optional<QString> recoveryKeyText;
    qint64 ownSeq = 0;
    std::optional<qint64> lastSuccessMs;
    std::optional<QString> manifestEtag;
    std::optional<QString> pendingRecoveryKeyText;
    bool recoveryKeyUnacknowledged = false;

    // Only the two highest epochs' keys are stored.
    Json toJson() const;
    // Throws BackupFormatError with the stored form's messages.
    static BackupVaultState fromJson(const Json& object);
};

class BackupVaultStateStore {
public:
    static constexpr const char* kKey = "backup/vault";
    explicit BackupVaultStateStore(NativeAuthStorage storage) : storage_(std::move(storage)) {}
    QCoro::Task<std::optional<BackupVaultState>> load();
    // Throws std::logic_error "backup state not durable" when the storage is
    // degraded (the value is in memory all the same).
    QCoro::Task<void> save(BackupVaultState state);
    QCoro::Task<void> clear();

private:
    NativeAuthStorage storage_;
};

class RelaySlotTransport : public SlotTransport {
public:
    RelaySlotTransport(BackupIdentity identity, std::function<qint64()> clock,
                       std::shared_ptr<BackupRelayClient> client, BackupVaultState state,
                       std::shared_ptr<BackupVaultStateStore> store);

    QString ownSlotId() const override { return identity_.slotId; }
    QCoro::Task<std::optional<SlotListing>> list(std::optional<QString> cursor) override;
    QCoro::Task<BackupPayload> read(SlotInfo slot) override;
    QCoro::Task<void> writeOwn(BackupPayload payload) override;
    QCoro::Task<BackupVaultState> adoptEpoch(BackupManifest manifest);
    QCoro::Task<void> save(BackupVaultState state);
    void close() { closed_ = true; }

    const BackupVaultState& state() const { return state_; }
    const std::optional<BackupManifest>& lastManifest() const { return lastManifest_; }
    BackupVaultOps& ops() { return ops_; }

    // Gets each freshly listed manifest; a state it answers is saved first.
    std::function<QCoro::Task<std::optional<BackupVaultState>>(const BackupManifest&)> onManifest;
    std::function<void(const BackupVaultState&)> onSaved;

private:
    BackupIdentity identity_;
    std::function<qint64()> clock_;
    std::shared_ptr<BackupRelayClient> client_;
    BackupVaultOps ops_;
    BackupVaultState state_;
    std::shared_ptr<BackupVaultStateStore> store_;
    std::optional<BackupManifest> lastManifest_;
    QHash<QString, QString> namesBySlot_;
    bool closed_ = false;
};

}  // namespace tavro
