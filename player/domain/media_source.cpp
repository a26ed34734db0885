/*
 * Holds the rules shared by the sources: what each kind can do, when a status change is announced,
 * and when a saved position counts as finished or worth resuming. The resume rules build on each
 * other: withoutFalseResumes drops the row entries that resumesWhereStopped refuses, and that asks
 * shouldOfferResume. Apart from the notifier, nothing here keeps state.
 */
#include "player/domain/media_source.h"

#include <stdexcept>

namespace tavro {

void SourceStatusNotifier::setValue(SourceConnectionStatus value) {
    // Setting the same status again emits nothing. The new value is stored before the signal, so a
    // directly connected slot that reads value() sees it.
    if (m_value == value) return;
    m_value = value;
    Q_EMIT changed(value);
}

SourceCapabilities constantCapabilities(SourceKind kind) {
    using C = SourceCapability;
    switch (kind) {
    case SourceKind::tavro: {
        // Built by removal, so a capability added to the enum belongs to this kind unless it is
        // removed here too.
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
    // Also keeps the division below away from zero.
    if (durationSeconds < 1) return false;
    return static_cast<double>(positionSeconds) / durationSeconds >= 0.9;
}

bool shouldOfferResume(std::optional<std::chrono::microseconds> realDuration, int savedSeconds) {
    if (!realDuration || realDuration->count() <= 0) return false;
    const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(*realDuration).count();
    const double exactSeconds = static_cast<double>(realDuration->count()) / 1e6;
    // All three limits are strict. Up to 600 s of length the last-minute rule is the tighter end:
    // 150 s allows 31 to 89. Beyond that the 90 % rule takes over: 6000 s allows up to 5399,
    // although the last minute starts only at 5940.
    return savedSeconds > 30 && savedSeconds < wholeSeconds - 60 && savedSeconds / exactSeconds < 0.9;
}

bool resumesWhereStopped(const ItemSummary& item) {
    // Without both numbers there is nothing to judge, so the entry stays in the row.
    if (!item.userState.progressSeconds || !item.durationSeconds) return true;
    return shouldOfferResume(std::chrono::seconds(*item.durationSeconds), *item.userState.progressSeconds);
}

QCoro::Task<std::vector<ItemSummary>> withoutFalseResumes(QCoro::Task<std::vector<ItemSummary>> row) {
    // The task is a by-value parameter, so it lives in this coroutine until it is awaited. If it
    // fails, the exception passes on to the caller.
    std::vector<ItemSummary> items = co_await std::move(row);
    std::erase_if(items, [](const ItemSummary& item) { return !resumesWhereStopped(item); });
    co_return items;
}

void requireTrendingKind(ItemKind kind) {
    if (kind != ItemKind::movie && kind != ItemKind::show) {
        throw std::invalid_argument("Invalid argument (kind): movie or show only");
    }
}

}  // namespace tavro
