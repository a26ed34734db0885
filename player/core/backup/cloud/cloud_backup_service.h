#pragma once

// Configuration backup in one cloud store (iCloud or Google Drive): turning
// it on with the store's account, off with a sign-out, restoring from the
// other devices' slots, removing another device's slot, reconnecting after
// a sign-out, and leaving for another store with a last slot that says where
// this device went. Every user operation runs on the sync engine's queue.
#include "player/core/backup/backup_identity.h"
#include "player/core/backup/backup_sync_service.h"
#include "player/core/backup/cloud/cloud_slot_transport.h"

namespace tavro {

// What a cloud restore would bring back.
struct CloudRestorePreview {
    SlotPayloads payloads;  // listing order
    QSet<QString> unreadableSlots;
    QList<BackupRecordPtr> records;  // every payload's records merged
    QStringList deviceNames() const;
    static CloudRestorePreview of(SlotPayloads payloads, QSet<QString> unreadable);
};

class CloudBackupService : public std::enable_shared_from_this<CloudBackupService> {
public:
    static std::shared_ptr<CloudBackupService> create(std::shared_ptr<CloudBackend> backend,
                                                      std::shared_ptr<SlotSyncEngine> engine,
                                                      BackupIdentity identity, std::shared_ptr<BackupMetaStore> meta,
                                                      std::function<QCoro::Task<QString>()> deviceName,
                                                      Clock& clock = Clock::system());

    Listenable<std::optional<QString>> account;

    bool enabled() const { return engine_->attached(); }
    CloudStoreKind kind() const { return backend_->kind(); }
    QString storeName() const { return toName(kind()); }
    SlotSyncEngine& engine() { return *engine_; }
    Listenable<BackupStatus>& status() { return engine_->status; }
    std::map<QString, QString> slotDeviceNames() const { return meta_->slotNames(); }
    const QString& ownSlotId() const { return identity_.slotId; }

    QCoro::Task<void> start();
    QCoro::Task<void> poll() { return engine_->poll(); }
    QCoro::Task<void> flush() { return engine_->flush(); }
    void markDirty() { engine_->markDirty(); }

    QCoro::Task<void> enable();
    QCoro::Task<void> rollbackEnable();
    QCoro::Task<void> reconnect();
    QCoro::Task<void> disable();
    QCoro::Task<void> deleteBackup();
    QCoro::Task<CloudRestorePreview> previewRestore();
    QCoro::Task<ApplyResult> commitRestore(CloudRestorePreview preview);
    QCoro::Task<void> removeDevice(QString slotId);
    QCoro::Task<void> dismissPendingAccount(QString accountId);
    QCoro::Task<void> acceptPendingAccount(QString accountId);
    QCoro::Task<void> switchAway(QString storeName, bool deleteOld);
    QCoro::Task<void> pauseSync() { return engine_->pause(); }
    void resumeSync() { engine_->unpause(); }
    void dispose();

private:
    using Op = std::function<QCoro::Task<void>()>;
    CloudBackupService(std::shared_ptr<CloudBackend> backend, std::shared_ptr<SlotSyncEngine> engine,
                       BackupIdentity identity, std::shared_ptr<BackupMetaStore> meta,
                       std::function<QCoro::Task<QString>()> deviceName, Clock& clock);
    QCoro::Task<void> userOp(Op operation);
    QCoro::Task<std::optional<QString>> availableLabel();
    void attach();
    void forgetStore(bool shared = true);
    QCoro::Task<void> join(std::optional<QString> label, bool clearSharedOnUpload = false);
    QCoro::Task<void> leave(bool forgetShared = true);
    QCoro::Task<void> deleteAll(bool keepOwn = false);
    void publishOff();

    std::shared_ptr<CloudBackend> backend_;
    std::shared_ptr<SlotSyncEngine> engine_;
    BackupIdentity identity_;
    std::shared_ptr<BackupMetaStore> meta_;
    std::function<QCoro::Task<QString>()> deviceName_;
    Clock& clock_;
    std::shared_ptr<CloudSlotTransport> transport_;
    bool disposed_ = false;
};

// The service of a cloud store with its sync engine: this device's identity
// from `storage`, the engine dropping group records from the own slot and
// keeping its last success under "cloudLastSuccess:<store>".
QCoro::Task<std::shared_ptr<CloudBackupService>> buildCloudBackupService(
    NativeAuthStorage storage, std::shared_ptr<CloudBackend> backend, std::function<QCoro::Task<QString>()> deviceName,
    std::shared_ptr<BackupMetaStore> meta, std::shared_ptr<BackupSnapshot> snapshot, Clock& clock = Clock::system(),
    TimerFactory& timers = TimerFactory::system());

}  // namespace tavro
