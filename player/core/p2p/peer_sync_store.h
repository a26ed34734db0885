#pragma once

// Watch state and match pins shared with paired devices. Records are keyed by
// sync keys: "tmdb:movie:<id>", "tmdb:ep:<show id>:<season>:<episode>",
// "file:<account>:<file key>", and "pin:<s|m>:<group key>" for pins.
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

struct PeerWatchRecord {
    QString key;
    bool watched = false;
    std::optional<int> positionSeconds;
    std::optional<int> durationSeconds;
    qint64 updatedAt = 0;  // ms since the epoch
    qint64 landedAt = 0;

    friend bool operator==(const PeerWatchRecord&, const PeerWatchRecord&) = default;
};

struct PeerPinRecord {
    QString key;
    QString groupKey;
    bool isShow = false;
    std::optional<qint64> tmdbId;  // none: pinned to no match
    bool pinned = false;
    qint64 updatedAt = 0;
    qint64 landedAt = 0;

    friend bool operator==(const PeerPinRecord&, const PeerPinRecord&) = default;
};

// "pin:" + ("s" for series, "m" for films) + ":" + group key.
inline QString peerPinKey(const QString& groupKey, bool isShow) {
    return QStringLiteral("pin:") + (isShow ? u's' : u'm') + u':' + groupKey;
}

class PeerSyncStore {
public:
    virtual ~PeerSyncStore() = default;
    virtual std::optional<PeerWatchRecord> watchRecord(const QString& key) const = 0;
    virtual std::map<QString, PeerWatchRecord> allWatchRecords() const = 0;
    virtual QCoro::Task<PeerWatchRecord> setWatched(QString key, bool watched, qint64 atMs) = 0;
    // Keeps a stored record with a later update time; otherwise writes the
    // position, and watched when the stored record was or the position
    // reaches `watchedFraction` of a duration of at least one second.
    virtual QCoro::Task<PeerWatchRecord> recordProgress(QString key, int durationSeconds, qint64 atMs,
                                                        int positionSeconds, double watchedFraction) = 0;
    virtual QCoro::Task<PeerWatchRecord> removeFromContinueWatching(QString key, qint64 atMs) = 0;
    virtual std::optional<PeerPinRecord> pinRecord(const QString& groupKey, bool isShow) const = 0;
    virtual QCoro::Task<PeerPinRecord> setPin(QString groupKey, bool isShow, qint64 atMs,
                                              std::optional<qint64> tmdbId) = 0;
};

// The store kept in memory only (no box, or in tests).
class InMemoryPeerSyncStore : public PeerSyncStore {
public:
    std::optional<PeerWatchRecord> watchRecord(const QString& key) const override {
        auto it = watches_.find(key);
        return it == watches_.end() ? std::nullopt : std::optional(it->second);
    }
    std::map<QString, PeerWatchRecord> allWatchRecords() const override { return watches_; }
    QCoro::Task<PeerWatchRecord> setWatched(QString key, bool watched, qint64 atMs) override {
        PeerWatchRecord record{key, watched, std::nullopt, std::nullopt, atMs, ++landed_};
        watches_[key] = record;
        co_return record;
    }
    QCoro::Task<PeerWatchRecord> recordProgress(QString key, int durationSeconds, qint64 atMs, int positionSeconds,
                                                double watchedFraction) override {
        auto stored = watchRecord(key);
        if (stored && stored->updatedAt > atMs) co_return *stored;
        const bool watched = (stored && stored->watched) ||
                             (durationSeconds >= 1 &&
                              static_cast<double>(positionSeconds) / durationSeconds >= watchedFraction);
        PeerWatchRecord record{key, watched, positionSeconds, durationSeconds, atMs, ++landed_};
        watches_[key] = record;
        co_return record;
    }
    QCoro::Task<PeerWatchRecord> removeFromContinueWatching(QString key, qint64 atMs) override {
        auto stored = watchRecord(key);
        PeerWatchRecord record{key, stored && stored->watched, std::nullopt, std::nullopt, atMs, ++landed_};
        watches_[key] = record;
        co_return record;
    }
    std::optional<PeerPinRecord> pinRecord(const QString& groupKey, bool isShow) const override {
        auto it = pins_.find(peerPinKey(groupKey, isShow));
        return it == pins_.end() ? std::nullopt : std::optional(it->second);
    }
    QCoro::Task<PeerPinRecord> setPin(QString groupKey, bool isShow, qint64 atMs,
                                      std::optional<qint64> tmdbId) override {
        PeerPinRecord record{peerPinKey(groupKey, isShow), groupKey, isShow, tmdbId, true, atMs, ++landed_};
        pins_[record.key] = record;
        co_return record;
    }
    // A record as a paired device would have sent it.
    void putPin(PeerPinRecord record) { pins_[record.key] = std::move(record); }
    void putWatch(PeerWatchRecord record) { watches_[record.key] = std::move(record); }

private:
    std::map<QString, PeerWatchRecord> watches_;
    std::map<QString, PeerPinRecord> pins_;
    qint64 landed_ = 0;
};

// The peer link puts the persistent store over the box "peer_sync" here;
// until then watch state and pins live in memory.
inline const Provider<std::shared_ptr<PeerSyncStore>> peerSyncStoreProvider{
    "peerSyncStoreProvider",
    [](Ref) -> std::shared_ptr<PeerSyncStore> { return std::make_shared<InMemoryPeerSyncStore>(); }};

// Schedules one sync with the paired devices after a local change.
inline const Provider<std::function<void()>> peerSyncNotifyProvider{"peerSyncNotifyProvider",
                                                                    [](Ref) { return std::function<void()>([] {}); }};


}  // namespace tavro
