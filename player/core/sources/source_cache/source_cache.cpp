#include "player/core/sources/source_cache/source_cache.h"

#include "player/core/logging/log_redaction.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

std::optional<CacheEntry> InMemorySourceCache::read(const QueryKey& key) const {
    for (const auto& [text, entry] : entries_) {
        if (text == key.canonical()) return entry;
    }
    return std::nullopt;
}

QCoro::Task<void> InMemorySourceCache::write(QueryKey key, Json data, QDateTime at) {
    for (auto& [text, entry] : entries_) {
        if (text == key.canonical()) {
            entry = CacheEntry{std::move(data), at};
            co_return;
        }
    }
    entries_.emplace_back(key.canonical(), CacheEntry{std::move(data), at});
}

QCoro::Task<void> InMemorySourceCache::remove(QueryKey key) {
    std::erase_if(entries_, [&key](const auto& e) { return e.first == key.canonical(); });
    co_return;
}

QCoro::Task<void> InMemorySourceCache::deletePrefix(QString prefix) {
    std::erase_if(entries_, [&prefix](const auto& e) { return e.first.startsWith(prefix); });
    co_return;
}

PersistentSourceCache::PersistentSourceCache(std::shared_ptr<Box> box) : box_(std::move(box)) {}

std::shared_ptr<PersistentSourceCache> PersistentSourceCache::open(std::shared_ptr<Box> box, QDateTime now,
                                                                   FetchLog* fetchLog) {
    std::shared_ptr<PersistentSourceCache> cache(new PersistentSourceCache(std::move(box)));
    try {
        cache->sweep(now, fetchLog);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[SourceCache] sweep failed: ") +
                                    redactLogMessage(QString::fromUtf8(e.what()));
    }
    return cache;
}

std::optional<CacheEntry> PersistentSourceCache::decodeStored(const QString& key) const {
    auto raw = box_->rawValue(key);
    if (!raw || raw->typeId != box_type::string) return std::nullopt;
    try {
        const Json json = parseJson(box_->decode<QString>(*raw).toUtf8());
        if (!json.is_object()) return std::nullopt;
        auto version = jsonInt(json, "v");
        auto at = jsonInt(json, "at");
        if (version != 1 || !at) return std::nullopt;
        auto it = json.find("d");
        return CacheEntry{it == json.end() ? Json(nullptr) : *it, QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PersistentSourceCache::sweep(const QDateTime& now, FetchLog* fetchLog) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QStringList marked;
    std::vector<std::pair<qint64, QString>> retained;
    for (const auto& key : box_->keys()) {
        auto entry = decodeStored(key);
        if (!entry || nowMs - entry->at.toMSecsSinceEpoch() > maxAge.count()) {
            marked << key;
        } else {
            retained.emplace_back(entry->at.toMSecsSinceEpoch(), key);
        }
    }
    if (retained.size() > static_cast<std::size_t>(maxEntries)) {
        std::sort(retained.begin(), retained.end());
        const auto excess = retained.size() - maxEntries;
        for (std::size_t i = 0; i < excess; ++i) marked << retained[i].second;
    }
    if (marked.isEmpty()) return;
    auto batch = box_->batch();
    for (const auto& key : marked) batch.remove(key);
    box_->apply(batch);
    swept_ = marked;
    if (fetchLog) fetchLog->forgetCanonical(marked);
}

std::optional<CacheEntry> PersistentSourceCache::read(const QueryKey& key) const {
    return decodeStored(key.canonical());
}

QCoro::Task<void> PersistentSourceCache::write(QueryKey key, Json data, QDateTime at) {
    Json stored = Json::object();
    stored["v"] = 1;
    stored["at"] = static_cast<qint64>(at.toMSecsSinceEpoch());
    stored["d"] = std::move(data);
    box_->put(key.canonical(), QString::fromStdString(dumpJson(stored)));
    co_return;
}

QCoro::Task<void> PersistentSourceCache::remove(QueryKey key) {
    box_->remove(key.canonical());
    co_return;
}

QCoro::Task<void> PersistentSourceCache::deletePrefix(QString prefix) {
    // A range delete: ids may hold "_" and "%", which a pattern would match.
    box_->removePrefix(prefix);
    co_return;
}

}  // namespace tavro
