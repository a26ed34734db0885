#pragma once

// The provider layer of downloads: the one database and service of the
// process, wired to the stored settings and to the source registry, and what
// the database holds published for screens (queue, failed, finished, storage
// used, speeds, whether an item is downloaded), with the storage quota.
#include "player/core/downloads/download_settings_store.h"
#include "player/core/downloads/native_download_service.h"
#include "player/foundation/state/provider.h"

#include <QHash>
#include <QSet>

#include <map>
#include <memory>
#include <vector>

namespace tavro {

struct DownloadSpeedInfo {
    double bytesPerSecond = 0;
    // "" when not above 0, else the rounded speed formatted + "/s".
    QString speedDisplay() const;

    friend bool operator==(const DownloadSpeedInfo&, const DownloadSpeedInfo&) = default;
};

QCoro::Task<std::shared_ptr<DownloadDatabase>> _openDownloadDatabase(Ref ref);
QCoro::Task<std::shared_ptr<DownloadService>> _buildDownloadManager(Ref ref);

extern const FutureProvider<std::shared_ptr<DownloadDatabase>> downloadDatabaseProvider;
extern const FutureProvider<std::shared_ptr<DownloadService>> downloadManagerProvider;

// The plan of a task through its source's Downloadable facet; a missing
// source is unreachable while it may come back, else gone for good.
DownloadPlanResolver downloadPlanResolver(ProviderContainer& container);
// Whether a task of `source` may find its source again: true while the
// registry is not loaded, else whether an account of the registry owns it.
bool _sourceMayReturn(ProviderContainer& container, const SourceId& source);
// The source's artwork at width 600; none without the source.
DownloadArtworkFetcher downloadArtworkFetcher(ProviderContainer& container);

QSet<SourceId> _visibleDownloadSources(Ref ref);
extern const Provider<QSet<SourceId>> visibleDownloadSourcesProvider;

void _downloadQueue(Ref ref, StreamEmitter<std::vector<DownloadTask>> emit);
void _failedDownloads(Ref ref, StreamEmitter<std::vector<DownloadTask>> emit);
void _downloadedMedia(Ref ref, StreamEmitter<std::vector<DownloadedMedia>> emit);
void _storageUsage(Ref ref, StreamEmitter<qint64> emit);
void _downloadSpeedInfo(Ref ref, StreamEmitter<std::map<QString, DownloadSpeedInfo>> emit);

// Active tasks of visible sources in database order.
extern const StreamProvider<std::vector<DownloadTask>> downloadQueueProvider;
// Failed tasks of visible sources, newest first.
extern const StreamProvider<std::vector<DownloadTask>> failedDownloadsProvider;
// Finished downloads of visible sources, newest first.
extern const StreamProvider<std::vector<DownloadedMedia>> downloadedMediaProvider;
// Bytes of every finished download, visible or not.
extern const StreamProvider<qint64> storageUsageProvider;
extern const StreamProvider<std::map<QString, DownloadSpeedInfo>> downloadSpeedInfoProvider;

QCoro::Task<bool> _isItemDownloaded(Ref ref, ItemRef item);
extern const ProviderFamily<FutureProvider<bool>, ItemRef> isItemDownloadedProvider;

// -- storage quota -------------------------------------------------------------

struct StorageQuotaStatus {
    qint64 usedBytes = 0;
    std::optional<qint64> maxBytes;
    bool isWarning = false;
    bool isFull = false;
    StorageSettings storageSettings;
    qint64 inProgressBytes = 0;  // running tasks' sizes
    qint64 queuedBytes = 0;      // waiting tasks' sizes
};

StorageQuotaStatus storageQuotaStatus(qint64 usedBytes, const StorageSettings& settings,
                                      const std::vector<DownloadTask>& queue);

QCoro::Task<StorageQuotaStatus> _storageQuotaStatus(Ref ref);
extern const FutureProvider<StorageQuotaStatus> storageQuotaStatusProvider;

// What the storage settings sheet's "Clean Up Now" works with.
class StorageCleanupService {
public:
    StorageCleanupService(std::shared_ptr<DownloadDatabase> database, std::shared_ptr<DownloadService> service)
        : database_(std::move(database)), service_(std::move(service)) {}
    qint64 getTotalCleanableBytes() const { return database_->getTotalStorageUsed(); }
    // Deletes finished downloads, oldest first, until at least `bytesToFree`
    // are freed or none is left; answers the recorded sizes deleted. Both
    // policies take the same order: a finished record keeps only the time it
    // finished. A failing deletion ends the clean-up with its error.
    QCoro::Task<qint64> cleanup(CleanupPolicy policy, qint64 bytesToFree);
    const std::shared_ptr<DownloadDatabase>& database() const { return database_; }
    const std::shared_ptr<DownloadService>& service() const { return service_; }

private:
    std::shared_ptr<DownloadDatabase> database_;
    std::shared_ptr<DownloadService> service_;
};

QCoro::Task<std::shared_ptr<StorageCleanupService>> _storageCleanupService(Ref ref);
extern const FutureProvider<std::shared_ptr<StorageCleanupService>> storageCleanupServiceProvider;

// -- orphan sweep ----------------------------------------------------------------

// Removes the downloads of accounts that are no longer configured, whenever
// the set of accounts changes; lives while watched (by the app shell).
void _orphanDownloadSweep(Ref ref);
extern const Provider<bool> orphanDownloadSweepProvider;

}  // namespace tavro
