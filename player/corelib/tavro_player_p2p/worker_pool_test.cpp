// The blocking operations' pool: threads start as jobs need them, up to the
// cap, and a stopped pool runs nothing more.
#include "player/corelib/tavro_player_p2p/bridge_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>

namespace tavro_p2p::bridge {
namespace {

using namespace std::chrono_literals;

// A job's end is seen before its thread is back waiting for the next one.
void waitUntilAllIdle(WorkerPool& pool) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pool.idle_threads() != pool.started_threads() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

TEST(WorkerPool, StartsAThreadOnlyWhenEveryStartedOneIsBusy) {
    WorkerPool pool(4);
    EXPECT_EQ(pool.started_threads(), 0u);

    // One call at a time, as a start-up makes them: one thread serves them all.
    for (int i = 0; i < 5; ++i) {
        std::promise<void> ran;
        pool.post([&ran] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
        waitUntilAllIdle(pool);
    }
    EXPECT_EQ(pool.started_threads(), 1u);

    // Four calls that each block until all four run: only growing to the cap
    // lets them finish.
    std::latch all_running(4);
    std::atomic<int> finished{0};
    std::promise<void> done;
    for (int i = 0; i < 4; ++i) {
        pool.post([&] {
            all_running.count_down();
            all_running.wait();
            if (++finished == 4) done.set_value();
        });
    }
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pool.started_threads(), 4u);

    // Past the cap, jobs queue for the started threads.
    std::atomic<int> queued{0};
    std::promise<void> all_queued;
    for (int i = 0; i < 20; ++i) {
        pool.post([&] {
            if (++queued == 20) all_queued.set_value();
        });
    }
    ASSERT_EQ(all_queued.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pool.started_threads(), 4u);
    pool.stop(std::nullopt);
}

TEST(WorkerPool, StopWaitsForTheRunningJobWithinItsLimitAndRunsNothingAfter) {
    // A pool outliving the test, as the runtime's does: a job left running
    // past the limit still finds it.
    static WorkerPool* pool = new WorkerPool(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    pool->post([&started, released] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();

    const auto before = std::chrono::steady_clock::now();
    pool->stop(100ms);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);  // it waited, then gave up

    std::atomic<bool> ran_after_stop{false};
    pool->post([&ran_after_stop] { ran_after_stop = true; });
    release.set_value();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran_after_stop);
    EXPECT_EQ(pool->started_threads(), 0u);
}

}  // namespace
}  // namespace tavro_p2p::bridge
