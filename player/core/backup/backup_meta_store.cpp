/*
 * Maps typed bookkeeping onto a flat store of text keys and values. Each kind of entry has its own
 * key prefix followed by an id, and its value is plain text, a decimal number or a small JSON
 * object. Lists and maps are rebuilt on each call by scanning the keys, with no cache in between,
 * so a read sees the latest write. JSON entries that do not read are logged and skipped rather
 * than thrown. At start-up the box is opened first, then the provider builds the store over it or
 * over memory.
 */
#include "player/core/backup/backup_meta_store.h"

#include "player/core/backup/backup_failure.h"
#include "player/core/storage/app_store.h"
#include "player/foundation/boxes/box_store.h"

#include <algorithm>

namespace tavro {

namespace {

// These prefixes are part of the stored data, so changing one orphans the entries already written.
// The clear functions in the header spell several of them out again and must be changed along with
// them.
const QString kStamp = QStringLiteral("stamp:");
const QString kUnfinished = QStringLiteral("unfinished:");
const QString kPending = QStringLiteral("pending:");
const QString kDismissed = QStringLiteral("dismissed:");
const QString kNode = QStringLiteral("node:");
const QString kClaim = QStringLiteral("claim:");
const QString kName = QStringLiteral("name:");
const QString kRemoval = QStringLiteral("removal:");
const QString kVer = QStringLiteral("ver:");
const QString kSeq = QStringLiteral("seq:");
const QString kMetaBox = QStringLiteral("backup_meta");

Json textOrNull(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

// A missing field and a null one both read as none; any other type than text throws, which makes
// the caller skip the whole entry.
std::optional<QString> textOrNone(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw BackupFieldError("WrongType", name);
    return QString::fromStdString(it->get<std::string>());
}

// The whole text must be a number that fits 64 bits: "12a", an empty text and
// "9223372036854775808" all give none.
std::optional<qint64> decimal(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

// --- storages ------------------------------------------------------------------

PersistentBackupMetaStorage::PersistentBackupMetaStorage(std::shared_ptr<Box> box) : box_(std::move(box)) {}

QStringList PersistentBackupMetaStorage::keys() const { return box_->keys(); }

std::optional<QString> PersistentBackupMetaStorage::get(const QString& key) const {
    try {
        return box_->get<QString>(key);
    } catch (const std::exception&) {
        return std::nullopt;  // a value that is not text is none of ours
    }
}

void PersistentBackupMetaStorage::put(const QString& key, const QString& value) { box_->put(key, value); }

void PersistentBackupMetaStorage::remove(const QString& key) { box_->remove(key); }

std::optional<QString> InMemoryBackupMetaStorage::get(const QString& key) const {
    const auto it = values_.constFind(key);
    return it == values_.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void InMemoryBackupMetaStorage::put(const QString& key, const QString& value) {
    // A key enters the order only on its first put, so overwriting keeps its place and keys()
    // holds no duplicates.
    if (!values_.contains(key)) order_.append(key);
    values_.insert(key, value);
}

void InMemoryBackupMetaStorage::remove(const QString& key) {
    if (values_.remove(key) > 0) order_.removeOne(key);
}

// --- the store -------------------------------------------------------------------

BackupMetaStore::BackupMetaStore(std::shared_ptr<BackupMetaStorage> storage) : storage_(std::move(storage)) {}

// None is stored as the absence of the key, so a flag that is off leaves nothing behind.
void BackupMetaStore::putOrDelete(const QString& key, const std::optional<QString>& value) {
    if (value)
        storage_->put(key, *value);
    else
        storage_->remove(key);
}

std::map<QString, QString> BackupMetaStore::withPrefix(const QString& prefix) const {
    std::map<QString, QString> out;
    for (const QString& key : storage_->keys()) {
        if (!key.startsWith(prefix)) continue;
        // The prefix is cut off, so "node:abc" is returned under "abc". A key whose value is not
        // text has no value here and is left out.
        if (const auto value = storage_->get(key)) out.emplace(key.mid(prefix.size()), *value);
    }
    return out;
}

void BackupMetaStore::clearPrefixes(const QStringList& prefixes) {
    // The list is taken before the first removal, so the loop does not walk keys that change under
    // it.
    const QStringList keys = storage_->keys();
    for (const QString& key : keys)
        if (std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return key.startsWith(p); }))
            storage_->remove(key);
}

// With fingerprint A stored at 100, a call with A at 200 returns 100 and writes nothing, while a
// call with B at 300 stores and returns 300. A stamp that does not read counts as absent and is
// replaced.
qint64 BackupMetaStore::stamp(const QString& recordKey, const QString& fingerprint, qint64 nowMs) {
    if (const auto stored = readStamp(recordKey); stored && stored->fingerprint == fingerprint) return stored->at;
    setStamp(recordKey, fingerprint, nowMs);
    return nowMs;
}

void BackupMetaStore::setStamp(const QString& recordKey, const QString& fingerprint, qint64 atMs) {
    Json value = Json::object();
    value["fp"] = fingerprint.toStdString();
    value["at"] = atMs;
    storage_->put(kStamp + recordKey, QString::fromStdString(dumpJson(value)));
}

std::optional<RecordStamp> BackupMetaStore::readStamp(const QString& recordKey) const {
    const auto text = storage_->get(kStamp + recordKey);
    if (!text) return std::nullopt;
    try {
        const Json value = parseJson(text->toStdString());
        const auto fp = jsonText(value, "fp");
        const auto at = value.is_object() && value.contains("at") ? truncatedJsonInt(value["at"]) : std::nullopt;
        if (!fp || !at) throw BackupFieldError("WrongType", "stamp");
        return RecordStamp{*fp, *at};
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Unreadable stamp for ") + recordKey + QStringLiteral(": ") + backupFailureName(error));
        return std::nullopt;
    }
}

QStringList BackupMetaStore::stampedKeys() const {
    QStringList out;
    // Matches the longer "stamp:account:" but cuts only "stamp:", so "stamp:account:42" gives
    // "account:42". Values are not read, so a damaged stamp is listed too.
    const QString accounts = kStamp + QStringLiteral("account:");
    for (const QString& key : storage_->keys())
        if (key.startsWith(accounts)) out.append(key.mid(kStamp.size()));
    return out;
}

void BackupMetaStore::startAccount(const QString& accountId, qint64 atMs) {
    storage_->put(kUnfinished + accountId, QString::number(atMs));
}

void BackupMetaStore::finishAccount(const QString& accountId) { storage_->remove(kUnfinished + accountId); }

std::optional<qint64> BackupMetaStore::unfinishedAt(const QString& accountId) const {
    const auto text = storage_->get(kUnfinished + accountId);
    if (!text) return std::nullopt;
    // A marker whose number does not read still means an unfinished restore, so it gives 0 rather
    // than none.
    return decimal(text).value_or(0);
}

QList<PendingAccountOffer> BackupMetaStore::pendingAccounts() const {
    QList<PendingAccountOffer> offers;
    for (const QString& key : storage_->keys()) {
        if (!key.startsWith(kPending)) continue;
        try {
            // A value that vanished or is not text is handed to the parser as empty text. An offer
            // that fails stays in the storage and is logged again on the next call.
            offers.append(PendingAccountOffer::fromJson(parseJson(storage_->get(key).value_or(QString()).toStdString())));
        } catch (const std::exception& error) {
            backupLog(QStringLiteral("Unreadable pending offer ") + key + QStringLiteral(": ") + backupFailureName(error));
        }
    }
    // Storage order follows the writes or the box, so the offers are sorted here.
    std::stable_sort(offers.begin(), offers.end(),
                     [](const PendingAccountOffer& a, const PendingAccountOffer& b) { return a.accountId < b.accountId; });
    return offers;
}

std::optional<PendingAccountOffer> BackupMetaStore::pendingAccount(const QString& accountId) const {
    // Compares the id inside the offer, not the one in its key, and parses all offers to find one.
    for (const auto& offer : pendingAccounts())
        if (offer.accountId == accountId) return offer;
    return std::nullopt;
}

// Replaces an earlier offer for the same account and leaves a dismissal of it in place.
void BackupMetaStore::putPending(const PendingAccountOffer& offer) {
    storage_->put(kPending + offer.accountId, QString::fromStdString(dumpJson(offer.toJson())));
}

void BackupMetaStore::removePending(const QString& accountId) { storage_->remove(kPending + accountId); }

void BackupMetaStore::dismiss(const QString& accountId, qint64 atMs) {
    // The dismissal is written before the offer is removed. If this write throws, the offer is
    // still there; if the removal throws, the dismissal is already recorded.
    storage_->put(kDismissed + accountId, QString::number(atMs));
    removePending(accountId);
}

std::optional<qint64> BackupMetaStore::dismissedAt(const QString& accountId) const {
    // Unlike unfinishedAt, a number that does not read counts as no dismissal.
    return decimal(storage_->get(kDismissed + accountId));
}

std::map<QString, QString> BackupMetaStore::nodeToSlot() const { return withPrefix(kNode); }

void BackupMetaStore::setNodeToSlot(const QString& nodeId, const QString& slotId) { storage_->put(kNode + nodeId, slotId); }

void BackupMetaStore::removeNode(const QString& nodeId) { storage_->remove(kNode + nodeId); }

std::map<QString, QSet<QString>> BackupMetaStore::slotClaims() const {
    std::map<QString, QSet<QString>> out;
    for (const auto& [slot, value] : withPrefix(kClaim)) {
        QSet<QString> nodes;
        // "n1,,n2" gives the set of n1 and n2. A node id must not contain a comma, or it would
        // come back as two.
        for (const QString& piece : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) nodes.insert(piece);
        out.emplace(slot, nodes);
    }
    return out;
}

void BackupMetaStore::setSlotClaim(const QString& slotId, const QSet<QString>& nodeIds) {
    // A slot without claims has no key at all, so slotClaims does not list it.
    if (nodeIds.isEmpty()) {
        storage_->remove(kClaim + slotId);
        return;
    }
    QStringList sorted(nodeIds.begin(), nodeIds.end());
    // The order of a QSet is not fixed; sorting makes equal sets store equal text.
    std::sort(sorted.begin(), sorted.end());
    storage_->put(kClaim + slotId, sorted.join(QLatin1Char(',')));
}

std::map<QString, QString> BackupMetaStore::slotNames() const { return withPrefix(kName); }

void BackupMetaStore::setSlotName(const QString& slotId, const QString& deviceName) {
    storage_->put(kName + slotId, deviceName);
}

std::map<QString, PendingRemoval> BackupMetaStore::pendingRemovals() const {
    std::map<QString, PendingRemoval> out;
    for (const QString& key : storage_->keys()) {
        if (!key.startsWith(kRemoval)) continue;
        try {
            const Json value = parseJson(storage_->get(key).value_or(QString()).toStdString());
            if (!value.is_object()) throw BackupFieldError("WrongType", "removal");
            // The initialiser goes by position, name first and then slot. Both have the same type,
            // so swapping them would still compile.
            out.emplace(key.mid(kRemoval.size()), PendingRemoval{textOrNone(value, "name"), textOrNone(value, "slot")});
        } catch (const std::exception& error) {
            backupLog(QStringLiteral("Unreadable pending removal ") + key + QStringLiteral(": ") + backupFailureName(error));
        }
    }
    return out;
}

void BackupMetaStore::setPendingRemoval(const QString& nodeId, const PendingRemoval& removal) {
    Json value = Json::object();
    // An absent value is written as null, which textOrNone reads back as none.
    value["slot"] = textOrNull(removal.slotId);
    value["name"] = textOrNull(removal.deviceName);
    storage_->put(kRemoval + nodeId, QString::fromStdString(dumpJson(value)));
}

std::optional<QString> BackupMetaStore::mergedVersion(const QString& slotId, const std::optional<QString>& store) const {
    // A cloud store looks only under its own prefix and does not fall back to the relay's entries.
    if (store) return storage_->get(mergedPrefix(*store) + slotId);
    // With "seq:s" at 7 and "ver:s" at 12 the answer is 12; the older entry counts only while
    // there is no newer one.
    if (auto version = storage_->get(kVer + slotId)) return version;
    return storage_->get(kSeq + slotId);
}

void BackupMetaStore::setMergedVersion(const QString& slotId, const QString& version,
                                       const std::optional<QString>& store) {
    // For the relay only "ver:" is written. An older "seq:" entry stays in the storage, hidden
    // behind it.
    storage_->put((store ? mergedPrefix(*store) : kVer) + slotId, version);
}

std::optional<qint64> BackupMetaStore::cloudLastSuccessMs(const QString& store) const {
    return decimal(storage_->get(QStringLiteral("cloudLastSuccess:") + store));
}

void BackupMetaStore::setCloudLastSuccessMs(const QString& store, std::optional<qint64> ms) {
    putOrDelete(QStringLiteral("cloudLastSuccess:") + store, ms ? std::optional<QString>(QString::number(*ms)) : std::nullopt);
}

std::optional<QString> BackupMetaStore::cloudCursor(const QString& store) const {
    return storage_->get(QStringLiteral("cloudCursor:") + store);
}

void BackupMetaStore::setCloudCursor(const QString& store, const std::optional<QString>& cursor) {
    putOrDelete(QStringLiteral("cloudCursor:") + store, cursor);
}

void BackupMetaStore::clearMergedSeqs(const std::optional<QString>& store) {
    // The prefix ends in a colon, so clearing one store leaves alone another whose name merely
    // begins the same.
    if (store)
        clearPrefixes({mergedPrefix(*store)});
    else
        clearPrefixes({kSeq, kVer});
}

// --- start-up ----------------------------------------------------------------------

void openBackupMetaBox(BoxStore& store) {
    try {
        // A failure here does not stop the start-up.
        store.open(kMetaBox);
    } catch (const std::exception& error) {
        backupLog(QStringLiteral("Meta box did not open: ") + backupFailureName(error));
    }
}

std::shared_ptr<BackupMetaStorage> backupMetaStorageFromBox(BoxStore& store) {
    // The box is only looked up, not opened, so openBackupMetaBox has to run earlier. Without a
    // box, each call makes a separate storage whose contents are gone when it is destroyed.
    if (auto box = store.box(kMetaBox)) return std::make_shared<PersistentBackupMetaStorage>(std::move(box));
    return std::make_shared<InMemoryBackupMetaStorage>();
}

// The choice between box and memory is made when the store is built, so a box opened after that is
// not picked up.
const Provider<std::shared_ptr<BackupMetaStore>> backupMetaStoreProvider{
    "backupMetaStoreProvider",
    [](Ref) { return std::make_shared<BackupMetaStore>(backupMetaStorageFromBox(appBoxStore())); }};

}  // namespace tavro
