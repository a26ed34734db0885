/*
 * Keeps the application's data to its owner by two means: a process-wide creation mask for new
 * files, and a walk that strips the group and other bits from existing ones. keepFolderPrivate
 * closes the top folder first, then has nftw call tighten for what lies inside. Problems met on
 * the way are logged and gathered in a per-thread flag, so one bad entry does not end the walk.
 */
#include "player/core/storage/private_data.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>

namespace tavro {

namespace {

constexpr mode_t kGroupAndOther = S_IRWXG | S_IRWXO;

void privacyWarning(const QString& line) { qWarning().noquote() << QStringLiteral("[Storage] ") + line; }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// nftw passes its callback no context of the caller's.
thread_local bool walkClean = true;

// Returns 0 even after a failure, because any other value would make nftw stop.
int tighten(const char* path, const struct stat* info, int kind, struct FTW*) {
    // chmod follows links, so it would change the link's target, perhaps outside the folder.
    if (kind == FTW_SL || kind == FTW_SLN) return 0;
    if (kind == FTW_NS || kind == FTW_DNR) {
        privacyWarning(QStringLiteral("Could not read ") + QFile::decodeName(path));
        walkClean = false;
        return 0;
    }
    if ((info->st_mode & kGroupAndOther) == 0) return 0;
    // The owner's bits stay as they are: 0755 becomes 0700, 0444 becomes 0400.
    if (::chmod(path, info->st_mode & 07777 & ~kGroupAndOther) != 0) {
        privacyWarning(QStringLiteral("Could not make %1 private: %2").arg(QFile::decodeName(path), systemError(errno)));
        walkClean = false;
    }
    return 0;
}

}  // namespace

void restrictNewFilesToOwner() { ::umask(kGroupAndOther); }

QString applicationDataFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty()) return {};
    // "<data home>/<organisation>/<application>": the organisation's folder
    // holds this application's and its tools' data.
    if (QCoreApplication::organizationName().isEmpty()) return data;
    return QFileInfo(data).path();
}

bool keepFolderPrivate(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    const QString parent = QFileInfo(folder).path();
    if (!QDir().mkpath(parent)) {
        privacyWarning(QStringLiteral("Could not create ") + parent);
        return false;
    }
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        privacyWarning(QStringLiteral("Could not create %1: %2").arg(folder, systemError(errno)));
        return false;
    }
    struct stat info {};
    // lstat looks at the link itself, so a link to a folder is refused too.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        privacyWarning(QStringLiteral("Not a folder: ") + folder);
        return false;
    }
    // An earlier call on this thread may have left it false.
    walkClean = true;
    // Comes before the walk, which needs the owner's read and search bits to list the folder.
    if (::chmod(native.constData(), 0700) != 0) {
        privacyWarning(QStringLiteral("Could not make %1 private: %2").arg(folder, systemError(errno)));
        walkClean = false;
    }
    if (::nftw(native.constData(), &tighten, 32, FTW_PHYS) != 0) {
        privacyWarning(QStringLiteral("Could not walk %1: %2").arg(folder, systemError(errno)));
        walkClean = false;
    }
    return walkClean;
}

}  // namespace tavro
