#pragma once

// Starts a coroutine and records its outcome without spinning any event loop,
// for tests that drive time by hand (FakeClock):
//
//   auto probe = tavro::test::startTask(service.load());
//   clock.advance(std::chrono::seconds(5));
//   ASSERT_TRUE(probe->done);
//   EXPECT_EQ(probe->value(), 42);
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace tavro::test {

template <typename T>
struct TaskProbe {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Stored> result;
    std::exception_ptr error;

    bool failed() const { return done && error != nullptr; }
    // The value; rethrows the coroutine's exception; throws while it runs.
    const Stored& value() const {
        if (!done) throw std::logic_error("the coroutine has not finished");
        if (error) std::rethrow_exception(error);
        return *result;
    }
};

template <typename T>
std::shared_ptr<TaskProbe<T>> startTask(QCoro::Task<T> task) {
    auto probe = std::make_shared<TaskProbe<T>>();
    [](QCoro::Task<T> inner, std::shared_ptr<TaskProbe<T>> out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out->result.emplace();
            } else {
                out->result.emplace(co_await std::move(inner));
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), probe);
    return probe;
}

}  // namespace tavro::test
