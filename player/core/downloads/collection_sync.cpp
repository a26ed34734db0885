/*
 * Stores which collections are to be kept downloaded and turns those entries into queued
 * downloads. The query providers, the save and remove functions and the account cleanup share one
 * box, opened through collectionSyncBoxProvider; a write has to invalidate the providers computed
 * from it. _findCollectionSync hides that an entry may sit under "source:collection" or under the
 * bare collection id. CollectionAutoSync goes from run() to syncAll(), which lists the items of
 * each stored collection and passes them to syncCollectionItems. That function starts movies
 * itself and hands seasons to queueSourceSeason. Errors are caught for each collection, so a
 * failing one does not stop the next.
 */
#include "player/core/downloads/collection_sync.h"

#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/router/legacy_routes.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/storage/app_store.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

// Field names used when reading entries. saveEntry writes the same names as literals, so a rename
// has to be made in both places or saved entries lose their fields on reading.
const QString kName = QStringLiteral("name");
const QString kResolution = QStringLiteral("resolution");
const QString kSourceId = QStringLiteral("sourceId");
const QString kCollectionId = QStringLiteral("collectionId");

// Keeps just the string members of the stored object. A value that is not an object gives an empty
// entry instead of an error, so callers must check for the fields they need.
CollectionSyncEntry entryOf(const Json& value) {
    CollectionSyncEntry entry;
    if (!value.is_object()) return entry;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.value().is_string()) entry.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value()));
    }
    return entry;
}

// One-time read for the commands that run outside a provider; the overload below watches the same
// value for code that has a Ref.
std::optional<QString> legacySourceIdText(ProviderContainer& container) {
    const auto legacy = container.read(legacyTavroSourceIdProvider);
    return legacy ? std::optional<QString>(legacy->value) : std::nullopt;
}

std::optional<QString> legacySourceIdText(const Ref& ref) {
    const auto legacy = ref.watch(legacyTavroSourceIdProvider);
    return legacy ? std::optional<QString>(legacy->value) : std::nullopt;
}

// The query providers compute their results from the box when they run, so a write to the box
// alone does not refresh them. Both providers for this key and the full list have to be dropped
// after each change.
void invalidateEntry(ProviderContainer& container, const QString& sourceId, const QString& collectionId) {
    const CollectionSyncRef key{sourceId, collectionId};
    container.invalidate(isCollectionSyncedProvider(key));
    container.invalidate(collectionSyncConfigProvider(key));
    container.invalidate(allSyncedCollectionsProvider);
}

// Pads to at least two digits: 3 gives "03", 12 stays "12", 112 stays "112", and a missing number
// gives "00".
QString twoDigits(std::optional<int> n) { return QStringLiteral("%1").arg(n.value_or(0), 2, 10, QLatin1Char('0')); }

}  // namespace

QString collectionSyncKey(const QString& sourceId, const QString& collectionId) {
    return sourceId + u':' + collectionId;
}

// The app store must be initialized before a box is opened from it, hence the await first.
QCoro::Task<std::shared_ptr<Box>> _openCollectionSyncBox() {
    co_await initAppStore();
    co_return appBoxStore().open(QStringLiteral("collection_sync"));
}

// Returns the entry together with the key it was found under, because saveEntry and removeEntry
// need that key to delete the right record. The combined key is tried first and wins over a bare
// one.
std::optional<std::pair<CollectionSyncEntry, QString>> _findCollectionSync(const Box& box, const QString& sourceId,
                                                                           const QString& collectionId,
                                                                           const std::optional<QString>& legacySourceId) {
    const QString key = collectionSyncKey(sourceId, collectionId);
    if (const auto value = box.get<Json>(key)) return std::make_pair(entryOf(*value), key);
    if (const auto value = box.get<Json>(collectionId)) {
        const CollectionSyncEntry entry = entryOf(*value);
        // A bare key does not tell which source it belongs to. The entry's own sourceId decides,
        // and without one the entry counts as belonging to the legacy source.
        const std::optional<QString> owner =
            entry.contains(kSourceId) ? std::optional<QString>(entry.value(kSourceId)) : legacySourceId;
        // Take a bare "c7" without sourceId and the legacy source "s1": a lookup for "s1" finds
        // it, one for "s2" returns nullopt. With no legacy source the owner is empty and matches
        // no lookup.
        if (owner == sourceId) return std::make_pair(entry, collectionId);
    }
    return std::nullopt;
}

// Resolves with the same lookup as _isCollectionSynced, so the two agree on whether an entry
// exists. Nullopt means no entry for this source and collection.
QCoro::Task<std::optional<CollectionSyncEntry>> _collectionSyncConfig(Ref ref, CollectionSyncRef key) {
    const auto legacy = legacySourceIdText(ref);
    const auto box = co_await ref.watchFuture(collectionSyncBoxProvider);
    const auto found = _findCollectionSync(*box, key.sourceId, key.collectionId, legacy);
    co_return found ? std::optional<CollectionSyncEntry>(found->first) : std::nullopt;
}

QCoro::Task<bool> _isCollectionSynced(Ref ref, CollectionSyncRef key) {
    const auto legacy = legacySourceIdText(ref);
    const auto box = co_await ref.watchFuture(collectionSyncBoxProvider);
    co_return _findCollectionSync(*box, key.sourceId, key.collectionId, legacy).has_value();
}

QCoro::Task<std::map<QString, CollectionSyncEntry>> _allSyncedCollections(Ref ref) {
    const auto legacy = legacySourceIdText(ref);
    const auto box = co_await ref.watchFuture(collectionSyncBoxProvider);
    std::map<QString, CollectionSyncEntry> all;
    // The empty prefix matches all keys, combined and bare ones alike.
    for (const BoxEntry& stored : box->entriesWithPrefix(QString())) {
        const Json value = box->decode<Json>(stored.value);
        if (value.is_null()) continue;
        CollectionSyncEntry entry = entryOf(value);
        // Fills gaps in the returned copy only; the box is not changed. For an old entry the box
        // key is the collection id itself.
        if (!entry.contains(kCollectionId)) entry.insert(kCollectionId, stored.key);
        // Without a legacy source the field stays absent, so readers cannot rely on sourceId being
        // there.
        if (!entry.contains(kSourceId) && legacy) entry.insert(kSourceId, *legacy);
        all.emplace(stored.key, std::move(entry));
    }
    co_return all;
}

namespace {

// The strings are taken by value because the coroutine suspends before it uses them; references to
// the caller's strings could dangle by then.
QCoro::Task<void> saveEntry(ProviderContainer* container, QString sourceId, QString collectionId, QString name,
                            QString resolution) {
    const auto box = co_await container->future(collectionSyncBoxProvider);
    const auto legacy = legacySourceIdText(*container);
    // Looked up before writing, so the result still shows where the old entry was stored.
    const auto current = _findCollectionSync(*box, sourceId, collectionId, legacy);
    Json entry = Json::object();
    entry["name"] = name.toStdString();
    entry["resolution"] = resolution.toStdString();
    entry["sourceId"] = sourceId.toStdString();
    entry["collectionId"] = collectionId.toStdString();
    // Writing the new key and removing the old one go into one batch, applied in a single call.
    // Saving "c7" of source "s1" puts "s1:c7" and, if the entry was found under "c7", removes that
    // record.
    auto batch = box->batch();
    batch.put(collectionSyncKey(sourceId, collectionId), entry);
    // An entry of the single-server era moves to its new key.
    if (current && current->second == collectionId) batch.remove(collectionId);
    box->apply(batch);
    invalidateEntry(*container, sourceId, collectionId);
}

QCoro::Task<void> removeEntry(ProviderContainer* container, QString sourceId, QString collectionId) {
    const auto box = co_await container->future(collectionSyncBoxProvider);
    const auto legacy = legacySourceIdText(*container);
    // Removes the record under the key where it was found, which may be the bare one. If there is
    // no entry, nothing is removed, but the providers are still invalidated.
    if (const auto current = _findCollectionSync(*box, sourceId, collectionId, legacy)) box->remove(current->second);
    invalidateEntry(*container, sourceId, collectionId);
}

}  // namespace

// The returned function holds a plain pointer to the container, so it must not be called after the
// container is gone. The same applies to _removeCollectionSync.
SaveCollectionSync _saveCollectionSync(ProviderContainer& container) {
    return [c = &container](QString sourceId, QString collectionId, QString name, QString resolution) {
        return saveEntry(c, std::move(sourceId), std::move(collectionId), std::move(name), std::move(resolution));
    };
}

RemoveCollectionSync _removeCollectionSync(ProviderContainer& container) {
    return [c = &container](QString sourceId, QString collectionId) {
        return removeEntry(c, std::move(sourceId), std::move(collectionId));
    };
}

QCoro::Task<void> deleteCollectionSyncFor(ProviderContainer& container, QSet<QString> sourceIds, bool legacy) {
    // With no source ids and no legacy account nothing can match, so the box is not even opened.
    if (sourceIds.isEmpty() && !legacy) co_return;
    const auto box = co_await container.future(collectionSyncBoxProvider);
    auto batch = box->batch();
    for (const BoxEntry& stored : box->entriesWithPrefix(QString())) {
        const Json value = box->decode<Json>(stored.value);
        // Values that decode to null are left alone, as they are in _allSyncedCollections.
        if (value.is_null()) continue;
        const CollectionSyncEntry entry = entryOf(value);
        // The colon belongs to the prefix: id "s1" matches "s1:c7" but not "s10:c7".
        const bool byKey = std::any_of(sourceIds.begin(), sourceIds.end(),
                                       [&](const QString& id) { return stored.key.startsWith(id + u':'); });
        // Bare entries without a sourceId belong to the legacy account and go only when that
        // account is removed.
        const bool legacyBare = legacy && !entry.contains(kSourceId) && !stored.key.contains(u':');
        // Catches bare entries that name their source: key "c7" with sourceId "s1" is removed
        // along with "s1", although its key has no prefix.
        const bool bySource = entry.contains(kSourceId) && sourceIds.contains(entry.value(kSourceId));
        if (byKey || legacyBare || bySource) batch.remove(stored.key);
    }
    // Removals are collected during the loop and applied afterwards, so the box is not changed
    // while its entries are being walked.
    if (!batch.isEmpty()) box->apply(batch);
    container.invalidate(allSyncedCollectionsProvider);
}

namespace {

// Adapter that offers a DownloadService through the AccountDownloads interface. It shares
// ownership, so the service lives at least as long as the adapter.
class ServiceAccountDownloads : public AccountDownloads {
public:
    explicit ServiceAccountDownloads(std::shared_ptr<DownloadService> service) : service_(std::move(service)) {}
    QCoro::Task<void> deleteAccountDownloads(QString accountId) override {
        co_await service_->deleteAccountDownloads(accountId);
    }

private:
    std::shared_ptr<DownloadService> service_;
};

}  // namespace

QCoro::Task<void> DownloadAccountCleanup::deleteCollectionSyncFor(QStringList sourceIds, bool includeLegacy) {
    const QSet<QString> ids(sourceIds.begin(), sourceIds.end());
    // The qualified name is required: inside the class, the member of the same name hides the free
    // function.
    co_await tavro::deleteCollectionSyncFor(container_, ids, includeLegacy);
}

// Waits for the download manager to be ready before wrapping it; an error from that provider
// reaches the caller.
QCoro::Task<std::shared_ptr<AccountDownloads>> DownloadAccountCleanup::downloadService() {
    auto service = co_await container_.future(downloadManagerProvider);
    co_return std::make_shared<ServiceAccountDownloads>(std::move(service));
}

// -- syncing items -----------------------------------------------------------------

DownloadMetadata summaryDownloadMetadata(const ItemSummary& s) {
    // Knows two shapes, episode and movie. Any kind other than episode is labelled as a movie, so
    // shows and seasons should not be passed in.
    DownloadMetadata m;
    const auto text = [](const std::optional<ArtworkRef>& ref) {
        return ref ? std::optional<QString>(ref->value) : std::nullopt;
    };
    if (s.durationSeconds) m.runtimeMinutes = *s.durationSeconds / 60;
    m.overview = s.overview;
    if (s.ref.kind == ItemKind::episode) {
        const QString show = s.showTitle ? *s.showTitle + QStringLiteral(" - ") : QString();
        // Show "Lost", season 1, episode 4, title "Walkabout" gives "Lost - S01E04: Walkabout".
        // Without a show title the text starts at "S01E04".
        m.title = show + u'S' + twoDigits(s.parentIndex) + u'E' + twoDigits(s.index) + QStringLiteral(": ") + s.title;
        m.mediaType = MediaType::episode;
        m.posterRef = text(s.poster);
        m.thumbnailRef = text(s.poster);
        m.backdropRef = text(s.backdrop);
        m.seasonNumber = s.parentIndex;
        m.episodeNumber = s.index;
        m.showTitle = s.showTitle;
        m.airDate = s.airDate;
    } else {
        m.title = s.title;
        m.mediaType = MediaType::movie;
        m.posterRef = text(s.poster);
        m.backdropRef = text(s.backdrop);
        m.year = s.year;
    }
    return m;
}

namespace {

// Fetches page after page until one comes without a next cursor. The first call gets an empty
// cursor, so at least one request is made. The callable is taken by value to stay alive in the
// coroutine across the awaits. If a page fails, the exception leaves and the items gathered so far
// are dropped.
template <typename Fetch>
QCoro::Task<std::vector<ItemSummary>> allPages(Fetch fetch) {
    std::vector<ItemSummary> items;
    std::optional<Cursor> cursor;
    do {
        const std::optional<Cursor> at = cursor;
        Page<ItemSummary> page = co_await fetch(at);
        items.insert(items.end(), std::make_move_iterator(page.items.begin()), std::make_move_iterator(page.items.end()));
        cursor = page.nextCursor;
    } while (cursor);
    co_return items;
}

}  // namespace

QCoro::Task<std::vector<ItemSummary>> allCollectionItems(MediaSource& source, QString collectionId) {
    auto* collections = source.as<Collections>();
    // Not every source offers collections. During an auto-sync this exception is caught in syncAll
    // and logged for that one collection.
    if (!collections) throw SourceException(SourceErrorKind::unsupported);
    const auto fetch = [collections, collectionId](std::optional<Cursor> cursor) {
        return collections->collectionItems(collectionId, std::move(cursor));
    };
    co_return co_await allPages(fetch);
}

QCoro::Task<std::vector<ItemSummary>> _seasonsOf(MediaSource& source, ItemRef showRef) {
    MediaSource* s = &source;
    const auto fetch = [s, showRef](std::optional<Cursor> cursor) { return s->children(showRef, std::move(cursor)); };
    std::vector<ItemSummary> children = co_await allPages(fetch);
    // Children of a show can be of other kinds; only seasons may go on to queueSourceSeason.
    std::erase_if(children, [](const ItemSummary& c) { return c.ref.kind != ItemKind::season; });
    co_return children;
}

// Handles the items one after another and adds up the outcome. Movies are counted here, episodes
// through the totals that queueSourceSeason returns. Items that are neither movie nor show are
// passed over without being counted.
QCoro::Task<CollectionSyncResult> syncCollectionItems(std::vector<ItemSummary> items, DownloadService& service,
                                                      QString resolution, std::vector<DownloadTask> activeTasks,
                                                      MediaSource& source) {
    CollectionSyncResult result;
    for (const ItemSummary& item : items) {
        if (item.ref.kind == ItemKind::movie) {
            const bool queued = std::any_of(activeTasks.begin(), activeTasks.end(),
                                            [&](const DownloadTask& t) { return t.matches(item.ref); });
            // A movie already on disk or among the active tasks counts as skipped, which lets
            // repeated syncs of the same collection queue just what is new.
            if (service.isDownloaded(item.ref) || queued) {
                ++result.skipped;
                continue;
            }
            try {
                // The summary names no default version, so the details are fetched to see whether
                // there is anything to download. With no versions the movie is skipped, not
                // failed. Movies with a default version save this request.
                if (!item.defaultVersionId) {
                    const ItemRef ref = item.ref;
                    const ItemDetail detail = co_await source.item(ref);
                    if (detail.versions.empty()) {
                        ++result.skipped;
                        continue;
                    }
                }
                DownloadRequest request;
                request.ref = item.ref;
                request.resolution = resolution;
                request.metadata = summaryDownloadMetadata(item);
                co_await service.start(request);
                ++result.moviesQueued;
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Failed to queue download for movie %1: %2")
                                            .arg(item.title, describeException(std::current_exception()));
                // One failed movie, be it in the detail request or in starting the download, adds
                // one to failed and the loop goes on.
                ++result.failed;
            }
        } else if (item.ref.kind == ItemKind::show) {
            std::vector<ItemSummary> seasons;
            try {
                const ItemRef showRef = item.ref;
                seasons = co_await _seasonsOf(source, showRef);
            } catch (...) {
                qWarning().noquote() << QStringLiteral("Failed to list seasons for %1: %2")
                                            .arg(item.title, describeException(std::current_exception()));
                ++result.failed;
                // Without a list of seasons there is nothing to queue for this show; it counts as
                // a single failure and the next item follows.
                continue;
            }
            // Copied out of the item so that the callback below owns its values and does not refer
            // to the loop variable.
            const QString showId = item.ref.id;
            const std::optional<QString> showPoster = item.poster ? std::optional<QString>(item.poster->value)
                                                                  : std::nullopt;
            const QString showTitle = item.title;
            // Episode metadata is built from the episode's summary and then completed with the id,
            // poster and title of the show.
            DownloadMetadataFor metadataFor = [showId, showPoster, showTitle](const ItemSummary& episode) {
                return summaryDownloadMetadata(episode).withShow(showId, showPoster, showTitle);
            };
            for (const ItemSummary& season : seasons) {
                try {
                    const ItemRef seasonRef = season.ref;
                    const std::optional<QString> chosen = resolution;
                    const BulkDownloadResult r = co_await queueSourceSeason(service, metadataFor, chosen, seasonRef, source);
                    result.episodesQueued += r.queued;
                    result.skipped += r.skipped;
                    result.failed += r.failed;
                } catch (...) {
                    qWarning().noquote() << QStringLiteral("Failed to list seasons for %1: %2")
                                                .arg(item.title, describeException(std::current_exception()));
                    ++result.failed;
                    // Gives up the remaining seasons of this show, not the whole sync. If season 2
                    // of 3 throws, the counts of season 1 stay, failed grows by one and season 3
                    // is not tried.
                    break;
                }
            }
        }
    }
    co_return result;
}

// -- auto-sync -----------------------------------------------------------------------

CollectionAutoSync::CollectionAutoSync(ProviderContainer& container, Clock& clock)
    : container_(container), clock_(clock) {}

// Disconnects before the members are destroyed, so a later lifecycle signal cannot call into a
// dead object.
CollectionAutoSync::~CollectionAutoSync() {
    *alive_ = false;
    dispose();
}

// Can be called again: the new callback replaces the old one, while the lifecycle signal is
// connected only if no source is held. The first sync is scheduled only when afterFrame is given.
void CollectionAutoSync::install(QueuedCallback onQueued, AfterFrame afterFrame) {
    onQueued_ = std::move(onQueued);
    // The lambdas hold a weak reference to alive_, which expires with this object. They test it
    // before touching this, as a frame callback may fire after destruction.
    std::weak_ptr<bool> alive = alive_;
    if (!lifecycle_) {
        lifecycle_ = container_.read(appLifecycleSourceProvider);
        lifecycleConnection_ = QObject::connect(lifecycle_.get(), &AppLifecycleSource::changed, lifecycle_.get(),
                                                [this, alive](AppLifecycleState state) {
                                                    // Other state changes are ignored; only a return to
                                                    // the resumed state starts a sync.
                                                    if (state != AppLifecycleState::resumed || alive.expired()) return;
                                                    qInfo().noquote()
                                                        << QStringLiteral("[CollectionAutoSync] App resumed from background");
                                                    spawnGuarded(QStringLiteral("collection auto-sync"), notifyQueued());
                                                });
    }
    if (afterFrame) {
        afterFrame([this, alive] {
            if (!alive.expired()) spawnGuarded(QStringLiteral("collection auto-sync"), notifyQueued());
        });
    }
}

// Safe to repeat, since disconnecting an already closed connection does nothing; the destructor
// calls it again after an explicit dispose. Clearing lifecycle_ lets a later install() connect
// anew.
void CollectionAutoSync::dispose() {
    QObject::disconnect(lifecycleConnection_);
    lifecycle_.reset();
}

QCoro::Task<void> CollectionAutoSync::notifyQueued() {
    // Taken before the await, because the object may be destroyed while the sync is suspended and
    // onQueued_ must not be read then.
    std::weak_ptr<bool> alive = alive_;
    const int queued = co_await run();
    // The callback also runs with 0, for instance when the sync was debounced, failed or found
    // nothing new.
    if (!alive.expired() && onQueued_) onQueued_(queued);
}

QCoro::Task<int> CollectionAutoSync::run() {
    const qint64 now = clock_.monotonicMs();
    // The limit is 300 s, so 300000 ms. After a run at 10000, a call at 309999 is skipped and one
    // at 310000 goes ahead. The first call always passes because lastRunMs_ is still empty.
    if (lastRunMs_ && now - *lastRunMs_ < qint64(std::chrono::milliseconds(debounce).count())) {
        qInfo().noquote() << QStringLiteral("[CollectionAutoSync] Skipping auto-sync (debounced)");
        co_return 0;
    }
    // Set before the sync starts, so a second trigger during a long run is debounced too. A run
    // that fails also uses up the interval.
    lastRunMs_ = now;
    try {
        co_return co_await syncAll();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[CollectionAutoSync] Auto-sync error: ") +
                                    describeException(std::current_exception());
    }
    co_return 0;
}

QCoro::Task<int> CollectionAutoSync::syncAll() {
    std::weak_ptr<bool> alive = alive_;
    // A local reference to the container, so that the code after an await need not go through
    // this, which may be gone.
    ProviderContainer& container = container_;
    const auto entries = co_await container.future(allSyncedCollectionsProvider);
    if (entries.empty()) co_return 0;
    qInfo().noquote() << QStringLiteral("[CollectionAutoSync] Auto-syncing %1 collection(s)").arg(entries.size());
    int total = 0;
    for (const auto& [key, entry] : entries) {
        // Read outside the try block because the catch handler needs it for its message.
        const QString name = entry.value(kName);
        try {
            const QString collectionId = entry.value(kCollectionId, key);
            // An entry without a resolution cannot be synced, since the download request needs
            // one; it is passed over without a message.
            if (!entry.contains(kResolution)) continue;
            std::optional<SourceId> sourceId;
            if (entry.contains(kSourceId))
                sourceId = SourceId{entry.value(kSourceId)};
            else
                sourceId = container.read(legacyTavroSourceIdProvider);
            // Neither the entry nor the legacy account names a source, so there is no server to
            // ask.
            if (!sourceId) continue;
            const auto source = container.read(mediaSourceProvider(*sourceId));
            // The entry stays stored even if its source is not available now; a later run tries it
            // again.
            if (!source) continue;
            std::vector<ItemSummary> items = co_await allCollectionItems(*source, collectionId);
            if (items.empty()) continue;
            const auto service = co_await container.future(downloadManagerProvider);
            const auto database = service->database();
            // Read anew for each collection rather than once before the loop, as earlier
            // collections may have added tasks. Without a database the list is empty and no movie
            // counts as queued.
            std::vector<DownloadTask> active = database ? database->getActiveTasks() : std::vector<DownloadTask>{};
            const QString resolution = entry.value(kResolution);
            const CollectionSyncResult r =
                co_await syncCollectionItems(std::move(items), *service, resolution, std::move(active), *source);
            const int queued = r.moviesQueued + r.episodesQueued;
            if (queued >= 1)
                qInfo().noquote() << QStringLiteral("[CollectionAutoSync] Auto-sync: %1 - %2 movies, %3 episodes queued")
                                         .arg(name)
                                         .arg(r.moviesQueued)
                                         .arg(r.episodesQueued);
            total += queued;
        } catch (...) {
            // Ends the work on this collection only. Downloads it queued before the error stay
            // queued but are not part of the returned total.
            qWarning().noquote() << QStringLiteral("[CollectionAutoSync] Auto-sync failed for %1: %2")
                                        .arg(name, describeException(std::current_exception()));
        }
        // Stops before the next collection once the owner has been destroyed; the total so far is
        // still returned.
        if (alive.expired()) break;
    }
    co_return total;
}

// Unlike the query providers below, this one is not marked autoDispose; all readers and writers in
// here get their box from it.
const FutureProvider<std::shared_ptr<Box>> collectionSyncBoxProvider{
    "collectionSyncBoxProvider", [](Ref) { return _openCollectionSyncBox(); }};

// One provider instance for each source and collection pair, which is why CollectionSyncRef needs
// equality and a hash.
const ProviderFamily<FutureProvider<std::optional<CollectionSyncEntry>>, CollectionSyncRef>
    collectionSyncConfigProvider{"collectionSyncConfigProvider", &_collectionSyncConfig, {.autoDispose = true}};

const ProviderFamily<FutureProvider<bool>, CollectionSyncRef> isCollectionSyncedProvider{
    "isCollectionSyncedProvider", &_isCollectionSynced, {.autoDispose = true}};

const FutureProvider<std::map<QString, CollectionSyncEntry>> allSyncedCollectionsProvider{
    "allSyncedCollectionsProvider", &_allSyncedCollections, {.autoDispose = true}};

// Provides a function rather than a value, so a caller can start a save at any time; each call
// returns its own task.
const Provider<SaveCollectionSync> saveCollectionSyncProvider{
    "saveCollectionSyncProvider", [](Ref ref) { return _saveCollectionSync(ref.container()); }};

const Provider<RemoveCollectionSync> removeCollectionSyncProvider{
    "removeCollectionSyncProvider", [](Ref ref) { return _removeCollectionSync(ref.container()); }};

}  // namespace tavro
