#pragma once

// A clock and timer factory for tests: time stands still until the test moves
// it, and moving it fires every timer that falls due, in due order, at its
// due time, without sleeping and without the event loop.
//
//   FakeClock clock;
//   Poller poller(clock);               // takes a TimerFactory&
//   poller.start();
//   clock.advance(std::chrono::seconds(30));   // fires the 10 s timer three times
//
// Callbacks run inside advance(); a coroutine waiting on `clock.sleep(...)`
// resumes there too, and timers it starts on the way are honoured within the
// same advance when they fall due before its end.
#include "player/foundation/async/clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

class FakeClock final : public Clock, public TimerFactory {
public:
    // Wall time starts at `startMs` (default 2023-11-14T22:13:20Z); monotonic
    // time starts at 0.
    explicit FakeClock(qint64 startMs = 1'700'000'000'000);
    ~FakeClock() override;

    qint64 nowMs() const override { return wallOffsetMs_ + monotonicMs_; }
    qint64 monotonicMs() const override { return monotonicMs_; }

    std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, Callback callback) override;
    std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval, Callback callback) override;

    // Moves time forward by `by`, firing due timers on the way.
    void advance(std::chrono::milliseconds by);
    // Fires every timer due now (a zero-delay timer started by a callback too).
    void flush() { advance(std::chrono::milliseconds(0)); }
    // Moves wall time without touching monotonic time or timers (a clock change).
    void setWallTime(qint64 ms) { wallOffsetMs_ = ms - monotonicMs_; }

    // Number of timers waiting to fire.
    std::size_t pendingTimers() const { return timers_.size(); }
    // Time until the next timer falls due, if any.
    std::optional<std::chrono::milliseconds> nextDue() const;

private:
    struct Entry {
        qint64 intervalMs = 0;
        bool repeating = false;
        std::shared_ptr<Callback> callback;
    };
    using Key = std::pair<qint64, std::uint64_t>;  // due time, creation order
    class FakeTimer;

    std::unique_ptr<Timer> start(std::chrono::milliseconds interval, bool repeating, Callback callback);
    void cancel(std::uint64_t id);
    bool isPending(std::uint64_t id) const;

    qint64 wallOffsetMs_;
    qint64 monotonicMs_ = 0;
    std::uint64_t nextId_ = 1;
    std::map<Key, Entry> timers_;
    std::map<std::uint64_t, qint64> dueById_;
    std::shared_ptr<FakeClock*> self_;
};

}  // namespace tavro
