#include "player/core/sources/source_cache/source_cache.h"

#include "player/core/logging/log_redaction.h"

#include <QDebug>

#include <algorithm>
#include <limits>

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
    int unreadable = 0;
    std::vector<std::pair<qint64, QString>> retained;
    for (const auto& key : box_->keys()) {
        auto entry = decodeStored(key);
        if (!entry) {
            ++unreadable;
            marked << key;
            continue;
        }
        // A date that cannot be (invalid, or later than now) counts as
        // expired; the age is computed without overflow for any stored value.
        const qint64 at = entry->at.isValid() ? entry->at.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        qint64 age = 0;
        if (!entry->at.isValid() || at > nowMs || __builtin_sub_overflow(nowMs, at, &age) || age > maxAge.count()) {
            marked << key;
        } else {
            retained.emplace_back(at, key);
        }
    }
    if (unreadable > 0)
        qWarning().noquote() << QStringLiteral("[SourceCache] Dropped %1 unreadable entries").arg(unreadable);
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
