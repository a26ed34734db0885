#pragma once

// Awaiting a Qt signal: the one way a coroutine waits for a signal.
//
//   SignalAwaiter finished(job, &Job::finished, 5s);   // connected here
//   job->start();
//   if (co_await finished != SignalWait::emitted) ...   // timed out, or the job is gone
//
// The awaiter connects through a receiver object of its own, destroyed with
// it: a signal emitted, or queued, after the awaiter is gone reaches nothing.
// It resumes the coroutine only while that coroutine still waits on it, and
// always on a later turn of the event loop, so the code after the co_await
// never runs inside the emitter (it may then delete the sender, or the page
// whose handler emitted).
//
// The awaiter is a named local, constructed before whatever makes the signal
// come. It can be awaited again: each co_await takes one emission (emissions
// that came while nobody waited collapse into one). A time limit counts from
// construction; once it passes, or once the sender is destroyed, every await
// answers that at once. An emission not yet taken wins over both.
#include "player/foundation/async/clock.h"

#include <QObject>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace tavro {

enum class SignalWait { emitted, timedOut, senderGone };

class SignalAwaiter {
public:
    template <typename Sender, typename Signal>
    SignalAwaiter(Sender* sender, Signal signal, std::optional<std::chrono::milliseconds> limit = std::nullopt,
                  TimerFactory& timers = TimerFactory::system())
        : SignalAwaiter(Watch{}, static_cast<QObject*>(sender), limit, timers) {
        if (sender) QObject::connect(sender, signal, receiver_.get(), [this] { settle(SignalWait::emitted); });
    }
    ~SignalAwaiter();
    // Its connections point at this object: it never moves.
    SignalAwaiter(const SignalAwaiter&) = delete;
    SignalAwaiter& operator=(const SignalAwaiter&) = delete;

    bool await_ready() const noexcept { return pending_ || final_.has_value(); }
    void await_suspend(std::coroutine_handle<> handle);
    SignalWait await_resume();

private:
    struct Watch {};
    SignalAwaiter(Watch, QObject* sender, std::optional<std::chrono::milliseconds> limit, TimerFactory& timers);
    void settle(SignalWait outcome);

    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<Timer> limit_;
    std::coroutine_handle<> waiting_;
    bool pending_ = false;
    std::optional<SignalWait> final_;
};

}  // namespace tavro
