/*
 * Connects the download database and service to the provider container and publishes what can be
 * watched: the queue, failures, finished media, storage use, speeds and quota. The database is
 * opened first, the service is built on top of it, and the lists are computed again from the
 * database whenever one of its boxes changes. Queue, failures and media are filtered by visible
 * source as they are published, so records of hidden sources stay stored. Apart from that, a sweep
 * follows the account registry and deletes downloads of accounts that are gone, one pass at a
 * time.
 */
#include "player/core/downloads/download_providers.h"

#include "player/core/downloads/download_notifications.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace tavro {

// The negated comparison also catches NaN, which would slip through a test for zero or less. Zero,
// negative and NaN speeds give an empty string; 1536.4 is rounded to 1536 before formatting.
QString DownloadSpeedInfo::speedDisplay() const {
    if (!(bytesPerSecond > 0)) return QString();
    return formatDownloadBytes(std::llround(bytesPerSecond)) + QStringLiteral("/s");
}

// -- database and service --------------------------------------------------------

QCoro::Task<std::shared_ptr<DownloadDatabase>> _openDownloadDatabase(Ref ref) {
    auto database = getDownloadDatabase();
    co_await database->initialize();
    // A dispose callback is a plain function and cannot await, so the close is spawned. The
    // capture keeps the database alive until then.
    ref.onDispose([database] { spawnGuarded(QStringLiteral("close the download database"), database->close()); });
    co_return database;
}

// Order matters: the service gets its database and its limits before the resolver and the artwork
// fetcher. A change of the watched database provider rebuilds the whole service.
QCoro::Task<std::shared_ptr<DownloadService>> _buildDownloadManager(Ref ref) {
    const auto database = co_await ref.watchFuture(downloadDatabaseProvider);
    ProviderContainer& container = ref.container();
    auto service = createNativeDownloadService();
    service->setDatabase(database);
    // Read through the container rather than watched. A watch would rebuild this provider on each
    // settings change, and the dispose callback below would then stop the running transfers.
    const DownloadSettings settings = co_await container.future(downloadSettingsProvider);
    service->applySettings(settings.autoStartQueued, settings.maxConcurrentDownloads);
    // The settings listener must not keep the service alive, so it holds a weak pointer and does
    // nothing once the service is gone.
    std::weak_ptr<NativeDownloadService> weak = service;
    // Later settings reach the running service; it is never rebuilt for them.
    ref.listen(downloadSettingsProvider, [weak](const auto&, const AsyncValue<DownloadSettings>& next) {
        const auto* value = next.valueOrNull();
        // While the settings are loading or have failed there may be no value; the service then
        // keeps the limits it was last given.
        if (auto s = weak.lock(); s && value) s->applySettings(value->autoStartQueued, value->maxConcurrentDownloads);
    });
    service->setPlanResolver(downloadPlanResolver(container));
    service->setArtworkFetcher(downloadArtworkFetcher(container));
    // Finished and failed downloads show a desktop notice.
    const QMetaObject::Connection notices = QObject::connect(
        service.get(), &DownloadService::progress, service.get(),
        [](const DownloadTask& task) { DownloadNotificationService::instance().taskChanged(task); });
    // Notices are cut off first, so that updates sent while the service shuts down do not reach
    // the desktop. The callback owns a reference, so the service still exists when dispose is
    // called.
    ref.onDispose([service, notices] {
        QObject::disconnect(notices);
        service->dispose();
        DownloadNotificationService::instance().stop();
    });
    co_return service;
}

// Tells whether the account behind a source is still registered. The colon belongs to the match:
// account acc fits the source acc:owner:srv, while account ac does not.
bool _sourceMayReturn(ProviderContainer& container, const SourceId& source) {
    const auto registry = container.read(sourceRecordsProvider);
    const SourceSnapshot* snapshot = registry.valueOrNull();
    // Without a loaded registry nothing can be said about the account, so the source is treated as
    // one that may come back.
    if (!snapshot) return true;
    return std::any_of(snapshot->records.begin(), snapshot->records.end(), [&](const SourceAccountRecord& r) {
        return source.value.startsWith(r.account().id + u':');
    });
}

namespace {

// Turns a task into a plan or into one of two kinds of error. A source that is missing while its
// account may still exist is unreachable; a missing account, or a source that cannot download, is
// unsupported. The task is taken by value because the coroutine needs it after the caller has
// returned.
QCoro::Task<DownloadPlan> resolvePlan(ProviderContainer* container, DownloadTask task) {
    const SourceId source = task.source();
    const auto media = container->read(mediaSourceProvider(source));
    if (media) {
        // The pointer comes from media, which stays in this coroutine's frame until resolve has
        // finished.
        if (auto* downloadable = media->as<Downloadable>()) {
            const ItemRef ref = task.itemRef();
            const std::optional<QString> resolution = task.resolution;
            co_return co_await downloadable->resolve(ref, resolution);
        }
        throw SourceException::ofFault(SourceFault::serverGone, std::nullopt, SourceErrorKind::unsupported);
    }
    // Reached when the source is absent, for instance before the registry has loaded. Reporting it
    // as gone here would condemn downloads whose account is still there.
    if (_sourceMayReturn(*container, source)) throw SourceException(SourceErrorKind::unreachable);
    throw SourceException::ofFault(SourceFault::serverGone, std::nullopt, SourceErrorKind::unsupported);
}

// A missing source and a source without artwork both give an empty result, where resolvePlan
// throws for a missing source.
QCoro::Task<std::optional<ArtworkFetch>> fetchArtworkOf(ProviderContainer* container, DownloadTask task,
                                                        QString reference) {
    const auto media = container->read(mediaSourceProvider(task.source()));
    if (!media) co_return std::nullopt;
    const ArtworkRef ref{reference};
    const int width = 600;
    const std::optional<ArtworkRequest> request = co_await media->artwork(ref, width);
    if (!request) co_return std::nullopt;
    co_return ArtworkFetch{request->url, request->headers};
}

}  // namespace

// The closure keeps the container's address, so the container must outlive the service that holds
// the resolver.
DownloadPlanResolver downloadPlanResolver(ProviderContainer& container) {
    return [c = &container](DownloadTask task) { return resolvePlan(c, std::move(task)); };
}

DownloadArtworkFetcher downloadArtworkFetcher(ProviderContainer& container) {
    return [c = &container](DownloadTask task, QString reference) {
        // Both values are moved into the coroutine's parameters and so live in its frame,
        // independent of this call.
        return fetchArtworkOf(c, std::move(task), std::move(reference));
    };
}

// -- published lists -------------------------------------------------------------

QSet<SourceId> _visibleDownloadSources(Ref ref) {
    QSet<SourceId> visible;
    // Watching the sources rebuilds this set when they change, and with it the lists that watch
    // the set.
    for (const Source& source : ref.watch(sourcesProvider)) visible.insert(source.id());
    return visible;
}

namespace {

// The database and service once both are there; none while loading (the
// provider is rebuilt when they arrive). Errors go to the emitter.
template <typename T>
std::optional<std::pair<std::shared_ptr<DownloadDatabase>, std::shared_ptr<DownloadService>>> ready(
    const Ref& ref, const StreamEmitter<T>& emit, bool needService = true) {
    // The watch matters even when there is no value yet: it is what rebuilds the calling provider
    // once the database arrives.
    const auto database = ref.watch(downloadDatabaseProvider);
    if (database.hasError()) {
        emit.error(database.error());
        return std::nullopt;
    }
    // Stays null when the caller passes needService as false, so such a caller must not use the
    // second half of the pair.
    std::shared_ptr<DownloadService> service;
    if (needService) {
        const auto manager = ref.watch(downloadManagerProvider);
        if (manager.hasError()) {
            emit.error(manager.error());
            return std::nullopt;
        }
        if (!manager.hasValue()) return std::nullopt;
        service = manager.value();
    }
    // Tested after the manager has been watched, so that while both are loading both are
    // subscribed.
    if (!database.hasValue()) return std::nullopt;
    return std::make_pair(database.value(), service);
}

// Publishes `read(database)` now and again after every change of the
// tasks box (or the media box).
template <typename T, typename Read>
void publishOnChange(const Ref& ref, const StreamEmitter<T>& emit, const std::shared_ptr<DownloadDatabase>& database,
                     bool media, Read read) {
    // The connection made below belongs to the database itself. A strong pointer in its callback
    // would make the database keep itself alive.
    std::weak_ptr<DownloadDatabase> weak = database;
    const auto compute = [weak, emit, read] {
        if (const auto db = weak.lock()) emit.data(read(*db));
    };
    // Publishes the present state at once; otherwise watchers would see nothing until the first
    // change.
    compute();
    auto* db = database.get();
    // The database is sender and receiver, so the connection also ends with it. The media flag
    // picks the box whose changes trigger a new read, and it has to match what read looks at.
    const auto c = media ? QObject::connect(db, &DownloadDatabase::mediaChanged, db, [compute](const BoxChange&) { compute(); })
                         : QObject::connect(db, &DownloadDatabase::tasksChanged, db, [compute](const BoxChange&) { compute(); });
    // A rebuild of the provider connects again; without this the old callback would go on
    // computing for an emitter that has been replaced.
    ref.onDispose([c] { QObject::disconnect(c); });
}

// Paused, stalled and interrupted tasks are not finished, so they stay in the published queue.
bool isFinished(const DownloadTask& t) {
    return t.status == download_status::failed || t.status == download_status::completed ||
           t.status == download_status::cancelled;
}

}  // namespace

void _downloadQueue(Ref ref, StreamEmitter<std::vector<DownloadTask>> emit) {
    const QSet<SourceId> visible = ref.watch(visibleDownloadSourcesProvider);
    const auto parts = ready(ref, emit);
    if (!parts) return;
    // The set is captured by value because the callback runs long after this function has
    // returned. A change of visibility rebuilds the provider and brings in a new set.
    publishOnChange(ref, emit, parts->first, false, [visible](const DownloadDatabase& db) {
        std::vector<DownloadTask> out = db.getAllTasks();
        std::erase_if(out, [&](const DownloadTask& t) { return isFinished(t) || !visible.contains(t.source()); });
        return out;
    });
}

void _failedDownloads(Ref ref, StreamEmitter<std::vector<DownloadTask>> emit) {
    const QSet<SourceId> visible = ref.watch(visibleDownloadSourcesProvider);
    // The service is not needed for reading failures, so this list appears even while the manager
    // is loading or has failed.
    const auto parts = ready(ref, emit, false);
    if (!parts) return;
    publishOnChange(ref, emit, parts->first, false, [visible](const DownloadDatabase& db) {
        std::vector<DownloadTask> out = db.getAllTasks();
        std::erase_if(out, [&](const DownloadTask& t) {
            return t.status != download_status::failed || !visible.contains(t.source());
        });
        // Newest first; tasks created at the same instant keep the order in which the database
        // returned them.
        std::stable_sort(out.begin(), out.end(),
                         [](const DownloadTask& a, const DownloadTask& b) { return a.createdAt > b.createdAt; });
        return out;
    });
}

void _downloadedMedia(Ref ref, StreamEmitter<std::vector<DownloadedMedia>> emit) {
    const QSet<SourceId> visible = ref.watch(visibleDownloadSourcesProvider);
    const auto parts = ready(ref, emit);
    if (!parts) return;
    // The true selects the media box, so progress written to tasks does not cause the media list
    // to be read again.
    publishOnChange(ref, emit, parts->first, true, [visible](const DownloadDatabase& db) {
        std::vector<DownloadedMedia> out = db.getAllMedia();
        std::erase_if(out, [&](const DownloadedMedia& m) { return !visible.contains(m.source()); });
        return out;
    });
}

// No filter by visible source here: files of hidden sources take up space as well, so they count
// towards the total.
void _storageUsage(Ref ref, StreamEmitter<qint64> emit) {
    const auto parts = ready(ref, emit);
    if (!parts) return;
    publishOnChange(ref, emit, parts->first, true, [](const DownloadDatabase& db) { return db.getTotalStorageUsed(); });
}

void _downloadSpeedInfo(Ref ref, StreamEmitter<std::map<QString, DownloadSpeedInfo>> emit) {
    const auto manager = ref.watch(downloadManagerProvider);
    if (manager.hasError()) {
        emit.error(manager.error());
        return;
    }
    if (!manager.hasValue()) return;
    // Shared because the callback needs the same map from one update to the next, after this
    // function has returned.
    auto speeds = std::make_shared<std::map<QString, DownloadSpeedInfo>>();
    // The empty map takes watchers out of the loading state before the first progress update
    // arrives.
    emit.data(*speeds);
    DownloadService* service = manager.value().get();
    const auto c = QObject::connect(service, &DownloadService::progress, service, [speeds, emit](const DownloadTask& t) {
        if (download_status::isRunning(t.status)) {
            (*speeds)[t.id] = DownloadSpeedInfo{DownloadSpeedTracker::instance().getSpeedBytesPerSecond(t.id)};
            emit.data(*speeds);
        } else {
            speeds->erase(t.id);
        }
    });
    ref.onDispose([c] { QObject::disconnect(c); });
}

QCoro::Task<bool> _isItemDownloaded(Ref ref, ItemRef item) {
    const auto service = co_await ref.watchFuture(downloadManagerProvider);
    co_return service->isDownloaded(item);
}

// -- quota -------------------------------------------------------------------------

StorageQuotaStatus storageQuotaStatus(qint64 usedBytes, const StorageSettings& settings,
                                      const std::vector<DownloadTask>& queue) {
    StorageQuotaStatus status;
    status.usedBytes = usedBytes;
    status.maxBytes = settings.maxBytes;
    // Warning and full are judged by the bytes already used. The in-progress and queued sums below
    // are reported beside them and do not change either flag.
    status.isWarning = settings.isWarningThresholdExceeded(usedBytes);
    status.isFull = settings.isStorageFull(usedBytes);
    status.storageSettings = settings;
    // A task of unknown size adds 0, and one that is neither running nor waiting adds to neither
    // sum. With 700 running, 300 waiting and a waiting task of unknown size the result is 700 in
    // progress and 300 queued.
    for (const DownloadTask& t : queue) {
        const qint64 size = t.fileSize.value_or(0);
        if (download_status::isRunning(t.status))
            status.inProgressBytes += size;
        else if (download_status::isWaiting(t.status))
            status.queuedBytes += size;
    }
    return status;
}

// All three futures are requested before the first co_await. They load side by side, and a change
// of any of them is tracked from the start rather than after the earlier ones have finished.
QCoro::Task<StorageQuotaStatus> _storageQuotaStatus(Ref ref) {
    auto usedFuture = ref.watchFuture(storageUsageProvider);
    auto settingsFuture = ref.watchFuture(storageSettingsProvider);
    auto queueFuture = ref.watchFuture(downloadQueueProvider);
    const qint64 used = co_await std::move(usedFuture);
    const StorageSettings settings = co_await std::move(settingsFuture);
    const std::vector<DownloadTask> queue = co_await std::move(queueFuture);
    co_return storageQuotaStatus(used, settings, queue);
}

// Requests both futures before awaiting either, for the same reason as the quota status above.
QCoro::Task<std::shared_ptr<StorageCleanupService>> _storageCleanupService(Ref ref) {
    auto databaseFuture = ref.watchFuture(downloadDatabaseProvider);
    auto serviceFuture = ref.watchFuture(downloadManagerProvider);
    auto database = co_await std::move(databaseFuture);
    auto service = co_await std::move(serviceFuture);
    co_return std::make_shared<StorageCleanupService>(std::move(database), std::move(service));
}

// Deletes finished downloads from the oldest on until enough is freed, and returns the sum, which
// can exceed the request. With sizes 40, 30 and 50 and 60 to free, the first two go and 70 is
// returned. A request of zero or less deletes nothing.
QCoro::Task<qint64> StorageCleanupService::cleanup(CleanupPolicy, qint64 bytesToFree) {
    // The copy keeps the service alive over the awaits. After the media list has been read,
    // nothing in the loop uses a member of this object.
    const std::shared_ptr<DownloadService> service = service_;
    // A snapshot, so the records deleted below do not disturb the loop over it.
    std::vector<DownloadedMedia> media = database_->getAllMedia();
    std::stable_sort(media.begin(), media.end(),
                     [](const DownloadedMedia& a, const DownloadedMedia& b) { return a.downloadedAt < b.downloadedAt; });
    qint64 freed = 0;
    for (const DownloadedMedia& m : media) {
        if (freed >= bytesToFree) break;
        const ItemRef ref = m.itemRef();
        co_await service->deleteDownload(ref);
        // Adds the size stored in the record, not one measured on disk.
        freed += m.fileSize;
    }
    co_return freed;
}

// -- orphan sweep --------------------------------------------------------------------

namespace {

// Shared by the registry listener and the running sweep. An empty lastSwept means no sweep has
// succeeded yet, which differs from a sweep made with an empty set of accounts. A set rerun asks
// the running sweep for one more pass.
struct SweepState {
    std::optional<QSet<QString>> lastSwept;
    bool running = false;
    bool rerun = false;
};

// Loading and failed states give no result instead of an empty set. An empty set would mean that
// no account exists, and the sweep would delete the downloads of them all.
std::optional<QSet<QString>> knownAccountIds(ProviderContainer& container) {
    const auto registry = container.read(sourceRecordsProvider);
    if (!registry.isData()) return std::nullopt;
    QSet<QString> ids;
    for (const SourceAccountRecord& record : registry.value().records) ids.insert(record.account().id);
    return ids;
}

QCoro::Task<void> sweepOnce(ProviderContainer* container, std::shared_ptr<SweepState> state) {
    try {
        const auto service = co_await container->future(downloadManagerProvider);
        // Read after the await, since the accounts may have changed while the service was being
        // built.
        const auto known = knownAccountIds(*container);
        if (!known || known == state->lastSwept) co_return;
        const QSet<QString> ids = *known;
        const int removed = co_await service->deleteDownloadsOfUnknownAccounts(ids);
        // Recorded after the deletion has succeeded. If it throws, the old value stays, and the
        // next registry change tries the same accounts again.
        state->lastSwept = ids;
        if (removed > 0)
            qInfo().noquote() << QStringLiteral("[downloads] Removed %1 download(s) of accounts that no longer exist")
                                     .arg(removed);
    } catch (...) {
        // Errors must end here. If one escaped, runSweeps would not reset running, and later
        // registry changes would do no more than set rerun.
        qWarning().noquote() << QStringLiteral("[downloads] Orphan sweep failed: ") +
                                    describeException(std::current_exception());
    }
}

// Repeats while changes keep arriving. If the accounts go from A and B to A alone during a pass,
// the listener sets rerun and a second pass works with the new set.
QCoro::Task<void> runSweeps(ProviderContainer* container, std::shared_ptr<SweepState> state) {
    state->running = true;
    do {
        // Cleared before the pass rather than after it, so that a request made during the pass is
        // not lost.
        state->rerun = false;
        co_await sweepOnce(container, state);
    } while (state->rerun);
    // Nothing suspends between the last test of rerun and this line, so a listener on the same
    // thread cannot put a request in between.
    state->running = false;
}

}  // namespace

void _orphanDownloadSweep(Ref ref) {
    // Lives as long as the listener or a running sweep holds it. A rebuilt provider starts with a
    // fresh state and sweeps again.
    auto state = std::make_shared<SweepState>();
    ProviderContainer* container = &ref.container();
    // The listener fires at once as well as on changes, so accounts that are already loaded are
    // swept without waiting for the next change.
    ref.listen(
        sourceRecordsProvider,
        [state, container](const auto&, const AsyncValue<SourceSnapshot>&) {
            const auto known = knownAccountIds(*container);
            // Registry updates that leave the set of account ids as it was, such as a change
            // inside a record, end here.
            if (!known || known == state->lastSwept) return;
            if (state->running) {
                state->rerun = true;
                return;
            }
            spawnGuarded(QStringLiteral("orphan download sweep"), runSweeps(container, state));
        },
        ListenOptions{.fireImmediately = true});
}

// Neither this provider nor the manager is disposed when its last watcher leaves, so downloads are
// not tied to something watching them. The providers below are, which also ends their database
// connections.
const FutureProvider<std::shared_ptr<DownloadDatabase>> downloadDatabaseProvider{"downloadDatabaseProvider",
                                                                                 &_openDownloadDatabase};

const FutureProvider<std::shared_ptr<DownloadService>> downloadManagerProvider{"downloadManagerProvider",
                                                                               &_buildDownloadManager};

const Provider<QSet<SourceId>> visibleDownloadSourcesProvider{
    "visibleDownloadSourcesProvider", &_visibleDownloadSources, {.autoDispose = true}};

const StreamProvider<std::vector<DownloadTask>> downloadQueueProvider{"downloadQueueProvider", &_downloadQueue,
                                                                      {.autoDispose = true}};

const StreamProvider<std::vector<DownloadTask>> failedDownloadsProvider{
    "failedDownloadsProvider", &_failedDownloads, {.autoDispose = true}};

const StreamProvider<std::vector<DownloadedMedia>> downloadedMediaProvider{
    "downloadedMediaProvider", &_downloadedMedia, {.autoDispose = true}};

const StreamProvider<qint64> storageUsageProvider{"storageUsageProvider", &_storageUsage,
                                                  {.autoDispose = true}};

const StreamProvider<std::map<QString, DownloadSpeedInfo>> downloadSpeedInfoProvider{
    "downloadSpeedInfoProvider", &_downloadSpeedInfo, {.autoDispose = true}};

// Holds one provider for each item asked about, and each is dropped when nothing watches it any
// more.
const ProviderFamily<FutureProvider<bool>, ItemRef> isItemDownloadedProvider{
    "isItemDownloadedProvider", &_isItemDownloaded, {.autoDispose = true}};

const FutureProvider<StorageQuotaStatus> storageQuotaStatusProvider{
    "storageQuotaStatusProvider", &_storageQuotaStatus, {.autoDispose = true}};

const FutureProvider<std::shared_ptr<StorageCleanupService>> storageCleanupServiceProvider{
    "storageCleanupServiceProvider", &_storageCleanupService, {.autoDispose = true}};

// The value true carries no information. Watching the provider is what keeps the registry listener
// in place; when the last watcher leaves, it is disposed.
const Provider<bool> orphanDownloadSweepProvider{"orphanDownloadSweepProvider",
                                                 [](Ref ref) {
                                                     _orphanDownloadSweep(ref);
                                                     return true;
                                                 },
                                                 {.autoDispose = true}};

}  // namespace tavro
