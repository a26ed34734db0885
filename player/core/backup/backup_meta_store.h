#pragma once

// This device's bookkeeping of configuration backup, never backed up itself:
// record stamps, accounts being restored, account offers and dismissals, what
// is known of other slots, removals still to carry out, cloud cursors and a
// few flags. Text values under prefixed keys of the box "backup_meta", or of
// an in-memory twin when the box did not open.
//
// Reads and writes are synchronous: a write has reached the storage when it
// returns, and its failure is thrown to the caller.
#include "player/core/backup/backup_records.h"
#include "player/foundation/state/provider.h"

#include <QSet>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace tavro {

class Box;
class BoxStore;

class BackupMetaStorage {
public:
    virtual ~BackupMetaStorage() = default;
    virtual QStringList keys() const = 0;
    virtual std::optional<QString> get(const QString& key) const = 0;
    virtual void put(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

class PersistentBackupMetaStorage final : public BackupMetaStorage {
public:
    explicit PersistentBackupMetaStorage(std::shared_ptr<Box> box);
    QStringList keys() const override;
    std::optional<QString> get(const QString& key) const override;
    void put(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    std::shared_ptr<Box> box_;
};

class InMemoryBackupMetaStorage final : public BackupMetaStorage {
public:
    QStringList keys() const override { return order_; }
    std::optional<QString> get(const QString& key) const override;
    void put(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    QStringList order_;
    QHash<QString, QString> values_;
};

struct PendingRemoval {
    std::optional<QString> deviceName;
    std::optional<QString> slotId;
    friend bool operator==(const PendingRemoval&, const PendingRemoval&) = default;
};

struct RecordStamp {
    QString fingerprint;
    qint64 at = 0;
};

class BackupMetaStore {
public:
    explicit BackupMetaStore(std::shared_ptr<BackupMetaStorage> storage);
    BackupMetaStorage& storage() { return *storage_; }

    // Stamps: the time a record's content (its fingerprint) was first seen.
    qint64 stamp(const QString& recordKey, const QString& fingerprint, qint64 nowMs);
    void setStamp(const QString& recordKey, const QString& fingerprint, qint64 atMs);
    std::optional<RecordStamp> readStamp(const QString& recordKey) const;
    // The record keys of the stamps of account records ("account:" + id).
    QStringList stampedKeys() const;

    // Account restores not yet finished, by the record time they restore.
    void startAccount(const QString& accountId, qint64 atMs);
    void finishAccount(const QString& accountId);
    std::optional<qint64> unfinishedAt(const QString& accountId) const;

    // Offers, ordered by account id; dismissals.
    QList<PendingAccountOffer> pendingAccounts() const;
    std::optional<PendingAccountOffer> pendingAccount(const QString& accountId) const;
    void putPending(const PendingAccountOffer& offer);
    void removePending(const QString& accountId);
    void dismiss(const QString& accountId, qint64 atMs);
    std::optional<qint64> dismissedAt(const QString& accountId) const;

    // Peer nodes and slots.
    std::map<QString, QString> nodeToSlot() const;
    void setNodeToSlot(const QString& nodeId, const QString& slotId);
    void removeNode(const QString& nodeId);
    std::map<QString, QSet<QString>> slotClaims() const;
    void setSlotClaim(const QString& slotId, const QSet<QString>& nodeIds);
    std::map<QString, QString> slotNames() const;
    void setSlotName(const QString& slotId, const QString& deviceName);

    std::map<QString, PendingRemoval> pendingRemovals() const;
    void setPendingRemoval(const QString& nodeId, const PendingRemoval& removal);

    // The version of a slot last merged: "ver:" (or the older "seq:") for
    // the relay, "merged:<store>:" for a cloud store.
    std::optional<QString> mergedVersion(const QString& slotId, const std::optional<QString>& store = std::nullopt) const;
    void setMergedVersion(const QString& slotId, const QString& version,
                          const std::optional<QString>& store = std::nullopt);
    static QString mergedPrefix(const QString& store) { return QStringLiteral("merged:") + store + QLatin1Char(':'); }

    std::optional<qint64> cloudLastSuccessMs(const QString& store) const;
    void setCloudLastSuccessMs(const QString& store, std::optional<qint64> ms);
    std::optional<QString> cloudCursor(const QString& store) const;
    void setCloudCursor(const QString& store, const std::optional<QString>& cursor);
    std::optional<QString> cloudkitUser() const { return storage_->get(QStringLiteral("cloudkitUser")); }
    void setCloudkitUser(const std::optional<QString>& v) { putOrDelete(QStringLiteral("cloudkitUser"), v); }
    std::optional<QString> cloudkitSlots() const { return storage_->get(QStringLiteral("cloudkitSlots")); }
    void setCloudkitSlots(const std::optional<QString>& v) { putOrDelete(QStringLiteral("cloudkitSlots"), v); }
    std::optional<QString> cloudkitToken() const { return storage_->get(QStringLiteral("cloudkitToken")); }
    void setCloudkitToken(const std::optional<QString>& v) { putOrDelete(QStringLiteral("cloudkitToken"), v); }
    std::optional<QString> gdriveOwnFileId() const { return storage_->get(QStringLiteral("gdriveOwnFileId")); }
    void setGdriveOwnFileId(const std::optional<QString>& v) { putOrDelete(QStringLiteral("gdriveOwnFileId"), v); }

    bool relayDormant() const { return storage_->get(QStringLiteral("relayDormant")) == QStringLiteral("1"); }
    void setRelayDormant(bool on) { putOrDelete(QStringLiteral("relayDormant"), flag(on)); }
    bool joinedNoticePending() const { return storage_->get(QStringLiteral("notice:joined")) == QStringLiteral("1"); }
    void setJoinedNoticePending(bool on) { putOrDelete(QStringLiteral("notice:joined"), flag(on)); }

    void clearPendingRemovals() { clearPrefixes({QStringLiteral("removal:")}); }
    void clearOffers() {
        clearPrefixes({QStringLiteral("pending:"), QStringLiteral("dismissed:"), QStringLiteral("unfinished:")});
    }
    void clearSlotNames() { clearPrefixes({QStringLiteral("name:")}); }
    void clearSlotClaims() { clearPrefixes({QStringLiteral("claim:")}); }
    void clearMergedSeqs(const std::optional<QString>& store = std::nullopt);

    void putOrDelete(const QString& key, const std::optional<QString>& value);

private:
    static std::optional<QString> flag(bool on) { return on ? std::optional<QString>(QStringLiteral("1")) : std::nullopt; }
    std::map<QString, QString> withPrefix(const QString& prefix) const;
    void clearPrefixes(const QStringList& prefixes);

    std::shared_ptr<BackupMetaStorage> storage_;
};

// Opens the box "backup_meta"; a failure is logged, never thrown.
void openBackupMetaBox(BoxStore& store);
// Over the open box "backup_meta", else a new in-memory storage.
std::shared_ptr<BackupMetaStorage> backupMetaStorageFromBox(BoxStore& store);

// The container's store, over whatever storage there was at its first read.
extern const Provider<std::shared_ptr<BackupMetaStore>> backupMetaStoreProvider;

}  // namespace tavro
