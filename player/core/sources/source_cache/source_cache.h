#pragma once

// The last answer of every watched query, kept as JSON-compatible data under
// the query key's canonical text with the time of the fetch that produced it.
#include "player/core/queries/fetch_log.h"
#include "player/core/queries/query_key.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

struct CacheEntry {
    Json data;
    QDateTime at;
};

class SourceCache {
public:
    virtual ~SourceCache() = default;
    virtual std::optional<CacheEntry> read(const QueryKey& key) const = 0;
    virtual QCoro::Task<void> write(QueryKey key, Json data, QDateTime at) = 0;
    // `delete` of the cache interface (a C++ keyword).
    virtual QCoro::Task<void> remove(QueryKey key) = 0;
    virtual QCoro::Task<void> deletePrefix(QString prefix) = 0;
    // Every entry of every source of the account: the prefix "<account>:".
    QCoro::Task<void> deleteAccount(QString accountId) { return deletePrefix(accountId + u':'); }
};

class InMemorySourceCache : public SourceCache {
public:
    std::optional<CacheEntry> read(const QueryKey& key) const override;
    QCoro::Task<void> write(QueryKey key, Json data, QDateTime at) override;
    QCoro::Task<void> remove(QueryKey key) override;
    QCoro::Task<void> deletePrefix(QString prefix) override;

private:
    std::vector<std::pair<QString, CacheEntry>> entries_;  // insertion order
};

// Over the box "source_cache": {"v":1,"at":<ms>,"d":<data>} per key.
class PersistentSourceCache : public SourceCache {
public:
    static constexpr auto boxName = "source_cache";
    static constexpr int maxEntries = 2000;
    static constexpr std::chrono::milliseconds maxAge = std::chrono::hours(24 * 30);

    // Sweeps the opened box with `now` as the reference time; the fetch-log
    // entries of swept keys are dropped too, so that a swept answer is never
    // taken for a fetched one.
    static std::shared_ptr<PersistentSourceCache> open(std::shared_ptr<Box> box, QDateTime now,
                                                       FetchLog* fetchLog = nullptr);

    std::optional<CacheEntry> read(const QueryKey& key) const override;
    QCoro::Task<void> write(QueryKey key, Json data, QDateTime at) override;
    QCoro::Task<void> remove(QueryKey key) override;
    QCoro::Task<void> deletePrefix(QString prefix) override;

    // The keys removed by the sweep of the open, in UTF-8 and in key order.
    const std::vector<std::string>& swept() const { return swept_; }

private:
    explicit PersistentSourceCache(std::shared_ptr<Box> box);
    void sweep(const QDateTime& now, FetchLog* fetchLog);
    std::optional<CacheEntry> decodeStored(const QString& key) const;

    std::shared_ptr<Box> box_;
    std::vector<std::string> swept_;
};

// The system's one source cache; start-up overrides it with the persistent one.
extern const Provider<std::shared_ptr<SourceCache>> sourceCacheProvider;

}  // namespace tavro
