/*
 * Finds the native library on disk, loads it with dlopen and looks up its entry points. One way in
 * walks a list of directories and falls back to the system loader, the other loads a given path.
 * Loaded libraries are kept in statics under a mutex and are not closed here, so the returned
 * pointers can be held. Failures give null with an optional message and are not remembered, so a
 * later call tries again.
 */
#include "player/native_client/native_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <dlfcn.h>

namespace tavro {

namespace {

QString loaderError() {
    // dlerror() clears the message as it returns it, so it is read once and kept.
    const char* message = dlerror();
    return message ? QString::fromLocal8Bit(message) : QStringLiteral("unknown loader error");
}

}  // namespace

NativeLibrary::NativeLibrary(void* handle, QString path, QString debugText)
    : handle_(handle), path_(std::move(path)), debugText_(std::move(debugText)) {}

QStringList NativeLibrary::searchDirectories() {
    QStringList dirs;
#ifdef TAVRO_DEBUG_BUILD
    // Listed first, so in a debug build this directory wins over the others.
    const QByteArray dev = qgetenv(devDirVariable);
    if (!dev.isEmpty()) dirs << QString::fromLocal8Bit(dev);
#endif
    // applicationDirPath() needs an application object. A program in /opt/x/bin adds /opt/x/lib;
    // the cleaned form lets removeDuplicates() match it with the install directory.
    if (QCoreApplication::instance()) {
        dirs << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib"));
    }
    dirs << QStringLiteral(TAVRO_INSTALL_LIBDIR);
    dirs.removeDuplicates();
    return dirs;
}

const NativeLibrary* NativeLibrary::open(QString* error) {
    static QMutex mutex;
    static const NativeLibrary* opened = nullptr;
    // Held during the whole search, so two threads cannot both load.
    QMutexLocker lock(&mutex);
    if (opened) return opened;

    QString notes;
    for (const QString& dir : searchDirectories()) {
        const QString candidate = QDir(dir).filePath(QString::fromLatin1(fileName));
        if (!QFileInfo::exists(candidate)) {
            notes += QStringLiteral(" (after trying %1 but it does not exist)").arg(candidate);
            continue;
        }
        void* handle = dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        // A file that exists but does not load ends the search, so its own error is reported
        // instead of a later directory being tried.
        if (!handle) {
            if (error) *error = loaderError();
            return nullptr;
        }
        opened = new NativeLibrary(handle, candidate, QStringLiteral("by open(%1)%2").arg(candidate, notes));
        return opened;
    }
    // Last resort: the system loader's own search path.
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = loaderError() + notes;
        return nullptr;
    }
    opened = new NativeLibrary(handle, QString::fromLatin1(fileName),
                               QStringLiteral("by open(%1)%2").arg(QString::fromLatin1(fileName), notes));
    return opened;
}

const NativeLibrary* NativeLibrary::openFile(const QString& path, QString* error) {
    static QMutex mutex;
    static auto* opened = new QHash<QString, const NativeLibrary*>;
    QMutexLocker lock(&mutex);
    // Keyed by the path text as given; two spellings of one file get separate entries.
    if (const NativeLibrary* library = opened->value(path)) return library;
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) *error = loaderError();
        return nullptr;
    }
    auto* library = new NativeLibrary(handle, path, QStringLiteral("by open(%1)").arg(path));
    opened->insert(path, library);
    return library;
}

void* NativeLibrary::symbol(const char* name, QString* error) const {
    // Drops any older error, so the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address && error) *error = loaderError();
    return address;
}

}  // namespace tavro
