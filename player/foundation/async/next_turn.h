#pragma once

// Resuming on a later turn of the Qt event loop, after what is already queued:
// posted calls run in the order they were posted, so work handed on this way
// keeps its order, and a coroutine woken from inside a signal goes on only
// after that signal's emitter has returned.
#include <coroutine>
#include <functional>

namespace tavro {

// Runs `fn` on a later turn of the application's event loop.
void runOnNextTurn(std::function<void()> fn);

// Resumes `handle` on a later turn of the application's event loop.
void resumeLater(std::coroutine_handle<> handle);

// `co_await` it (as a named local) to go on on a later turn.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeLater(handle); }
    void await_resume() const noexcept {}
};

}  // namespace tavro
