#pragma once

// Keeps track and surface changes out of a running source switch: a switch
// holds the gate; operations pass it only while it is open, and a switch
// waits for the operations that passed before it.
#include "player/core/playback/playback_transport.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>

namespace tavro {

class SourceSwitchGate {
public:
    // Fails at once with "a source switch already holds the gate" while
    // another switch holds it; otherwise waits for the operations in flight
    // (their failures are ignored), runs the action and releases the gate
    // whatever happens.
    template <typename T>
    QCoro::Task<T> closeWhile(std::function<QCoro::Task<T>()> action);
    // Waits while a switch holds the gate, then runs the action when check
    // still holds; answers whether it ran. The action's failure passes on.
    QCoro::Task<bool> pass(std::function<bool()> check, std::function<QCoro::Task<void>()> action);
    // Completes when no switch holds the gate.
    QCoro::Task<void> untilOpen();

    bool isHeld() const { return holder_.has_value(); }
    std::size_t passingCount() const { return passing_.size(); }

private:
    QCoro::Task<void> take();
    void release();

    std::optional<Completer> holder_;
    std::map<int, Completer> passing_;
    int nextId_ = 0;
};

template <typename T>
QCoro::Task<T> SourceSwitchGate::closeWhile(std::function<QCoro::Task<T>()> action) {
    co_await take();
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await action();
        } catch (...) {
            failure = std::current_exception();
        }
        release();
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await action());
        } catch (...) {
            failure = std::current_exception();
        }
        release();
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

}  // namespace tavro
