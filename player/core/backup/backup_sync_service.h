#pragma once

// Configuration backup when the chosen store is the relay vault: turning it
// on with a recovery key, joining a paired device's vault, leaving and
// deleting, the vault's members and key rotation, the checks that the
// recovery key shown is still the vault's, and restore from the key alone.
// Every user operation runs on the sync engine's queue, one at a time with
// the engine's own polls and uploads.
#include "player/core/backup/relay_slot_transport.h"

#include <chrono>

namespace tavro {

// The stores a device can back up to; the names are what is stored.
enum class BackupStoreKind { relay, icloud, gdrive };
QString toName(BackupStoreKind kind);
std::optional<BackupStoreKind> parseBackupStoreKind(const QString& name);

class BackupAlreadyOnException : public std::logic_error {
public:
    BackupAlreadyOnException() : std::logic_error("backup is already on") {}
};

struct BackupMemberInfo {
    QString slotId;
    bool isThisDevice = false;
    std::optional<QString> deviceName;
    std::optional<qint64> updatedAtMs;
    friend bool operator==(const BackupMemberInfo&, const BackupMemberInfo&) = default;
};

struct VaultChoice {
    QString current;
    QString offered;
    friend bool operator==(const VaultChoice&, const VaultChoice&) = default;
};

// A revoked peer whose vault membership is still to be removed.
struct PendingMemberRemoval {
    QString nodeId;
    QString slotId;
    std::optional<QString> deviceName;
    friend bool operator==(const PendingMemberRemoval&, const PendingMemberRemoval&) = default;
};

struct PairKeys {
    QString box;
    QString signer;
};

class BackupSyncService : public std::enable_shared_from_this<BackupSyncService> {
public:
    struct Deps {
        NativeAuthStorage storage = getAuthStorage();
        std::function<QCoro::Task<QString>()> deviceName;
        std::function<std::optional<QString>()> nodeId;
        std::shared_ptr<BackupMetaStore> meta;
        std::shared_ptr<BackupRelayClient> client;
        std::shared_ptr<BackupSnapshot> snapshot;
        Clock* clock = &Clock::system();
        TimerFactory* timers = &TimerFactory::system();
        // Waits the given time (tests pass one that returns at once).
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> delay;
    };

    static std::shared_ptr<BackupSyncService> create(Deps deps);
    ~BackupSyncService();

    Listenable<bool> keyMismatch{false};
    Listenable<bool> unsavedRecoveryKey{false};
    Listenable<std::optional<VaultChoice>> vaultChoice;
    Listenable<QList<BackupMemberInfo>> members;
    Listenable<QList<PendingMemberRemoval>> pendingRemovals;
    Listenable<bool> joinedNotice{false};

    SlotSyncEngine& engine() { return *engine_; }
    Listenable<BackupStatus>& status() { return engine_->status; }
    bool enabled() const { return state() != nullptr; }
    // Whether its relay client has a relay service to talk to (default
    // builds name none).
    bool relayConfigured() const { return deps_.client && !deps_.client->origin().isEmpty(); }
    std::optional<QString> recoveryKeyText() const;
    const BackupVaultState* state() const;

    QCoro::Task<void> start();
    RecoveryKey prepareEnable() { return RecoveryKey::generate(); }
    QCoro::Task<void> confirmEnable(RecoveryKey key);
    QCoro::Task<void> adoptVault(QString vaultId);
    QCoro::Task<void> resolveVaultChoice(bool useOffered);
    void acknowledgeJoinedNotice();
    bool dormant() const { return deps_.meta->relayDormant(); }
    // Slot id to the device name last read from that slot.
    std::map<QString, QString> slotDeviceNames() const { return deps_.meta->slotNames(); }
    // Moves backup to another store: the own slot says where, then the vault
    // goes dormant (or is deleted with `deleteVault`).
    QCoro::Task<void> switchAway(BackupStoreKind store, bool deleteVault);
    QCoro::Task<void> resumeDormant();
    QCoro::Task<void> pauseSync() { return engine_->pause(); }
    void resumeSync() { engine_->unpause(); }
    void notePeerRevoked(const QString& nodeId, const std::optional<QString>& deviceName);
    QCoro::Task<void> dismissPendingAccount(QString accountId) { return engine_->dismissOffer(accountId); }
    QCoro::Task<void> acceptPendingAccount(QString accountId);
    QCoro::Task<void> disable();
    QCoro::Task<void> deleteBackup();
    QCoro::Task<RecoveryKey> regenerateRecoveryKey();
    QCoro::Task<RecoveryKey> removeMember(QString slotId);
    QCoro::Task<void> acknowledgeNewRecoveryKey();
    QCoro::Task<RestorePreview> previewRestore(QString text);
    QCoro::Task<ApplyResult> commitRestore(RestorePreview preview);
    QCoro::Task<std::optional<PairKeys>> pairKeys();
    QCoro::Task<std::optional<QString>> addMemberForPair(QString signerB64, QString boxB64, qint64 deadlineMs,
                                                         QString nodeId);
    QCoro::Task<void> poll() { return engine_->poll(); }
    QCoro::Task<void> flush() { return engine_->flush(); }
    void markDirty() { engine_->markDirty(); }
    void dispose();

    // A relay failure that says this device no longer has the vault.
    static bool gone(const BackupRelayException& error);

private:
    explicit BackupSyncService(Deps deps);
    void build();
    using Op = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> userOp(Op operation, bool ownVault = true);
    QCoro::Task<BackupIdentity> identityOnce();
    QCoro::Task<BackupIdentity> loadIdentity();
    void join(BackupVaultState state, const BackupIdentity& identity);
    QCoro::Task<void> detach();
    QCoro::Task<void> save(BackupVaultState state);
    // Saves the state of a vault this device starts working with; a failure
    // drops the held state and shows a server error.
    QCoro::Task<void> saveNewState(BackupVaultState state);
    QCoro::Task<void> switchTo(BackupVaultState state, BackupIdentity identity);
    QCoro::Task<BackupVaultState> openAsMember(QString vaultId, BackupIdentity identity);
    QCoro::Task<void> leave(BackupStatus status);
    QCoro::Task<void> leaveOnRelay(QString vaultId, BackupIdentity identity);
    QCoro::Task<std::optional<EpochKey>> rotate(std::optional<QString> removeSlotId,
                                                std::optional<RecoveryMember> newRecovery);
    QCoro::Task<RecoveryKey> replaceRecoveryKey(std::optional<QString> removeSlotId);
    QCoro::Task<std::optional<BackupVaultState>> reconcileRecovery(const BackupManifest& manifest);
    bool isRecoverySigner(const QString& text, const QByteArray& signer);
    void publishUnsavedKey();
    void publishMembers(const BackupManifest& manifest);
    void recordOwnNode();
    QCoro::Task<void> goDormant();
    std::optional<QString> slotForNode(const QString& nodeId) const;
    void reconcileRemovals(const BackupManifest& manifest);
    void publishRemovals();
    void forgetRemovalsOf(const QString& slotId);
    void recordSlotClaims(const SlotPayloads& payloads);
    void clearVaultBookkeeping();
    qint64 nowMs() const { return deps_.clock->nowMs(); }

    Deps deps_;
    BackupVaultOps ops_;
    std::shared_ptr<BackupVaultStateStore> stateStore_;
    std::shared_ptr<SlotSyncEngine> engine_;
    std::shared_ptr<RelaySlotTransport> transport_;
    std::optional<BackupVaultState> held_;
    std::optional<BackupIdentity> identity_;
    QHash<QString, std::optional<QByteArray>> recoverySigners_;
    std::optional<QString> restoringVaultId_;
    bool disposed_ = false;
};

}  // namespace tavro
