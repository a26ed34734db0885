#pragma once

// Time and timers as injectable services.
//
// Code that needs the current time takes a `Clock&`; code that waits or
// repeats takes a `TimerFactory&`. Production passes `Clock::system()` and
// `TimerFactory::system()`; tests pass a `FakeClock` (fake_clock.h), which is
// both, and move time forward by hand. Nothing here sleeps or blocks.
//
//   class Poller {
//   public:
//       explicit Poller(TimerFactory& timers = TimerFactory::system()) : timers_(timers) {}
//       void start() { timer_ = timers_.periodic(std::chrono::seconds(10), [this] { poll(); }); }
//       QCoro::Task<void> backOff() { co_await timers_.sleep(std::chrono::seconds(2)); }
//   private:
//       TimerFactory& timers_;
//       std::unique_ptr<Timer> timer_;   // destroying it stops the timer
//   };
#include <QDateTime>
#include <QtGlobal>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace tavro {

class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time in milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    // A monotonic time in milliseconds for measuring intervals; its origin is
    // arbitrary and it never goes back.
    virtual qint64 monotonicMs() const = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }

    // The real clock of the process.
    static Clock& system();
};

// A running timer. Destroying the handle stops the timer; so does cancel().
// Both are safe to call from inside the timer's own callback.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

class TimerFactory {
public:
    using Callback = std::function<void()>;

    virtual ~TimerFactory() = default;

    // Calls `callback` once after `delay` on the thread that created the timer.
    [[nodiscard]] virtual std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, Callback callback) = 0;
    // Calls `callback` every `interval` until the handle is cancelled or destroyed.
    [[nodiscard]] virtual std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval, Callback callback) = 0;

    // Awaitable pause: `co_await timers.sleep(500ms);`. If the awaiting
    // coroutine is destroyed first, the timer goes with it.
    class SleepAwaiter {
    public:
        SleepAwaiter(TimerFactory& factory, std::chrono::milliseconds delay) : factory_(factory), delay_(delay) {}
        bool await_ready() const noexcept { return delay_.count() <= 0; }
        void await_suspend(std::coroutine_handle<> handle) {
            timer_ = factory_.singleShot(delay_, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}

    private:
        TimerFactory& factory_;
        std::chrono::milliseconds delay_;
        std::unique_ptr<Timer> timer_;
    };
    [[nodiscard]] SleepAwaiter sleep(std::chrono::milliseconds delay) { return SleepAwaiter(*this, delay); }

    // Qt timers on the calling thread's event loop.
    static TimerFactory& system();
};

}  // namespace tavro
