#pragma once

// Declares cached queries out of date: clears their fetch-log entries, so that
// their cached answers are no longer shown first, and makes the live watchers
// of those queries fetch again, one after another. Code that changes data on
// a source hands its targets here and never touches the cache itself.
#include "player/core/queries/fetch_log.h"
#include "player/core/queries/query_key.h"
#include "player/core/queries/watcher_registry.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tavro {

class Invalidator {
public:
    Invalidator(std::shared_ptr<WatcherRegistry> registry, std::shared_ptr<FetchLog> fetchLog);
    virtual ~Invalidator() = default;

    // Handles the targets strictly in the given order. A key target refetches
    // its live watcher, or clears the key when there is none or it declines;
    // a family target clears the family, then refetches the family's watchers
    // one after another. Completes after every refetch it caused has ended;
    // failures are logged, never thrown.
    virtual QCoro::Task<void> invalidate(std::vector<InvalidationTarget> targets);
    // Clears the whole fetch log, then refetches every live watcher: one
    // sequence per source, all sources at the same time. Never throws.
    virtual QCoro::Task<void> invalidateAll();

private:
    std::shared_ptr<WatcherRegistry> registry_;
    std::shared_ptr<FetchLog> fetchLog_;
};

extern const Provider<std::shared_ptr<Invalidator>> invalidatorProvider;

}  // namespace tavro
