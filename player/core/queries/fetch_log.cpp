#include "player/core/queries/fetch_log.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace tavro {

QCoro::Task<void> InMemoryFetchLog::record(QueryKey key, QDateTime at) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = at;
            co_return;
        }
    }
    entries_.emplace_back(std::move(key), at);
}

std::optional<QDateTime> InMemoryFetchLog::lastFetchedAt(const QueryKey& key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) return entry.second;
    }
    return std::nullopt;
}

QCoro::Task<void> InMemoryFetchLog::clear(QueryKey key) {
    std::erase_if(entries_, [&key](const auto& entry) { return entry.first == key; });
    co_return;
}

QCoro::Task<void> InMemoryFetchLog::clearFamily(QString family) {
    std::erase_if(entries_, [&family](const auto& entry) { return entry.first.family() == family; });
    co_return;
}

QCoro::Task<void> InMemoryFetchLog::clearAll() {
    entries_.clear();
    co_return;
}

void InMemoryFetchLog::forgetCanonical(const std::vector<std::string>& canonicalKeys) {
    std::erase_if(entries_, [&canonicalKeys](const auto& entry) {
        return std::binary_search(canonicalKeys.begin(), canonicalKeys.end(), entry.first.canonical().toStdString());
    });
}

PersistentFetchLog::PersistentFetchLog(std::shared_ptr<Box> box) : box_(std::move(box)) {}

QCoro::Task<void> PersistentFetchLog::record(QueryKey key, QDateTime at) {
    box_->put(key.canonical(), static_cast<qint64>(at.toMSecsSinceEpoch()));
    co_return;
}

std::optional<QDateTime> PersistentFetchLog::lastFetchedAt(const QueryKey& key) const {
    auto ms = box_->get<qint64>(key.canonical());
    if (!ms) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

QCoro::Task<void> PersistentFetchLog::clear(QueryKey key) {
    box_->remove(key.canonical());
    co_return;
}

QCoro::Task<void> PersistentFetchLog::clearFamily(QString family) {
    // A range delete on "<family>(": ids may hold "_" and "%", which a
    // pattern match would treat as wildcards.
    box_->removePrefix(family + u'(');
    co_return;
}

QCoro::Task<void> PersistentFetchLog::clearAll() {
    box_->clear();
    co_return;
}

void PersistentFetchLog::forgetCanonical(const std::vector<std::string>& canonicalKeys) {
    if (canonicalKeys.empty()) return;
    // The log holds far fewer keys than a sweep can take: each of its own is
    // looked up among them, in one write.
    box_->removeWhere(QString(), [&canonicalKeys](std::string_view key, const BoxValue&) {
        return std::binary_search(canonicalKeys.begin(), canonicalKeys.end(), key, std::less<>());
    });
}

const Provider<std::shared_ptr<FetchLog>> fetchLogProvider{
    "fetchLogProvider", [](Ref) -> std::shared_ptr<FetchLog> { return std::make_shared<InMemoryFetchLog>(); }};

}  // namespace tavro
