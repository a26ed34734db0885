#pragma once

// The backup's unit of content: one record per item of a device's
// configuration (a watch state, a pin, a source account with its secrets, a
// setting, the peer group), merged across devices by key, last writer wins.
#include "player/foundation/json/json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

class BackupRecord;
using BackupRecordPtr = std::shared_ptr<const BackupRecord>;

// Immutable. Equality, hashing and the merge's last tie-break all compare the
// canonical text, which every record computes once when built.
class BackupRecord {
public:
    virtual ~BackupRecord() = default;
    BackupRecord(const BackupRecord&) = delete;
    BackupRecord& operator=(const BackupRecord&) = delete;

    const QString& key() const { return key_; }
    qint64 updatedAt() const { return updatedAt_; }
    bool deleted() const { return deleted_; }

    virtual std::string_view type() const = 0;
    // The record's own members, in their wire order.
    virtual Json fields() const = 0;
    // "type", "key", "updatedAt", "deleted", then the own members; nulls are
    // written, not left out.
    Json toJson() const;
    const std::string& canonicalJson() const { return canonical_; }
    std::size_t hash() const;
    // Account and group records print counts in place of their secrets.
    virtual QString toString() const;

    // Any record class: equal when the canonical texts are.
    bool operator==(const BackupRecord& other) const { return canonical_ == other.canonical_; }

    // One record object; nullptr for a type this build does not know. A
    // missing member or one of the wrong kind throws BackupFieldError; an
    // account key without its prefix throws BackupFormatError.
    static BackupRecordPtr fromJson(const Json& object);

protected:
    BackupRecord(QString key, qint64 updatedAt, bool deleted);
    // Each final class calls this last in its constructor.
    void seal();

private:
    QString key_;
    qint64 updatedAt_;
    bool deleted_;
    std::string canonical_;
};

// A member of a record that is missing or of the wrong kind. `kind()` is a
// stable name for the failure ("MissingMember", "WrongType").
class BackupFieldError : public std::runtime_error {
public:
    BackupFieldError(const char* kind, const std::string& member);
    const char* kind() const { return kind_; }

private:
    const char* kind_;
};

class WatchBackupRecord final : public BackupRecord {
public:
    WatchBackupRecord(QString key, qint64 updatedAt, bool deleted, bool watched,
                      std::optional<qint64> positionSeconds, std::optional<qint64> durationSeconds);
    std::string_view type() const override { return "watch"; }
    Json fields() const override;
    bool watched() const { return watched_; }
    std::optional<qint64> positionSeconds() const { return positionSeconds_; }
    std::optional<qint64> durationSeconds() const { return durationSeconds_; }

private:
    bool watched_;
    std::optional<qint64> positionSeconds_;
    std::optional<qint64> durationSeconds_;
};

class PinBackupRecord final : public BackupRecord {
public:
    PinBackupRecord(QString key, qint64 updatedAt, bool deleted, QString groupKey, bool isShow,
                    std::optional<qint64> tmdbId, bool pinned);
    std::string_view type() const override { return "pin"; }
    Json fields() const override;
    const QString& groupKey() const { return groupKey_; }
    bool isShow() const { return isShow_; }
    std::optional<qint64> tmdbId() const { return tmdbId_; }
    bool pinned() const { return pinned_; }

private:
    QString groupKey_;
    bool isShow_;
    std::optional<qint64> tmdbId_;
    bool pinned_;
};

class AccountBackupRecord final : public BackupRecord {
public:
    static constexpr std::string_view kKeyPrefix = "account:";
    // `recordJson` must be an object.
    AccountBackupRecord(QString key, qint64 updatedAt, bool deleted, Json recordJson, QMap<QString, QString> secrets);
    std::string_view type() const override { return "account"; }
    Json fields() const override;
    QString toString() const override;
    QString accountId() const { return key().mid(static_cast<qsizetype>(kKeyPrefix.size())); }
    const Json& recordJson() const { return recordJson_; }
    const QMap<QString, QString>& secrets() const { return secrets_; }

private:
    Json recordJson_;
    QMap<QString, QString> secrets_;
};

class SettingBackupRecord final : public BackupRecord {
public:
    SettingBackupRecord(QString key, qint64 updatedAt, bool deleted, QString settingKey,
                        std::optional<QString> value);
    std::string_view type() const override { return "setting"; }
    Json fields() const override;
    const QString& settingKey() const { return settingKey_; }
    const std::optional<QString>& value() const { return value_; }

private:
    QString settingKey_;
    std::optional<QString> value_;
};

class GroupBackupRecord final : public BackupRecord {
public:
    GroupBackupRecord(QString key, qint64 updatedAt, bool deleted, QString groupSecretB64,
                      QMap<QString, QString> nodeToSlot);
    std::string_view type() const override { return "group"; }
    Json fields() const override;
    QString toString() const override;
    const QString& groupSecretB64() const { return groupSecretB64_; }
    const QMap<QString, QString>& nodeToSlot() const { return nodeToSlot_; }

private:
    QString groupSecretB64_;
    QMap<QString, QString> nodeToSlot_;
};

// One record per key, the greatest by (updatedAt, deleted over kept,
// canonical text), ordered by key as UTF-16 code units. The order of the
// sources does not change the result.
QList<BackupRecordPtr> lwwMerge(const QList<QList<BackupRecordPtr>>& sources);

// Every record but the group records, in order.
QList<BackupRecordPtr> withoutGroupRecords(const QList<BackupRecordPtr>& records);

// An account seen in another device's backup that this device has not added.
struct PendingAccountOffer {
    QString accountId;
    QString kind;
    QString displayName;
    QString fromDevice;
    qint64 updatedAt = 0;

    Json toJson() const;
    // Throws BackupFieldError when a member is missing or of the wrong kind.
    static PendingAccountOffer fromJson(const Json& object);
    QString toString() const;

    friend bool operator==(const PendingAccountOffer&, const PendingAccountOffer&) = default;
};

// A JSON number as an integer, truncated toward zero; nullopt for anything
// else (and for a float beyond the 64-bit range).
std::optional<qint64> truncatedJsonInt(const Json& value);

}  // namespace tavro
