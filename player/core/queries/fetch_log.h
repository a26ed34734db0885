#pragma once

// When each query was last fetched successfully. A watcher shows a cached
// answer before its first fetch only when the log holds a time for the query;
// invalidating a query clears its entry.
#include "player/core/queries/query_key.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro {

class FetchLog {
public:
    virtual ~FetchLog() = default;
    virtual QCoro::Task<void> record(QueryKey key, QDateTime at) = 0;
    virtual std::optional<QDateTime> lastFetchedAt(const QueryKey& key) const = 0;
    virtual QCoro::Task<void> clear(QueryKey key) = 0;
    // Every key of the family, never one of a family that merely starts with
    // the same letters.
    virtual QCoro::Task<void> clearFamily(QString family) = 0;
    virtual QCoro::Task<void> clearAll() = 0;
    // Forgets keys by their canonical texts (entries whose cached answer the
    // cache sweep removed), in UTF-8 and in byte order, as the sweep has them.
    virtual void forgetCanonical(const std::vector<std::string>& canonicalKeys) = 0;
};

class InMemoryFetchLog : public FetchLog {
public:
    QCoro::Task<void> record(QueryKey key, QDateTime at) override;
    std::optional<QDateTime> lastFetchedAt(const QueryKey& key) const override;
    QCoro::Task<void> clear(QueryKey key) override;
    QCoro::Task<void> clearFamily(QString family) override;
    QCoro::Task<void> clearAll() override;
    void forgetCanonical(const std::vector<std::string>& canonicalKeys) override;

private:
    // Insertion order kept.
    std::vector<std::pair<QueryKey, QDateTime>> entries_;
};

// Over the box "tavro_fetch_log": canonical key text -> milliseconds since
// the epoch.
class PersistentFetchLog : public FetchLog {
public:
    static constexpr auto boxName = "tavro_fetch_log";

    explicit PersistentFetchLog(std::shared_ptr<Box> box);

    QCoro::Task<void> record(QueryKey key, QDateTime at) override;
    std::optional<QDateTime> lastFetchedAt(const QueryKey& key) const override;
    QCoro::Task<void> clear(QueryKey key) override;
    QCoro::Task<void> clearFamily(QString family) override;
    QCoro::Task<void> clearAll() override;
    void forgetCanonical(const std::vector<std::string>& canonicalKeys) override;

private:
    std::shared_ptr<Box> box_;
};

// The system's one fetch log; start-up overrides it with the persistent log.
extern const Provider<std::shared_ptr<FetchLog>> fetchLogProvider;

}  // namespace tavro
