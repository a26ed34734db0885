#include "player/domain/media_source.h"

#include <stdexcept>

namespace tavro {

void SourceStatusNotifier::setValue(SourceConnectionStatus value) {
    if (m_value == value) return;
    m_value = value;
    Q_EMIT changed(value);
}

SourceCapabilities constantCapabilities(SourceKind kind) {
    using C = SourceCapability;
    switch (kind) {
    case SourceKind::tavro: {
        SourceCapabilities all;
        for (const auto c : enumValues<SourceCapability>()) all.insert(c);
        all.remove(C::matchEditing);
        all.remove(C::castable);
        return all;
    }
    case SourceKind::jellyfin:
        return {C::progressReporting, C::watchedState, C::searchable, C::continueWatching, C::similar, C::favorites,
                C::nextUp, C::recentlyAdded, C::skipSegments, C::downloadable, C::progressSync};
    case SourceKind::plex:
        return {C::progressReporting, C::watchedState, C::searchable, C::continueWatching, C::similar, C::nextUp,
                C::recentlyAdded, C::skipSegments, C::downloadable, C::progressSync};
    case SourceKind::stash:
        return {C::progressReporting, C::watchedState, C::searchable, C::continueWatching, C::recentlyAdded,
                C::downloadable, C::progressSync};
    case SourceKind::files: return filesCapabilities(false);
    }
    return {};
}

SourceCapabilities filesCapabilities(bool downloadsAllowed) {
    using C = SourceCapability;
    SourceCapabilities set{C::progressReporting, C::watchedState, C::searchable,       C::continueWatching,
                           C::nextUp,            C::recentlyAdded, C::unwatchedListing, C::matchEditing,
                           C::castable,          C::mediaInfo};
    if (downloadsAllowed) set.insert(C::downloadable);
    return set;
}

bool isFinishedPosition(int durationSeconds, int positionSeconds) {
    if (durationSeconds < 1) return false;
    return static_cast<double>(positionSeconds) / durationSeconds >= 0.9;
}

void requireTrendingKind(ItemKind kind) {
    if (kind != ItemKind::movie && kind != ItemKind::show) {
        throw std::invalid_argument("Invalid argument (kind): movie or show only");
    }
}

}  // namespace tavro
