#pragma once

// The one entry point through which the application downloads items for
// offline play: it queues requests as task records, runs at most a set
// number of transfers at once, lets the user pause, resume, restart, retry,
// cancel and delete, and publishes every change of a task.
#include "player/core/downloads/download_database.h"
#include "player/domain/download_plan.h"
#include "player/domain/download_request.h"
#include "player/domain/item_detail.h"

#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// Turns a task into its download plan through the task's source.
using DownloadPlanResolver = std::function<QCoro::Task<DownloadPlan>(DownloadTask)>;

// Where an artwork reference of a task's source is fetched from; none when
// the source is not there.
struct ArtworkFetch {
    QString url;
    QMap<QString, QString> headers;
};
using DownloadArtworkFetcher = std::function<QCoro::Task<std::optional<ArtworkFetch>>(DownloadTask, QString)>;

struct AccountDownloadTotals {
    qint64 bytes = 0;
    int count = 0;

    friend bool operator==(const AccountDownloadTotals&, const AccountDownloadTotals&) = default;
};

class DownloadService : public QObject {
    Q_OBJECT
public:
    virtual QCoro::Task<DownloadTask> start(DownloadRequest request) = 0;
    virtual QCoro::Task<void> pauseDownload(QString id) = 0;
    virtual QCoro::Task<void> resumeDownload(QString id) = 0;
    virtual QCoro::Task<void> restartDownload(QString id) = 0;
    virtual QCoro::Task<void> retryDownload(QString id) = 0;
    virtual QCoro::Task<int> retryAllFailed() = 0;
    virtual QCoro::Task<int> dismissAllFailed() = 0;
    virtual QCoro::Task<void> cancelDownload(QString id) = 0;
    virtual QCoro::Task<int> cancelAllQueued() = 0;
    // Raises std::logic_error("Media not found") without a finished download.
    virtual QCoro::Task<void> deleteDownload(ItemRef ref) = 0;
    virtual QCoro::Task<int> deleteSeasonDownloads(SourceId source, QString showId, int seasonNumber) = 0;
    virtual QCoro::Task<int> deleteSeriesDownloads(SourceId source, QString showId) = 0;
    virtual QCoro::Task<int> deleteAccountDownloads(QString accountId) = 0;
    virtual QCoro::Task<int> deleteDownloadsOfUnknownAccounts(QSet<QString> knownAccountIds) = 0;

    virtual std::vector<DownloadTask> getActiveDownloads() const = 0;
    virtual int getActiveDownloadCount() const = 0;
    // The finished download of the item (same source and item id), or none;
    // none as well while there is no database.
    virtual std::optional<DownloadedMedia> getDownloaded(const ItemRef& ref) const = 0;
    virtual std::vector<DownloadedMedia> getDownloadedMedia() const = 0;
    bool isDownloaded(const ItemRef& ref) const { return getDownloaded(ref).has_value(); }
    virtual AccountDownloadTotals accountDownloads(const QString& accountId) const = 0;
    virtual qint64 getTotalStorageUsed() const = 0;
    virtual bool hasAvailableSlots() const = 0;
    // The database given by setDatabase, or none.
    virtual std::shared_ptr<DownloadDatabase> database() const = 0;

    virtual void applySettings(bool autoStartQueued, int maxConcurrentDownloads) = 0;
    virtual void setPlanResolver(DownloadPlanResolver resolver) = 0;
    virtual void setArtworkFetcher(DownloadArtworkFetcher fetcher) = 0;
    virtual void setDatabase(std::shared_ptr<DownloadDatabase> database) = 0;

    virtual QCoro::Task<void> recoverStuckDownloads() = 0;
    virtual QCoro::Task<void> checkForStalls() = 0;
    virtual QCoro::Task<void> cleanupOldTaskRecords() = 0;
    virtual QCoro::Task<void> cleanupOrphanedFiles() = 0;
    // Stops every transfer; nothing is published afterwards.
    virtual void dispose() = 0;

Q_SIGNALS:
    // Every task snapshot the service publishes, in order.
    void progress(const tavro::DownloadTask& task);
};

}  // namespace tavro
