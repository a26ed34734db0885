/*
 * Simulates time with a counter that moves only in advance(), and holds timers in a map ordered by
 * due time, then id. A second map gives the due time for an id, which lets a handle cancel or
 * query its timer by id alone; start(), cancel() and advance() change both maps together. Handles
 * see the clock through a weak pointer to self_, so they may outlive it.
 */
#include "player/foundation/async/fake_clock.h"

#include <algorithm>

namespace tavro {

class FakeClock::FakeTimer final : public Timer {
public:
    FakeTimer(std::weak_ptr<FakeClock*> clock, std::uint64_t id) : clock_(std::move(clock)), id_(id) {}
    ~FakeTimer() override { cancel(); }
    void cancel() override {
        if (auto clock = clock_.lock()) (*clock)->cancel(id_);
    }
    bool isActive() const override {
        auto clock = clock_.lock();
        return clock && (*clock)->isPending(id_);
    }

private:
    std::weak_ptr<FakeClock*> clock_;
    std::uint64_t id_;
};

FakeClock::FakeClock(qint64 startMs) : wallOffsetMs_(startMs), self_(std::make_shared<FakeClock*>(this)) {}

// self_ is declared last and so destroyed first: a handle owned by a callback in timers_ finds it
// expired and leaves the maps alone.
FakeClock::~FakeClock() = default;

std::unique_ptr<Timer> FakeClock::singleShot(std::chrono::milliseconds delay, Callback callback) {
    return start(delay, false, std::move(callback));
}

std::unique_ptr<Timer> FakeClock::periodic(std::chrono::milliseconds interval, Callback callback) {
    // A zero period would fire forever within one advance.
    return start(std::max(interval, std::chrono::milliseconds(1)), true, std::move(callback));
}

std::unique_ptr<Timer> FakeClock::start(std::chrono::milliseconds interval, bool repeating, Callback callback) {
    const std::uint64_t id = nextId_++;
    // A negative delay counts as 0: the timer is due now, yet fires only from advance(), not from
    // here.
    const qint64 due = monotonicMs_ + std::max<qint64>(0, interval.count());
    timers_[{due, id}] = Entry{interval.count(), repeating, std::make_shared<Callback>(std::move(callback))};
    dueById_[id] = due;
    return std::make_unique<FakeTimer>(self_, id);
}

void FakeClock::cancel(std::uint64_t id) {
    auto it = dueById_.find(id);
    if (it == dueById_.end()) return;
    timers_.erase({it->second, id});
    dueById_.erase(it);
}

bool FakeClock::isPending(std::uint64_t id) const { return dueById_.contains(id); }

std::optional<std::chrono::milliseconds> FakeClock::nextDue() const {
    if (timers_.empty()) return std::nullopt;
    return std::chrono::milliseconds(timers_.begin()->first.first - monotonicMs_);
}

void FakeClock::advance(std::chrono::milliseconds by) {
    const qint64 target = monotonicMs_ + std::max<qint64>(0, by.count());
    // The first entry is looked up afresh each round, since a callback may start or cancel timers.
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        auto it = timers_.begin();
        const auto [due, id] = it->first;
        Entry entry = std::move(it->second);
        timers_.erase(it);
        dueById_.erase(id);
        monotonicMs_ = std::max(monotonicMs_, due);
        if (entry.repeating) {
            // Re-armed before the call, so the callback may cancel it.
            const qint64 next = due + entry.intervalMs;
            // The id is kept, so the caller's handle still controls the timer.
            timers_[{next, id}] = entry;
            dueById_[id] = next;
        }
        auto callback = entry.callback;  // keeps the callable alive while it runs
        (*callback)();
    }
    // A callback may itself have called advance() past target; time must not go back.
    monotonicMs_ = std::max(monotonicMs_, target);
}

}  // namespace tavro
