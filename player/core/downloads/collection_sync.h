#pragma once

// Collections the user keeps downloaded: the stored entries (box
// "collection_sync", keys "<source id>:<collection id>", older entries under
// the bare collection id), syncing a collection's items into the queue, and
// the automatic sync at start and on every return to the foreground.
#include "player/core/downloads/download_providers.h"
#include "player/core/downloads/queue_source_season.h"
#include "player/core/sources/source_registry.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/provider.h"

#include <QMap>

#include <functional>
#include <map>

namespace tavro {

class AppLifecycleSource;

// "<source id>:<collection id>"
QString collectionSyncKey(const QString& sourceId, const QString& collectionId);

using CollectionSyncEntry = QMap<QString, QString>;  // name, resolution, sourceId, collectionId

struct CollectionSyncRef {
    QString sourceId;
    QString collectionId;
    QString toString() const { return sourceId + QStringLiteral(", ") + collectionId; }
    friend bool operator==(const CollectionSyncRef&, const CollectionSyncRef&) = default;
};
inline size_t qHash(const CollectionSyncRef& r, size_t seed = 0) noexcept {
    return qHashMulti(seed, r.sourceId, r.collectionId);
}

QCoro::Task<std::shared_ptr<Box>> _openCollectionSyncBox();
extern const FutureProvider<std::shared_ptr<Box>> collectionSyncBoxProvider;

// The stored entry for (source, collection), legacy keys included.
std::optional<std::pair<CollectionSyncEntry, QString>> _findCollectionSync(const Box& box, const QString& sourceId,
                                                                           const QString& collectionId,
                                                                           const std::optional<QString>& legacySourceId);

QCoro::Task<std::optional<CollectionSyncEntry>> _collectionSyncConfig(Ref ref, CollectionSyncRef key);
QCoro::Task<bool> _isCollectionSynced(Ref ref, CollectionSyncRef key);
QCoro::Task<std::map<QString, CollectionSyncEntry>> _allSyncedCollections(Ref ref);

extern const ProviderFamily<FutureProvider<std::optional<CollectionSyncEntry>>, CollectionSyncRef>
    collectionSyncConfigProvider;
extern const ProviderFamily<FutureProvider<bool>, CollectionSyncRef> isCollectionSyncedProvider;
// Every entry by box key, completed with "collectionId" and (when known)
// the legacy "sourceId".
extern const FutureProvider<std::map<QString, CollectionSyncEntry>> allSyncedCollectionsProvider;

using SaveCollectionSync =
    std::function<QCoro::Task<void>(QString sourceId, QString collectionId, QString name, QString resolution)>;
using RemoveCollectionSync = std::function<QCoro::Task<void>(QString sourceId, QString collectionId)>;
SaveCollectionSync _saveCollectionSync(ProviderContainer& container);
RemoveCollectionSync _removeCollectionSync(ProviderContainer& container);
extern const Provider<SaveCollectionSync> saveCollectionSyncProvider;
extern const Provider<RemoveCollectionSync> removeCollectionSyncProvider;

// Drops the entries of a removed account's sources (and, for the legacy
// account, the bare-keyed entries without a source).
QCoro::Task<void> deleteCollectionSyncFor(ProviderContainer& container, QSet<QString> sourceIds, bool legacy);

// Removing an account removes its collection entries and its downloads.
class DownloadAccountCleanup : public AccountCleanup {
public:
    explicit DownloadAccountCleanup(ProviderContainer& container) : container_(container) {}
    QCoro::Task<void> deleteCollectionSyncFor(QStringList sourceIds, bool includeLegacy) override;
    QCoro::Task<std::shared_ptr<AccountDownloads>> downloadService() override;

private:
    ProviderContainer& container_;
};

// -- syncing items -----------------------------------------------------------------

DownloadMetadata summaryDownloadMetadata(const ItemSummary& summary);
QCoro::Task<std::vector<ItemSummary>> allCollectionItems(MediaSource& source, QString collectionId);
QCoro::Task<std::vector<ItemSummary>> _seasonsOf(MediaSource& source, ItemRef showRef);
// Queues every film and every episode of every series of `items` that is
// neither downloaded nor in `activeTasks`.
QCoro::Task<CollectionSyncResult> syncCollectionItems(std::vector<ItemSummary> items, DownloadService& service,
                                                      QString resolution, std::vector<DownloadTask> activeTasks,
                                                      MediaSource& source);

// Syncs every stored collection after the shell's first frame and on every
// return to the foreground, at most once in 300 s.
class CollectionAutoSync {
public:
    static constexpr std::chrono::seconds debounce{300};
    using QueuedCallback = std::function<void(int queued)>;
    // Runs the callback once after the next drawn frame.
    using AfterFrame = std::function<void(std::function<void()>)>;

    explicit CollectionAutoSync(ProviderContainer& container, Clock& clock = Clock::system());
    ~CollectionAutoSync();

    void install(QueuedCallback onQueued, AfterFrame afterFrame);
    // The number of downloads queued.
    QCoro::Task<int> run();
    void dispose();

private:
    QCoro::Task<void> notifyQueued();
    QCoro::Task<int> syncAll();

    ProviderContainer& container_;
    Clock& clock_;
    std::optional<qint64> lastRunMs_;
    std::shared_ptr<AppLifecycleSource> lifecycle_;
    QMetaObject::Connection lifecycleConnection_;
    QueuedCallback onQueued_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
