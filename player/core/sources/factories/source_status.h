#pragma once

// Providers over the built media-source objects: the objects of the merged
// "All servers" view, and the connection status of one source, of the active
// source and of the source a location names. They only watch; nothing here
// builds or writes.
#include "player/core/sources/factories/source_factories.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// Media-source objects compared by identity: equal only when both hold the
// very same objects in the same order.
class _IdentityList {
public:
    _IdentityList() = default;
    explicit _IdentityList(std::vector<std::shared_ptr<MediaSource>> items) : items_(std::move(items)) {}

    const std::vector<std::shared_ptr<MediaSource>>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::shared_ptr<MediaSource>& operator[](std::size_t i) const { return items_[i]; }

    friend bool operator==(const _IdentityList& a, const _IdentityList& b) { return a.items_ == b.items_; }

private:
    std::vector<std::shared_ptr<MediaSource>> items_;
};

inline size_t qHash(const _IdentityList& list, size_t seed = 0) noexcept {
    for (const auto& item : list) seed = qHashMulti(seed, static_cast<const void*>(item.get()));
    return seed;
}

// The source id a location names ("/s/<id>/..."), percent-decoded; the raw
// segment when it does not decode; `fallback` outside "/s/" or for an empty
// segment.
std::optional<SourceId> statusSourceIdFor(const QString& location, const std::optional<SourceId>& fallback);

// The objects of the included sources, in order; sources without an object
// are left out.
extern const Provider<_IdentityList> allServersSourcesProvider;

std::optional<SourceConnectionStatus> _sourceStatus(Ref ref, const SourceId& id);

// Follows the object's status notifier; none without an object.
extern const ProviderFamily<Provider<std::optional<SourceConnectionStatus>>, SourceId> sourceStatusProvider;

extern const ProviderFamily<Provider<std::optional<SourceConnectionStatus>>, QString> routeSourceStatusProvider;

extern const Provider<std::optional<SourceConnectionStatus>> currentSourceStatusProvider;

}  // namespace tavro
