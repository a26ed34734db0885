#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace tavro {

// What went wrong with a box. `locked` means another running process holds
// the box's lock file; start-up turns that into its "already running" screen.
enum class BoxErrorKind {
    locked,
    io,
    incompatible,
    notOpen,
    invalidName,
    duplicateAdapter,
    unknownAdapter,
    wrongType,
    codec,
};

QString toName(BoxErrorKind kind);

class BoxException : public std::runtime_error {
public:
    BoxException(BoxErrorKind kind, const QString& message, QString path = {}, int osError = 0);

    BoxErrorKind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }
    // The file the failure is about (the lock file for `locked`), or empty.
    const QString& path() const { return path_; }
    // errno of the failing system call, or 0.
    int osError() const { return osError_; }

private:
    BoxErrorKind kind_;
    QString path_;
    int osError_;
};

// A write the disk had no room for: a box write SQLite reported as "database
// or disk is full", or any failure whose operating-system error is ENOSPC or
// EDQUOT. Nothing of the failed write was kept; what was stored before is.
bool isDiskFullError(std::exception_ptr error);

}  // namespace tavro
