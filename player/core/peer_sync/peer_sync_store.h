#pragma once

// Watch state, match pins and the roster shared with paired devices. Records
// are keyed by sync keys: "tmdb:movie:<id>", "tmdb:ep:<show id>:<season>:<episode>",
// "file:<account>:<file key>", and "pin:<s|m>:<group key>" for pins.
//
// The store decides every conflict: the later update time wins, received
// times capped at now + 60 s, with fixed tie-breaks. Each write stamps its
// record with `landedAt` from a per-store clock that only moves forward, so
// the sync can send each member what landed after its watermark.
#include "player/core/peer_sync/peer_sync_records.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

class Box;

struct PeerMergeResult {
    QSet<QString> changedPinKeys;
    QSet<QString> changedWatchKeys;
};

class PeerSyncStore {
public:
    virtual ~PeerSyncStore() = default;

    virtual std::optional<PeerMember> member(const QString& nodeId) const = 0;
    // The whole roster, revoked members included.
    virtual std::map<QString, PeerMember> members() const = 0;
    // Stores the member when it wins against the stored one; true when stored.
    virtual QCoro::Task<bool> putMember(PeerMember member) = 0;
    // Deletes every member; watermarks and records stay.
    virtual QCoro::Task<void> clearRoster() = 0;
    // Merges members a peer sent; the node ids whose record changed.
    virtual QCoro::Task<QSet<QString>> mergeRoster(std::vector<PeerMember> members, qint64 nowMs,
                                                   std::optional<QString> senderNodeId) = 0;

    virtual std::optional<PeerWatchRecord> watchRecord(const QString& key) const = 0;
    virtual std::map<QString, PeerWatchRecord> allWatchRecords() const = 0;
    // Each watch record with its key, in key order, as allWatchRecords()
    // holds them; a store in memory passes its own without a copy.
    virtual void forEachWatchRecord(const std::function<void(const QString&, const PeerWatchRecord&)>& visit) const;
    // Records with a greater landedAt, oldest arrival first.
    virtual std::vector<PeerWatchRecord> watchRecordsSince(qint64 landedAt) const = 0;
    virtual QCoro::Task<PeerWatchRecord> setWatched(QString key, bool watched, qint64 atMs) = 0;
    // Keeps a stored record with a later update time; otherwise writes the
    // position, and watched when the stored record was or the position
    // reaches `watchedFraction` of a duration of at least one second.
    virtual QCoro::Task<PeerWatchRecord> recordProgress(QString key, int durationSeconds, qint64 atMs,
                                                        int positionSeconds, double watchedFraction) = 0;
    virtual QCoro::Task<PeerWatchRecord> removeFromContinueWatching(QString key, qint64 atMs) = 0;

    virtual std::optional<PeerPinRecord> pinRecord(const QString& groupKey, bool isShow) const = 0;
    virtual std::map<QString, PeerPinRecord> allPinRecords() const = 0;
    virtual std::vector<PeerPinRecord> pinRecordsSince(qint64 landedAt) const = 0;
    virtual QCoro::Task<PeerPinRecord> setPin(QString groupKey, bool isShow, qint64 atMs,
                                              std::optional<qint64> tmdbId) = 0;

    // Merges records a peer sent: watch records first, in order, then pins.
    virtual QCoro::Task<PeerMergeResult> mergeRemote(qint64 nowMs, std::vector<PeerWatchRecord> watches,
                                                     std::vector<PeerPinRecord> pins) = 0;

    virtual std::optional<PeerWatermark> watermark(const QString& nodeId) const = 0;
    virtual QCoro::Task<void> setWatermark(QString nodeId, PeerWatermark watermark) = 0;
};

// The rules and the landed-at clock over a storage of four kinds of record.
// Every stamp is taken and the clock moved before the write, synchronously,
// so merges that interleave still stamp distinct, increasing values.
class PeerSyncStoreBase : public PeerSyncStore {
public:
    std::vector<PeerWatchRecord> watchRecordsSince(qint64 landedAt) const override;
    std::vector<PeerPinRecord> pinRecordsSince(qint64 landedAt) const override;
    QCoro::Task<bool> putMember(PeerMember member) override;
    QCoro::Task<QSet<QString>> mergeRoster(std::vector<PeerMember> members, qint64 nowMs,
                                           std::optional<QString> senderNodeId) override;
    QCoro::Task<PeerWatchRecord> setWatched(QString key, bool watched, qint64 atMs) override;
    QCoro::Task<PeerWatchRecord> recordProgress(QString key, int durationSeconds, qint64 atMs, int positionSeconds,
                                                double watchedFraction) override;
    QCoro::Task<PeerWatchRecord> removeFromContinueWatching(QString key, qint64 atMs) override;
    QCoro::Task<PeerPinRecord> setPin(QString groupKey, bool isShow, qint64 atMs,
                                      std::optional<qint64> tmdbId) override;
    QCoro::Task<PeerMergeResult> mergeRemote(qint64 nowMs, std::vector<PeerWatchRecord> watches,
                                             std::vector<PeerPinRecord> pins) override;
    QCoro::Task<void> setWatermark(QString nodeId, PeerWatermark watermark) override;

    // The same writes done at once, for callers outside a coroutine (first-run
    // seeding); a failed write throws.
    PeerWatchRecord setWatchedNow(const QString& key, bool watched, qint64 atMs);
    PeerWatchRecord recordProgressNow(const QString& key, int durationSeconds, qint64 atMs, int positionSeconds,
                                      double watchedFraction);
    PeerPinRecord setPinNow(const QString& groupKey, bool isShow, qint64 atMs, std::optional<qint64> tmdbId);

    qint64 landedClock() const { return clock_; }

protected:
    explicit PeerSyncStoreBase(qint64 clockStart = 0) : clock_(clockStart) {}

    // Keeps `record`, stored under `key`, in the arrival order the sync reads
    // newer records from. Every write of a watch record goes through here.
    void noteWatchArrival(const QString& key, const PeerWatchRecord& record);

    // Writes; a failure throws to the caller.
    virtual void writeMember(const PeerMember& member) = 0;
    virtual void writeWatch(const PeerWatchRecord& record) = 0;
    virtual void writePin(const PeerPinRecord& record) = 0;
    virtual void writeWatermark(const QString& nodeId, const PeerWatermark& watermark) = 0;

private:
    qint64 stamp(qint64 atMs) { return clock_ = std::max(atMs, clock_ + 1); }
    PeerWatchRecord storeWatch(PeerWatchRecord record, qint64 atMs);

    qint64 clock_;
    // The watch records by (landedAt, key), and each key's landedAt there:
    // a call for records newer than a watermark reads only those.
    std::map<std::pair<qint64, QString>, PeerWatchRecord> watchArrivals_;
    QHash<QString, qint64> watchLandedAt_;
};

// The store kept in memory only (no box, or in tests).
class InMemoryPeerSyncStore : public PeerSyncStoreBase {
public:
    std::optional<PeerMember> member(const QString& nodeId) const override;
    std::map<QString, PeerMember> members() const override { return members_; }
    QCoro::Task<void> clearRoster() override;
    std::optional<PeerWatchRecord> watchRecord(const QString& key) const override;
    std::map<QString, PeerWatchRecord> allWatchRecords() const override { return watches_; }
    void forEachWatchRecord(
        const std::function<void(const QString&, const PeerWatchRecord&)>& visit) const override;
    std::optional<PeerPinRecord> pinRecord(const QString& groupKey, bool isShow) const override;
    std::map<QString, PeerPinRecord> allPinRecords() const override { return pins_; }
    std::optional<PeerWatermark> watermark(const QString& nodeId) const override;

    // A record as a paired device would have sent it, stored as is.
    void putPin(PeerPinRecord record) { pins_[record.key] = std::move(record); }
    void putWatch(PeerWatchRecord record) {
        noteWatchArrival(record.key, record);
        watches_[record.key] = std::move(record);
    }

protected:
    void writeMember(const PeerMember& member) override { members_[member.nodeId] = member; }
    void writeWatch(const PeerWatchRecord& record) override { watches_[record.key] = record; }
    void writePin(const PeerPinRecord& record) override { pins_[record.key] = record; }
    void writeWatermark(const QString& nodeId, const PeerWatermark& watermark) override {
        watermarks_[nodeId] = watermark;
    }

private:
    std::map<QString, PeerMember> members_;
    std::map<QString, PeerWatchRecord> watches_;
    std::map<QString, PeerPinRecord> pins_;
    std::map<QString, PeerWatermark> watermarks_;
};

// The store over the box "peer_sync": "member:<node id>", "watch:<sync key>",
// "pin:<pin key>" (so "pin:pin:m:…"), "watermark:<node id>", "meta:seeded".
// Reads decode the stored map, except the newer-than reads of watch records,
// which answer from the arrival order kept in memory. A value that does not
// read counts as absent and is logged, never deleted; the next winning write
// replaces it.
class PersistentPeerSyncStore : public PeerSyncStoreBase {
public:
    static constexpr auto boxName = "peer_sync";

    // The clock starts at the greatest of "meta:last_landed_at" and every
    // stored record's landedAt.
    explicit PersistentPeerSyncStore(std::shared_ptr<Box> box);

    std::optional<PeerMember> member(const QString& nodeId) const override;
    std::map<QString, PeerMember> members() const override;
    QCoro::Task<void> clearRoster() override;
    std::optional<PeerWatchRecord> watchRecord(const QString& key) const override;
    std::map<QString, PeerWatchRecord> allWatchRecords() const override;
    std::optional<PeerPinRecord> pinRecord(const QString& groupKey, bool isShow) const override;
    std::map<QString, PeerPinRecord> allPinRecords() const override;
    std::optional<PeerWatermark> watermark(const QString& nodeId) const override;

    bool isSeeded() const;
    void markSeeded();

    const std::shared_ptr<Box>& box() const { return box_; }

protected:
    void writeMember(const PeerMember& member) override;
    void writeWatch(const PeerWatchRecord& record) override;
    void writePin(const PeerPinRecord& record) override;
    void writeWatermark(const QString& nodeId, const PeerWatermark& watermark) override;

private:
    std::shared_ptr<Box> box_;
};

// The open box "peer_sync"; start-up puts it here once the file library's
// boxes are open.
extern const Provider<std::shared_ptr<Box>> peerSyncBoxProvider;

// The persistent store over the box "peer_sync" when it is open; otherwise
// a store in memory whose records are lost at exit.
std::shared_ptr<PeerSyncStore> _buildPeerSyncStore(Ref ref);
extern const Provider<std::shared_ptr<PeerSyncStore>> peerSyncStoreProvider;

// Schedules one sync with the paired devices after a local change.
extern const Provider<std::function<void()>> peerSyncNotifyProvider;

}  // namespace tavro
