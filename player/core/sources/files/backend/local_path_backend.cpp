#include "player/core/sources/files/backend/local_path_backend.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QThread>
#include <QThreadPool>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <coroutine>
#include <exception>
#include <variant>

namespace tavro {

namespace {

// A failed file-system call: the OS error number and a readable text.
struct FsError {
    int code = 0;
    QString message;
};

FsError fsError(const char* what, int code) {
    return FsError{code, QString::fromUtf8(what) + u' ' + QString::fromLocal8Bit(std::strerror(code))};
}

bool isMissing(int code) {
    return code == ENOENT || code == ENOTDIR;
}

BackendFailure mapFs(const FsError& error, const QString& path, const std::optional<BackendFailure>& missing) {
    return mapLocalFailure(error.code, error.message, path, missing);
}

QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString lastSegment(const QString& path) {
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.last();
}

FileEntry entryFromStat(QString path, QString name, const struct stat& st) {
    FileEntry entry;
    entry.path = std::move(path);
    entry.isDir = S_ISDIR(st.st_mode);
    entry.name = std::move(name);
    entry.size = entry.isDir ? 0 : static_cast<qint64>(st.st_size);
    entry.modified =
        fileTimeFromMs(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + static_cast<qint64>(st.st_mtim.tv_nsec) / 1'000'000);
    return entry;
}

std::variant<QString, FsError> resolvedPath(const QByteArray& native) {
    char resolved[PATH_MAX];
    if (!::realpath(native.constData(), resolved)) return fsError("Cannot resolve links of", errno);
    return QString::fromLocal8Bit(resolved);
}

// The entry of one path, stat following links; none when nothing is there
// (a link whose target is missing included).
std::variant<std::optional<FileEntry>, FsError> entryOf(const QString& path) {
    const QByteArray native = path.toLocal8Bit();
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        const int code = errno;
        if (isMissing(code)) return std::optional<FileEntry>();
        return fsError("Cannot stat", code);
    }
    FileEntry entry = entryFromStat(path, lastSegment(path), st);
    if (entry.isDir) {
        auto resolved = resolvedPath(native);
        if (auto* error = std::get_if<FsError>(&resolved)) {
            if (isMissing(error->code)) return std::optional<FileEntry>();
            return *error;
        }
        entry.identity = std::get<QString>(std::move(resolved));
    }
    return std::optional<FileEntry>(std::move(entry));
}

// Whether a folder is at `path`: true, false (nothing there, or not a
// folder), or the error that kept us from telling.
std::variant<bool, FsError> folderExists(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) {
        const int code = errno;
        if (isMissing(code)) return false;
        return fsError("Cannot stat", code);
    }
    return S_ISDIR(st.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in a folder, links not followed; `limit` stops early.
std::variant<QStringList, FsError> readNames(const QString& path, qsizetype limit = -1) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.toLocal8Bit().constData()));
    if (!dir) return fsError("Cannot open the folder", errno);
    QStringList names;
    while (limit < 0 || names.size() < limit) {
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (!item) {
            if (errno != 0) return fsError("Cannot read the folder", errno);
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        names << QString::fromLocal8Bit(item->d_name);
    }
    return names;
}

struct ListOutcome {
    QList<FileEntry> entries;
    QStringList skipped;  // log lines of children left out
    std::optional<BackendFailure> failure;
};

// Lists one folder through its open handle: each child is stated relative to
// it (no walk of the whole path per child), and a subfolder's identity is the
// folder's resolved path plus its name unless the child is itself a link,
// which alone costs a resolution of its own. The folder's resolved path is
// `identity` when its parent's listing gave one (the same path, unresolved
// again), else resolved once. With `needsDetails`, a child whose type the
// folder's entry gives is stated only when it is a file that `needsDetails`
// asks for; the others keep size 0 and the epoch.
ListOutcome listFolder(const QString& path, const FileSystemBackend::NeedsDetails& needsDetails = {},
                       const std::optional<QString>& identity = std::nullopt) {
    ListOutcome out;
    const QByteArray native = path.toLocal8Bit();
    std::unique_ptr<DIR, DirCloser> dir(::opendir(native.constData()));
    if (!dir) {
        const int code = errno;
        if (isMissing(code)) {
            // Nothing there, or not a folder; a failure to tell which is
            // reported as it is.
            const auto exists = folderExists(path);
            if (const auto* error = std::get_if<FsError>(&exists)) out.failure = mapFs(*error, path, std::nullopt);
            else out.failure = BackendFailure::notFound(path);
        } else {
            out.failure = mapFs(fsError("Cannot open the folder", code), path, std::nullopt);
        }
        return out;
    }
    const int folder = ::dirfd(dir.get());
    // Resolved once when a subfolder needs it; empty when it cannot be.
    std::optional<QString> folderIdentity = identity;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (!item) {
            if (errno != 0) {
                out.failure = mapFs(fsError("Cannot read the folder", errno), path, std::nullopt);
                return out;
            }
            break;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        const QString name = QString::fromLocal8Bit(item->d_name);
        QString child = childPath(path, name);
        struct stat st {};
        const bool typed = item->d_type == DT_DIR || item->d_type == DT_REG;
        if (needsDetails && typed && (item->d_type == DT_DIR || !needsDetails(name))) {
            // Only the type counts.
            st.st_mode = item->d_type == DT_DIR ? S_IFDIR : S_IFREG;
        } else if (::fstatat(folder, item->d_name, &st, 0) != 0) {
            const int code = errno;
            if (!isMissing(code))
                out.skipped << QStringLiteral("[LocalPathBackend] Skipping ") + child + QStringLiteral(": ") +
                                   fsError("Cannot stat", code).message;
            continue;
        }
        FileEntry entry = entryFromStat(std::move(child), name, st);
        if (entry.isDir) {
            if (item->d_type == DT_DIR && !folderIdentity) {
                auto resolved = resolvedPath(native);
                folderIdentity = std::get_if<QString>(&resolved) ? std::get<QString>(std::move(resolved)) : QString();
            }
            if (item->d_type == DT_DIR && !folderIdentity->isEmpty()) {
                entry.identity = childPath(*folderIdentity, name);
            } else {
                auto resolved = resolvedPath(entry.path.toLocal8Bit());
                if (auto* error = std::get_if<FsError>(&resolved)) {
                    if (!isMissing(error->code))
                        out.skipped << QStringLiteral("[LocalPathBackend] Skipping ") + entry.path +
                                           QStringLiteral(": ") + error->message;
                    continue;
                }
                entry.identity = std::get<QString>(std::move(resolved));
            }
        }
        out.entries << std::move(entry);
    }
    return out;
}

std::optional<BackendFailure> probeRoot(const QString& root) {
    const BackendFailure vanished = BackendFailure::unreachable();
    const auto exists = folderExists(root);
    if (const auto* error = std::get_if<FsError>(&exists)) return mapFs(*error, root, vanished);
    if (!std::get<bool>(exists)) return BackendFailure::unreachable(root + QStringLiteral(" does not exist"));
    // The first name is enough: an empty folder is usable too.
    const auto names = readNames(root, 1);
    if (const auto* error = std::get_if<FsError>(&names)) return mapFs(*error, root, vanished);
    return std::nullopt;
}

// Runs `fn` on the shared pool and resumes the caller through its own
// thread's event loop: one posted call per folder, which keeps a walk of
// thousands of small folders from spending its time on future watchers.
template <typename F>
class OffThread {
public:
    using Result = std::invoke_result_t<F>;
    explicit OffThread(F fn) : fn_(std::move(fn)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) {
        QObject* loop = QAbstractEventDispatcher::instance(QThread::currentThread());
        QThreadPool::globalInstance()->start([this, caller, loop] {
            try {
                result_.emplace(fn_());
            } catch (...) {
                failure_ = std::current_exception();
            }
            QMetaObject::invokeMethod(loop, [caller] { caller.resume(); }, Qt::QueuedConnection);
        });
    }
    Result await_resume() {
        if (failure_) std::rethrow_exception(failure_);
        return std::move(*result_);
    }

private:
    F fn_;
    std::optional<Result> result_;
    std::exception_ptr failure_;
};

template <typename F>
auto offThread(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    OffThread<F> work(std::move(fn));
    co_return co_await work;
}

}  // namespace

BackendFailure mapLocalFailure(std::optional<int> code, const QString& message, const QString& path,
                               const std::optional<BackendFailure>& missing) {
    const QString lower = message.toLower();
    if (code == EACCES || code == EPERM || lower.contains(QStringLiteral("permission denied")) ||
        lower.contains(QStringLiteral("access is denied")))
        return BackendFailure::permissionLost(path);
    if (code == ENOENT || lower.contains(QStringLiteral("no such file")) ||
        lower.contains(QStringLiteral("cannot find the")))
        return missing ? *missing : BackendFailure::notFound(path);
    return BackendFailure::unreachable(path + QStringLiteral(": ") + message);
}

QCoro::Task<QList<FileEntry>> LocalPathBackend::list(QString path) { return listForWalk(std::move(path), {}); }

QCoro::Task<QList<FileEntry>> LocalPathBackend::listForWalk(QString path, NeedsDetails needsDetails) {
    auto work = [path, needsDetails = std::move(needsDetails)] { return listFolder(path, needsDetails); };
    ListOutcome out = co_await offThread(std::move(work));
    for (const QString& line : out.skipped) qInfo().noquote() << line;
    if (out.failure) throw *out.failure;
    co_return std::move(out.entries);
}

QCoro::Task<std::vector<WalkListing>> LocalPathBackend::listFoldersForWalk(std::vector<WalkFolder> folders,
                                                                             NeedsDetails needsDetails) {
    auto work = [folders = std::move(folders), needsDetails = std::move(needsDetails)] {
        std::vector<ListOutcome> outcomes;
        outcomes.reserve(folders.size());
        for (const WalkFolder& folder : folders) outcomes.push_back(listFolder(folder.path, needsDetails, folder.identity));
        return outcomes;
    };
    std::vector<ListOutcome> outcomes = co_await offThread(std::move(work));
    std::vector<WalkListing> out;
    out.reserve(outcomes.size());
    for (ListOutcome& outcome : outcomes) {
        for (const QString& line : outcome.skipped) qInfo().noquote() << line;
        out.push_back(WalkListing{std::move(outcome.entries), std::move(outcome.failure)});
    }
    co_return out;
}

QCoro::Task<std::optional<FileEntry>> LocalPathBackend::stat(QString path) {
    auto work = [path] { return entryOf(path); };
    auto entry = co_await offThread(std::move(work));
    if (const auto* error = std::get_if<FsError>(&entry)) throw mapFs(*error, path, std::nullopt);
    co_return std::move(std::get<std::optional<FileEntry>>(entry));
}

QCoro::Task<void> LocalPathBackend::probe() {
    const std::optional<QString> root = root_;
    if (!root) co_return;
    auto work = [path = *root] { return probeRoot(path); };
    const std::optional<BackendFailure> failure = co_await offThread(std::move(work));
    if (failure) throw *failure;
}

QCoro::Task<PlayableFile> LocalPathBackend::playable(QString path) {
    co_return PlayableFile{std::move(path), {}};
}

QCoro::Task<void> LocalFoldersBackend::probe() {
    const QList<LibraryRoot> roots = roots_();
    std::optional<BackendFailure> kept;
    for (const LibraryRoot& root : roots) {
        LocalPathBackend backend(root.path);
        try {
            co_await backend.probe();
        } catch (const BackendFailure& failure) {
            if (!kept || failure.is(BackendFailureKind::permissionLost)) kept = failure;
        }
    }
    if (kept) throw *kept;
}

}  // namespace tavro
