/*
 * Carries out what the user and the settings ask of downloads, with the database as the record of
 * every task and handles_ as the table of live transfers by task id. An operation typically looks
 * a task up, stops its transfer if need be, saves and announces the changed record, and then hands
 * over to startRun or processQueue. setDatabase has to come first: until then queries come back
 * empty, most operations return without effect, and start and the first look-ups have nothing to
 * work on. Other work can run at each co_await, so a record read before one may be out of date
 * after it.
 */
#include "player/core/downloads/native_download_service.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace tavro {

namespace {

// The legacy source is ruled out before its account id is asked for, so legacy downloads count
// towards no account's totals and are not removed with an account.
bool ofAccount(const SourceId& source, const QString& accountId) {
    return source != SourceId::legacyTavro() && source.accountId() == accountId;
}

// A task or finished record that belongs to the series `showId` of `source`:
// its show id is the series, or it has none and is the series itself.
template <typename Record>
bool ofSeries(const Record& r, const SourceId& source, const QString& showId) {
    return r.source() == source && (r.showId ? *r.showId == showId : r.itemId == showId);
}

QString cancelledByUser() { return DownloadFailure{DownloadFailureCode::cancelled}.encode(); }

}  // namespace

// The option pointers become references, so they must not be null and what they point to must
// outlive the service.
NativeDownloadService::NativeDownloadService(NativeDownloadServiceOptions options)
    : clock_(*options.clock), timers_(*options.timers), speed_(*options.speed), directory_(&defaultDownloadDirectory) {}

NativeDownloadService::~NativeDownloadService() = default;

// The service has to be owned by a shared_ptr, because setDatabase calls shared_from_this, which
// throws on an object that is not.
std::shared_ptr<NativeDownloadService> createNativeDownloadService(NativeDownloadServiceOptions options) {
    return std::make_shared<NativeDownloadService>(options);
}

void downloadTaskCallback() {
    // The desktop build has no foreground-task service: the entry point only
    // exists so that the download service can name it.
}

// -- helpers -----------------------------------------------------------------

void NativeDownloadService::emitTask(const DownloadTask& task) {
    // Once disposed, the service stays silent even if a coroutine still under way saves a task.
    if (!disposed_) Q_EMIT progress(task);
}

// Nobody awaits this work, so an exception is caught here, logged under the label and passed on.
// The lambda captures nothing on purpose: the work and label are parameters and so live in the
// coroutine's own frame, while captures would vanish with the temporary lambda at the first
// suspension.
void NativeDownloadService::runInBackground(QCoro::Task<void> work, QString label) {
    [](QCoro::Task<void> inner, QString what) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            const auto error = std::current_exception();
            qWarning().noquote() << QStringLiteral("[DownloadService] %1 failed: %2")
                                        .arg(what, describeException(error));
            forwardAsyncFailure(what, error);
        }
    }(std::move(work), std::move(label));
}

// Taking the handle out before cancelling means that hasLiveTransfer is already false for anything
// that reacts to the cancel. An id without a transfer yields a null handle, and then only its
// speed samples are cleared, so that a later run does not measure against old byte counts.
void NativeDownloadService::cancelHandle(const QString& id, const QString& reason) {
    const Handle handle = handles_.take(id);
    if (handle && !handle->isCancelled()) {
        qInfo().noquote() << QStringLiteral("[DownloadService] Stopping %1: %2").arg(id, reason);
        handle->cancel();
    }
    speed_.clearTask(id);
}

// Saving comes before the signal, so a listener that reads the database finds the state it was
// just told about. If the save throws, nothing is announced.
QCoro::Task<void> NativeDownloadService::saveAndEmit(DownloadTask task) {
    co_await db_->saveTask(task);
    emitTask(task);
}

void NativeDownloadService::deleteFileQuietly(const std::optional<QString>& path) const {
    // A missing path or file is simply nothing to do, and a failed removal is not reported.
    if (path && QFile::exists(*path)) QFile::remove(*path);
}

QString NativeDownloadService::downloadDirectory() const { return directory_(); }

// -- set-up and shut-down ----------------------------------------------------

void NativeDownloadService::setDatabase(std::shared_ptr<DownloadDatabase> database) {
    db_ = std::move(database);
    auto self = shared_from_this();
    // The zero timer lets the current call return to the event loop before start-up begins, and
    // the captured self keeps the service alive until it fires.
    QTimer::singleShot(0, this, [this, self] { runInBackground(startUp(), QStringLiteral("start up")); });
    // Dropping the earlier connection keeps a second call from handling each progress signal
    // twice.
    QObject::disconnect(selfSubscription_);
    selfSubscription_ = connect(this, &DownloadService::progress, this, [this] { updateForegroundService(); });
}

// The steps run strictly one after another, so an exception in one skips those after it and ends
// up in runInBackground's log.
QCoro::Task<void> NativeDownloadService::startUp() {
    co_await recoverStuckDownloads();
    co_await cleanupOrphanedFiles();
    co_await cleanupOldTaskRecords();
}

void NativeDownloadService::updateForegroundService() {
    if (db_) ensureStallTimer();
}

// A higher limit can take effect at once through the queue. A lower one stops nothing here: it
// only counts when free slots are next checked.
void NativeDownloadService::applySettings(bool autoStartQueued, int maxConcurrentDownloads) {
    autoStartQueued_ = autoStartQueued;
    maxConcurrent_ = maxConcurrentDownloads;
    if (autoStartQueued_) runInBackground(processQueue(), QStringLiteral("process queue"));
}

void NativeDownloadService::setPlanResolver(DownloadPlanResolver resolver) {
    resolver_ = std::move(resolver);
    runInBackground(recoverStuckDownloads(), QStringLiteral("recover"));
    runInBackground(processQueue(), QStringLiteral("process queue"));
}

void NativeDownloadService::setArtworkFetcher(DownloadArtworkFetcher fetcher) { artwork_ = std::move(fetcher); }

void NativeDownloadService::dispose() {
    if (disposed_) return;
    // Set before the cancels below, so that nothing they set off reaches listeners, and a second
    // dispose returns early.
    disposed_ = true;
    // The table is emptied first, so code that reacts to a cancel by changing handles_ cannot
    // upset the loop over the local copy.
    const auto handles = std::exchange(handles_, {});
    for (const Handle& handle : handles) {
        if (!handle->isCancelled()) handle->cancel();
    }
    stallTimer_.reset();
    QObject::disconnect(selfSubscription_);
}

// -- queries -----------------------------------------------------------------

std::vector<DownloadTask> NativeDownloadService::getActiveDownloads() const {
    return db_ ? db_->getActiveTasks() : std::vector<DownloadTask>{};
}

int NativeDownloadService::getActiveDownloadCount() const {
    if (!db_) return 0;
    const auto tasks = db_->getAllTasks();
    // Counts by saved status and not by live handles, so a task saved as running takes up a slot
    // even before its transfer exists.
    return int(std::count_if(tasks.begin(), tasks.end(),
                             [](const DownloadTask& t) { return download_status::isRunning(t.status); }));
}

// With a limit of 2, one running task leaves room and two leave none.
bool NativeDownloadService::hasAvailableSlots() const { return getActiveDownloadCount() < maxConcurrent_; }

std::optional<DownloadedMedia> NativeDownloadService::getDownloaded(const ItemRef& ref) const {
    return db_ ? db_->getMediaFor(ref) : std::nullopt;
}

std::vector<DownloadedMedia> NativeDownloadService::getDownloadedMedia() const {
    return db_ ? db_->getAllMedia() : std::vector<DownloadedMedia>{};
}

AccountDownloadTotals NativeDownloadService::accountDownloads(const QString& accountId) const {
    AccountDownloadTotals totals;
    for (const DownloadedMedia& m : getDownloadedMedia()) {
        if (!ofAccount(m.source(), accountId)) continue;
        totals.bytes += m.fileSize;
        ++totals.count;
    }
    return totals;
}

qint64 NativeDownloadService::getTotalStorageUsed() const { return db_ ? db_->getTotalStorageUsed() : 0; }

// -- user operations ---------------------------------------------------------

QCoro::Task<DownloadTask> NativeDownloadService::start(DownloadRequest request) {
    // There is no task to hand back without a database, so this throws where the other operations
    // return quietly.
    if (!db_) throw std::logic_error("Database not initialized");
    // Awaited before the slots are counted, so the count reflects what it leaves behind.
    co_await reapCancelledTokens();
    const bool slotFree = hasAvailableSlots();
    const QDateTime now = clock_.now();
    const DownloadMetadata& meta = request.metadata;
    DownloadTask task;
    // Source "s1", item "42" and time 1700000000000 give "s1_42_1700000000000". The time lets the
    // same item be downloaded again under a new id.
    task.id = request.ref.sourceId.value + u'_' + request.ref.id + u'_' + QString::number(now.toMSecsSinceEpoch());
    task.itemId = request.ref.id;
    task.title = meta.title;
    task.resolution = request.resolution.value_or(QString());
    // Every kind other than an episode is stored as a movie here; the exact kind is kept in
    // itemKind below.
    task.mediaType = toName(request.ref.kind == ItemKind::episode ? MediaType::episode : MediaType::movie);
    task.posterUrl = meta.posterRef;
    task.backdropUrl = meta.backdropRef;
    task.thumbnailUrl = meta.thumbnailRef;
    task.overview = meta.overview;
    if (meta.runtimeMinutes) task.durationMinutes = *meta.runtimeMinutes;
    if (meta.genres) task.genres = QStringList(meta.genres->begin(), meta.genres->end());
    task.rating = meta.rating;
    if (meta.year) task.year = *meta.year;
    task.contentRating = meta.contentRating;
    if (meta.seasonNumber) task.seasonNumber = *meta.seasonNumber;
    if (meta.episodeNumber) task.episodeNumber = *meta.episodeNumber;
    task.showId = meta.showId;
    task.showTitle = meta.showTitle;
    task.showPosterUrl = meta.showPosterRef;
    task.airDate = meta.airDate;
    // A size that cannot be a file's is no size.
    if (request.estimatedSize && *request.estimatedSize > 0) task.fileSize = request.estimatedSize;
    task.createdAt = now;
    // Stall checks measure from this time, so it has to start at the moment of creation.
    task.lastProgressAt = now;
    task.sourceId = request.ref.sourceId.value;
    task.itemKind = toName(request.ref.kind);
    task.status = slotFree ? download_status::downloading : download_status::queued;
    // The record is saved before the run starts, so the slot is already counted as taken when the
    // run begins.
    co_await saveAndEmit(task);
    if (slotFree) startRun(task, QStringLiteral("download ") + task.id);
    co_return task;
}

QCoro::Task<void> NativeDownloadService::pauseDownload(QString id) {
    if (!db_) co_return;
    const auto task = db_->getTask(id);
    if (!task || !download_status::isActive(task->status)) co_return;
    cancelHandle(id, QStringLiteral("paused"));
    // Read again after the cancel, so that progress saved in reaction to it is not overwritten by
    // the older copy, which serves only if the record is gone.
    DownloadTask latest = db_->getTask(id).value_or(*task);
    latest.status = download_status::paused;
    co_await saveAndEmit(latest);
    // The pause may have freed a slot for a waiting task; the caller does not wait for what the
    // queue starts.
    runInBackground(processQueue(), QStringLiteral("process queue"));
}

QCoro::Task<void> NativeDownloadService::resumeDownload(QString id) {
    if (!db_) co_return;
    const auto task = db_->getTask(id);
    if (!task || !download_status::isResumable(task->status)) co_return;
    DownloadTask::Changes changes;
    changes.status = download_status::downloading;
    // Without a new time, a task paused for ten minutes would look stalled at once, being well
    // past the 90 s limit.
    changes.lastProgressAt = clock_.now();
    const DownloadTask resumed = task->copyWith(changes);
    co_await saveAndEmit(resumed);
    startRun(resumed, QStringLiteral("resume ") + id);
}

QCoro::Task<void> NativeDownloadService::restartDownload(QString id) {
    if (!db_) co_return;
    const auto task = db_->getTask(id);
    // A completed task is refused, as going on would delete its finished file.
    if (!task || task->status == download_status::completed) co_return;
    // The old transfer is told to stop before its file is removed and a new run takes over the
    // same id.
    cancelHandle(id, QStringLiteral("Restarted by user"));
    deleteFileQuietly(task->filePath);
    DownloadTask fresh = *task;
    // Everything that describes the old attempt is cleared along with the file: a byte count or
    // path left behind would speak of data no longer on disk.
    fresh.progress = 0;
    fresh.transcodeProgress = 0;
    fresh.downloadProgress = 0;
    fresh.downloadedBytes = 0;
    fresh.recoveryAttempts = 0;
    fresh.lastProgressAt = clock_.now();
    fresh.error.reset();
    fresh.filePath.reset();
    fresh.transcodeJobId.reset();
    fresh.isProgressive = false;
    fresh.status = download_status::downloading;
    co_await saveAndEmit(fresh);
    startRun(fresh, QStringLiteral("restart ") + id);
}

// Lets through only statuses that may be retried, then follows the restart path, so a retry begins
// again from zero bytes.
QCoro::Task<void> NativeDownloadService::retryDownload(QString id) {
    if (!db_) co_return;
    const auto task = db_->getTask(id);
    if (!task || !download_status::isRetryable(task->status)) co_return;
    co_await restartDownload(id);
}

QCoro::Task<int> NativeDownloadService::retryAllFailed() {
    if (!db_) co_return 0;
    int count = 0;
    for (const DownloadTask& task : db_->getAllTasks()) {
        if (task.status != download_status::failed) continue;
        const QString id = task.id;
        co_await retryDownload(id);
        ++count;
    }
    co_return count;
}

QCoro::Task<int> NativeDownloadService::dismissAllFailed() {
    if (!db_) co_return 0;
    int count = 0;
    for (const DownloadTask& task : db_->getAllTasks()) {
        if (task.status != download_status::failed) continue;
        deleteFileQuietly(task.filePath);
        const QString id = task.id;
        co_await db_->deleteTask(id);
        DownloadTask gone = task;
        // This status is never saved, since the record is already deleted. It goes out in the
        // signal only, to tell listeners that the task is gone.
        gone.status = download_status::cancelled;
        emitTask(gone);
        ++count;
    }
    co_return count;
}

QCoro::Task<void> NativeDownloadService::cancelDownload(QString id) {
    if (!db_) co_return;
    co_await cancelAndCleanupTask(id, true, true);
}

QCoro::Task<int> NativeDownloadService::cancelAllQueued() {
    if (!db_) co_return 0;
    int count = 0;
    for (const DownloadTask& task : db_->getAllTasks()) {
        if (!download_status::isWaiting(task.status)) continue;
        const QString id = task.id;
        // The last argument holds the queue back for each task: if it ran now, it could start a
        // waiting task that this loop is about to cancel. It runs once after the loop instead.
        co_await cancelAndCleanupTask(id, true, false);
        ++count;
    }
    co_await processQueue();
    co_return count;
}

QCoro::Task<void> NativeDownloadService::deleteDownload(ItemRef ref) {
    if (!db_) co_return;
    const auto media = db_->getMediaFor(ref);
    // A missing item is an error for the caller, unlike a missing database, which is passed over.
    if (!media) throw std::logic_error("Media not found");
    deleteMediaFiles(*media);
    const QString mediaId = media->id;
    co_await db_->deleteMedia(mediaId);
    for (const DownloadTask& task : db_->getAllTasks()) {
        // An active task of the item is a new download of it: it stays.
        if (!task.matches(ref) || download_status::isActive(task.status)) continue;
        const QString id = task.id;
        co_await db_->deleteTask(id);
    }
}

QCoro::Task<int> NativeDownloadService::deleteSeriesDownloads(SourceId source, QString showId) {
    const int wholeSeries = -1;
    co_return co_await deleteSeasonDownloads(source, showId, wholeSeries);
}

QCoro::Task<int> NativeDownloadService::deleteSeasonDownloads(SourceId source, QString showId, int seasonNumber) {
    if (!db_) co_return 0;
    // A season below 0 stands for the whole series.
    const auto inScope = [&](const auto& r) {
        // A record without a season number counts as season 0, so asking for season 0 includes it
        // and asking for season 2 does not. The references captured stay valid across the awaits
        // because the parameters live in the coroutine's frame.
        return ofSeries(r, source, showId) && (seasonNumber < 0 || r.seasonNumber.value_or(0) == seasonNumber);
    };
    int count = 0;
    for (const DownloadedMedia& media : db_->getAllMedia()) {
        if (!inScope(media)) continue;
        deleteMediaFiles(media);
        const QString mediaId = media.id;
        co_await db_->deleteMedia(mediaId);
        const ItemRef ref = media.itemRef();
        for (const DownloadTask& task : db_->getAllTasks()) {
            if (!task.matches(ref)) continue;
            const QString id = task.id;
            co_await db_->deleteTask(id);
        }
        ++count;
    }
    // The tasks are read afresh, after those of finished items were deleted above, so this pass
    // finds what is left, such as queued or failed ones, and no item's deleted task adds to the
    // count again.
    for (const DownloadTask& task : db_->getAllTasks()) {
        if (!inScope(task)) continue;
        const QString id = task.id;
        co_await cancelAndCleanupTask(id, true, false);
        ++count;
    }
    // Run once at the end, when no task in scope is left for the queue to pick up.
    co_await processQueue();
    co_return count;
}

QCoro::Task<int> NativeDownloadService::deleteAccountDownloads(QString accountId) {
    std::function<bool(const SourceId&)> test = [accountId](const SourceId& s) { return ofAccount(s, accountId); };
    co_return co_await deleteDownloadsWhere(test);
}

QCoro::Task<int> NativeDownloadService::deleteDownloadsOfUnknownAccounts(QSet<QString> knownAccountIds) {
    std::function<bool(const SourceId&)> test = [knownAccountIds](const SourceId& s) {
        // Legacy downloads belong to no account and so never count as unknown. An empty set of
        // known ids selects every download that is not legacy.
        return s != SourceId::legacyTavro() && !knownAccountIds.contains(s.accountId());
    };
    co_return co_await deleteDownloadsWhere(test);
}

QString RecoveryDecision::toString() const {
    return QStringLiteral("RecoveryDecision(%1, %2)").arg(taskId, toName(action));
}

}  // namespace tavro
