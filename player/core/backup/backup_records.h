#pragma once

// The backup's unit of content: one record per item of a device's
// configuration (a watch state, a pin, a source account with its secrets, a
// setting, the peer group), merged across devices by key, last writer wins.
#include "player/foundation/json/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavro {

class BackupRecord;
using BackupRecordPtr = std::shared_ptr<const BackupRecord>;

// Immutable. Equality, hashing and the merge's last tie-break all compare the
// canonical text, which every record computes once: a record with nested
// members when it is built, a flat one when its text is first asked for (a
// snapshot merges tens of thousands of records that never need it).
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
    virtual Json fields() const;
    // "type", "key", "updatedAt", "deleted", then the own members; nulls are
    // written, not left out.
    Json toJson() const;
    // The compact text of toJson(), appended to `out`.
    void appendJson(std::string& out) const;
    const std::string& canonicalJson() const;
    std::size_t hash() const;
    // Account and group records print counts in place of their secrets.
    virtual QString toString() const;

    // A member whose value is null, a flag, an integer or a text: records
    // made only of such members write their texts straight from their
    // fields, without building a JSON value first (a snapshot holds tens of
    // thousands of watch records).
    using FlatValue = std::variant<std::nullptr_t, bool, qint64, QStringView, std::string_view>;
    struct FlatMember {
        std::string_view name;
        FlatValue value;
    };
    struct FlatFields {
        std::array<FlatMember, 4> members;
        std::size_t count = 0;
    };

    // Any record class: equal when the canonical texts are.
    bool operator==(const BackupRecord& other) const { return canonicalJson() == other.canonicalJson(); }

    // One record object; nullptr for a type this build does not know. A
    // missing member or one of the wrong kind throws BackupFieldError; an
    // account key without its prefix throws BackupFormatError.
    static BackupRecordPtr fromJson(const Json& object);

protected:
    BackupRecord(QString key, qint64 updatedAt, bool deleted);
    // Each final class calls this last in its constructor.
    void seal();
    // The own members in wire order when all are flat; none for a record
    // with nested members, which overrides fields() instead.
    virtual std::optional<FlatFields> flatFields() const { return std::nullopt; }

private:
    // Calls `write(members, count)` with the base and own members in wire
    // order; false for a record that is not flat.
    template <typename Write>
    bool withFlatMembers(Write write) const;

    QString key_;
    qint64 updatedAt_;
    bool deleted_;
    mutable std::once_flag canonicalOnce_;
    mutable std::string canonical_;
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
    bool watched() const { return watched_; }
    std::optional<qint64> positionSeconds() const { return positionSeconds_; }
    std::optional<qint64> durationSeconds() const { return durationSeconds_; }

protected:
    std::optional<FlatFields> flatFields() const override;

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
    const QString& groupKey() const { return groupKey_; }
    bool isShow() const { return isShow_; }
    std::optional<qint64> tmdbId() const { return tmdbId_; }
    bool pinned() const { return pinned_; }

protected:
    std::optional<FlatFields> flatFields() const override;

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
    const QString& settingKey() const { return settingKey_; }
    const std::optional<QString>& value() const { return value_; }

protected:
    std::optional<FlatFields> flatFields() const override;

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

// The compact text of the records' toJson() as a list, in order: what a
// payload holds under "records".
void appendBackupRecordListJson(std::string& out, const QList<BackupRecordPtr>& records);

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
