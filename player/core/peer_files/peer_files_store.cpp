/*
 * Keeps each borrowed index in a key-value box under a namespace of local id and generation
 * number, and changes copies by moving to the next number. A replace gathers the pages into one
 * batch on a worker thread, adds the meta entry that names the new generation, and applies the
 * batch in the background. Lookups go from the meta entry to the namespace and then to a cache of
 * opened indexes. Removals and sweeps raise a shared counter, which a replace compares after each
 * wait so that it does not bring back what was dropped meanwhile.
 */
#include "player/core/peer_files/peer_files_store.h"

#include "player/core/sources/files/index/file_library_index.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/json/json.h"

#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <exception>
#include <optional>
#include <stdexcept>

namespace tavro {

namespace {

const QString kAccountPrefix = QStringLiteral("account/");
const QString kMetaPrefix = QStringLiteral("meta/");

// Local id "ab" at generation 3 gives "ab@3". The "@" closes the id, so removing by the prefix
// "ab@" leaves the records of "abc@1" alone.
QString nameSpaceOf(const QString& localId, qint64 generation) {
    return localId + u'@' + QString::number(generation);
}

// Throws for JSON that is not an object; within a pull this fails the whole copy, not just the one
// record.
Json recordJson(const QByteArray& bytes) {
    Json json = parseJson(bytes);
    if (!json.is_object()) throw std::runtime_error("an index record is not a JSON object");
    return json;
}

// Appends, so records of several pages collect in one vector. For files the plain overload below
// is chosen over this template.
template <typename Record>
void readSection(const QList<QByteArray>& section, std::vector<Record>& into) {
    for (const QByteArray& bytes : section) into.push_back(Record::fromMap(recordJson(bytes)));
}

// File records in the written form are read without a JSON tree; any other
// text takes the full reader, which refuses what the quick one cannot read.
void readSection(const QList<QByteArray>& section, std::vector<IndexedFile>& into) {
    into.reserve(into.size() + std::size_t(section.size()));
    for (const QByteArray& bytes : section) {
        // The quick reader gets a pointer and length into `bytes`, so no text is copied to call
        // it.
        if (auto file = IndexedFile::fromJsonText({bytes.constData(), std::size_t(bytes.size())}))
            into.push_back(std::move(*file));
        else
            into.push_back(IndexedFile::fromMap(recordJson(bytes)));
    }
}

}  // namespace

BoxPeerFilesStore::BoxPeerFilesStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}

// Without a usable meta entry this is 0, so the first replace writes generation 1 and an account
// never pulled opens the namespace "<id>@0".
qint64 BoxPeerFilesStore::generation(const QString& localId) const {
    const std::optional<Json> meta = box_->get<Json>(kMetaPrefix + localId);
    return meta ? jsonInt(*meta, "gen").value_or(0) : 0;
}

std::optional<quint64> BoxPeerFilesStore::pulledRevision(const QString& localId) const {
    const std::optional<Json> meta = box_->get<Json>(kMetaPrefix + localId);
    if (!meta) return std::nullopt;
    const std::optional<qint64> revision = jsonInt(*meta, "revision");
    // The revision is stored as a signed number; a negative one counts as not pulled.
    if (!revision || *revision < 0) return std::nullopt;
    return quint64(*revision);
}

std::shared_ptr<FileLibraryIndex> BoxPeerFilesStore::index(const QString& localId) {
    const QString nameSpace = nameSpaceOf(localId, generation(localId));
    // The key includes the generation, so an index cached for an earlier one is not found once the
    // meta entry has moved on. Callers that still hold the earlier index keep that object alive.
    if (auto cached = cache_.value(nameSpace)) return cached;
    auto index = std::make_shared<FileLibraryIndex>(box_, nameSpace);
    cache_.insert(nameSpace, index);
    return index;
}

QCoro::Task<void> BoxPeerFilesStore::saveAccount(QString localId, QString nodeId, BridgeWireSharedAccount account) {
    // The revision goes in as decimal text, which holds the full unsigned 64-bit range. A missing
    // dedupe key is written as null, because the reader demands that the key be present.
    const Json map{{"nodeId", jsonString(nodeId)},
                   {"accountId", jsonString(account.accountId)},
                   {"kind", jsonString(account.kind)},
                   {"name", jsonString(account.name)},
                   {"dedupeKey", account.dedupeKey ? jsonString(*account.dedupeKey) : Json()},
                   {"revision", jsonString(QString::number(account.revision))}};
    const QString key = kAccountPrefix + localId;
    // An announcement equal to the stored one causes no write.
    if (box_->get<Json>(key) != map) box_->put(key, map);
    co_return;
}

QList<StoredPeerFilesAccount> BoxPeerFilesStore::storedAccounts() const {
    QList<StoredPeerFilesAccount> accounts;
    for (const BoxEntry& entry : box_->entriesWithPrefix(kAccountPrefix)) {
        try {
            const Json map = box_->decode<Json>(entry.value);
            const auto nodeId = jsonText(map, "nodeId");
            const auto accountId = jsonText(map, "accountId");
            const auto kind = jsonText(map, "kind");
            const auto name = jsonText(map, "name");
            const auto revisionText = jsonText(map, "revision");
            // Null and text are both accepted, but a missing key or another type rejects the
            // entry. Presence is tested before the lookup in the const map.
            const bool dedupeOk = map.contains("dedupeKey") && (map["dedupeKey"].is_null() || map["dedupeKey"].is_string());
            if (!nodeId || !accountId || !kind || !name || !revisionText || !dedupeOk) continue;
            bool ok = false;
            const quint64 revision = revisionText->toULongLong(&ok);
            // Text that is not wholly a number, such as "12x", leaves the entry out.
            if (!ok) continue;
            accounts << StoredPeerFilesAccount{entry.key.mid(kAccountPrefix.size()), *nodeId,
                                               BridgeWireSharedAccount{*accountId, *kind, *name,
                                                                       jsonText(map, "dedupeKey"), revision}};
        } catch (const std::exception&) {
            // An entry that cannot be read is left out.
        }
    }
    return accounts;
}

namespace {

// A pulled copy decoded and encoded on a worker thread.
struct DecodedCopy {
    // Either `error` is set, or both `index` and `batch` are; the batch is filled last, after the
    // index was built.
    std::shared_ptr<FileLibraryIndex> index;
    std::optional<BoxBatch> batch;
    std::exception_ptr error;
};

// Runs on the worker and touches only its arguments, not the store, which may be destroyed
// meanwhile. Exceptions travel back as a pointer, so the caller rethrows the original type instead
// of QtConcurrent's wrapper.
DecodedCopy decodeCopy(std::shared_ptr<Box> box, QString nameSpace, BoxBatch batch,
                       const QList<BridgeWireIndexPage>& pages) {
    DecodedCopy out;
    try {
        std::vector<LibraryRoot> roots;
        std::vector<IndexedFile> files;
        std::vector<GroupMatch> groups;
        std::vector<MatchedMovie> movies;
        std::vector<MatchedShow> shows;
        for (const BridgeWireIndexPage& page : pages) {
            readSection(page.roots, roots);
            readSection(page.files, files);
            readSection(page.groups, groups);
            readSection(page.movies, movies);
            readSection(page.shows, shows);
        }
        // Called once with the records of all pages, as a page may hold just part of a section.
        // The argument order differs from the page order: roots come after movies.
        out.index = FileLibraryIndex::fromRecords(std::move(box), std::move(nameSpace), batch, files, groups, movies,
                                                  roots, shows);
        out.batch.emplace(std::move(batch));
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

}  // namespace

QCoro::Task<void> BoxPeerFilesStore::replace(QString localId, quint64 revision, QList<BridgeWireIndexPage> pages) {
    // The store can be destroyed during either wait, so members are touched again only after
    // `self` has been checked.
    QPointer<BoxPeerFilesStore> self(this);
    const quint64 removals = removals_;
    const qint64 next = generation(localId) + 1;
    const QString nameSpace = nameSpaceOf(localId, next);

    // The new generation replaces every other in one transaction that also
    // switches the meta entry: readers see the old copy or the new one whole.
    // Decoding, encoding and the write all run off this thread.
    BoxBatch batch = box_->batch();
    // The prefix covers the new namespace too: going from "ab@3" to "ab@4", both start with "ab@".
    // The removal is therefore queued before the worker adds the new records.
    batch.removePrefix(localId + u'@');
    DecodedCopy copy = co_await QtConcurrent::run(decodeCopy, box_, nameSpace, std::move(batch), pages);
    if (!self) co_return;
    if (copy.error) std::rethrow_exception(copy.error);
    // Removed meanwhile: the copy must not come back.
    if (removals_ != removals) co_return;
    copy.batch->put(kMetaPrefix + localId, Json{{"gen", next}, {"revision", qint64(revision)}});
    co_await box_->applyInBackground(std::move(*copy.batch));
    // Checked again after the write, so that the index of a copy removed in the meantime does not
    // enter the cache.
    if (!self || removals_ != removals) co_return;

    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it.key().startsWith(localId + u'@'))
            it = cache_.erase(it);
        else
            ++it;
    }
    cache_.insert(nameSpace, copy.index);
    Q_EMIT changed();
}

QCoro::Task<void> BoxPeerFilesStore::remove(QString localId) {
    const QString prefix = localId + u'@';
    BoxBatch batch = box_->batch();
    batch.removePrefix(prefix);
    batch.remove(kMetaPrefix + localId);
    batch.remove(kAccountPrefix + localId);
    box_->apply(batch);
    // Nothing in this function suspends, so a waiting replace sees the removal and the raised
    // counter together.
    ++removals_;
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it.key().startsWith(prefix))
            it = cache_.erase(it);
        else
            ++it;
    }
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> BoxPeerFilesStore::sweep() {
    QStringList stale;
    QHash<QString, qint64> generations;  // by local id
    for (const QString& key : box_->keys()) {
        const qsizetype slash = key.indexOf(u'/');
        if (slash < 0) continue;
        const QString head = key.left(slash);
        // The last "@" splits the name, so a local id may contain one: "a@b@3/x" belongs to "a@b",
        // generation 3. Keys under "meta/" and "account/" have no "@" before the first slash and
        // are skipped.
        const qsizetype at = head.lastIndexOf(u'@');
        if (at < 0) continue;
        bool ok = false;
        const qint64 n = head.mid(at + 1).toLongLong(&ok);
        if (!ok) continue;
        const QString localId = head.left(at);
        if (!generations.contains(localId)) {
            const std::optional<Json> meta = box_->get<Json>(kMetaPrefix + localId);
            // Without a usable generation the value is -1, which matches no generation written
            // here, so all records of that id become stale.
            generations.insert(localId, meta ? jsonInt(*meta, "gen").value_or(-1) : -1);
        }
        if (generations.value(localId) != n) stale << key;
    }
    if (stale.isEmpty()) co_return;
    BoxBatch batch = box_->batch();
    for (const QString& key : stale) batch.remove(key);
    box_->apply(batch);
    // A pull in flight may have been swept in part, so it has to drop its copy as well.
    ++removals_;
    cache_.clear();
    Q_EMIT changed();
}

}  // namespace tavro
