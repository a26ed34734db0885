/*
 * Keeps playback positions as JSON maps in a key-value box and pushes the unsynced ones to their
 * sources. Lookups and listings decode through one helper that deletes an entry it can't decode,
 * so listing or marking records can also change the box. A position recorded locally carries no
 * sync time, which is what makes the flush pick it up; the flush pushes it first and stamps it
 * afterwards. The store provider waits for the box provider, which throws unless it is overridden.
 */
#include "player/core/playback/playback_progress_store.h"

#include "player/core/queries/source_rules.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box_adapter_registry.h"

#include <QDebug>

#include <limits>
#include <vector>

namespace tavro {

namespace {

QString errorText(std::exception_ptr error) {
    return describeException(error);
}

}  // namespace

PersistentPlaybackProgressStore::PersistentPlaybackProgressStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}

std::optional<LocalPlaybackProgress> PersistentPlaybackProgressStore::read(const QString& key,
                                                                           const BoxValue& value) {
    // Decoding and field checks share one try, so a value that is no map and a map with a wrong
    // field end the same way.
    try {
        return LocalPlaybackProgress::fromMap(box_->decode<Json>(value));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[PlaybackProgressStore] Discarding unreadable record: ") +
                                    errorText(std::current_exception());
        // The removal has its own try because an exception thrown from this handler would leave
        // read and stop all() before the remaining entries.
        try {
            box_->remove(key);
        } catch (...) {
            // The record stays unreadable on disk; it is discarded again on
            // the next read.
        }
        return std::nullopt;
    }
}

std::optional<LocalPlaybackProgress> PersistentPlaybackProgressStore::get(const QString& key) {
    auto value = box_->rawValue(key);
    if (!value) return std::nullopt;
    return read(key, *value);
}

void PersistentPlaybackProgressStore::save(const LocalPlaybackProgress& record) {
    box_->put(record.key(), record.toMap());
}

void PersistentPlaybackProgressStore::remove(const QString& key) {
    box_->remove(key);
}

std::vector<LocalPlaybackProgress> PersistentPlaybackProgressStore::all() {
    std::vector<LocalPlaybackProgress> records;
    // A copy of the entries: discarding an unreadable one changes the box.
    const auto entries = box_->entriesWithPrefix(QString());
    for (const auto& entry : entries) {
        if (auto record = read(entry.key, entry.value)) records.push_back(std::move(*record));
    }
    return records;
}

std::vector<LocalPlaybackProgress> PersistentPlaybackProgressStore::unsynced() {
    std::vector<LocalPlaybackProgress> records;
    // The vector from all() is a temporary that lives as long as the loop, so its records can be
    // moved out instead of copied.
    for (auto& record : all()) {
        if (!record.syncedAt) records.push_back(std::move(record));
    }
    return records;
}

void PersistentPlaybackProgressStore::markSynced(const QString& key, const QDateTime& at) {
    // Rewrites the stored record, not one held by the caller, and goes through the virtual save,
    // so a subclass that overrides save also sees this write.
    if (auto record = get(key)) save(record->copyWith(at));
}

void recordLocalProgress(PlaybackProgressStore& store, const ItemRef& item, const QString& mediaType,
                         std::chrono::microseconds position, std::chrono::microseconds duration,
                         const QDateTime& now) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    // Checked in microseconds, before the cut to seconds: a position of -0.5 s would be cut to 0
    // and pass as valid.
    if (duration.count() <= 0 || position.count() < 0) return;
    const qint64 durationSeconds = duration_cast<seconds>(duration).count();
    const qint64 positionSeconds = duration_cast<seconds>(position).count();
    // A position or duration no integer can hold is not a position at all.
    constexpr qint64 limit = std::numeric_limits<int>::max();
    // Compared in 64 bits before the narrowing casts below. A duration of 1,000,000 hours is
    // 3,600,000,000 s, above the int limit of 2,147,483,647.
    if (durationSeconds > limit || positionSeconds > limit) return;
    // The empty sync time replaces that of an earlier record under the same key, so an item
    // already synced is pushed again with its new position.
    LocalPlaybackProgress record{item.sourceId.value,
                                 item.id,
                                 mediaType,
                                 static_cast<int>(positionSeconds),
                                 static_cast<int>(durationSeconds),
                                 now,
                                 std::nullopt};
    try {
        store.save(record);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[PlaybackProgressStore] Ignoring failed local write: ") +
                                    errorText(std::current_exception());
    }
}

// The parameters are taken by value because the coroutine keeps using them after it suspends, when
// the caller's own objects may be gone.
QCoro::Task<int> flushSourceProgress(std::shared_ptr<PlaybackProgressStore> store, QDateTime now,
                                     SourceReachable isReachable, ProgressSyncLookup progressSyncFor,
                                     InvalidateTargets invalidate) {
    int synced = 0;
    std::vector<SourceId> touched;
    // The loop runs over a list made once at the start; a record saved during an await does not
    // disturb it and waits for the next run.
    for (const auto& record : store->unsynced()) {
        const SourceId sourceId{record.sourceId};
        auto facet = progressSyncFor(sourceId);
        // Skipped records are neither logged nor counted. The facet is looked up first, so
        // reachability is not asked for a source without one.
        if (!facet || !isReachable(sourceId)) continue;
        std::exception_ptr failure;
        try {
            const ItemRef item{sourceId, record.isEpisode() ? ItemKind::episode : ItemKind::movie, record.mediaId};
            const bool finished = isFinishedPosition(record.durationSeconds, record.positionSeconds);
            co_await facet->pushProgress(item, record.durationSeconds, record.positionSeconds, finished);
            // Marked only after the push has returned. If this write throws, the record counts as
            // failed too and is pushed again on the next run.
            store->markSynced(record.key(), now);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            qWarning().noquote() << QStringLiteral("[PlaybackProgressStore] Deferring ") + record.key() +
                                        QStringLiteral(": ") + errorText(failure);
            continue;
        }
        ++synced;
        // Keeps each source once, in the order of its first synced record.
        if (std::find(touched.begin(), touched.end(), sourceId) == touched.end()) touched.push_back(sourceId);
    }
    // Runs after all pushes, so a source with several records is invalidated once. A failure here
    // is only logged: the marks and the count stand, and the other sources still get their turn.
    for (const auto& sourceId : touched) {
        std::exception_ptr failure;
        try {
            co_await invalidate(SourceRules::watchedChanged(sourceId));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            qWarning().noquote() << QStringLiteral("[PlaybackProgressStore] Invalidating ") + sourceId.value +
                                        QStringLiteral(": ") + errorText(failure);
    }
    co_return synced;
}

QCoro::Task<std::shared_ptr<PlaybackProgressStore>> _openPlaybackProgressStore(Ref ref) {
    auto box = co_await ref.watchFuture(playbackProgressBoxProvider);
    co_return std::make_shared<PersistentPlaybackProgressStore>(std::move(box));
}

const FutureProvider<std::shared_ptr<Box>> playbackProgressBoxProvider{
    "playbackProgressBoxProvider", [](Ref) -> QCoro::Task<std::shared_ptr<Box>> {
        throw std::logic_error("the key-value store root is not set up");
        // Not reached, but the keyword makes the lambda a coroutine, so the error arrives when the
        // task is awaited instead of escaping from the call itself.
        co_return std::shared_ptr<Box>();
    }};

const FutureProvider<std::shared_ptr<PlaybackProgressStore>> playbackProgressStoreProvider{
    "playbackProgressStoreProvider", &_openPlaybackProgressStore};

}  // namespace tavro
