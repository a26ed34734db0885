/*
 * Reduces a caught failure to the bare name of its dynamic type, for log lines and for the
 * messages of other exceptions.
 */
#include "player/core/backup/backup_failure.h"

#include <QDebug>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tavro {

namespace {

QString shortTypeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. When it fails,
    // the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    const qsizetype template_ = name.indexOf(QLatin1Char('<'));
    // Searches backwards from the first '<', so that colons inside template arguments do not
    // count: "std::vector<a::B>" becomes "vector<a::B>".
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"), template_ < 0 ? -1 : template_);
    if (colons >= 0) name = name.mid(colons + 2);
    return name;
}

}  // namespace

NewerBackupVersionException::NewerBackupVersionException(qint64 version)
    : BackupFormatError("backup payload version " + std::to_string(version) + " is newer than 1"), version_(version) {}

QString backupFailureName(const std::exception& error) { return shortTypeName(typeid(error)); }

QString backupFailureName(std::exception_ptr error) {
    // Rethrowing a null pointer is undefined, so it is answered before the try.
    if (!error) return QStringLiteral("Error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return backupFailureName(e);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

void backupLog(const QString& text) { qInfo().noquote() << QStringLiteral("[Backup] ") + text; }

}  // namespace tavro
