#pragma once

// The BackupRelayException a backup call fails with, for tests that check
// kinds and codes; a snapshot that records what reaches it.
#include "player/core/backup/backup_relay_client.h"
#include "player/core/backup/backup_status.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro::test {

template <typename T>
BackupRelayException relayFailure(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const BackupRelayException& e) {
        return e;
    }
    ADD_FAILURE() << "no BackupRelayException";
    return BackupRelayException(BackupRelayError::server, QStringLiteral("none"));
}

// A snapshot whose local records the test sets and which records what it was
// asked to apply and add.
class RecordingSnapshot : public BackupSnapshot {
public:
    QList<BackupRecordPtr> local;
    QStringList applied;  // "device: key key ..."
    QStringList added;
    QCoro::Task<QList<BackupRecordPtr>> collect(qint64) override { co_return QList<BackupRecordPtr>(local); }
    QCoro::Task<ApplyResult> apply(QList<BackupRecordPtr> records, QString fromDevice, BackupApplyMode,
                                   qint64) override {
        QStringList keys;
        for (const auto& r : records) keys << r->key();
        applied << fromDevice + ": " + keys.join(' ');
        ApplyResult result;
        result.settingsApplied = int(records.size());
        co_return result;
    }
    QCoro::Task<bool> addAccount(std::shared_ptr<const AccountBackupRecord> record) override {
        added << record->accountId();
        co_return true;
    }
};

}  // namespace tavro::test
