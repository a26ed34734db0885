/*
 * Decides which query families a change on a source puts out of date, how fresh an answer is, and
 * whether an absence was long enough to refresh everything. The rules only return target lists;
 * invalidating them is up to the caller. The current time is passed in, so results depend on the
 * arguments and, for the gate, on the remembered leave time.
 */
#include "player/core/queries/source_rules.h"

namespace tavro {

namespace {

// Keeps the given order, in which the targets are later handled. Repeats are not removed, so each
// operation may be listed only once.
InvalidationTargets families(const SourceId& id, std::initializer_list<const char*> operations) {
    InvalidationTargets out;
    for (const char* op : operations) out.push_back(SourceKeys::family(id, QString::fromLatin1(op)));
    return out;
}

}  // namespace

namespace SourceRules {

// Ten of the thirteen families; libraries, collections and calendar are left out.
InvalidationTargets watchedChanged(const SourceId& id) {
    return families(id, {"item", "children", "browse", "continueWatching", "similar", "collectionItems", "unwatched",
                         "favorites", "recentlyAdded", "trending"});
}
InvalidationTargets favoriteChanged(const SourceId& id) {
    return families(id, {"item", "browse", "favorites"});
}
InvalidationTargets continueWatchingRemoved(const SourceId& id) {
    return families(id, {"continueWatching"});
}
// Names all thirteen operations, so a new operation has to be added here too.
InvalidationTargets reconnected(const SourceId& id) {
    return families(id, {"collections", "collectionItems", "calendar", "unwatched", "favorites", "recentlyAdded",
                         "trending", "libraries", "browse", "item", "children", "continueWatching", "similar"});
}

}  // namespace SourceRules

bool Freshness::staleAt(const std::optional<QDateTime>& fetchedAt, const QDateTime& now) {
    if (!fetchedAt) return true;
    // An age of 300000 ms is still fresh, 300001 ms is stale. A fetch time later than now gives a
    // negative age and counts as fresh.
    return fetchedAt->msecsTo(now) > std::chrono::milliseconds(staleAfter).count();
}

// The oldest known time wins, and each flag is set if any part sets it. Parts without a time do
// not affect the time, and an empty list gives the default value.
Freshness Freshness::combine(const std::vector<Freshness>& parts) {
    Freshness out;
    for (const auto& part : parts) {
        if (part.fetchedAt && (!out.fetchedAt || *part.fetchedAt < *out.fetchedAt)) out.fetchedAt = part.fetchedAt;
        out.isRefreshing = out.isRefreshing || part.isRefreshing;
        out.refreshFailed = out.refreshFailed || part.refreshFailed;
        out.isStale = out.isStale || part.isStale;
        out.hasData = out.hasData || part.hasData;
    }
    return out;
}

QString Freshness::toString() const {
    auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("Freshness(fetchedAt: ") +
           (fetchedAt ? fetchedAt->toString(Qt::ISODateWithMs) : QStringLiteral("null")) +
           QStringLiteral(", isRefreshing: ") + flag(isRefreshing) + QStringLiteral(", refreshFailed: ") +
           flag(refreshFailed) + QStringLiteral(", isStale: ") + flag(isStale) + QStringLiteral(", hasData: ") +
           flag(hasData) + u')';
}

bool ResumeGate::onResumed(const QDateTime& now) {
    // Resuming uses up the leave time even when the absence was too short, so a second resume
    // without leaving in between returns false.
    const auto left = std::exchange(leftAt_, std::nullopt);
    return left && left->msecsTo(now) >= threshold_.count();
}

bool applyAppLifecycleState(ResumeGate& gate, AppLifecycleState state, const QDateTime& now) {
    switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        // Hiding and then pausing overwrites the leave time, so the absence is counted from the
        // later of the two.
        gate.left(now);
        return false;
    case AppLifecycleState::resumed:
        return gate.onResumed(now);
    // These states neither start nor end an absence: a leave time already noted stays in place.
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        return false;
    }
    return false;
}

}  // namespace tavro
