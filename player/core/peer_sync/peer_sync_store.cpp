/*
 * Keeps the members, watch records, pins and watermarks that paired devices exchange, either in
 * memory or in a box. A local or received change passes through PeerSyncStoreBase, which settles
 * conflicts where needed, stamps watch records and pins from one shared clock and then calls the
 * storage's write methods. Watch records are also indexed by arrival, so a request for newer ones
 * need not read the storage, while pins are filtered from the full set. None of the coroutines
 * awaits anything, so each comparison and the write that follows it run without another task on
 * the same thread coming between them.
 */
#include "player/core/peer_sync/peer_sync_store.h"

#include "player/foundation/boxes/box.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace tavro {

namespace {

// These strings are the key layout of the stored data, so changing one hides the entries already
// saved under it. The closing colon keeps each prefix scan to its own kind of record.
const QString kMemberPrefix = QStringLiteral("member:");
const QString kWatchPrefix = QStringLiteral("watch:");
const QString kPinPrefix = QStringLiteral("pin:");
const QString kWatermarkPrefix = QStringLiteral("watermark:");
const QString kSeededKey = QStringLiteral("meta:seeded");
const QString kLastLandedKey = QStringLiteral("meta:last_landed_at");

void logCorrupt(const char* what, const QString& id, const std::exception& e) {
    // The three-argument arg() fills all places in one pass, so an id or message that itself
    // contains "%1" is printed as it is.
    qWarning().noquote() << QStringLiteral("[PersistentPeerSyncStore] Corrupt %1 %2: %3")
                                .arg(QLatin1String(what), id, QString::fromUtf8(e.what()));
}

// One record under `key`, or none when absent or unreadable.
template <typename T>
std::optional<T> readOne(const Box& box, const QString& key, const QString& id, const char* what) {
    const auto value = box.rawValue(key);
    if (!value) return std::nullopt;
    try {
        return T::fromMap(box.decode<Json>(*value));
    } catch (const std::exception& e) {
        logCorrupt(what, id, e);
        return std::nullopt;
    }
}

// Every readable record under `prefix`, keyed without it, in key order.
template <typename T>
std::map<QString, T> readAll(const Box& box, const QString& prefix, const char* what) {
    std::map<QString, T> out;
    for (const BoxEntry& entry : box.entriesWithPrefix(prefix)) {
        try {
            // Decoding sits inside the loop's try, so one unreadable entry is logged and left out
            // while the others are still returned.
            out.emplace(entry.key.mid(prefix.size()), T::fromMap(box.decode<Json>(entry.value)));
        } catch (const std::exception& e) {
            logCorrupt(what, entry.key, e);
        }
    }
    return out;
}

template <typename T>
std::vector<T> landedAfter(const std::map<QString, T>& records, qint64 landedAt) {
    std::vector<T> out;
    for (const auto& [key, record] : records)
        if (record.landedAt > landedAt) out.push_back(record);
    // The input comes in key order, and the stable sort keeps that order between records with
    // equal stamps.
    std::stable_sort(out.begin(), out.end(), [](const T& a, const T& b) { return a.landedAt < b.landedAt; });
    return out;
}

// The greatest stamp a box already holds: the stored floor and every
// record's landedAt that is a number.
qint64 storedClock(const Box& box) {
    qint64 clock = 0;
    // Looks up a single field in the raw map instead of going through fromMap, so a record that
    // readAll would reject still counts towards the clock if its stamp can be read. A value that
    // is missing, not a number or not decodable gives none.
    auto numberIn = [&box](const BoxEntry& entry, std::string_view field) -> std::optional<qint64> {
        try {
            const Json map = box.decode<Json>(entry.value);
            if (!map.is_object() || !map.contains(std::string(field))) return std::nullopt;
            if (const auto whole = jsonInt(map[std::string(field)])) return whole;
            if (const auto real = jsonNumber(map[std::string(field)])) return static_cast<qint64>(*real);
        } catch (const std::exception&) {
        }
        return std::nullopt;
    };
    if (const auto value = box.rawValue(kLastLandedKey))
        if (const auto floor = numberIn(BoxEntry{kLastLandedKey, *value}, "value")) clock = *floor;
    // Only watch records and pins are scanned, because only their writes take a stamp. With a
    // floor of 500 and a greatest landedAt of 700 the clock starts at 700, so a write at time 600
    // is stamped 701 and still counts as newer than everything stored.
    for (const QString& prefix : {kWatchPrefix, kPinPrefix})
        for (const BoxEntry& entry : box.entriesWithPrefix(prefix))
            if (const auto landed = numberIn(entry, "landedAt")) clock = std::max(clock, *landed);
    return clock;
}

}  // namespace

void PeerSyncStore::forEachWatchRecord(
    const std::function<void(const QString&, const PeerWatchRecord&)>& visit) const {
    // The map is a temporary that lives until the loop ends, so a visitor must copy a key or
    // record it wants to keep. Writes made by the visitor do not affect this walk.
    for (const auto& [key, record] : allWatchRecords()) visit(key, record);
}

std::vector<PeerWatchRecord> PeerSyncStoreBase::watchRecordsSince(qint64 landedAt) const {
    std::vector<PeerWatchRecord> out;
    // The search lands on the first entry stamped landedAt, and the loop steps over all that share
    // the stamp. With entries at 50, 50 and 51, a call with 50 returns only the last.
    auto it = watchArrivals_.lower_bound({landedAt, QString()});
    while (it != watchArrivals_.end() && it->first.first == landedAt) ++it;
    for (; it != watchArrivals_.end(); ++it) out.push_back(it->second);
    return out;
}

void PeerSyncStoreBase::noteWatchArrival(const QString& key, const PeerWatchRecord& record) {
    // The index holds one entry per key. When a record moves from stamp 10 to 15, the entry at 10
    // must go first, or a reader asking from 5 would get both the outdated and the current record.
    if (const auto at = watchLandedAt_.constFind(key); at != watchLandedAt_.cend())
        watchArrivals_.erase({*at, key});
    watchLandedAt_.insert(key, record.landedAt);
    watchArrivals_.insert_or_assign({record.landedAt, key}, record);
}

std::vector<PeerPinRecord> PeerSyncStoreBase::pinRecordsSince(qint64 landedAt) const {
    // Pins have no arrival index, so each call reads them all and then filters and sorts.
    return landedAfter(allPinRecords(), landedAt);
}

QCoro::Task<bool> PeerSyncStoreBase::putMember(PeerMember candidate) {
    if (!rosterCandidateWins(candidate, member(candidate.nodeId), std::nullopt)) co_return false;
    writeMember(candidate);
    co_return true;
}

QCoro::Task<QSet<QString>> PeerSyncStoreBase::mergeRoster(std::vector<PeerMember> incoming, qint64 nowMs,
                                                          std::optional<QString> senderNodeId) {
    QSet<QString> changed;
    for (PeerMember candidate : incoming) {
        // Limits how far ahead a peer's clock can push a record; otherwise a time far in the
        // future would beat every later edit. With nowMs at 1,000,000 and a skew of 60,000, an
        // updatedAt of 5,000,000 becomes 1,060,000.
        candidate.updatedAt = std::min(candidate.updatedAt, nowMs + kPeerClockSkewMs);
        // Read anew for each candidate, so a node id that appears twice in the batch is compared
        // with what its first entry just stored.
        const auto current = member(candidate.nodeId);
        if (!rosterCandidateWins(candidate, current, senderNodeId)) continue;
        // A candidate equal to the stored member is neither written nor reported as changed.
        if (current && *current == candidate) continue;
        writeMember(candidate);
        changed.insert(candidate.nodeId);
    }
    co_return changed;
}

PeerWatchRecord PeerSyncStoreBase::storeWatch(PeerWatchRecord record, qint64 atMs) {
    // The clock moves even if the write then throws, which leaves a gap but never reuses a stamp.
    // The index is updated after the write, so a failed write does not show up as an arrival.
    record.landedAt = stamp(atMs);
    writeWatch(record);
    noteWatchArrival(record.key, record);
    return record;
}

PeerWatchRecord PeerSyncStoreBase::setWatchedNow(const QString& key, bool watched, qint64 atMs) {
    // Position and duration are cleared, and the stored record is not consulted. The final 0 is a
    // placeholder for landedAt, which storeWatch fills in.
    return storeWatch(PeerWatchRecord{key, watched, std::nullopt, std::nullopt, atMs, 0}, atMs);
}

PeerWatchRecord PeerSyncStoreBase::recordProgressNow(const QString& key, int durationSeconds, qint64 atMs,
                                                     int positionSeconds, double watchedFraction) {
    const auto stored = watchRecord(key);
    // Only a strictly later stored time blocks the update; progress with an equal time is written.
    if (stored && stored->updatedAt > atMs) return *stored;
    // Once watched, a record stays watched here even if playback restarts from the beginning.
    // Otherwise 570 of 600 seconds is 0.95 and passes a fraction of 0.9, while a duration of 0
    // never reaches the division.
    const bool watched = (stored && stored->watched) ||
                         (durationSeconds >= 1 &&
                          static_cast<double>(positionSeconds) / durationSeconds >= watchedFraction);
    return storeWatch(PeerWatchRecord{key, watched, positionSeconds, durationSeconds, atMs, 0}, atMs);
}

PeerPinRecord PeerSyncStoreBase::setPinNow(const QString& groupKey, bool isShow, qint64 atMs,
                                           std::optional<qint64> tmdbId) {
    PeerPinRecord record{peerPinKey(groupKey, isShow), groupKey, isShow, tmdbId, true, atMs, 0};
    record.landedAt = stamp(atMs);
    writePin(record);
    return record;
}

QCoro::Task<PeerWatchRecord> PeerSyncStoreBase::setWatched(QString key, bool watched, qint64 atMs) {
    co_return setWatchedNow(key, watched, atMs);
}

QCoro::Task<PeerWatchRecord> PeerSyncStoreBase::recordProgress(QString key, int durationSeconds, qint64 atMs,
                                                               int positionSeconds, double watchedFraction) {
    co_return recordProgressNow(key, durationSeconds, atMs, positionSeconds, watchedFraction);
}

QCoro::Task<PeerWatchRecord> PeerSyncStoreBase::removeFromContinueWatching(QString key, qint64 atMs) {
    const auto stored = watchRecord(key);
    // Drops the position and duration but keeps the watched flag; a key with no record is stored
    // as not watched. The removal is a normal stamped write, so it reaches peers like any other
    // change.
    co_return storeWatch(PeerWatchRecord{key, stored && stored->watched, std::nullopt, std::nullopt, atMs, 0}, atMs);
}

QCoro::Task<PeerPinRecord> PeerSyncStoreBase::setPin(QString groupKey, bool isShow, qint64 atMs,
                                                     std::optional<qint64> tmdbId) {
    co_return setPinNow(groupKey, isShow, atMs, tmdbId);
}

QCoro::Task<PeerMergeResult> PeerSyncStoreBase::mergeRemote(qint64 nowMs, std::vector<PeerWatchRecord> watches,
                                                            std::vector<PeerPinRecord> pins) {
    PeerMergeResult result;
    const qint64 cap = nowMs + kPeerClockSkewMs;
    for (PeerWatchRecord record : watches) {
        record.updatedAt = std::min(record.updatedAt, cap);
        if (!watchRecordWins(record, watchRecord(record.key))) continue;
        // The key comes from the returned record because `record` has been moved from. All records
        // of a merge share nowMs, yet their stamps differ: with the clock and nowMs both at 1000,
        // three stored records get 1001, 1002 and 1003.
        result.changedWatchKeys.insert(storeWatch(std::move(record), nowMs).key);
    }
    for (PeerPinRecord record : pins) {
        // A pin stored under another key than its own group's would leave two
        // records for one group.
        if (record.key != peerPinKey(record.groupKey, record.isShow)) {
            qWarning().noquote() << QStringLiteral("[PeerSyncStore] Skipping a pin record under a foreign key: ") +
                                        describe(record);
            continue;
        }
        record.updatedAt = std::min(record.updatedAt, cap);
        if (!pinRecordWins(record, pinRecord(record.groupKey, record.isShow))) continue;
        // The peer's own landedAt is replaced, since stamps have meaning only against this store's
        // clock.
        record.landedAt = stamp(nowMs);
        writePin(record);
        result.changedPinKeys.insert(record.key);
    }
    co_return result;
}

QCoro::Task<void> PeerSyncStoreBase::setWatermark(QString nodeId, PeerWatermark watermark) {
    // Written without comparing it with the stored one, so a lower watermark replaces a higher
    // one.
    writeWatermark(nodeId, watermark);
    co_return;
}

// In memory.

std::optional<PeerMember> InMemoryPeerSyncStore::member(const QString& nodeId) const {
    auto it = members_.find(nodeId);
    return it == members_.end() ? std::nullopt : std::optional(it->second);
}

QCoro::Task<void> InMemoryPeerSyncStore::clearRoster() {
    members_.clear();
    co_return;
}

void InMemoryPeerSyncStore::forEachWatchRecord(
    const std::function<void(const QString&, const PeerWatchRecord&)>& visit) const {
    // Walks the live map, so the references point into the store itself and a write made by the
    // visitor can change what it sees.
    for (const auto& [key, record] : watches_) visit(key, record);
}

std::optional<PeerWatchRecord> InMemoryPeerSyncStore::watchRecord(const QString& key) const {
    auto it = watches_.find(key);
    return it == watches_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<PeerPinRecord> InMemoryPeerSyncStore::pinRecord(const QString& groupKey, bool isShow) const {
    auto it = pins_.find(peerPinKey(groupKey, isShow));
    return it == pins_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<PeerWatermark> InMemoryPeerSyncStore::watermark(const QString& nodeId) const {
    auto it = watermarks_.find(nodeId);
    return it == watermarks_.end() ? std::nullopt : std::optional(it->second);
}

// Over the box.

PersistentPeerSyncStore::PersistentPeerSyncStore(std::shared_ptr<Box> box)
    : PeerSyncStoreBase(storedClock(*box)), box_(std::move(box)) {
    // Rebuilds the arrival index, which is not saved. The base is initialised before box_, so
    // storedClock reads the box before it is moved; the box must not be null.
    for (const auto& [key, record] : allWatchRecords()) noteWatchArrival(key, record);
}

std::optional<PeerMember> PersistentPeerSyncStore::member(const QString& nodeId) const {
    return readOne<PeerMember>(*box_, kMemberPrefix + nodeId, nodeId, "member");
}

std::map<QString, PeerMember> PersistentPeerSyncStore::members() const {
    return readAll<PeerMember>(*box_, kMemberPrefix, "member");
}

QCoro::Task<void> PersistentPeerSyncStore::clearRoster() {
    box_->removePrefix(kMemberPrefix);
    co_return;
}

std::optional<PeerWatchRecord> PersistentPeerSyncStore::watchRecord(const QString& key) const {
    return readOne<PeerWatchRecord>(*box_, kWatchPrefix + key, key, "watch record");
}

std::map<QString, PeerWatchRecord> PersistentPeerSyncStore::allWatchRecords() const {
    return readAll<PeerWatchRecord>(*box_, kWatchPrefix, "watch record");
}

std::optional<PeerPinRecord> PersistentPeerSyncStore::pinRecord(const QString& groupKey, bool isShow) const {
    const QString key = peerPinKey(groupKey, isShow);
    return readOne<PeerPinRecord>(*box_, kPinPrefix + key, key, "pin record");
}

std::map<QString, PeerPinRecord> PersistentPeerSyncStore::allPinRecords() const {
    return readAll<PeerPinRecord>(*box_, kPinPrefix, "pin record");
}

std::optional<PeerWatermark> PersistentPeerSyncStore::watermark(const QString& nodeId) const {
    return readOne<PeerWatermark>(*box_, kWatermarkPrefix + nodeId, nodeId, "watermark");
}

bool PersistentPeerSyncStore::isSeeded() const {
    const auto value = box_->rawValue(kSeededKey);
    // A flag that is absent, unreadable or lacks the field counts as not seeded.
    if (!value) return false;
    try {
        return jsonBool(box_->decode<Json>(*value), "seeded").value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

void PersistentPeerSyncStore::markSeeded() { box_->put(kSeededKey, Json{{"seeded", true}}); }

void PersistentPeerSyncStore::writeMember(const PeerMember& member) {
    box_->put(kMemberPrefix + member.nodeId, member.toMap());
}

void PersistentPeerSyncStore::writeWatch(const PeerWatchRecord& record) {
    box_->put(kWatchPrefix + record.key, record.toMap());
}

void PersistentPeerSyncStore::writePin(const PeerPinRecord& record) { box_->put(kPinPrefix + record.key, record.toMap()); }

void PersistentPeerSyncStore::writeWatermark(const QString& nodeId, const PeerWatermark& watermark) {
    box_->put(kWatermarkPrefix + nodeId, watermark.toMap());
}

std::shared_ptr<PeerSyncStore> _buildPeerSyncStore(Ref ref) {
    // A null box, which is what peerSyncBoxProvider gives by default, selects the store in memory.
    if (auto box = ref.watch(peerSyncBoxProvider)) return std::make_shared<PersistentPeerSyncStore>(std::move(box));
    return std::make_shared<InMemoryPeerSyncStore>();
}

const Provider<std::shared_ptr<Box>> peerSyncBoxProvider{"peerSyncBoxProvider",
                                                         [](Ref) -> std::shared_ptr<Box> { return nullptr; }};

const Provider<std::shared_ptr<PeerSyncStore>> peerSyncStoreProvider{"peerSyncStoreProvider",
                                                                     &_buildPeerSyncStore};

// The default is a callable that does nothing, so callers can invoke it without testing for an
// empty function.
const Provider<std::function<void()>> peerSyncNotifyProvider{"peerSyncNotifyProvider",
                                                             [](Ref) { return std::function<void()>([] {}); }};

}  // namespace tavro
