#pragma once

// What one slot holds: the writing device's name and platform, when it was
// built, and its records. Stored as gzip of compact JSON.
#include "player/core/backup/backup_records.h"

#include <QByteArray>

namespace tavro {

inline constexpr qint64 kBackupPayloadVersion = 1;

struct BackupPayload {
    QString deviceName;
    QString platform;
    qint64 createdAt = 0;
    QList<BackupRecordPtr> records;
    // The store kind this device moved its backup to; such a payload carries
    // no records.
    std::optional<QString> movedTo;

    QByteArray encode() const;
    // Throws BackupFormatError (NewerBackupVersionException for a payload of
    // a newer build) with a message that never quotes the payload's content.
    static BackupPayload decode(const QByteArray& bytes);
};

}  // namespace tavro
