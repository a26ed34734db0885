#pragma once

// What to declare out of date after a change on a source, the freshness of a
// query's answer, and the gate that invalidates everything after a long
// absence from the foreground.
#include "player/core/lifecycle/app_lifecycle_state.h"
#include "player/core/queries/query_key.h"

#include <QDateTime>

#include <chrono>
#include <optional>
#include <vector>

namespace tavro {

// Insertion-ordered, without repeats.
using InvalidationTargets = std::vector<InvalidationTarget>;

namespace SourceRules {
InvalidationTargets watchedChanged(const SourceId& id);
InvalidationTargets favoriteChanged(const SourceId& id);
InvalidationTargets continueWatchingRemoved(const SourceId& id);
InvalidationTargets reconnected(const SourceId& id);
}  // namespace SourceRules

struct Freshness {
    static constexpr std::chrono::seconds staleAfter{300};

    std::optional<QDateTime> fetchedAt;
    bool isRefreshing = false;
    bool refreshFailed = false;
    bool isStale = false;
    bool hasData = false;

    // Stale when there is no time or it is more than 300 s before now
    // (exactly 300 s is not stale).
    static bool staleAt(const std::optional<QDateTime>& fetchedAt, const QDateTime& now);
    static Freshness combine(const std::vector<Freshness>& parts);
    QString toString() const;

    friend bool operator==(const Freshness&, const Freshness&) = default;
};

class ResumeGate {
public:
    explicit ResumeGate(std::chrono::milliseconds threshold) : threshold_(threshold) {}
    // True when the application was away for at least the threshold.
    bool onResumed(const QDateTime& now);
    void left(const QDateTime& now) { leftAt_ = now; }

private:
    std::chrono::milliseconds threshold_;
    std::optional<QDateTime> leftAt_;
};

// Feeds one lifecycle change to the gate; true when everything should be
// invalidated.
bool applyAppLifecycleState(ResumeGate& gate, AppLifecycleState state, const QDateTime& now);

}  // namespace tavro
