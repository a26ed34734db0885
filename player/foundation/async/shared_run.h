#pragma once

// Internal: one run of a coroutine whose outcome any number of coroutines can
// await. A QCoro::Task can be awaited once only; a run copies its value out to
// every waiter. Waiters resume inside the run's completion, in the order they
// began to wait.
#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace tavro::detail {

template <typename T>
using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct RunState {
    bool done = false;
    std::optional<StoredValue<T>> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    // Runs once when the run ends, before any waiter resumes.
    std::function<void(RunState&)> onSettled;

    void settle() {
        done = true;
        if (auto hook = std::move(onSettled)) hook(*this);
        auto resume = std::move(waiters);
        waiters.clear();
        for (auto handle : resume) handle.resume();
    }

    T result() const {
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) return *value;
    }
};

// Has a constructor on purpose: g++ 12 destroys a brace-initialised aggregate
// temporary twice when it is co_awaited inside a QCoro::Task coroutine.
template <typename T>
struct RunAwaiter {
    explicit RunAwaiter(std::shared_ptr<RunState<T>> s) : state(std::move(s)) {}
    std::shared_ptr<RunState<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    T await_resume() const { return state->result(); }
};

// Starts `start()` and settles `state` with its outcome. The driving coroutine
// owns a reference to the state, so the run completes even when everybody
// else has let go of it. An exception thrown by `start` itself counts as the
// run's failure.
template <typename T, typename Start>
void startRun(std::shared_ptr<RunState<T>> state, Start start) {
    [](std::shared_ptr<RunState<T>> s, Start fn) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await fn();
                s->value.emplace();
            } else {
                s->value.emplace(co_await fn());
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        s->settle();
    }(std::move(state), std::move(start));
}

// Lets a coroutine park itself until somebody resumes the stored handle.
struct ParkAwaiter {
    std::coroutine_handle<>* slot;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { *slot = handle; }
    void await_resume() const noexcept {}
};

}  // namespace tavro::detail
