#pragma once

// A future completed by hand: any number of coroutines await it, and
// complete() resumes them, inside that call, in the order they began to wait.
// Copies share one state, so a copy kept in a map and one handed to a waiter
// are the same future (and compare equal).
//
//   Completer ready;
//   auto waiter = [](Completer c) -> QCoro::Task<void> { co_await c.future(); };
//   ready.complete();
#include "player/foundation/async/shared_run.h"

#include <memory>

namespace tavro {

class Completer {
public:
    Completer() : state_(std::make_shared<detail::RunState<void>>()) {}

    // Completes the future; a second call does nothing.
    void complete() {
        if (state_->done) return;
        state_->value.emplace();
        state_->settle();
    }
    bool isCompleted() const { return state_->done; }

    // Completes when complete() is called (at once when it was).
    QCoro::Task<void> future() const { return wait(state_); }

    friend bool operator==(const Completer&, const Completer&) = default;

private:
    static QCoro::Task<void> wait(std::shared_ptr<detail::RunState<void>> state) {
        detail::RunAwaiter<void> outcome(std::move(state));
        co_await outcome;
    }

    std::shared_ptr<detail::RunState<void>> state_;
};

}  // namespace tavro
