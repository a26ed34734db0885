// Stall detection and recovery of the download service.
#include "player/core/downloads/native_download_service.h"

#include <algorithm>

namespace tavro {

// Quiet time runs from the last progress and must exceed the threshold to count as a stall. With
// 90 s allowed, 90 000 ms is healthy and 90 001 ms is stalled.
StallVerdict assessStall(const DownloadTask& task, const QDateTime& now) {
    std::chrono::seconds threshold;
    if (task.status == download_status::downloading)
        threshold = kDownloadStallAfter;
    else if (task.status == download_status::transcoding)
        threshold = kTranscodeStallAfter;
    else
        return StallVerdict::notApplicable;
    // A task that never reported progress is measured from its creation, so one that hangs before
    // its first byte is caught too. A time ahead of now makes the quiet time negative, which reads
    // as healthy.
    const QDateTime since = task.lastProgressAt.value_or(task.createdAt);
    const qint64 quietMs = since.msecsTo(now);
    return quietMs > qint64(std::chrono::milliseconds(threshold).count()) ? StallVerdict::stalled
                                                                         : StallVerdict::healthy;
}

// Decides from its arguments alone and changes nothing. Free slots go to the oldest tasks: with
// two slots, one running task and candidates a, b and c by age, a resumes while b and c are
// requeued.
std::vector<RecoveryDecision> planRecovery(bool autoStartQueued, const QSet<QString>& activeIds,
                                           int maxConcurrentDownloads, const std::vector<DownloadTask>& tasks) {
    // A row can still say it is running after its run is gone. Without a handle it takes no slot
    // here and may become a candidate below.
    int running = int(std::count_if(tasks.begin(), tasks.end(), [&](const DownloadTask& t) {
        return activeIds.contains(t.id) && download_status::isRunning(t.status);
    }));
    std::vector<const DownloadTask*> candidates;
    for (const DownloadTask& t : tasks) {
        if (!activeIds.contains(t.id) && download_status::isRecoverable(t.status)) candidates.push_back(&t);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const DownloadTask* a, const DownloadTask* b) { return a->createdAt < b->createdAt; });
    std::vector<RecoveryDecision> decisions;
    for (const DownloadTask* t : candidates) {
        RecoveryAction action;
        // Tested before the slots, so a task with no attempts left fails even when nothing may
        // start, and uses up no slot.
        if (t->recoveryAttempts >= kMaxRecoveryAttempts) {
            action = RecoveryAction::fail;
        } else if (autoStartQueued && running < maxConcurrentDownloads) {
            // A transcode without a job id has nothing to poll, so it is prepared from the start.
            // Either choice takes a slot.
            action = t->status == download_status::transcoding && !t->transcodeJobId ? RecoveryAction::reprepare
                                                                                      : RecoveryAction::resume;
            ++running;
        } else {
            action = RecoveryAction::requeue;
        }
        decisions.push_back(RecoveryDecision{t->id, action});
    }
    return decisions;
}

void NativeDownloadService::ensureStallTimer() {
    if (!db_ || disposed_) return;
    const auto tasks = db_->getAllTasks();
    const bool anyRunning = std::any_of(tasks.begin(), tasks.end(),
                                        [](const DownloadTask& t) { return download_status::isRunning(t.status); });
    if (!anyRunning) {
        stallTimer_.reset();
        return;
    }
    if (stallTimer_) return;
    // The service owns the timer, so a strong pointer in the callback would form a cycle and keep
    // the service alive.
    std::weak_ptr<NativeDownloadService> weak = weak_from_this();
    stallTimer_ = timers_.periodic(kStallCheckEvery, [weak] {
        if (auto self = weak.lock()) self->runInBackground(self->checkForStalls(), QStringLiteral("stall check"));
    });
}

QCoro::Task<void> NativeDownloadService::checkForStalls() {
    if (!db_) co_return;
    // Taken before the first suspension, so the members stay valid if the last outside owner lets
    // go during a save.
    auto self = shared_from_this();
    const QDateTime now = clock_.now();
    bool marked = false;
    for (const DownloadTask& task : db_->getAllTasks()) {
        if (assessStall(task, now) != StallVerdict::stalled) continue;
        // A run looks at its handle before it writes, so the stop comes before the stalled row is
        // stored.
        cancelHandle(task.id, QStringLiteral("Stalled"));
        DownloadTask stalled = task;
        stalled.status = download_status::stalled;
        co_await saveAndEmit(stalled);
        marked = true;
    }
    // Recovery waits until the whole list is marked, so that all stalled tasks compete for slots
    // by age in one plan.
    if (marked) co_await recoverStuckDownloads();
}

QCoro::Task<void> NativeDownloadService::recoverStuckDownloads() {
    if (!resolver_ || disposed_ || !db_ || recovering_) co_return;
    auto self = shared_from_this();
    // The loop below suspends, and a second call in that time could plan the same tasks again; it
    // returns at once instead. The flag is cleared on the error path too, or no later recovery
    // could start.
    recovering_ = true;
    try {
        QSet<QString> active;
        for (auto it = handles_.cbegin(); it != handles_.cend(); ++it) active.insert(it.key());
        const auto decisions = planRecovery(autoStartQueued_, active, maxConcurrent_, db_->getAllTasks());
        for (const RecoveryDecision& decision : decisions) {
            if (disposed_ || !db_) break;
            const auto task = db_->getTask(decision.taskId);
            // Gone since planning, or taken up by someone else (a user's
            // resume): a second run would write the same file.
            if (!task || handles_.contains(decision.taskId)) continue;
            const DownloadTask fresh = *task;
            const RecoveryAction action = decision.action;
            co_await applyRecovery(fresh, action);
        }
    } catch (...) {
        recovering_ = false;
        throw;
    }
    recovering_ = false;
}

QCoro::Task<void> NativeDownloadService::applyRecovery(DownloadTask task, RecoveryAction action) {
    switch (action) {
    case RecoveryAction::resume: {
        // The count before this claim goes to the run, which can give the attempt back when the
        // server was merely unreachable.
        const qint64 before = task.recoveryAttempts;
        DownloadTask resumed = task;
        resumed.status = download_status::downloading;
        resumed.recoveryAttempts = before + 1;
        // With the old time left in place, the next stall check could mark the task stalled again
        // before its first byte.
        resumed.lastProgressAt = clock_.now();
        co_await saveAndEmit(resumed);
        startRun(resumed, QStringLiteral("resume ") + task.id, before);
        break;
    }
    case RecoveryAction::requeue: {
        DownloadTask queued = task;
        queued.status = download_status::queued;
        co_await saveAndEmit(queued);
        break;
    }
    case RecoveryAction::reprepare: {
        const QString id = task.id;
        co_await restartDownload(id);
        break;
    }
    case RecoveryAction::fail: {
        DownloadTask failed = task;
        failed.status = download_status::failed;
        failed.error = DownloadFailure{DownloadFailureCode::stalled, kMaxRecoveryAttempts}.encode();
        co_await saveAndEmit(failed);
        break;
    }
    }
}

}  // namespace tavro
