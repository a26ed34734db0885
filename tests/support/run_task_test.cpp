/*
 * Checks that runTask hands back a coroutine's value or exception, and that spinUntil reports
 * whether its condition came true in time.
 */
#include "tests/support/run_task.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QCoro::Task<int> delayedValue(int value) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5);
    co_await timer;
    co_return value;
}

QCoro::Task<int> failing() {
    // Suspending first makes the throw happen on a later event loop turn, not during the
    // coroutine's initial call.
    co_await delayedValue(1);
    throw std::runtime_error("boom");
}

TEST(RunTask, ReturnsTheValueAndPropagatesExceptions) {
    EXPECT_EQ(tavro::test::runTask(delayedValue(42)), 42);
    EXPECT_THROW(tavro::test::runTask(failing()), std::runtime_error);
}

TEST(RunTask, SpinUntilStopsOnTheCondition) {
    bool fired = false;
    QTimer::singleShot(5, [&] { fired = true; });
    EXPECT_TRUE(tavro::test::spinUntil([&] { return fired; }));
    EXPECT_FALSE(tavro::test::spinUntil([] { return false; }, std::chrono::milliseconds(20)));
}

}  // namespace
