/*
 * Sets up the one key-value store of the process in the application data folder, after moving
 * there the box files found in the documents folder. initAppStore shares a single run of the
 * set-up among its callers, and appBoxStore refuses to hand out the store until that run has
 * succeeded. Moving comes before the store is made, so the boxes are in place when they are first
 * opened. A box that cannot be moved is logged and skipped; a missing data folder makes the set-up
 * fail.
 */
#include "player/core/storage/app_store.h"

#include "player/foundation/async/shared_future.h"
#include "player/foundation/boxes/box_file.h"
#include "player/foundation/boxes/box_toolkit_adapters.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace tavro {

namespace {

void log(const QString& line) { qInfo().noquote() << QStringLiteral("[BoxStore] ") + line; }
void warn(const QString& line) { qWarning().noquote() << QStringLiteral("[BoxStore] ") + line; }

QString quoted(const QString& name) { return u'"' + name + u'"'; }

[[noreturn]] void throwErrno(const QString& what, int error) {
    throw std::runtime_error((what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))).toStdString());
}

QString joinPath(const QString& directory, const QString& name) { return _normalize(directory) + u'/' + name; }

// Copies bytes and makes them durable before the caller renames the copy.
void copyDurably(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throwErrno(QStringLiteral("Cannot read ") + source, errno);
    // O_TRUNC empties a partial copy left under the same name; mode 0600 keeps a new copy private
    // to the user.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(in);
        throwErrno(QStringLiteral("Cannot write ") + target, error);
    }
    char buffer[1 << 16];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        ssize_t written = 0;
        // write may take fewer bytes than asked: if 40000 of 65536 are taken, the next pass offers
        // the remaining 25536.
        while (written < n) {
            const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            written += w;
        }
        // The break above leaves just the inner loop; this one ends the copying.
        if (error) break;
    }
    if (!error && ::fsync(out) != 0) error = errno;
    ::close(in);
    // close can report a write error that came late, so it counts too, unless an earlier error is
    // already held.
    if (::close(out) != 0 && !error) error = errno;
    if (error) throwErrno(QStringLiteral("Cannot copy ") + source + QStringLiteral(" to ") + target, error);
}

void renameFile(const QString& source, const QString& target) {
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        throwErrno(QStringLiteral("Cannot rename ") + source + QStringLiteral(" to ") + target, errno);
}

// A file that is already gone counts as deleted.
void removeFile(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throwErrno(QStringLiteral("Cannot delete ") + path, errno);
}

// The -1 keeps an unreadable box out of both tests in migrateBox: as a target it is not equal to 0
// and so is not replaced, as a source it is not above 0 and so replaces nothing.
qint64 entriesOf(const QString& path) {
    try {
        return BoxFile::entryCount(path);
    } catch (const std::exception&) {
        return -1;  // unreadable: never taken for empty
    }
}

void migrateBox(const QString& from, const QString& to, const QString& name) {
    const QString source = joinPath(from, BoxStore::dataFileName(name));
    const QString target = joinPath(to, BoxStore::dataFileName(name));
    if (QFileInfo::exists(source)) {
        // Everything committed to the source is in its file before it moves.
        try {
            BoxFile::checkpoint(source);
        } catch (const std::exception& e) {
            warn(QStringLiteral("Could not fold the write-ahead log of ") + quoted(name) + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
        }
        if (QFileInfo::exists(target)) {
            // The target wins, unless it is an empty box left by a move that
            // failed last time while the source still holds the data.
            if (!(entriesOf(target) == 0 && entriesOf(source) > 0)) return;
            log(QStringLiteral("Box ") + quoted(name) + QStringLiteral(" is empty here; taking the one from ") + from);
            BoxFile::removeFiles(target);
        }
        _move(source, target);
        // A log the checkpoint could not fold travels with its box.
        for (const char* companion : {"-wal", "-shm"}) {
            const QString extra = source + QLatin1String(companion);
            if (!QFileInfo::exists(extra)) continue;
            // The -wal file can hold committed data that is not yet in the box, so it has to
            // follow it. The -shm file is an index that can be rebuilt from the log, so it is
            // dropped.
            if (QLatin1String(companion) == QLatin1String("-wal")) {
                _move(extra, target + QLatin1String(companion));
            } else {
                removeFile(extra);
            }
        }
    }
    // Done even when there was no box to move. A failure is just logged, since the data has
    // already been dealt with.
    const QString lock = joinPath(from, BoxStore::lockFileName(name));
    if (QFileInfo::exists(lock)) {
        try {
            removeFile(lock);
        } catch (const std::exception& e) {
            warn(QStringLiteral("Could not remove stale lock for ") + quoted(name) + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
        }
    }
}

struct AppStore {
    AppStoreLocations locations = AppStoreLocations::standard();
    std::unique_ptr<BoxStore> store;
    std::unique_ptr<SharedFuture<void>> memo;
};

// Not deleted at exit, so the store can still be reached while static objects are destroyed.
AppStore& appStore() {
    static auto* instance = new AppStore;
    return *instance;
}

// The checks let this run again on a store that was kept from an earlier set-up.
void registerToolkitAdapters(BoxStore& store) {
    if (!store.adapters().isRegistered(kColorBoxTypeId)) store.adapters().registerAdapter(colorBoxAdapter());
    if (!store.adapters().isRegistered(kTimeOfDayBoxTypeId)) store.adapters().registerAdapter(timeOfDayBoxAdapter());
}

// No documents folder, whether reported as none, as an empty path or by an exception, ends in a
// warning and the set-up goes on.
void migrateFromDocuments(const QString& support) {
    std::optional<QString> documents;
    QString problem = QStringLiteral("none found");
    try {
        documents = appStore().locations.documents();
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    if (!documents || documents->isEmpty()) {
        warn(QStringLiteral("No documents directory to migrate from: ") + problem);
        return;
    }
    const auto isOpen = [](const QString& name) {
        // On the first set-up there is no store yet, so no box counts as open.
        const auto& store = appStore().store;
        return store && store->isOpen(name);
    };
    migratePersistentBoxes(*documents, isOpen, support);
}

QCoro::Task<void> initStore() {
    AppStore& state = appStore();
    const QString support = state.locations.support();
    if (support.isEmpty()) throw std::runtime_error("No application data directory");
    migrateFromDocuments(support);
    BoxStore::makeRoot(support);
    // An existing store with the same root is kept, so references to it stay valid.
    if (!state.store || state.store->root() != support) state.store = std::make_unique<BoxStore>(support);
    registerToolkitAdapters(*state.store);
    // Makes this a coroutine, so the exceptions above are delivered through the task and not
    // thrown from the call.
    co_return;
}

}  // namespace

// The list decides what is migrated: a persistent box whose name is not here stays behind in the
// old folder.
const QStringList& knownBoxNames() {
    static const QStringList names{
        QStringLiteral("graphqlClientStore"),     QStringLiteral("tavro_fetch_log"),
        QStringLiteral("window_geometry"),        QStringLiteral("sidebar_layout"),
        QStringLiteral("playback_progress"),      QStringLiteral("playback_memory"),
        QStringLiteral("cast_session"),           QStringLiteral("subtitle_search_languages"),
        QStringLiteral("remote_control_settings"), QStringLiteral("update_dismissals"),
        QStringLiteral("compatibility_dismissals"), QStringLiteral("download_tasks"),
        QStringLiteral("downloaded_media"),       QStringLiteral("download_settings"),
        QStringLiteral("storage_settings"),       QStringLiteral("collection_sync"),
        QStringLiteral("source_accounts"),        QStringLiteral("source_cache"),
        QStringLiteral("files_index"),            QStringLiteral("files_media_info"),
        QStringLiteral("video_scaling"),          QStringLiteral("peer_sync"),
        QStringLiteral("peer_files_revisions"),   QStringLiteral("peer_files_index"),
        QStringLiteral("backup_meta"),
    };
    return names;
}

AppStoreLocations AppStoreLocations::standard() {
    return AppStoreLocations{
        [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); },
        []() -> std::optional<QString> {
            const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (documents.isEmpty()) return std::nullopt;
            return documents;
        },
    };
}

QCoro::Task<void> initAppStore() {
    AppStore& state = appStore();
    // Made at the first call; later callers get the same run until resetAppStore drops it.
    if (!state.memo) state.memo = std::make_unique<SharedFuture<void>>([] { return initStore(); });
    return state.memo->get();
}

BoxStore& appBoxStore() {
    auto& state = appStore();
    // The store object exists before the set-up has finished, so the memo has to hold a value as
    // well.
    if (!state.store || !state.memo || !state.memo->hasValue())
        throw std::logic_error("the key-value store root is not set up");
    return *state.store;
}

bool appStoreReady() {
    const auto& state = appStore();
    return state.store && state.memo && state.memo->hasValue();
}

// The locations are read when the set-up runs. resetAppStore puts the standard ones back, so the
// order is reset, then this, then initAppStore.
void setAppStoreLocations(AppStoreLocations locations) { appStore().locations = std::move(locations); }

// Ends the life of the store, so references obtained from appBoxStore must not be used afterwards.
void resetAppStore() {
    AppStore& state = appStore();
    if (state.store) state.store->closeAll();
    state.store.reset();
    state.memo.reset();
    state.locations = AppStoreLocations::standard();
}

// "/data//" becomes "/data"; the size check keeps the root "/" from becoming empty.
QString _normalize(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

void migratePersistentBoxes(const QString& from, const std::function<bool(const QString&)>& isBoxOpen,
                            const QString& to) {
    // Otherwise each box would be its own target. The paths are compared as text, apart from
    // trailing slashes.
    if (_normalize(from) == _normalize(to)) return;
    if (!QFileInfo(from).isDir()) return;
    if (!QDir().mkpath(to)) {
        warn(QStringLiteral("Cannot prepare box migration ") + from + QStringLiteral(" -> ") + to +
             QStringLiteral(": the target directory cannot be created"));
        return;
    }
    for (const QString& name : knownBoxNames()) {
        // The file of an open box must not be moved from under it. An empty function means no box
        // is open.
        if (isBoxOpen && isBoxOpen(name)) {
            log(QStringLiteral("Box ") + quoted(name) + QStringLiteral(" is already open; leaving it where it is"));
            continue;
        }
        try {
            // Files go by the lower-case name, so "graphqlClientStore" is looked up as
            // "graphqlclientstore". The catch is inside the loop so that one bad box does not stop
            // the rest.
            migrateBox(from, to, name.toLower());
        } catch (const std::exception& e) {
            warn(QStringLiteral("Failed to migrate box ") + quoted(name) + QStringLiteral(": ") +
                 QString::fromUtf8(e.what()));
        }
    }
}

void _move(const QString& source, const QString& target) {
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) return;
    // Another file system (or another refusal): copy beside the target, then
    // put the copy in place and let the source go.
    const QString temporary = target + u'.' + QString::number(QCoreApplication::applicationPid()) +
                              QStringLiteral(".migrating");
    // The source goes last, so a failure while copying or renaming leaves it whole. If just the
    // deletion fails, both files exist, and at the next migration a target with entries wins.
    try {
        copyDurably(source, temporary);
        renameFile(temporary, target);
        removeFile(source);
    } catch (...) {
        // Once the rename has succeeded the temporary name is gone and there is nothing to clean
        // up.
        if (QFileInfo::exists(temporary)) {
            try {
                removeFile(temporary);
            } catch (const std::exception& e) {
                // Logged, not thrown, so that the caller gets the error that stopped the move.
                warn(QStringLiteral("Could not clean up ") + temporary + QStringLiteral(": ") +
                     QString::fromUtf8(e.what()));
            }
        }
        throw;
    }
}

}  // namespace tavro
