/*
 * Drives FakeClock by hand and compares what fired, and when, with exact times; callbacks run
 * inside advance(), so these tests need no real waiting. The coroutine test starts its task first,
 * then moves time in steps. The last test uses the system timers and clock instead, so it needs
 * the real event loop and only bounds the elapsed time from below.
 */
#include "player/foundation/async/fake_clock.h"

#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, FiresDueTimersInDueOrderAtTheirDueTime) {
    FakeClock clock(1000);
    std::vector<std::pair<std::string, qint64>> fired;
    auto record = [&](std::string name) { return [&, name] { fired.emplace_back(name, clock.monotonicMs()); }; };
    auto late = clock.singleShot(300ms, record("late"));
    auto early = clock.singleShot(100ms, record("early"));
    auto tie = clock.singleShot(100ms, record("tie"));  // same due time: creation order
    auto tick = clock.periodic(150ms, record("tick"));
    auto never = clock.singleShot(301ms, record("never"));

    clock.advance(300ms);
    // late and the second tick both fall due at 300; re-arming keeps tick's id 4, so late with id
    // 1 goes first.
    const std::vector<std::pair<std::string, qint64>> expected{
        {"early", 100}, {"tie", 100}, {"tick", 150}, {"late", 300}, {"tick", 300}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(clock.monotonicMs(), 300);
    EXPECT_EQ(clock.nowMs(), 1300);
    EXPECT_FALSE(late->isActive());
    EXPECT_TRUE(tick->isActive());
    // never is due at 301, before tick's next firing at 450.
    EXPECT_EQ(clock.nextDue(), std::optional(1ms));
}

TEST(FakeClock, CancelledAndDestroyedTimersStaySilent) {
    FakeClock clock;
    int count = 0;
    auto cancelled = clock.singleShot(10ms, [&] { ++count; });
    cancelled->cancel();
    clock.singleShot(10ms, [&] { ++count; }).reset();
    // A periodic timer that cancels itself from its own callback.
    std::unique_ptr<Timer> self;
    self = clock.periodic(5ms, [&] {
        ++count;
        // The firing at 10 ms is already queued here, and dropping the handle removes it, so count
        // stays 1.
        self.reset();
    });
    clock.advance(1s);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(FakeClock, TimersStartedByACallbackFireWithinTheSameAdvance) {
    FakeClock clock;
    std::vector<qint64> times;
    std::unique_ptr<Timer> second;
    auto first = clock.singleShot(10ms, [&] {
        times.push_back(clock.monotonicMs());
        // Time reads 10 inside the callback, so this falls due at 10 + 15 = 25, within the 30 ms
        // advance. The handle is kept outside, as dropping it would cancel the timer.
        second = clock.singleShot(15ms, [&] { times.push_back(clock.monotonicMs()); });
    });
    clock.advance(30ms);
    EXPECT_EQ(times, (std::vector<qint64>{10, 25}));
}

TEST(FakeClock, SleepResumesTheCoroutineWhenTimeReachesIt) {
    FakeClock clock;
    // The clock is a parameter, not a capture: the lambda object is gone after this statement
    // while the coroutine is still suspended.
    auto probe = test::startTask([](FakeClock& c) -> QCoro::Task<qint64> {
        co_await c.sleep(2s);
        co_await c.sleep(3s);
        co_return c.monotonicMs();
    }(clock));
    // The second sleep starts at 2 s and ends at 5 s, so 4 s leaves it waiting.
    clock.advance(4s);
    EXPECT_FALSE(probe->done);
    clock.advance(1s);
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(probe->value(), 5000);
}

TEST(FakeClock, WallTimeCanJumpWithoutFiringTimers) {
    FakeClock clock(0);
    int fired = 0;
    auto timer = clock.singleShot(1s, [&] { ++fired; });
    clock.setWallTime(50'000);
    EXPECT_EQ(clock.nowMs(), 50'000);
    EXPECT_EQ(clock.monotonicMs(), 0);
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

TEST(SystemTimers, SleepAndPeriodicRunOnTheEventLoop) {
    auto& timers = TimerFactory::system();
    int ticks = 0;
    std::unique_ptr<Timer> periodic;
    periodic = timers.periodic(std::chrono::milliseconds(2), [&] {
        if (++ticks == 3) periodic.reset();  // destroyed from inside its own callback
    });
    const qint64 before = Clock::system().monotonicMs();
    test::runTask([](TimerFactory& t) -> QCoro::Task<void> { co_await t.sleep(std::chrono::milliseconds(20)); }(timers));
    EXPECT_GE(Clock::system().monotonicMs() - before, 19);
    // The sleep may end before the third tick.
    EXPECT_TRUE(test::spinUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(ticks, 3);
}

}  // namespace
}  // namespace tavro
