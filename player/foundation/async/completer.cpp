/*
 * Implements a hand-completed future as a shared state holding a flag, the suspended waiters and
 * the chained completers. Waiting adds a handle to the list; complete() sets the flag and empties
 * both lists.
 */
#include "player/foundation/async/completer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tavro {

struct Completer::State {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<Completer> chained;
};

Completer::Completer() : state_(std::make_shared<State>()) {}

bool Completer::isCompleted() const { return state_->done; }

void Completer::complete() const {
    const auto state = state_;  // a resumed waiter may drop the last other reference
    if (state->done) return;
    // Set before anything resumes, so a waiter that calls complete() again returns at once and one
    // that awaits again does not suspend.
    state->done = true;
    const auto chained = std::exchange(state->chained, {});
    const auto waiters = std::exchange(state->waiters, {});
    for (const auto& target : chained) target.complete();
    for (auto handle : waiters) handle.resume();
}

void Completer::chainTo(const Completer& target) const {
    if (state_->done) {
        target.complete();
        return;
    }
    // Completed targets need nothing more. Without this, a long-lived completer used in repeated
    // firstOf() calls would collect one per call.
    std::erase_if(state_->chained, [](const Completer& c) { return c.isCompleted(); });
    state_->chained.push_back(target);
}

Completer Completer::firstOf(const Completer& a, const Completer& b) {
    Completer either;
    a.chainTo(either);
    // If both inputs complete, the second completion of either does nothing.
    b.chainTo(either);
    return either;
}

bool Completer::Awaiter::await_ready() const noexcept { return state_->done; }

void Completer::Awaiter::await_suspend(std::coroutine_handle<> handle) const { state_->waiters.push_back(handle); }

namespace {

// Takes the state by value: the future completes even when every Completer
// copy is gone by then.
template <typename A, typename S>
QCoro::Task<void> awaitState(S state) {
    A awaiter(std::move(state));
    co_await awaiter;
}

}  // namespace

QCoro::Task<void> Completer::future() const { return awaitState<Awaiter>(state_); }

}  // namespace tavro
