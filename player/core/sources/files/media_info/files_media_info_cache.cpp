/*
 * Stores probe results in a box and hands them back only for a file that has not changed. put
 * writes the file's size and modification time beside the result, and get compares both before it
 * trusts the entry. Both deletions go through deleteWhere, which stays within one account's key
 * prefix.
 */
#include "player/core/sources/files/media_info/files_media_info_cache.h"

#include "player/foundation/boxes/box.h"
#include "player/foundation/json/json.h"

#include <QDebug>

#include <cmath>

namespace tavro {

FilesMediaInfoCache::FilesMediaInfoCache(std::shared_ptr<Box> box) : box_(std::move(box)) {}

std::optional<ProbeResult> FilesMediaInfoCache::get(const QString& accountId, const IndexedFile& file) const {
    try {
        auto value = box_->get<Json>(prefixOf(accountId) + file.key);
        if (!value) return std::nullopt;
        if (!value->is_object()) throw std::runtime_error("the entry is not a map");
        // A changed file is an ordinary miss, so nothing is logged; the old entry stays until it
        // is overwritten or deleted.
        if (jsonInt(*value, "size") != file.size || jsonInt(*value, "modified") != toEpochMs(file.modified))
            return std::nullopt;
        auto result = value->find("result");
        if (result == value->end() || !result->is_object()) return std::nullopt;
        return ProbeResult::fromMap(*result);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[FilesMediaInfoCache] Unreadable entry ignored: %1")
                                    .arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

std::optional<int> FilesMediaInfoCache::lengthSeconds(const QString& accountId, const IndexedFile& file) const {
    const auto result = get(accountId, file);
    if (!result || !result->durationSeconds || *result->durationSeconds <= 0) return std::nullopt;
    // Rounds to the nearest second, so 89.5 gives 90.
    return static_cast<int>(std::lround(*result->durationSeconds));
}

void FilesMediaInfoCache::put(const QString& accountId, const IndexedFile& file, const ProbeResult& result) {
    box_->put(prefixOf(accountId) + file.key,
              Json{{"size", file.size}, {"modified", toEpochMs(file.modified)}, {"result", result.toMap()}});
}

// `keep` holds bare file keys without the account prefix; an empty set deletes all entries of the
// account.
void FilesMediaInfoCache::sweep(const QString& accountId, const QSet<QString>& keep) {
    deleteWhere(accountId, [&](const QString& fileKey) { return !keep.contains(fileKey); });
}

void FilesMediaInfoCache::clearAccount(const QString& accountId) {
    deleteWhere(accountId, [](const QString&) { return true; });
}

void FilesMediaInfoCache::deleteWhere(const QString& accountId,
                                      const std::function<bool(const QString& fileKey)>& test) {
    // The prefix ends in "|", so account "1" does not match the keys of account "12".
    const QString prefix = prefixOf(accountId);
    BoxBatch batch = box_->batch();
    for (const QString& key : box_->keysWithPrefix(prefix))
        if (test(key.mid(prefix.size()))) batch.remove(key);
    if (!batch.isEmpty()) box_->apply(batch);
}

// Yields null as defined here, so users must check the pointer first.
const Provider<std::shared_ptr<FilesMediaInfoCache>> filesMediaInfoCacheProvider{
    "filesMediaInfoCacheProvider", [](Ref) { return std::shared_ptr<FilesMediaInfoCache>(); }};

}  // namespace tavro
