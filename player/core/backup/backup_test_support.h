#pragma once

// The BackupRelayException a backup call fails with, for tests that check
// kinds and codes.
#include "player/core/backup/backup_relay_client.h"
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

}  // namespace tavro::test
