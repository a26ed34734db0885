#pragma once

// Time limits.
//
// withTimeout(): abandon after N seconds. Awaits `task` for at most `limit`;
// when the limit passes first it calls `abandon` (abort the reply, close the
// socket: whatever stops the work) and throws TimeoutError at once. The work's
// own outcome, if it ever comes, is dropped.
//
//   try {
//       auto count = co_await withTimeout(countDownloads(id), 5s, timers,
//                                         [reply] { reply->abort(); });
//   } catch (const TimeoutError&) { ... }
//
// Deadline: a whole-exchange deadline. Armed when constructed; when the budget
// runs out before disarm(), it calls `onExpired` (typically reply->abort(), as
// a transfer timeout only limits idle time) and expired() turns true, so the
// code that sees the aborted exchange can tell a time-out from other failures.
//
//   Deadline deadline(30s, [reply] { reply->abort(); }, timers);
//   co_await reply;
//   if (deadline.expired()) throw TimeoutError(30s);
//   deadline.disarm();
#include "player/foundation/async/clock.h"
#include "player/foundation/async/shared_run.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavro {

class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(std::chrono::milliseconds limit)
        : std::runtime_error("timed out after " + std::to_string(limit.count()) + " ms"), limit_(limit) {}
    std::chrono::milliseconds limit() const { return limit_; }

private:
    std::chrono::milliseconds limit_;
};

class Deadline {
public:
    Deadline(std::chrono::milliseconds budget, std::function<void()> onExpired,
             TimerFactory& timers = TimerFactory::system());
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool expired() const { return *expired_; }
    // The exchange ended in time: the deadline will not fire.
    void disarm() { timer_.reset(); }

private:
    std::shared_ptr<bool> expired_;
    std::unique_ptr<Timer> timer_;
};

namespace detail {

template <typename T>
struct TimeoutRace {
    std::shared_ptr<RunState<T>> run = std::make_shared<RunState<T>>();
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<Timer> timer;

    void wake() {
        if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
};

}  // namespace detail

template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           TimerFactory& timers = TimerFactory::system(), std::function<void()> abandon = {}) {
    auto race = std::make_shared<detail::TimeoutRace<T>>();
    std::weak_ptr<detail::TimeoutRace<T>> weak = race;
    race->run->onSettled = [weak](detail::RunState<T>&) {
        auto r = weak.lock();
        if (!r || r->timedOut) return;
        r->timer.reset();
        r->wake();
    };
    detail::startRun(race->run, [t = std::make_shared<QCoro::Task<T>>(std::move(task))]() mutable {
        return std::move(*t);
    });
    if (!race->run->done) {
        race->timer = timers.singleShot(limit, [weak, abandon = std::move(abandon)] {
            auto r = weak.lock();
            if (!r || r->run->done) return;
            r->timedOut = true;
            if (abandon) abandon();
            r->wake();
        });
        co_await detail::ParkAwaiter{&race->waiter};
    }
    if (race->timedOut) throw TimeoutError(limit);
    if constexpr (std::is_void_v<T>) {
        race->run->result();
    } else {
        co_return race->run->result();
    }
}

}  // namespace tavro
