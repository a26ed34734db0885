#pragma once

// Decides which film or series each title group of a file source is: looks
// the group's title up through the relay, lets the native scorer pick, and
// records the outcome in the index. When a group's identity changes
// (provisional to matched, one id to another, matched to unmatched) the
// user's positions, watched marks and shared watch records follow it, so
// nothing already watched is lost. Pins, the user's or a paired device's,
// fix a group to one id (or to none) until unpinned.
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/files/match/relay_tmdb.h"
#include "player/core/sources/files/media_names.h"
#include "player/domain/source_id.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class FileMatcher : public std::enable_shared_from_this<FileMatcher> {
public:
    static constexpr int kLookupsInFlight = 4;

    struct Hooks {
        // Refreshes the queries that depend on title groups.
        std::function<QCoro::Task<void>()> onChanged;
        // Tells paired devices that the shared library changed (own accounts only).
        std::function<QCoro::Task<void>()> onLibraryChanged;
        // Schedules a sync of watch records with paired devices.
        std::function<void()> onSyncChanged;
    };

    FileMatcher(std::shared_ptr<FileLibraryIndex> index, std::shared_ptr<MediaNames> names,
                std::shared_ptr<RelayTmdb> tmdb, std::shared_ptr<PlaybackProgressStore> progress,
                std::shared_ptr<PeerSyncStore> sync, SourceId sourceId, bool readOnly, Hooks hooks,
                Clock& clock = Clock::system());

    // Matches every title group that needs it; does nothing when read-only.
    QCoro::Task<void> matchPending();
    // Pins a group to `tmdbId`, or to no match. With `recordSync` (the user's
    // choice) the pin is first written to the shared store and its time is
    // the revision; otherwise `pinRevision` is. RelayUnavailable reaches the
    // caller.
    QCoro::Task<void> pin(QString groupKey, bool isShow, std::optional<qint64> tmdbId,
                          std::optional<qint64> pinRevision = std::nullopt, bool recordSync = true);
    // A paired device unpinned the group; true when the stored match was unpinned.
    QCoro::Task<bool> applyRemoteUnpin(QString groupKey, qint64 updatedAt);
    bool hasFilesForGroup(const QString& groupKey) const;

    // A title group, built afresh from the index on every call.
    struct Group {
        QString key;
        std::vector<IndexedFile> files;  // by path
        bool isShow = false;
    };
    std::vector<Group> groups() const;

private:
    struct Item {
        std::optional<std::pair<int, int>> episode;  // none for a film
        std::vector<QString> files;
        QString idFor(const QString& base) const;
    };
    using Stop = std::function<bool()>;

    static std::vector<Item> itemsOf(const Group& group);
    bool needsWork(const Group& group) const;
    std::vector<int> missingSeasons(const Group& group) const;
    bool pinnedMeanwhile(const QString& groupKey) const;
    bool sharedWithOtherGroup(qint64 tmdbId, const Group& group) const;

    // The lookup's failure when the group stays as it was for want of an answer.
    QCoro::Task<std::optional<QString>> matchOneNow(Group group);
    // Whether this is the group's first lookup: no stored match, and none of
    // its files was there at the scan before `lastScan`.
    bool firstLookup(const Group& group, const std::optional<QDateTime>& lastScan) const;
    void logUnanswered(const std::vector<Group>& pending, const std::vector<bool>& first,
                       const std::vector<std::optional<QString>>& unanswered) const;
    QCoro::Task<void> pinNow(QString groupKey, bool isShow, std::optional<qint64> tmdbId,
                             std::optional<qint64> pinRevision, bool recordSync);
    QCoro::Task<void> fetchAndStore(Group group, qint64 tmdbId, std::optional<std::vector<int>> onlySeasons);
    QCoro::Task<void> migrateProgress(Group group, qint64 newId, std::optional<qint64> oldId, Stop stop);
    QCoro::Task<void> migrateToFiles(Group group, std::optional<qint64> oldId, Stop stop);
    void moveState(const QString& from, const std::vector<QString>& targets, const QSet<QString>& watched,
                   bool keepSource, const std::optional<QString>& mediaType);
    QCoro::Task<void> migrateSyncRecord(QString from, QString to);
    QCoro::Task<void> syncLegacyState(QString itemId, QString targetKey, QSet<QString> watched);
    std::optional<QString> syncKeyOf(const QString& itemId, bool isShow) const;
    QCoro::Task<void> notifyChanged();

    std::shared_ptr<FileLibraryIndex> index_;
    std::shared_ptr<MediaNames> names_;
    std::shared_ptr<RelayTmdb> tmdb_;
    std::shared_ptr<PlaybackProgressStore> progress_;
    std::shared_ptr<PeerSyncStore> sync_;
    SourceId sourceId_;
    bool readOnly_;
    Hooks hooks_;
    Clock& clock_;
    KeyedSerialChains<QString> chains_;
    AsyncSemaphore lookups_{kLookupsInFlight};
};

}  // namespace tavro
