#include "player/core/queries/watcher_registry.h"

#include <algorithm>

namespace tavro {

void WatcherRegistry::registerWatcher(const QueryKey& key, WatcherPtr watcher) {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->watcher = std::move(watcher);
        return;
    }
    entries_.insert(key, Entry{nextOrder_++, std::move(watcher)});
}

void WatcherRegistry::unregister(const QueryKey& key, const CacheWatcher* watcher) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->watcher.get() == watcher) entries_.erase(it);
}

WatcherRegistry::WatcherPtr WatcherRegistry::lookup(const QueryKey& key) const {
    auto it = entries_.constFind(key);
    return it == entries_.cend() ? nullptr : it->watcher;
}

std::vector<WatcherRegistry::WatcherPtr> WatcherRegistry::watchers() const {
    return collect([](const QueryKey&) { return true; });
}

std::vector<WatcherRegistry::WatcherPtr> WatcherRegistry::family(const QString& family) const {
    return collect([&family](const QueryKey& key) { return key.family() == family; });
}

std::vector<WatcherRegistry::WatcherPtr> WatcherRegistry::collect(
    const std::function<bool(const QueryKey&)>& keep) const {
    std::vector<const Entry*> picked;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (keep(it.key())) picked.push_back(&it.value());
    }
    std::sort(picked.begin(), picked.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    std::vector<WatcherPtr> out;
    out.reserve(picked.size());
    for (const Entry* entry : picked) out.push_back(entry->watcher);
    return out;
}

const Provider<std::shared_ptr<WatcherRegistry>> watcherRegistryProvider{
    "watcherRegistryProvider", [](Ref) { return std::make_shared<WatcherRegistry>(); }};

}  // namespace tavro
