#pragma once

// A future completed by hand: any number of coroutines await it, and
// complete() resumes them, inside that call, in the order they began to wait.
// Copies share one state, so a copy kept in a map and one handed to a waiter
// are the same future (and compare equal).
//
//   Completer ready;
//   auto waiter = [](Completer c) -> QCoro::Task<void> { co_await c.future(); };
//   ready.complete();
#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>

namespace tavro {

class Completer {
    struct State;

public:
    Completer();

    // Completes the future; a second call does nothing. Completers chained to
    // this one complete first, then the waiters resume.
    void complete() const;
    bool isCompleted() const;

    // Completes `target` when this completes (at once when it already has).
    void chainTo(const Completer& target) const;
    // Completes when the first of the two does.
    static Completer firstOf(const Completer& a, const Completer& b);

    // The awaiter itself, for a named local: `auto w = c.wait(); co_await w;`.
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle) const;
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<State> state_;
    };
    Awaiter wait() const { return Awaiter(state_); }

    // Completes when complete() is called (at once when it was).
    QCoro::Task<void> future() const;

    friend bool operator==(const Completer& a, const Completer& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<State> state_;
};

}  // namespace tavro
