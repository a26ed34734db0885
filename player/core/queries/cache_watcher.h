#pragma once

// What the watcher registry and the invalidator know of a live watcher of one
// query: its key and the two ways to make it fetch again.
#include "player/core/queries/query_key.h"

#include <QCoro/QCoroTask>

namespace tavro {

class CacheWatcher {
public:
    virtual ~CacheWatcher() = default;

    virtual const QueryKey& key() const = 0;
    // Fetches again (joining a queued fetch when one is running); completes
    // when that fetch has ended or the watcher was closed.
    virtual QCoro::Task<void> refetch() = 0;
    // As refetch(), unless the watcher declines an automatic refetch: then it
    // answers false without fetching.
    virtual QCoro::Task<bool> refetchAutomatically() = 0;
};

}  // namespace tavro
