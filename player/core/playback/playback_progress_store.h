#pragma once

// The box "playback_progress": one LocalPlaybackProgress per item key, read by
// the player's resume, the file library, the downloads screens, the peer sync
// and the legacy-data rewriter; and the flush that pushes positions to their
// sources once those are reachable again.
#include "player/core/playback/local_playback_progress.h"
#include "player/core/queries/query_key.h"
#include "player/domain/media_source.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tavro {

class PlaybackProgressStore {
public:
    virtual ~PlaybackProgressStore() = default;

    // The record, or none. An unreadable record is deleted and logged, and
    // reads as none.
    virtual std::optional<LocalPlaybackProgress> get(const QString& key) = 0;
    // Writes the record under its key, replacing an earlier one. Throws
    // BoxException when the box refuses the write.
    virtual void save(const LocalPlaybackProgress& record) = 0;
    virtual void remove(const QString& key) = 0;
    // Every readable record in key order (unreadable ones go as in get).
    virtual std::vector<LocalPlaybackProgress> all() = 0;
    // The readable records not yet synced, in key order.
    virtual std::vector<LocalPlaybackProgress> unsynced() = 0;
    // Saves the record under key again with syncedAt = at; nothing when
    // there is none.
    virtual void markSynced(const QString& key, const QDateTime& at) = 0;
};

// Over a box of JSON maps. Over Box::inMemory it is the twin used when the
// file cannot open.
class PersistentPlaybackProgressStore : public PlaybackProgressStore {
public:
    static constexpr auto boxName = "playback_progress";

    explicit PersistentPlaybackProgressStore(std::shared_ptr<Box> box);

    std::optional<LocalPlaybackProgress> get(const QString& key) override;
    void save(const LocalPlaybackProgress& record) override;
    void remove(const QString& key) override;
    std::vector<LocalPlaybackProgress> all() override;
    std::vector<LocalPlaybackProgress> unsynced() override;
    void markSynced(const QString& key, const QDateTime& at) override;

    const std::shared_ptr<Box>& box() const { return box_; }

private:
    std::optional<LocalPlaybackProgress> read(const QString& key, const BoxValue& value);

    std::shared_ptr<Box> box_;
};

// Stores a position taken now. Nothing is written unless the duration is
// above zero and the position is zero or more, both in whole seconds within
// the integer range (fractions are cut off). A failed write is logged and
// swallowed.
void recordLocalProgress(PlaybackProgressStore& store, const ItemRef& item, const QString& mediaType,
                         std::chrono::microseconds position, std::chrono::microseconds duration,
                         const QDateTime& now);

using SourceReachable = std::function<bool(const SourceId&)>;
using ProgressSyncLookup = std::function<std::shared_ptr<ProgressSync>(const SourceId&)>;
using InvalidateTargets = std::function<QCoro::Task<void>(std::vector<InvalidationTarget>)>;

// Pushes every unsynced record whose source has a progress facet and is
// reachable, marks it synced, then invalidates the watched-state views of
// each source that took at least one (once per source). Answers how many
// records were synced; a record that fails stays unsynced for the next run.
QCoro::Task<int> flushSourceProgress(std::shared_ptr<PlaybackProgressStore> store, QDateTime now,
                                     SourceReachable isReachable, ProgressSyncLookup progressSyncFor,
                                     InvalidateTargets invalidate);

// The opened box "playback_progress". Start-up opens it with the other boxes
// and overrides this provider; without that it fails.
extern const FutureProvider<std::shared_ptr<Box>> playbackProgressBoxProvider;

QCoro::Task<std::shared_ptr<PlaybackProgressStore>> _openPlaybackProgressStore(Ref ref);

extern const FutureProvider<std::shared_ptr<PlaybackProgressStore>> playbackProgressStoreProvider;

}  // namespace tavro
