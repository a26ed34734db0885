/*
 * Implements both sides of the gate: take() and release() bracket a switch, while pass() waits for
 * an open gate and registers its operation under a fresh id for take() to wait on.
 */
#include "player/core/playback/source_switch_gate.h"

#include <vector>

namespace tavro {

QCoro::Task<void> SourceSwitchGate::take() {
    if (holder_) throw PlaybackStateError("a source switch already holds the gate");
    holder_ = Completer();
    // A copy, because operations erase themselves from the map while the loop below is suspended.
    std::vector<Completer> running;
    for (const auto& [id, done] : passing_) running.push_back(done);
    for (const auto& done : running) co_await done.future();
}

void SourceSwitchGate::release() {
    if (!holder_) return;
    // The holder is cleared before completing, so a waiter resumed by complete() finds the gate
    // open.
    const Completer released = *holder_;
    holder_.reset();
    released.complete();
}

QCoro::Task<void> SourceSwitchGate::untilOpen() {
    // A loop, since another switch may have taken the gate before this waiter resumes.
    while (holder_) {
        const Completer held = *holder_;
        co_await held.future();
    }
}

QCoro::Task<bool> SourceSwitchGate::pass(std::function<bool()> check, std::function<QCoro::Task<void>()> action) {
    co_await untilOpen();
    if (!check()) co_return false;
    const int id = ++nextId_;
    const Completer done;
    passing_[id] = done;
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    passing_.erase(id);
    done.complete();
    if (failure) std::rethrow_exception(failure);
    co_return true;
}

}  // namespace tavro
