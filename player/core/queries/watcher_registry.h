#pragma once

// Every live watcher by its query key, in registration order. Registering an
// equal key again replaces the watcher and keeps the key's first position.
#include "player/core/queries/cache_watcher.h"
#include "player/foundation/state/provider.h"

#include <QHash>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavro {

class WatcherRegistry {
public:
    using WatcherPtr = std::shared_ptr<CacheWatcher>;

    // `register` of the registry (a reserved word in C++).
    void registerWatcher(const QueryKey& key, WatcherPtr watcher);
    // Removes the entry only when `watcher` is the very watcher registered
    // under the key.
    void unregister(const QueryKey& key, const CacheWatcher* watcher);
    // The watcher registered under the key, or null.
    WatcherPtr lookup(const QueryKey& key) const;
    // A new list of all registered watchers, in registration order.
    std::vector<WatcherPtr> watchers() const;
    // A new list of the watchers whose key has exactly this family.
    std::vector<WatcherPtr> family(const QString& family) const;

private:
    struct Entry {
        std::uint64_t order;
        WatcherPtr watcher;
    };
    std::vector<WatcherPtr> collect(const std::function<bool(const QueryKey&)>& keep) const;

    QHash<QueryKey, Entry> entries_;
    std::uint64_t nextOrder_ = 0;
};

// One empty registry for the container's life.
extern const Provider<std::shared_ptr<WatcherRegistry>> watcherRegistryProvider;

}  // namespace tavro
