#pragma once

// Brings dropped sources back without the user's help. The reconnector
// follows the connection status of every built media source (the source
// factories attach each one), checks an unreachable source again after 2, 5,
// 15, 30 and then every 60 s, checks every source again on a refresh event
// (network change, return to the foreground), lets the user force a check,
// and when a source that was unreachable is connected again, has its cached
// queries refetched, at most once per 10 s per source.
#include "player/core/queries/query_key.h"
#include "player/domain/media_source.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class SourceReconnector {
public:
    // Hands the targets to the query cache's invalidator; nobody waits for it.
    using InvalidateCallback = std::function<QCoro::Task<void>(std::vector<InvalidationTarget>)>;

    // Delay before the 1st, 2nd, ... scheduled check; the last repeats. Only
    // checks from the last step on re-discover the source's connections.
    static constexpr std::array<std::chrono::seconds, 5> backoff{
        std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(30),
        std::chrono::seconds(60)};
    // Longest wait for one connection check.
    static constexpr std::chrono::seconds checkTimeout{20};
    // Least time between two reconnect invalidations of one source.
    static constexpr std::chrono::seconds cooldown{10};

    explicit SourceReconnector(InvalidateCallback invalidate, Clock& clock = Clock::system(),
                               TimerFactory& timers = TimerFactory::system());
    ~SourceReconnector();
    SourceReconnector(const SourceReconnector&) = delete;
    SourceReconnector& operator=(const SourceReconnector&) = delete;

    // Starts tracking an object; attaching the object already tracked for the
    // id does nothing, another object replaces it.
    void attach(const SourceId& id, std::shared_ptr<MediaSource> source);
    // Stops tracking, only when that very object is the tracked one. What is
    // known about the id (unreachable, invalidation cooldown) stays, so that a
    // rebuilt object continues where this one stopped.
    void detach(const SourceId& id, const MediaSource* source);
    // Checks the source now, re-discovering its connections, and resets its
    // back-off. Completes when the check (and a follow-up, if any) has ended;
    // never fails.
    QCoro::Task<void> retryNow(SourceId id);
    // A refresh event: re-checks unreachable and parked sources at once and
    // idle connected ones for a better address. File sources are skipped.
    void onRefreshBus();
    // The tracked ids, the unreachable ones and those with a cooldown.
    QSet<SourceId> knownIds() const;
    // Forgets everything about the known ids that are not in `present`.
    void retainOnly(const QSet<SourceId>& present);
    // Stops every timer and forgets everything.
    void dispose();

private:
    struct Tracked;
    struct Cooldown {
        std::optional<qint64> lastMs;
        std::unique_ptr<Timer> timer;
        void cancel() { timer.reset(); }
    };

    std::shared_ptr<Tracked> trackedFor(const SourceId& id) const;
    void onStatus(const SourceId& id, bool deferInvalidate = false);
    void scheduleNext(const SourceId& id, const std::shared_ptr<Tracked>& tracked);
    Completer check(const SourceId& id, const std::shared_ptr<Tracked>& tracked, bool refetch);
    QCoro::Task<void> runCheck(SourceId id, std::shared_ptr<Tracked> tracked, bool refetch, Completer done);
    QCoro::Task<void> followUp(SourceId id, std::shared_ptr<Tracked> tracked, Completer running, Completer pending);
    bool shouldRetry(const SourceId& id, const Tracked& tracked) const;
    void scheduleReconnectInvalidation(const SourceId& id, bool deferInvalidate);
    void invalidateIfConnected(const SourceId& id, const std::shared_ptr<Tracked>& expected);
    void invalidate(const SourceId& id);
    void forget(const SourceId& id);

    InvalidateCallback m_invalidate;
    Clock& m_clock;
    TimerFactory& m_timers;
    std::map<SourceId, std::shared_ptr<Tracked>> m_tracked;
    QSet<SourceId> m_unreachable;
    std::map<SourceId, Cooldown> m_cooldowns;
    // Receiver of the deferred invalidations: they die with it.
    std::unique_ptr<QObject> m_posts;
    // Coroutines resumed after the reconnector is gone see it expired.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Builds the reconnector of the container: invalidations go to
// invalidatorProvider, sources that leave the source list are forgotten, and
// every refresh event calls onRefreshBus. Read once at start-up.
std::shared_ptr<SourceReconnector> buildSourceReconnector(const Ref& ref);

extern const Provider<std::shared_ptr<SourceReconnector>> sourceReconnectorProvider;

}  // namespace tavro
