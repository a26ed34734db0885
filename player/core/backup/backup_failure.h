#pragma once

// The failures of the backup's data forms, and the one way a backup log line
// names a failure: by its type, never by its message (a message may quote a
// key, a token or a payload).
#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace tavro {

// Bytes or text that do not read as the backup form they should be.
class BackupFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A payload written by a newer build: a format error whoever catches those
// catches too.
class NewerBackupVersionException : public BackupFormatError {
public:
    explicit NewerBackupVersionException(qint64 version);
    qint64 version() const { return version_; }

private:
    qint64 version_;
};

// The type name of a caught failure without its namespace, e.g.
// "BackupRelayException" or "runtime_error".
QString backupFailureName(std::exception_ptr error);
QString backupFailureName(const std::exception& error);

// Writes "[Backup] " + `text` to the log.
void backupLog(const QString& text);

}  // namespace tavro
