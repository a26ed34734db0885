#pragma once

// The freshness of every watched query, by key: what screens draw their
// refresh indicator and stale or failed banners from. The map is replaced
// only when a key's freshness actually changes.
#include "player/core/queries/query_key.h"
#include "player/core/queries/source_rules.h"
#include "player/foundation/state/notifier.h"

#include <QHash>

namespace tavro {

using FreshnessMap = QHash<QueryKey, Freshness>;

class FreshnessRegistry : public Notifier<FreshnessMap> {
public:
    FreshnessMap build() override { return {}; }

    // Nothing once the provider is disposed, nor when the key already holds
    // an equal freshness.
    void publish(const QueryKey& key, const Freshness& freshness);
    void clear(const QueryKey& key);
};

extern const NotifierProvider<FreshnessRegistry> freshnessRegistryProvider;

}  // namespace tavro
