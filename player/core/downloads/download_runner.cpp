// The queue and the task runner of the download service: from a task to its
// plan, its server job, its file and its finished record.
#include "player/core/downloads/download_job_messages.h"
#include "player/core/downloads/native_download_service.h"

#include "player/domain/source_exception.h"
#include "player/foundation/boxes/box_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tavro {

namespace {

using namespace std::chrono_literals;

// Progress is stored when either limit is reached. After 300 ms and 1 MiB nothing is written;
// after 300 ms and 5 MiB the row is saved.
constexpr qint64 kSaveEveryMs = 500;
constexpr qint64 kSaveEveryBytes = 4 * 1024 * 1024;

// Ends a run with the task parked "interrupted" for recovery to take up.
struct ParkTask {
    DownloadFailure failure;
    // False when the server could not be reached, which says nothing about the download itself;
    // storeOutcome then gives a recovery run its attempt back.
    bool countsAttempt = true;
};

// Ends a run with the task "failed"; a final failure spends every recovery.
struct TaskFailure {
    DownloadFailure failure;
    bool isFinal = false;
};

DownloadFailure networkFailure(const HttpFailure& e) {
    const QString message = e.message().isEmpty() ? downloadFailureKindName(e.kind()) : e.message();
    return DownloadFailure{DownloadFailureCode::network, std::nullopt, message};
}

DownloadFailure codeOnly(DownloadFailureCode code) { return DownloadFailure{code}; }

// A server whose certificate did not verify refuses every attempt alike:
// the task fails for it, and says so, rather than waiting to resume.
bool refusedCertificate(const SourceException& e) { return e.fault() == SourceFault::serverUntrustedCertificate; }

}  // namespace

// State of one run. It lives in the coroutine frame of runTask, which awaits the steps it hands it
// to, so references and pointers to it hold until they finish.
struct NativeDownloadService::Run {
    DownloadTask task;
    // Serves as the cancel switch and as the run's identity: release compares it with the
    // registered handle.
    Handle handle;
    qint64 attemptsBeforeClaim = -1;  // -1: not a recovery run
    DownloadPlan plan;
    DirectFile file;
    bool jobReady = true;
    std::optional<qint64> expectedSize;
    std::optional<QString> path;
    QString jobId;
    // Counts failed fetches while the job is unfinished, over the whole run; a good fetch in
    // between does not reset it.
    int failedFetches = 0;
    // Allows one new plan per run, so a server that keeps refusing cannot cause an endless loop.
    bool reResolved = false;
    std::optional<qint64> lastSaveMs;
    qint64 lastSaveBytes = -1;

    bool isJob() const { return plan.transcodeJob() != nullptr; }
};

// Ask again after a suspension: the service may have been disposed, or the run cancelled, in the
// meantime. A superseded run must not write its task any more.
bool NativeDownloadService::superseded(const Run& run) const { return disposed_ || run.handle->isCancelled(); }

// -- queue -------------------------------------------------------------------

QCoro::Task<void> NativeDownloadService::processQueue() {
    if (!resolver_ || disposed_ || !db_ || !autoStartQueued_) co_return;
    auto self = shared_from_this();
    co_await reapCancelledTokens();
    // The conditions are read afresh in each round because the saves suspend. The end of a run
    // calls this function again, which is how the queue drains.
    while (!disposed_ && db_ && getActiveDownloadCount() < maxConcurrent_) {
        std::vector<DownloadTask> queued;
        for (DownloadTask& t : db_->getAllTasks()) {
            if (t.status == download_status::queued) queued.push_back(std::move(t));
        }
        if (queued.empty()) break;
        std::stable_sort(queued.begin(), queued.end(),
                         [](const DownloadTask& a, const DownloadTask& b) { return a.createdAt < b.createdAt; });
        DownloadTask next = queued.front();
        // The row is claimed before the run starts, so the next round does not pick it again. The
        // fresh progress time keeps the hours spent in the queue from counting as a stall.
        next.status = download_status::downloading;
        next.lastProgressAt = clock_.now();
        co_await db_->saveTask(next);
        startRun(next, QStringLiteral("download ") + next.id);
    }
}

QCoro::Task<void> NativeDownloadService::reapCancelledTokens() {
    if (!db_) co_return;
    // The ids are collected first: removing entries would upset the iteration, and other code may
    // change the map while a save is suspended.
    QStringList ids;
    for (auto it = handles_.cbegin(); it != handles_.cend(); ++it) {
        if (it.value()->isCancelled()) ids.push_back(it.key());
    }
    for (const QString& id : ids) {
        handles_.remove(id);
        const auto task = db_->getTask(id);
        if (!task) continue;
        DownloadTask cancelled = *task;
        cancelled.status = download_status::cancelled;
        cancelled.error = DownloadFailure{DownloadFailureCode::cancelled}.encode();
        co_await db_->saveTask(cancelled);
        emitTask(cancelled);
        deleteFileQuietly(task->filePath);
    }
}

// -- runner ------------------------------------------------------------------

void NativeDownloadService::startRun(DownloadTask task, QString label, qint64 attemptsBeforeClaim) {
    runInBackground(runTask(std::move(task), attemptsBeforeClaim), std::move(label));
}

QCoro::Task<DownloadPlan> NativeDownloadService::resolve(DownloadTask task) {
    // Failures leave here as ParkTask or TaskFailure where the outcome is known, and storeOutcome
    // turns them into the row's status.
    if (!resolver_) throw ParkTask{codeOnly(DownloadFailureCode::startingUp), true};
    try {
        co_return co_await resolver_(task);
    } catch (const SourceException& e) {
        // An unreachable server may come back, so the task is parked and no attempt is charged.
        // Other source errors would recur and are final.
        if (e.kind() == SourceErrorKind::unreachable && !refusedCertificate(e))
            throw ParkTask{DownloadFailure::fromSource(e), false};
        throw TaskFailure{DownloadFailure::fromSource(e), true};
    } catch (const DownloadServiceException& e) {
        if (e.statusCode() == 404) throw TaskFailure{codeOnly(DownloadFailureCode::itemGone), true};
        throw;
    }
}

namespace {

// A call on a server job: failures of the connection park the task.
template <typename F>
QCoro::Task<JobSnapshot> guardJobCall(F call) {
    // Awaited here and not just passed on, because the task's exceptions are raised at the await
    // and must fall inside this try block.
    try {
        co_return co_await call();
    } catch (const SourceException& e) {
        if (e.kind() == SourceErrorKind::unreachable && !refusedCertificate(e))
            throw ParkTask{DownloadFailure::fromSource(e), false};
        throw;
    } catch (const HttpFailure& e) {
        // Unlike an unreachable source, a broken connection does use up a recovery attempt.
        if (isTransportError(e)) throw ParkTask{networkFailure(e), true};
        throw;
    }
}

}  // namespace

// Registers the handle, runs the steps, stores a failure, releases the handle and wakes the queue,
// in that order. The handle is registered before the first suspension, so a caller of startRun
// finds it in place.
QCoro::Task<void> NativeDownloadService::runTask(DownloadTask task, qint64 attemptsBeforeClaim) {
    if (!db_) co_return;
    auto self = shared_from_this();
    Run run;
    run.task = std::move(task);
    run.attemptsBeforeClaim = attemptsBeforeClaim;
    run.handle = std::make_shared<HttpCancellation>();
    // One writer per task: a run still registered for the task stops here.
    if (const Handle previous = handles_.value(run.task.id); previous && !previous->isCancelled()) {
        qInfo().noquote() << QStringLiteral("[DownloadService] A new run takes over %1").arg(run.task.id);
        // Once cancelled, the earlier run finds itself superseded and writes nothing more, which
        // leaves the file and the row to this one.
        previous->cancel();
    }
    handles_.insert(run.task.id, run.handle);

    // A catch block cannot contain co_await, so the exception is carried out of it and stored
    // afterwards.
    std::exception_ptr error;
    try {
        co_await runSteps(run);
    } catch (...) {
        error = std::current_exception();
    }
    std::exception_ptr storeError;
    if (error) {
        try {
            co_await storeOutcome(run, error);
        } catch (...) {
            // Kept until the end, so that a failing store cannot leave the handle registered or
            // the queue asleep.
            storeError = std::current_exception();
        }
    }
    release(run);
    runInBackground(processQueue(), QStringLiteral("process queue"));
    if (storeError) std::rethrow_exception(storeError);
}

void NativeDownloadService::release(Run& run) {
    const auto it = handles_.constFind(run.task.id);
    // A newer run may have replaced the entry. Its handle and its speed figures must survive the
    // end of this one.
    if (it == handles_.cend() || it.value() != run.handle) return;
    handles_.erase(it);
    speed_.clearTask(run.task.id);
}

QCoro::Task<void> NativeDownloadService::save(Run& run, DownloadTask task) {
    // A superseded run stops here with its copy of the task unchanged, so a late write cannot
    // overwrite the status set by whoever stopped it.
    if (superseded(run)) co_return;
    if (task.error) {
        const QString stripped = stripUrlQueries(*task.error);
        if (stripped != *task.error) task.error = stripped;
    }
    // Updated before the save suspends, because the next change is built as a copy of this task.
    run.task = task;
    co_await db_->saveTask(task);
    emitTask(task);
}

// Gets the plan, waits for a server job if there is one, chooses the file, fetches it and records
// the result. An early return means the run was cancelled or replaced and stores no outcome;
// failures leave as exceptions.
QCoro::Task<void> NativeDownloadService::runSteps(Run& run) {
    DownloadTask initial = run.task;
    run.plan = co_await resolve(initial);
    if (superseded(run)) co_return;

    run.jobReady = true;
    // The size known from an earlier run holds until the plan or the job supplies a newer one.
    run.expectedSize = run.task.fileSize;
    TranscodeJob* job = run.plan.transcodeJob();
    if (const DirectFile* direct = run.plan.directFile()) {
        run.file = *direct;
        if (direct->expectedSize) run.expectedSize = direct->expectedSize;
    } else {
        // A resumed task goes on with the job it already has; preparing again would ask the server
        // for a second one.
        if (run.task.transcodeJobId) {
            run.jobId = *run.task.transcodeJobId;
        } else {
            const auto prepare = [job] { return job->prepare(); };
            const JobSnapshot snapshot = co_await guardJobCall(prepare);
            run.jobId = snapshot.jobId;
            if (superseded(run)) {
                // The job was created while the run was being stopped and its id is not stored
                // yet, so it has to be cancelled here. An error in doing so changes nothing, as
                // the run ends anyway.
                try {
                    const QString jobId = run.jobId;
                    co_await job->cancel(jobId);
                } catch (...) {
                }
                co_return;
            }
            DownloadTask::Changes c;
            c.transcodeJobId = snapshot.jobId;
            c.transcodeProgress = snapshot.progress;
            c.fileSize = snapshot.fileSize;
            c.isProgressive = !snapshot.ready;
            c.status = snapshot.ready ? download_status::downloading : download_status::transcoding;
            c.lastProgressAt = clock_.now();
            const DownloadTask prepared = run.task.copyWith(c);
            // Stored at once, so that a later run can find the job by its id.
            co_await save(run, prepared);
            run.expectedSize = snapshot.fileSize;
        }
        // New and resumed jobs are both judged by the row: a stored progress of 0.4 leads into the
        // polling loop, 1.0 skips it.
        run.jobReady = run.task.transcodeProgress >= 1.0;
        while (!run.jobReady && !run.handle->isCancelled()) {
            co_await pollJob(run);
            // A known size is enough to begin: the file is then fetched while the server is still
            // writing it.
            if (run.jobReady || (run.expectedSize && *run.expectedSize > 0)) break;
            co_await timers_.sleep(2s);
        }
        if (run.handle->isCancelled()) co_return;
        const QString jobId = run.jobId;
        run.file = co_await job->file(jobId);
    }

    // The file.
    if (run.task.filePath) {
        // Keeping the stored path lets the fetch go on from the bytes already on disk.
        run.path = run.task.filePath;
    } else {
        QDir().mkpath(downloadDirectory());
        // The time in the name keeps two downloads of the same title and resolution apart.
        run.path = downloadDirectory() + u'/' + downloadFileName(run.task, run.file.extension, clock_.nowMs());
    }
    DownloadTask::Changes chosen;
    chosen.filePath = run.path;
    chosen.status = download_status::downloading;
    chosen.fileSize = run.expectedSize;
    chosen.lastProgressAt = clock_.now();
    const DownloadTask withFile = run.task.copyWith(chosen);
    co_await save(run, withFile);

    // Fetch until the file is complete.
    for (;;) {
        if (run.handle->isCancelled()) co_return;
        // Polled before the fetch, so that fetchOnce judges completeness by the latest size and
        // readiness.
        if (!run.jobReady && run.isJob()) co_await pollJob(run);
        const bool done = co_await fetchOnce(run);
        if (run.handle->isCancelled() || disposed_) co_return;
        if (done) break;
    }

    // Completion.
    if (superseded(run)) co_return;
    // The record takes the size found on disk, since the expected size may be missing or differ
    // from it.
    const qint64 length = QFileInfo(*run.path).size();
    if (superseded(run)) co_return;
    DownloadTask::Changes c;
    c.status = download_status::completed;
    c.progress = 1.0;
    c.transcodeProgress = 1.0;
    c.downloadProgress = 1.0;
    c.fileSize = length;
    c.completedAt = clock_.now();
    DownloadTask completed = run.task.copyWith(c);
    run.task = completed;
    // Cancellation is not looked at from here on, so the task row and the media record are both
    // written unless a store call throws. Listeners hear of it after both, and can find the media
    // when they do.
    co_await db_->saveTask(completed);
    const DownloadedMedia media = DownloadedMedia::fromTask(completed, clock_.now());
    co_await db_->saveMedia(media);
    emitTask(completed);
    runInBackground(saveArtwork(completed), QStringLiteral("artwork ") + completed.id);
}

// One fetch attempt. True when the file is complete; false to go round again
// (after the pause the attempt calls for).
QCoro::Task<bool> NativeDownloadService::fetchOnce(Run& run) {
    const QString path = *run.path;
    // The file itself tells where to continue. The row may lag behind it, because progress saves
    // are spaced out.
    const qint64 offset = QFile::exists(path) ? QFileInfo(path).size() : 0;
    // An empty time makes the first progress report save at once, and -1 matches no byte count, so
    // the closing save below is not skipped by mistake.
    run.lastSaveMs.reset();
    run.lastSaveBytes = -1;
    Run* runPtr = &run;
    RangeProgress onProgress = [this, runPtr](qint64 held, std::optional<qint64> total) -> QCoro::Task<void> {
        Run& r = *runPtr;
        // The response's total counts for a direct file. For a job it is used once the job is
        // ready and has given no size, as a file still being written may report less than its
        // final length.
        if (total && (!r.isJob() || (r.jobReady && !r.expectedSize))) r.expectedSize = total;
        speed_.recordProgress(r.task.id, held);
        const qint64 now = clock_.monotonicMs();
        if (r.lastSaveMs && now - *r.lastSaveMs < kSaveEveryMs && held - r.lastSaveBytes < kSaveEveryBytes) co_return;
        co_await persistProgress(r, held, total);
    };

    std::exception_ptr error;
    std::optional<RangeFetchResult> result;
    try {
        Handle handle = run.handle;
        QMap<QString, QString> headers = run.file.headers;
        QString url = run.file.url;
        result = co_await fetchRange(http_, handle, path, offset, headers, onProgress, url);
    } catch (const HttpFailure&) {
        // HTTP failures alone are held back, to be handled below where waiting is possible. Other
        // exceptions pass straight on to storeOutcome.
        error = std::current_exception();
    }

    if (result) {
        // The last bytes may have arrived within the spacing of the saves and would otherwise be
        // missing from the row.
        if (result->heldBytes != run.lastSaveBytes) co_await persistProgress(run, result->heldBytes, result->totalBytes);
        if (result->totalBytes && (!run.isJob() || (run.jobReady && !run.expectedSize)))
            run.expectedSize = result->totalBytes;
        const bool complete = !run.expectedSize || result->heldBytes >= *run.expectedSize;
        // An unfinished job never ends the loop, even if the sizes match. Once ready, 700 of 1000
        // bytes from a partial response means another round from 700, while status 200 means the
        // server sent the whole file. With no known size, the end of the response counts as the
        // end of the file.
        if (run.jobReady && (complete || result->statusCode == 200)) co_return true;
        co_await timers_.sleep(run.jobReady ? 500ms : 2s);
        co_return false;
    }

    HttpFailure failure(HttpFailureKind::cancelled, QString());
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure& e) {
        failure = e;
    }
    // Cancelled: whoever cancelled has written the status; the run ends quietly.
    if (failure.kind() == HttpFailureKind::cancelled) std::rethrow_exception(error);
    // Status 416 says the offset lies beyond what the server has. For a ready file nothing is left
    // to fetch; for a growing one it falls through to the waiting retries.
    if (failure.status() == 416 && run.jobReady) co_return true;
    if (failure.kind() == HttpFailureKind::untrustedCertificate) std::rethrow_exception(error);
    // The address or headers may have expired, so the plan is resolved anew and the next round
    // continues from the same offset. The job id is kept.
    if (failure.status() == 401 || failure.status() == 403) {
        if (run.reResolved) throw TaskFailure{codeOnly(DownloadFailureCode::signInExpired), true};
        DownloadTask current = run.task;
        run.plan = co_await resolve(current);
        if (TranscodeJob* job = run.plan.transcodeJob()) {
            const QString jobId = run.jobId;
            run.file = co_await job->file(jobId);
        } else {
            // A plan without a job must hold a direct file; this line relies on it.
            run.file = *run.plan.directFile();
        }
        run.reResolved = true;
        co_return false;
    }
    // A finished file gets no retry here: a lost connection parks the task for recovery, and other
    // failures go to storeOutcome.
    if (run.jobReady) {
        if (isTransportError(failure)) throw ParkTask{networkFailure(failure), true};
        std::rethrow_exception(error);
    }
    ++run.failedFetches;
    // Waits 2, 4 and then 8 seconds. The third wait also passes before the task is parked.
    co_await timers_.sleep(std::chrono::seconds(1 << run.failedFetches));
    if (superseded(run)) throw HttpFailure(HttpFailureKind::cancelled, QStringLiteral("cancelled"));
    if (run.failedFetches < 3) co_return false;
    const QString message = failure.message().isEmpty() ? downloadFailureKindName(failure.kind()) : failure.message();
    throw ParkTask{DownloadFailure{DownloadFailureCode::networkRetries, 3, message}, true};
}

QCoro::Task<void> NativeDownloadService::pollJob(Run& run) {
    TranscodeJob* job = run.plan.transcodeJob();
    const QString jobId = run.jobId;
    const auto status = [job, jobId] { return job->status(jobId); };
    const JobSnapshot snapshot = co_await guardJobCall(status);
    // Not final, so the recovery count stays as it was.
    if (snapshot.error)
        throw TaskFailure{DownloadFailure{DownloadFailureCode::transcodeFailed, std::nullopt, *snapshot.error}, false};
    run.jobReady = snapshot.ready;
    if (snapshot.fileSize) run.expectedSize = snapshot.fileSize;
    DownloadTask::Changes c;
    c.transcodeProgress = snapshot.progress;
    c.fileSize = run.expectedSize;
    c.status = snapshot.ready ? download_status::downloading : download_status::transcoding;
    // An answer from the server counts as progress even if the figure has not moved, so a slow
    // transcode is not taken for a stall while polls succeed. It also clears the recovery count.
    c.lastProgressAt = clock_.now();
    c.recoveryAttempts = 0;
    const DownloadTask next = run.task.copyWith(c);
    co_await save(run, next);
}

namespace {

double overallProgress(const DownloadTask& task, double fraction) {
    // With a job fetched while it runs, transcoding weighs 30 percent and the transfer 70: a
    // finished transcode with half the file held gives 0.3 + 0.35 = 0.65. Otherwise the transfer
    // alone counts, here 0.5.
    return task.isProgressive ? task.transcodeProgress * 0.3 + 0.7 * fraction : fraction;
}

}  // namespace

QCoro::Task<void> NativeDownloadService::persistProgress(Run& run, qint64 held, std::optional<qint64> total) {
    const std::optional<qint64> size = run.expectedSize ? run.expectedSize : total;
    // A missing or zero size gives 0 and avoids the division. The clamp covers a size that was too
    // low: 1200 of 1000 bytes is shown as 1.0.
    const double fraction = !size || *size < 1 ? 0.0 : std::clamp(double(held) / double(*size), 0.0, 1.0);
    run.lastSaveMs = clock_.monotonicMs();
    run.lastSaveBytes = held;
    DownloadTask::Changes c;
    c.downloadProgress = fraction;
    c.progress = overallProgress(run.task, fraction);
    c.downloadedBytes = held;
    c.fileSize = size;
    c.lastProgressAt = clock_.now();
    // Arriving bytes clear the count, so the limit applies to recoveries that brought nothing.
    c.recoveryAttempts = 0;
    const DownloadTask next = run.task.copyWith(c);
    co_await save(run, next);
}

// Brings the row in line with the file after a failure, since bytes may have arrived after the
// last spaced save. With no usable size the byte count is corrected and the old fraction stays.
QCoro::Task<DownloadTask> NativeDownloadService::withDiskProgress(Run& run, DownloadTask task) {
    if (!run.path || superseded(run) || !QFile::exists(*run.path)) co_return task;
    const QFileInfo info(*run.path);
    const qint64 length = info.size();
    if (task.downloadedBytes == length) co_return task;
    const double fraction = task.fileSize && *task.fileSize >= 1
                                ? std::clamp(double(length) / double(*task.fileSize), 0.0, 1.0)
                                : task.downloadProgress;
    DownloadTask::Changes c;
    c.downloadedBytes = length;
    c.downloadProgress = fraction;
    c.progress = overallProgress(task, fraction);
    co_return task.copyWith(c);
}

// Rethrows the error to sort it by type and builds the final row from the latest task. Specific
// types come before std::exception, and the last handler makes sure that anything else still ends
// in a failed row.
QCoro::Task<void> NativeDownloadService::storeOutcome(Run& run, std::exception_ptr error) {
    DownloadTask::Changes c;
    bool refresh = true;
    try {
        // The file, or the download list, had no room: the row says so and
        // keeps what the file holds, for a retry once space is freed.
        if (isDiskFullError(error)) throw TaskFailure{codeOnly(DownloadFailureCode::diskFull), false};
        std::rethrow_exception(error);
    } catch (const ParkTask& park) {
        c.status = download_status::interrupted;
        c.error = park.failure.encode();
        // A recovery run that raised the count from 1 to 2 goes back to 1. If progress had already
        // cleared it, the minimum keeps 0, and ordinary runs, marked -1, are left alone.
        if (!park.countsAttempt && run.attemptsBeforeClaim >= 0)
            c.recoveryAttempts = std::min(run.attemptsBeforeClaim, run.task.recoveryAttempts);
    } catch (const TaskFailure& failure) {
        c.status = download_status::failed;
        c.error = failure.failure.encode();
        if (failure.isFinal) c.recoveryAttempts = kMaxRecoveryAttempts;
    } catch (const DeadJobException&) {
        c.status = download_status::failed;
        c.error = codeOnly(DownloadFailureCode::jobGone).encode();
        c.recoveryAttempts = kMaxRecoveryAttempts;
        // With the job gone, the row keeps the progress of its last save and the file is not
        // measured.
        refresh = false;
    } catch (const HttpFailure& e) {
        if (e.kind() == HttpFailureKind::cancelled) co_return;
        if (e.kind() == HttpFailureKind::untrustedCertificate) {
            c.status = download_status::failed;
            // Wrapped as a source error so that the row carries the same kind of failure as when
            // the resolver meets the certificate.
            c.error = DownloadFailure::fromSource(SourceException::ofFault(SourceFault::serverUntrustedCertificate,
                                                                           e.message(), SourceErrorKind::unreachable))
                          .encode();
            c.recoveryAttempts = kMaxRecoveryAttempts;
        } else {
            // A lost connection leaves the task open to recovery, while an error status from the
            // server ends it as failed.
            c.status = isTransportError(e) ? download_status::interrupted : download_status::failed;
            std::optional<QString> message;
            if (!e.message().isEmpty()) message = e.message();
            c.error = DownloadFailure{DownloadFailureCode::unknown, std::nullopt, message}.encode();
        }
    } catch (const SourceException& e) {
        c.status = download_status::failed;
        c.error = DownloadFailure::fromSource(e).encode();
    } catch (const std::exception& e) {
        c.status = download_status::failed;
        c.error = DownloadFailure{DownloadFailureCode::unknown, std::nullopt, QString::fromUtf8(e.what())}.encode();
    } catch (...) {
        c.status = download_status::failed;
        c.error = DownloadFailure{DownloadFailureCode::unknown, std::nullopt, QStringLiteral("unknown error")}.encode();
    }
    DownloadTask outcome = run.task.copyWith(c);
    if (refresh) outcome = co_await withDiskProgress(run, outcome);
    // Goes through save, so a run replaced in the meantime cannot put its failure over the newer
    // run's row.
    co_await save(run, outcome);
}

}  // namespace tavro
