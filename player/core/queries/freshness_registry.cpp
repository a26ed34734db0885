#include "player/core/queries/freshness_registry.h"

namespace tavro {

void FreshnessRegistry::publish(const QueryKey& key, const Freshness& freshness) {
    if (!mounted()) return;
    const auto& current = state();
    auto it = current.constFind(key);
    if (it != current.cend() && *it == freshness) return;
    FreshnessMap next = current;
    next.insert(key, freshness);
    setState(std::move(next));
}

void FreshnessRegistry::clear(const QueryKey& key) {
    if (!mounted() || !state().contains(key)) return;
    FreshnessMap next = state();
    next.remove(key);
    setState(std::move(next));
}

const NotifierProvider<FreshnessRegistry> freshnessRegistryProvider{"freshnessRegistryProvider"};

}  // namespace tavro
