#pragma once

// Shared asynchronous work.
//
// SharedFuture<T>: one-time work whose result every caller shares (a store
// root, a credential load, a lazily built transport). The first get() starts
// the factory; callers that arrive while it runs join that run; after success
// the value is kept and returned at once; after a failure the run is dropped,
// every waiting caller gets the error, and the next get() runs the factory
// again. reset() forgets a kept value.
//
//   SharedFuture<QString> token_{[this] { return loadToken(); }};
//   QString t = co_await token_.get();
//
// SingleFlight<T>: shares only the run in flight (a token refresh): callers
// that arrive while a run is going join it; a call after it ended starts a new
// run, whatever the outcome.
//
// T must be copyable (each caller gets its own copy); T may be void. Both
// classes are used on one thread. Destroying the owner while a run is in
// flight is safe: the run finishes and its waiters still get its outcome.
#include "player/foundation/async/shared_run.h"

#include <functional>
#include <memory>

namespace tavro {

namespace detail {

template <typename T, bool KeepSuccess>
class SharedRunner {
public:
    using Factory = std::function<QCoro::Task<T>()>;

    explicit SharedRunner(Factory factory) : factory_(std::move(factory)), slot_(std::make_shared<Slot>()) {}
    SharedRunner(const SharedRunner&) = delete;
    SharedRunner& operator=(const SharedRunner&) = delete;

    // Whether a run is in flight.
    bool isRunning() const { return slot_->current && !slot_->current->done; }

protected:
    QCoro::Task<T> join() {
        // Everything before the first suspension runs synchronously, while
        // `this` is certainly alive; afterwards only the frame's state is used.
        std::shared_ptr<RunState<T>> state = slot_->current;
        if (!state) {
            state = std::make_shared<RunState<T>>();
            slot_->current = state;
            state->onSettled = [weak = std::weak_ptr<Slot>(slot_)](RunState<T>& settled) {
                auto slot = weak.lock();
                if (!slot || slot->current.get() != &settled) return;
                if (!KeepSuccess || settled.error) slot->current.reset();
            };
            startRun(state, factory_);
        }
        RunAwaiter<T> outcome(std::move(state));
        if constexpr (std::is_void_v<T>) {
            co_await outcome;
        } else {
            co_return co_await outcome;
        }
    }

    struct Slot {
        std::shared_ptr<RunState<T>> current;
    };
    Factory factory_;
    std::shared_ptr<Slot> slot_;
};

}  // namespace detail

template <typename T>
class SharedFuture : public detail::SharedRunner<T, true> {
public:
    using detail::SharedRunner<T, true>::SharedRunner;

    // The shared value: starts the work if there is neither a kept value nor a
    // run in flight.
    QCoro::Task<T> get() { return this->join(); }

    // Whether a successful result is kept.
    bool hasValue() const {
        const auto& current = this->slot_->current;
        return current && current->done && !current->error;
    }

    // Forgets the kept value; the next get() runs the factory again. A run in
    // flight still completes for the callers already waiting on it.
    void reset() { this->slot_->current.reset(); }
};

template <typename T>
class SingleFlight : public detail::SharedRunner<T, false> {
public:
    using detail::SharedRunner<T, false>::SharedRunner;

    // Joins the run in flight, or starts a new one.
    QCoro::Task<T> run() { return this->join(); }
};

}  // namespace tavro
