#pragma once

// Runs a coroutine to completion inside a test, spinning the Qt event loop
// until it finishes. Exceptions thrown by the coroutine propagate; a
// coroutine that does not finish within the time limit fails the call.
#include <QCoro/QCoroTask>

#include "tests/support/event_wait.h"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tavro::test {

namespace detail {

struct Completion {
    bool done = false;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, Completion& completion, std::optional<T>& result) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        completion.error = std::current_exception();
    }
    completion.done = true;
}

inline QCoro::Task<void> drive(QCoro::Task<void> task, Completion& completion) {
    try {
        co_await std::move(task);
    } catch (...) {
        completion.error = std::current_exception();
    }
    completion.done = true;
}

inline void waitFor(const Completion& completion, std::chrono::milliseconds timeout) {
    if (!spinUntil([&] { return completion.done; }, timeout))
        throw std::runtime_error("runTask: the coroutine did not finish in time");
    if (completion.error) std::rethrow_exception(completion.error);
}

}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    detail::Completion completion;
    if constexpr (std::is_void_v<T>) {
        auto driver = detail::drive(std::move(task), completion);
        detail::waitFor(completion, timeout);
    } else {
        std::optional<T> result;
        auto driver = detail::drive(std::move(task), completion, result);
        detail::waitFor(completion, timeout);
        return std::move(*result);
    }
}

}  // namespace tavro::test
