#include "player/core/peer_files/peer_files_store.h"

#include "player/core/sources/files/index/file_library_index.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/json/json.h"

#include <QSet>

#include <stdexcept>

namespace tavro {

namespace {

const QString kAccountPrefix = QStringLiteral("account/");
const QString kMetaPrefix = QStringLiteral("meta/");

QString nameSpaceOf(const QString& localId, qint64 generation) {
    return localId + u'@' + QString::number(generation);
}

Json recordJson(const QByteArray& bytes) {
    Json json = parseJson(bytes);
    if (!json.is_object()) throw std::runtime_error("an index record is not a JSON object");
    return json;
}

template <typename Record>
void readSection(const QList<QByteArray>& section, std::vector<Record>& into) {
    for (const QByteArray& bytes : section) into.push_back(Record::fromMap(recordJson(bytes)));
}

}  // namespace

BoxPeerFilesStore::BoxPeerFilesStore(std::shared_ptr<Box> box) : box_(std::move(box)) {}

qint64 BoxPeerFilesStore::generation(const QString& localId) const {
    const std::optional<Json> meta = box_->get<Json>(kMetaPrefix + localId);
    return meta ? jsonInt(*meta, "gen").value_or(0) : 0;
}

std::optional<quint64> BoxPeerFilesStore::pulledRevision(const QString& localId) const {
    const std::optional<Json> meta = box_->get<Json>(kMetaPrefix + localId);
    if (!meta) return std::nullopt;
    const std::optional<qint64> revision = jsonInt(*meta, "revision");
    if (!revision || *revision < 0) return std::nullopt;
    return quint64(*revision);
}

std::shared_ptr<FileLibraryIndex> BoxPeerFilesStore::index(const QString& localId) {
    const QString nameSpace = nameSpaceOf(localId, generation(localId));
    if (auto cached = cache_.value(nameSpace)) return cached;
    auto index = std::make_shared<FileLibraryIndex>(box_, nameSpace);
    cache_.insert(nameSpace, index);
    return index;
}

QCoro::Task<void> BoxPeerFilesStore::saveAccount(QString localId, QString nodeId, BridgeWireSharedAccount account) {
    const Json map{{"nodeId", jsonString(nodeId)},
                   {"accountId", jsonString(account.accountId)},
                   {"kind", jsonString(account.kind)},
                   {"name", jsonString(account.name)},
                   {"dedupeKey", account.dedupeKey ? jsonString(*account.dedupeKey) : Json()},
                   {"revision", jsonString(QString::number(account.revision))}};
    const QString key = kAccountPrefix + localId;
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
            const bool dedupeOk = map.contains("dedupeKey") && (map["dedupeKey"].is_null() || map["dedupeKey"].is_string());
            if (!nodeId || !accountId || !kind || !name || !revisionText || !dedupeOk) continue;
            bool ok = false;
            const quint64 revision = revisionText->toULongLong(&ok);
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

void BoxPeerFilesStore::dropGenerationsBut(const QString& localId, qint64 keep) {
    const QString prefix = localId + u'@';
    const QString kept = nameSpaceOf(localId, keep) + u'/';
    BoxBatch batch = box_->batch();
    for (const QString& key : box_->keysWithPrefix(prefix))
        if (!key.startsWith(kept)) batch.remove(key);
    if (!batch.isEmpty()) box_->apply(batch);
}

QCoro::Task<void> BoxPeerFilesStore::replace(QString localId, quint64 revision, QList<BridgeWireIndexPage> pages) {
    const qint64 current = generation(localId);
    dropGenerationsBut(localId, current);
    const qint64 next = current + 1;
    const QString nameSpace = nameSpaceOf(localId, next);
    cache_.remove(nameSpace);

    std::vector<LibraryRoot> roots;
    std::vector<IndexedFile> files;
    std::vector<GroupMatch> groups;
    std::vector<MatchedMovie> movies;
    std::vector<MatchedShow> shows;
    auto index = std::make_shared<FileLibraryIndex>(box_, nameSpace);
    for (const BridgeWireIndexPage& page : pages) {
        roots.clear();
        files.clear();
        groups.clear();
        movies.clear();
        shows.clear();
        readSection(page.roots, roots);
        readSection(page.files, files);
        readSection(page.groups, groups);
        readSection(page.movies, movies);
        readSection(page.shows, shows);
        index->putRecords(files, groups, movies, roots, shows);
    }
    // From here on readers see the new copy.
    box_->put(kMetaPrefix + localId, Json{{"gen", next}, {"revision", qint64(revision)}});
    cache_.insert(nameSpace, index);
    cache_.remove(nameSpaceOf(localId, current));
    Q_EMIT changed();
    dropGenerationsBut(localId, next);
    co_return;
}

QCoro::Task<void> BoxPeerFilesStore::remove(QString localId) {
    const QString prefix = localId + u'@';
    BoxBatch batch = box_->batch();
    batch.removePrefix(prefix);
    batch.remove(kMetaPrefix + localId);
    batch.remove(kAccountPrefix + localId);
    box_->apply(batch);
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
        const qsizetype at = head.lastIndexOf(u'@');
        if (at < 0) continue;
        bool ok = false;
        const qint64 n = head.mid(at + 1).toLongLong(&ok);
        if (!ok) continue;
        const QString localId = head.left(at);
        if (!generations.contains(localId)) {
            const std::optional<Json> meta = box_->get<Json>(kMetaPrefix + localId);
            generations.insert(localId, meta ? jsonInt(*meta, "gen").value_or(-1) : -1);
        }
        if (generations.value(localId) != n) stale << key;
    }
    if (stale.isEmpty()) co_return;
    BoxBatch batch = box_->batch();
    for (const QString& key : stale) batch.remove(key);
    box_->apply(batch);
    cache_.clear();
    Q_EMIT changed();
}

}  // namespace tavro
