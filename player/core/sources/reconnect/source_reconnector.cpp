/*
 * Turns the status changes of each attached source into timed connection checks and, after a drop,
 * into one invalidation of its cached queries. Status changes enter through onStatus, which starts
 * a back-off timer; the timer starts a check, and the end of that check schedules the next one
 * while the source stays down. The set of unreachable ids outlives the attached objects and tells
 * a reconnect from a first connection. Forced retries and refresh events enter the same check
 * path. A coroutine that resumes must first confirm that the reconnector exists and that its
 * source is still the tracked one.
 */
#include "player/core/sources/reconnect/source_reconnector.h"
#include "player/domain/duration_text.h"

#include "player/core/queries/invalidator.h"
#include "player/core/queries/source_rules.h"
#include "player/core/sources/reconnect/connection_refresh_bus.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/state/clock_providers.h"

#include <algorithm>

namespace tavro {

namespace {

// Both arguments are taken by value, so the coroutine frame keeps the invalidator alive until the
// invalidation has ended.
QCoro::Task<void> invalidateWith(std::shared_ptr<Invalidator> invalidator, std::vector<InvalidationTarget> targets) {
    co_await invalidator->invalidate(std::move(targets));
}

}  // namespace

// One attached source.
struct SourceReconnector::Tracked {
    explicit Tracked(std::shared_ptr<MediaSource> s) : source(std::move(s)) {}

    std::shared_ptr<MediaSource> source;
    QMetaObject::Connection listener;
    // The pending back-off check.
    std::unique_ptr<Timer> timer;
    // The running connection check, and whether it re-discovers connections.
    std::optional<Completer> inFlight;
    bool inFlightRefetch = false;
    // A forced retry waiting for the running check.
    std::optional<Completer> pendingRetry;
    // The last check said retrying is pointless while the source stays
    // connecting.
    bool parked = false;
    // Back-off checks scheduled since the source was last connected or last
    // forced to retry.
    int attempts = 0;

    SourceConnectionStatus status() const { return source->connection(); }
    bool isFiles() const { return source->kind() == SourceKind::files; }
    // The notifier may already be gone; disconnecting then does nothing.
    void close() {
        // Destroying the timer cancels it, so no back-off check starts for a closed source. A
        // check already running is not stopped; runCheck drops its outcome because the source is
        // no longer tracked.
        timer.reset();
        QObject::disconnect(listener);
    }
};

// The clock and the timer factory are held by reference and must outlive the reconnector.
SourceReconnector::SourceReconnector(InvalidateCallback invalidate, Clock& clock, TimerFactory& timers)
    : m_invalidate(std::move(invalidate)), m_clock(clock), m_timers(timers), m_posts(std::make_unique<QObject>()) {}

// The status listeners capture a raw this, so they have to be disconnected before the members go
// away.
SourceReconnector::~SourceReconnector() { dispose(); }

std::shared_ptr<SourceReconnector::Tracked> SourceReconnector::trackedFor(const SourceId& id) const {
    const auto it = m_tracked.find(id);
    return it == m_tracked.end() ? nullptr : it->second;
}

void SourceReconnector::attach(const SourceId& id, std::shared_ptr<MediaSource> source) {
    if (!source) return;
    if (const auto current = trackedFor(id)) {
        if (current->source == source) return;
        current->close();
    }
    // A replacement starts with fresh back-off state: its first delay is 2 s again, even if the
    // old object had reached 60 s.
    auto tracked = std::make_shared<Tracked>(std::move(source));
    tracked->listener = QObject::connect(&tracked->source->statusListenable(), &SourceStatusNotifier::changed,
                                         [this, id](SourceConnectionStatus) { onStatus(id); });
    // Must come before onStatus, which looks the id up in the map and returns when it finds
    // nothing.
    m_tracked[id] = tracked;
    // The object may already be connected; its reconnect invalidation must not
    // run inside the provider build that is attaching it.
    onStatus(id, true);
}

void SourceReconnector::detach(const SourceId& id, const MediaSource* source) {
    const auto it = m_tracked.find(id);
    // The pointer comparison protects a successor: an old object detached late, after another one
    // took over its id, changes nothing.
    if (it == m_tracked.end() || it->second->source.get() != source) return;
    const auto tracked = it->second;
    m_tracked.erase(it);
    tracked->close();
}

void SourceReconnector::onStatus(const SourceId& id, bool deferInvalidate) {
    const auto tracked = trackedFor(id);
    if (!tracked) return;
    const auto status = tracked->status();
    if (isOnline(status)) {
        tracked->timer.reset();
        // The next drop starts again with the 2 s delay.
        tracked->attempts = 0;
        tracked->parked = false;
        // remove() is true only when the id was marked, so each drop yields at most one request. A
        // move from local to relay without a drop in between requests nothing.
        if (m_unreachable.remove(id)) scheduleReconnectInvalidation(id, deferInvalidate);
        return;
    }
    if (status == SourceConnectionStatus::unreachable) {
        m_unreachable.insert(id);
    } else if (!m_unreachable.contains(id)) {
        return;  // a first connection is the source's own business
    }
    // One pending timer or running check per source is enough: when a check ends, runCheck itself
    // schedules the next one if it is still needed.
    if (!tracked->timer && !tracked->inFlight) scheduleNext(id, tracked);
}

void SourceReconnector::scheduleNext(const SourceId& id, const std::shared_ptr<Tracked>& tracked) {
    if (tracked->isFiles()) return;  // file sources re-probe on their own
    // Attempts 0 to 4 select 2, 5, 15, 30 and 60 s; with 7 attempts the step is clamped to 4, so
    // the delay stays at 60 s.
    const int step = std::clamp(tracked->attempts, 0, static_cast<int>(backoff.size()) - 1);
    const bool refetch = step == static_cast<int>(backoff.size()) - 1;
    ++tracked->attempts;
    // The tracked object owns the timer, so a strong pointer in the callback would form a cycle
    // and keep both alive.
    std::weak_ptr<Tracked> weak = tracked;
    tracked->timer = m_timers.singleShot(backoff[step], [this, id, weak, refetch] {
        const auto self = weak.lock();
        if (!self) return;
        // Forgotten now, destroyed when this callback ends.
        const std::unique_ptr<Timer> fired = std::move(self->timer);
        // The timer slot is already empty here, which matters: runCheck schedules the next check
        // only when no timer is set, and it may finish inside this call. If another check is
        // running, this attempt is dropped.
        if (!self->inFlight) check(id, self, refetch);
    });
}

bool SourceReconnector::shouldRetry(const SourceId& id, const Tracked& tracked) const {
    switch (tracked.status()) {
    case SourceConnectionStatus::unreachable:
        return true;
    case SourceConnectionStatus::connecting:
        // Connecting counts as down only after a drop; a source still on its first connection is
        // left alone.
        return m_unreachable.contains(id);
    default:
        return false;
    }
}

Completer SourceReconnector::check(const SourceId& id, const std::shared_ptr<Tracked>& tracked, bool refetch) {
    Completer done;
    // Set before the coroutine is spawned, because it may run to its end at once and clear these
    // fields; setting them later would leave a finished check marked as running. Callers make sure
    // that no check is in flight.
    tracked->inFlight = done;
    tracked->inFlightRefetch = refetch;
    spawnGuarded(QStringLiteral("reconnect check"), runCheck(id, tracked, refetch, done));
    return done;
}

// The id and the tracked object are copies held by the coroutine frame, so they stay valid after
// the caller returns or the source is detached.
QCoro::Task<void> SourceReconnector::runCheck(SourceId id, std::shared_ptr<Tracked> tracked, bool refetch,
                                              Completer done) {
    // Taken before the first suspension, since this may no longer exist afterwards.
    const std::weak_ptr<int> alive = m_alive;
    // A timeout or an exception leaves this value in place, so both go on with the back-off like a
    // check that completed.
    auto result = ConnectionCheckResult::completed;
    try {
        result = co_await withTimeout(tracked->source->checkConnection(refetch), checkTimeout, m_timers);
    } catch (const TimeoutError&) {
        // The abandoned check runs on; its effects arrive as status changes.
        qWarning().noquote() << QStringLiteral("[Reconnect] Check for ") + id.value + QStringLiteral(" timed out after ") +
                                    durationText(checkTimeout);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[Reconnect] Check for ") + id.value + QStringLiteral(" failed: ") +
                                    describeException(std::current_exception());
    }
    // Clears the fields only if they still belong to this check. It happens before done completes,
    // so a waiting follow-up finds no check in flight.
    if (tracked->inFlight == done) {
        tracked->inFlight.reset();
        tracked->inFlightRefetch = false;
    }
    // The order matters: trackedFor reads a member, so the alive test has to come first.
    if (!alive.expired() && trackedFor(id) == tracked) {
        if (result == ConnectionCheckResult::stopRetrying) {
            // No timer is set in this branch. Parking applies only to a source that is connecting;
            // one that is still unreachable needs no flag, since onRefreshBus picks it up by its
            // status.
            tracked->parked = tracked->status() == SourceConnectionStatus::connecting;
        } else {
            tracked->parked = false;
            if (!tracked->timer && shouldRetry(id, *tracked)) scheduleNext(id, tracked);
        }
    }
    // Reached also when the source was detached or the reconnector is gone, so that waiters do not
    // hang. It comes last, so they see the final state.
    done.complete();
}

QCoro::Task<void> SourceReconnector::retryNow(SourceId id) {
    const auto tracked = trackedFor(id);
    if (!tracked) co_return;
    // Cancels the pending back-off check, which would otherwise run in addition to this one. The
    // status is not tested, so a connected source or a file source is checked too.
    tracked->timer.reset();
    tracked->attempts = 0;
    Completer wait;
    if (!tracked->inFlight) {
        wait = check(id, tracked, true);
    } else if (tracked->inFlightRefetch) {
        // The running check already re-discovers connections, so joining it gives the caller the
        // same result as a new one.
        wait = *tracked->inFlight;
    } else {
        // Concurrent forced retries share one follow-up of the running check.
        if (!tracked->pendingRetry) {
            Completer pending;
            tracked->pendingRetry = pending;
            spawnGuarded(QStringLiteral("reconnect retry"), followUp(id, tracked, *tracked->inFlight, pending));
        }
        wait = *tracked->pendingRetry;
    }
    // No member is used after this point, so the reconnector may be destroyed while the caller
    // waits.
    co_await wait.future();
}

QCoro::Task<void> SourceReconnector::followUp(SourceId id, std::shared_ptr<Tracked> tracked, Completer running,
                                              Completer pending) {
    const std::weak_ptr<int> alive = m_alive;
    co_await running.future();
    // The follow-up is skipped when the running check brought the source back, or when the source
    // was replaced meanwhile. Parked is tested separately, because a source parked during its
    // first connection is not in the unreachable set.
    if (!alive.expired() && trackedFor(id) == tracked && (shouldRetry(id, *tracked) || tracked->parked)) {
        // The check that just ended may have scheduled a back-off timer; the follow-up takes its
        // place and restarts the delays at 2 s.
        tracked->timer.reset();
        tracked->attempts = 0;
        // Another coroutine that resumed earlier may have started a check already; that one is
        // joined, so two do not run side by side.
        const Completer next = tracked->inFlight ? *tracked->inFlight : check(id, tracked, true);
        co_await next.future();
    }
    if (tracked->pendingRetry == pending) tracked->pendingRetry.reset();
    pending.complete();
}

void SourceReconnector::onRefreshBus() {
    // A copy, because a check may finish at once and its status changes may attach or detach
    // sources, which would invalidate iterators into m_tracked.
    const auto snapshot = m_tracked;
    for (const auto& [id, tracked] : snapshot) {
        if (trackedFor(id) != tracked) continue;  // replaced or dropped by an earlier step
        if (tracked->isFiles()) continue;         // file sources listen to the bus themselves
        const auto status = tracked->status();
        if (status == SourceConnectionStatus::unreachable ||
            (status == SourceConnectionStatus::connecting && m_unreachable.contains(id)) || tracked->parked) {
            spawnGuarded(QStringLiteral("reconnect retry"), retryNow(id));
        } else if (isOnline(status) && !tracked->inFlight) {
            // Re-races a connected source so that it moves to a better
            // address the new network offers; the back-off is untouched.
            check(id, tracked, true);
        }
    }
}

void SourceReconnector::scheduleReconnectInvalidation(const SourceId& id, bool deferInvalidate) {
    auto& cooldownEntry = m_cooldowns[id];
    const qint64 now = m_clock.nowMs();
    const qint64 cooldownMs = std::chrono::milliseconds(cooldown).count();
    if (cooldownEntry.lastMs) {
        const qint64 since = now - *cooldownEntry.lastMs;
        // With the last invalidation at 0 s and a reconnect at 3 s, the timer is set to 7 s and
        // fires at 10 s. A negative difference means the wall clock was set back, and the cooldown
        // is then ignored.
        if (since >= 0 && since < cooldownMs) {
            // Calls during a pending delay are absorbed by it.
            if (cooldownEntry.timer) return;
            cooldownEntry.timer = m_timers.singleShot(std::chrono::milliseconds(cooldownMs - since), [this, id] {
                // Looked up again by id instead of keeping a reference, since the entry may have
                // been erased.
                const auto it = m_cooldowns.find(id);
                if (it == m_cooldowns.end()) return;
                const std::unique_ptr<Timer> fired = std::move(it->second.timer);
                const auto tracked = trackedFor(id);
                // When the source is gone again, lastMs keeps its old value, so the next reconnect
                // is not held back by an invalidation that did not happen.
                if (!tracked || !isOnline(tracked->status())) return;
                it->second.lastMs = m_clock.nowMs();
                invalidate(id);
            });
            return;
        }
    }
    // First time, at least the cooldown since the last one, or a clock that
    // went backwards.
    cooldownEntry.cancel();
    cooldownEntry.lastMs = now;
    const auto remembered = trackedFor(id);
    if (!deferInvalidate) {
        invalidateIfConnected(id, remembered);
        return;
    }
    // A weak pointer, so the queued call does not prolong the tracked object's life; once that
    // object is gone, lock() gives null and invalidateIfConnected returns.
    std::weak_ptr<Tracked> weak = remembered;
    QMetaObject::invokeMethod(
        m_posts.get(), [this, id, weak] { invalidateIfConnected(id, weak.lock()); }, Qt::QueuedConnection);
}

void SourceReconnector::invalidateIfConnected(const SourceId& id, const std::shared_ptr<Tracked>& expected) {
    // Comparing with the expected object ties the invalidation to the connection that caused it,
    // not to a successor with the same id.
    if (!expected || trackedFor(id) != expected || !isOnline(expected->status())) return;
    invalidate(id);
}

void SourceReconnector::invalidate(const SourceId& id) {
    // An empty callback is allowed and turns invalidation off; checks and back-off work as usual.
    if (!m_invalidate) return;
    // The callable form reports a callback that throws before it returns a
    // task like a failed task.
    spawnGuarded(QStringLiteral("reconnect invalidation"),
                 [callback = m_invalidate, targets = SourceRules::reconnected(id)] { return callback(targets); });
}

QSet<SourceId> SourceReconnector::knownIds() const {
    QSet<SourceId> ids = m_unreachable;
    for (const auto& [id, tracked] : m_tracked) ids.insert(id);
    for (const auto& [id, entry] : m_cooldowns) ids.insert(id);
    return ids;
}

void SourceReconnector::forget(const SourceId& id) {
    if (const auto it = m_tracked.find(id); it != m_tracked.end()) {
        const auto tracked = it->second;
        m_tracked.erase(it);
        tracked->close();
    }
    m_unreachable.remove(id);
    if (const auto it = m_cooldowns.find(id); it != m_cooldowns.end()) {
        it->second.cancel();
        m_cooldowns.erase(it);
    }
}

void SourceReconnector::retainOnly(const QSet<SourceId>& present) {
    // knownIds returns a new set, so forget may erase from the members during the loop.
    for (const auto& id : knownIds()) {
        if (!present.contains(id)) forget(id);
    }
}

void SourceReconnector::dispose() {
    // Emptying the map first makes a check that ends later find its source untracked and schedule
    // nothing. A second call finds nothing to do, which the destructor relies on after an explicit
    // dispose.
    const auto tracked = std::exchange(m_tracked, {});
    for (const auto& [id, entry] : tracked) entry->close();
    m_unreachable.clear();
    for (auto& [id, entry] : m_cooldowns) entry.cancel();
    m_cooldowns.clear();
}

std::shared_ptr<SourceReconnector> buildSourceReconnector(const Ref& ref) {
    // Reads the invalidator at each invalidation; the build lives as long as
    // the container, so the Ref stays usable.
    SourceReconnector::InvalidateCallback invalidate = [ref](std::vector<InvalidationTarget> targets) {
        // A plain call to a coroutine function, so the task depends on its own copied arguments
        // and not on this lambda's captures.
        return invalidateWith(ref.read(invalidatorProvider), std::move(targets));
    };
    auto reconnector = std::make_shared<SourceReconnector>(std::move(invalidate), *ref.read(clockProvider),
                                                           *ref.read(timerFactoryProvider));
    // The listeners hold only weak pointers and do not extend the reconnector's life.
    const std::weak_ptr<SourceReconnector> weak = reconnector;
    ref.listen(sourcesProvider, [weak](const std::optional<SourceList>&, const SourceList& sources) {
        const auto self = weak.lock();
        if (!self) return;
        QSet<SourceId> present;
        for (const auto& source : sources) present.insert(source.id());
        self->retainOnly(present);
    });
    const auto bus = ref.read(connectionRefreshBusProvider);
    const auto subscription = QObject::connect(bus.get(), &ConnectionRefreshBus::events, bus.get(),
                                               [weak](ConnectionRefreshReason) {
                                                   if (const auto self = weak.lock()) self->onRefreshBus();
                                               });
    // Disposes explicitly instead of relying on the destructor, because others may still hold the
    // shared pointer after the build has ended.
    ref.onDispose([subscription, reconnector] {
        QObject::disconnect(subscription);
        reconnector->dispose();
    });
    return reconnector;
}

const Provider<std::shared_ptr<SourceReconnector>> sourceReconnectorProvider{
    "sourceReconnectorProvider", [](Ref ref) { return buildSourceReconnector(ref); }};

}  // namespace tavro
