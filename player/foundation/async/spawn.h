#pragma once

// Guarded spawn: the one way to start a coroutine that nobody awaits.
//
//   spawnGuarded(QStringLiteral("source reconnect"), reconnect(id));
//   spawnGuarded(QStringLiteral("cache sweep"), [cache]() -> QCoro::Task<void> {
//       co_await cache->sweep();
//   });
//
// A failure is logged as "[Async] <what> failed: <error>" and handed to the
// process-wide reporter (the crash reporter installs one at start-up). The
// callable form keeps the callable, and so its captures, alive until the
// coroutine ends, which a coroutine lambda called directly does not.
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace tavro {

using AsyncErrorReporter = std::function<void(const QString& what, std::exception_ptr error)>;

// Installs the reporter that sees every failure of a guarded coroutine;
// an empty function removes it. Call from the UI thread.
void setAsyncErrorReporter(AsyncErrorReporter reporter);

// A readable text for a caught exception: what() for standard exceptions.
QString describeException(std::exception_ptr error);

// Hands a failure to the reporter without logging it (for callers that log
// it in their own words).
void forwardAsyncFailure(const QString& what, std::exception_ptr error);

namespace detail {
void reportAsyncFailure(const QString& what, std::exception_ptr error);
}  // namespace detail

template <typename T>
void spawnGuarded(QString what, QCoro::Task<T> task) {
    [](QString label, QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            detail::reportAsyncFailure(label, std::current_exception());
        }
    }(std::move(what), std::move(task));
}

template <typename F>
    requires std::is_invocable_v<F>
void spawnGuarded(QString what, F callable) {
    [](QString label, F fn) -> QCoro::Task<void> {
        try {
            co_await fn();
        } catch (...) {
            detail::reportAsyncFailure(label, std::current_exception());
        }
    }(std::move(what), std::move(callable));
}

}  // namespace tavro
