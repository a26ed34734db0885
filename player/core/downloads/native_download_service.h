#pragma once

// The download service of the process: the lifecycle operations, the queue
// and task runner, stall recovery, clean-up and the artwork of finished
// downloads. Everything runs on the UI event loop; runs interleave only at
// their awaits.
#include "player/core/downloads/download_service.h"
#include "player/core/downloads/download_speed_tracker.h"
#include "player/core/downloads/range_fetch.h"
#include "player/domain/download_failure.h"
#include "player/foundation/async/clock.h"

#include <QHash>

#include <exception>
#include <functional>
#include <memory>

namespace tavro {

enum class StallVerdict { notApplicable, healthy, stalled };
enum class RecoveryAction { resume, requeue, reprepare, fail };
TAVRO_ENUM_NAMES(RecoveryAction, "resume", "requeue", "reprepare", "fail");

struct RecoveryDecision {
    QString taskId;
    RecoveryAction action = RecoveryAction::resume;

    // "RecoveryDecision(<task id>, <action>)"
    QString toString() const;
    friend bool operator==(const RecoveryDecision&, const RecoveryDecision&) = default;
};

inline constexpr std::chrono::seconds kDownloadStallAfter{90};
inline constexpr std::chrono::seconds kTranscodeStallAfter{300};
inline constexpr std::chrono::seconds kStallCheckEvery{30};
inline constexpr int kMaxRecoveryAttempts = 3;

// Whether a running task has gone quiet for too long: strictly more than 90 s
// since its last progress (300 s while transcoding), measured from its
// creation when it has none.
StallVerdict assessStall(const DownloadTask& task, const QDateTime& now);

// What recovery does with each task that should be running but has no live
// transfer, oldest first, in the order to apply.
std::vector<RecoveryDecision> planRecovery(bool autoStartQueued, const QSet<QString>& activeIds,
                                           int maxConcurrentDownloads, const std::vector<DownloadTask>& tasks);

// The file name of a download: the cleaned title, "_", the cleaned
// resolution, "_", the milliseconds and ".", then the extension. Cleaning
// keeps ASCII letters, digits, "_", "-" and white space; the title is cut so
// that the name fits 255 bytes; an extension that is not 1 to 10 ASCII
// letters or digits becomes "mp4".
QString downloadFileName(const DownloadTask& task, const QString& extension, qint64 nowMs);
// `filePath` + "." + kind + ".jpg" (kind: poster, backdrop, thumb).
QString downloadArtworkPath(const QString& filePath, const QString& kind);

// App's data folder + "/downloads"; tests point it elsewhere.
QString defaultDownloadDirectory();
void setDownloadDirectoryForTests(std::optional<QString> directory);

struct NativeDownloadServiceOptions {
    Clock* clock = &Clock::system();
    TimerFactory* timers = &TimerFactory::system();
    DownloadSpeedTracker* speed = &DownloadSpeedTracker::instance();
};

class NativeDownloadService final : public DownloadService,
                                    public std::enable_shared_from_this<NativeDownloadService> {
    Q_OBJECT
public:
    explicit NativeDownloadService(NativeDownloadServiceOptions options = {});
    ~NativeDownloadService() override;

    QCoro::Task<DownloadTask> start(DownloadRequest request) override;
    QCoro::Task<void> pauseDownload(QString id) override;
    QCoro::Task<void> resumeDownload(QString id) override;
    QCoro::Task<void> restartDownload(QString id) override;
    QCoro::Task<void> retryDownload(QString id) override;
    QCoro::Task<int> retryAllFailed() override;
    QCoro::Task<int> dismissAllFailed() override;
    QCoro::Task<void> cancelDownload(QString id) override;
    QCoro::Task<int> cancelAllQueued() override;
    QCoro::Task<void> deleteDownload(ItemRef ref) override;
    QCoro::Task<int> deleteSeasonDownloads(SourceId source, QString showId, int seasonNumber) override;
    QCoro::Task<int> deleteSeriesDownloads(SourceId source, QString showId) override;
    QCoro::Task<int> deleteAccountDownloads(QString accountId) override;
    QCoro::Task<int> deleteDownloadsOfUnknownAccounts(QSet<QString> knownAccountIds) override;

    std::vector<DownloadTask> getActiveDownloads() const override;
    int getActiveDownloadCount() const override;
    std::optional<DownloadedMedia> getDownloaded(const ItemRef& ref) const override;
    std::vector<DownloadedMedia> getDownloadedMedia() const override;
    AccountDownloadTotals accountDownloads(const QString& accountId) const override;
    qint64 getTotalStorageUsed() const override;
    bool hasAvailableSlots() const override;
    std::shared_ptr<DownloadDatabase> database() const override { return db_; }

    void applySettings(bool autoStartQueued, int maxConcurrentDownloads) override;
    void setPlanResolver(DownloadPlanResolver resolver) override;
    void setArtworkFetcher(DownloadArtworkFetcher fetcher) override;
    void setDatabase(std::shared_ptr<DownloadDatabase> database) override;

    QCoro::Task<void> recoverStuckDownloads() override;
    QCoro::Task<void> checkForStalls() override;
    QCoro::Task<void> cleanupOldTaskRecords() override;
    QCoro::Task<void> cleanupOrphanedFiles() override;
    void dispose() override;

    // Where media files and their artwork go (made when missing).
    void setDownloadDirectory(std::function<QString()> directory) { directory_ = std::move(directory); }
    QString downloadDirectory() const;
    // Runs waiting in the queue, for tests and the probe tool.
    QCoro::Task<void> processQueue();
    bool hasLiveTransfer(const QString& id) const { return handles_.contains(id); }
    bool isStallTimerRunning() const { return stallTimer_ != nullptr; }

private:
    struct Run;
    using Handle = std::shared_ptr<HttpCancellation>;

    // Lifecycle helpers.
    void emitTask(const DownloadTask& task);
    void runInBackground(QCoro::Task<void> work, QString label);
    void cancelHandle(const QString& id, const QString& reason);
    QCoro::Task<void> saveAndEmit(DownloadTask task);
    void deleteFileQuietly(const std::optional<QString>& path) const;
    void updateForegroundService();
    QCoro::Task<void> startUp();

    // Queue and runner.
    QCoro::Task<void> reapCancelledTokens();
    QCoro::Task<DownloadPlan> resolve(DownloadTask task);
    QCoro::Task<void> runTask(DownloadTask task, qint64 attemptsBeforeClaim);
    void startRun(DownloadTask task, QString label, qint64 attemptsBeforeClaim = -1);
    QCoro::Task<void> runSteps(Run& run);
    QCoro::Task<void> storeOutcome(Run& run, std::exception_ptr error);
    QCoro::Task<void> pollJob(Run& run);
    QCoro::Task<void> persistProgress(Run& run, qint64 held, std::optional<qint64> total);
    QCoro::Task<void> save(Run& run, DownloadTask task);
    QCoro::Task<DownloadTask> withDiskProgress(Run& run, DownloadTask task);
    QCoro::Task<bool> fetchOnce(Run& run);
    bool superseded(const Run& run) const;
    void release(Run& run);

    // Recovery.
    void ensureStallTimer();
    QCoro::Task<void> applyRecovery(DownloadTask task, RecoveryAction action);

    // Clean-up.
    QCoro::Task<void> cancelAndCleanupTask(QString id, bool cancelJob, bool processQueue);
    void deleteMediaFiles(const DownloadedMedia& media) const;
    QCoro::Task<int> deleteDownloadsWhere(std::function<bool(const SourceId&)> test);

    // Artwork.
    QCoro::Task<void> saveArtwork(DownloadTask task);
    QCoro::Task<std::optional<QString>> fetchArtwork(DownloadTask task, std::optional<QString> reference,
                                                     QString kind);

    Clock& clock_;
    TimerFactory& timers_;
    DownloadSpeedTracker& speed_;
    HttpClient http_;
    std::shared_ptr<DownloadDatabase> db_;
    QHash<QString, Handle> handles_;
    bool disposed_ = false;
    DownloadPlanResolver resolver_;
    DownloadArtworkFetcher artwork_;
    int maxConcurrent_ = 2;
    bool autoStartQueued_ = true;
    bool recovering_ = false;
    std::unique_ptr<Timer> stallTimer_;
    QMetaObject::Connection selfSubscription_;
    std::function<QString()> directory_;
};

// A new service with default options; nothing runs until it gets a database.
std::shared_ptr<NativeDownloadService> createNativeDownloadService(NativeDownloadServiceOptions options = {});

// The desktop build's foreground task entry, which is never started (the
// download notices are DownloadNotificationService's).
void downloadTaskCallback();

}  // namespace tavro
