// Clean-up of the download service: cancelling one task with its file and
// job, deleting a finished download's files, whole accounts, old records and
// files no record knows.
#include "player/core/downloads/native_download_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tavro {

namespace {

// The path relative to the download folder, so that one folder reached
// through two path texts (a symlinked home) compares equal.
QString relativeTo(const QDir& folder, const QString& path) {
    // For a file directly in the folder the result is its bare name, which is what the directory
    // listing is compared with later.
    const QFileInfo info(path);
    const QString canonicalFolder = QFileInfo(folder.path()).canonicalFilePath();
    // Resolves the parent directory and not the file, because canonicalFilePath() is empty for
    // something that does not exist and the file may be missing.
    const QString canonical = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!canonical.isEmpty() && canonical == canonicalFolder) return info.fileName();
    // A path elsewhere keeps its directories, so it does not match a bare file name from the
    // listing.
    return QDir::cleanPath(path);
}

// Takes pointers so that the optionals are not copied into the list; unset paths add nothing.
void addPaths(QSet<QString>& keep, const QDir& folder, std::initializer_list<const std::optional<QString>*> paths) {
    for (const auto* path : paths) {
        if (*path) keep.insert(relativeTo(folder, **path));
    }
}

}  // namespace

// Removes records of cancelled and failed tasks created more than a day ago. The files are left to
// cleanupOrphanedFiles.
QCoro::Task<void> NativeDownloadService::cleanupOldTaskRecords() {
    if (!db_) co_return;
    auto self = shared_from_this();
    try {
        const QDateTime cutoff = clock_.now().addSecs(-86400);
        // The list is a copy, so deleting records inside the loop does not disturb it.
        for (const DownloadTask& task : db_->getAllTasks()) {
            if (task.status != download_status::cancelled && task.status != download_status::failed) continue;
            // Age counts from creation, not from the failure. A record exactly 86400 seconds old
            // stays.
            if (!(task.createdAt < cutoff)) continue;
            const QString id = task.id;
            co_await db_->deleteTask(id);
        }
    } catch (...) {
    }
}

// Deletes the files in the download folder that neither a media record nor an active task refers
// to.
QCoro::Task<void> NativeDownloadService::cleanupOrphanedFiles() {
    if (!db_) co_return;
    auto self = shared_from_this();
    try {
        const QString folderPath = downloadDirectory();
        QDir().mkpath(folderPath);
        const QDir folder(folderPath);
        if (!folder.exists()) co_return;
        // The set must be complete before the first deletion. If reading the records throws,
        // control leaves for the catch below and no file has been touched.
        QSet<QString> keep;
        for (const DownloadedMedia& m : db_->getAllMedia()) {
            // The media path is a plain string, so it is wrapped to fit the list of optionals.
            const std::optional<QString> file = m.filePath;
            addPaths(keep, folder, {&file, &m.posterPath, &m.backdropPath, &m.thumbnailPath});
        }
        for (const DownloadTask& t : db_->getAllTasks()) {
            // Files of an inactive task are not kept on its account; they survive only if a media
            // record names them too.
            if (!download_status::isActive(t.status)) continue;
            addPaths(keep, folder, {&t.filePath, &t.posterPath, &t.backdropPath, &t.thumbnailPath});
        }
        // Looks at the top level only. Subfolders and symbolic links are left alone, while hidden
        // files are included.
        for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
            if (keep.contains(entry.fileName())) continue;
            QFile::remove(entry.absoluteFilePath());
        }
    } catch (...) {
    }
    co_return;
}

// Removes the video and its images but not the record; the caller deletes that afterwards, as the
// paths come from it.
void NativeDownloadService::deleteMediaFiles(const DownloadedMedia& media) const {
    const std::optional<QString> file = media.filePath;
    for (const auto* path : {&file, &media.posterPath, &media.backdropPath, &media.thumbnailPath})
        deleteFileQuietly(*path);
}

QCoro::Task<void> NativeDownloadService::cancelAndCleanupTask(QString id, bool cancelJob, bool processQueueAfter) {
    if (!db_) co_return;
    auto self = shared_from_this();
    // Read before the handle is cancelled, so the file path and job id used below are those from
    // before the cancellation.
    const auto task = db_->getTask(id);
    // Done even when no record is found, so a transfer without one is stopped as well.
    cancelHandle(id, QStringLiteral("Cancelled by user"));
    if (task) {
        DownloadTask cancelled = *task;
        cancelled.status = download_status::cancelled;
        cancelled.error = DownloadFailure{DownloadFailureCode::cancelled}.encode();
        // The cancelled state is stored and announced before the file goes.
        co_await saveAndEmit(cancelled);
        deleteFileQuietly(task->filePath);
    }
    if (cancelJob && task && task->transcodeJobId && resolver_) {
        // Copied because the coroutine below runs on after this function returns. It gets them as
        // parameters, which live in its own frame, whereas captures would die with the temporary
        // lambda.
        const DownloadTask forJob = *task;
        DownloadPlanResolver resolver = resolver_;
        // Detached: the task is cancelled here whatever the server says.
        [](DownloadTask t, DownloadPlanResolver resolve) -> QCoro::Task<void> {
            try {
                // The job can only be reached through a plan, so the plan is resolved again just
                // to cancel it.
                const DownloadPlan plan = co_await resolve(t);
                if (TranscodeJob* job = plan.transcodeJob()) {
                    const QString jobId = *t.transcodeJobId;
                    co_await job->cancel(jobId);
                }
            } catch (...) {
            }
        }(forJob, resolver);
    }
    // Runs in the background so that the caller does not wait for the next download to start.
    if (processQueueAfter) runInBackground(processQueue(), QStringLiteral("process queue"));
}

// Removes the tasks and the finished media of the matching sources. The result counts the finished
// media only, not the tasks.
QCoro::Task<int> NativeDownloadService::deleteDownloadsWhere(std::function<bool(const SourceId&)> test) {
    if (!db_) co_return 0;
    auto self = shared_from_this();
    for (const DownloadTask& task : db_->getAllTasks()) {
        if (!test(task.source())) continue;
        const QString id = task.id;
        // The queue is held back here; otherwise a freed slot could start another task that this
        // loop is about to delete.
        co_await cancelAndCleanupTask(id, false, false);
        co_await db_->deleteTask(id);
    }
    int removed = 0;
    for (const DownloadedMedia& media : db_->getAllMedia()) {
        if (!test(media.source())) continue;
        deleteMediaFiles(media);
        const QString id = media.id;
        co_await db_->deleteMedia(id);
        ++removed;
    }
    // Runs once, when the matching records are gone, so that the remaining tasks can use the freed
    // slots.
    co_await processQueue();
    co_return removed;
}

}  // namespace tavro
