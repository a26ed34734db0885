/*
 * Exercises the coroutine helpers that share, order, time out and detach work, using a FakeClock
 * wherever time matters so that nothing really waits. A test starts tasks through startTask, which
 * hands back a probe, then moves time with clock.advance and reads the probe's done, failed() or
 * value(). Where order matters, the coroutines append to a vector that is compared as a whole.
 * They refer to locals of the test, so the work has to end before the test returns.
 */
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/coalesced_runner.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/generation.h"
#include "player/foundation/async/parallel_chunks.h"
#include "player/foundation/async/shared_future.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::startTask;

// A job on fake time: counts its runs, takes `delay`, fails while `failNext`.
struct FakeJob {
    FakeClock& clock;
    int runs = 0;
    bool failNext = false;
    std::chrono::milliseconds delay = 100ms;

    QCoro::Task<int> run() {
        // Both values are fixed before the sleep, so whatever happens meanwhile cannot change this
        // run's number or outcome. The flag is used up here: with failNext set, run 1 throws and
        // run 2 returns 20.
        const int run = ++runs;
        const bool fail = std::exchange(failNext, false);
        co_await clock.sleep(delay);
        if (fail) throw std::runtime_error("run " + std::to_string(run) + " failed");
        co_return run * 10;
    }
};

// The value tells which run answered: a and b join run 1 and get 10, c gets the kept 10 without
// time passing, and d, after the reset, gets 20 from run 2.
TEST(SharedFuture, ConcurrentCallersShareOneRunAndLaterCallersGetTheKeptValue) {
    FakeClock clock;
    FakeJob job{clock};
    SharedFuture<int> shared([&] { return job.run(); });

    auto a = startTask(shared.get());
    auto b = startTask(shared.get());
    EXPECT_TRUE(shared.isRunning());
    clock.advance(100ms);
    ASSERT_TRUE(a->done && b->done);
    EXPECT_EQ(a->value(), 10);
    EXPECT_EQ(b->value(), 10);
    EXPECT_EQ(job.runs, 1);

    auto c = startTask(shared.get());  // kept: answers at once
    ASSERT_TRUE(c->done);
    EXPECT_EQ(c->value(), 10);
    EXPECT_EQ(job.runs, 1);

    shared.reset();
    auto d = startTask(shared.get());
    clock.advance(100ms);
    EXPECT_EQ(d->value(), 20);
}

// Run 1 fails for both a and b and leaves no value behind, so c has to start run 2. Had the
// failure been kept, c would fail and runs would stay at 1.
TEST(SharedFuture, AFailureReachesEveryWaiterAndTheNextCallRunsAgain) {
    FakeClock clock;
    FakeJob job{clock};
    job.failNext = true;
    SharedFuture<int> shared([&] { return job.run(); });

    auto a = startTask(shared.get());
    auto b = startTask(shared.get());
    clock.advance(100ms);
    EXPECT_TRUE(a->failed());
    EXPECT_TRUE(b->failed());
    EXPECT_FALSE(shared.hasValue());

    auto c = startTask(shared.get());
    clock.advance(100ms);
    EXPECT_EQ(c->value(), 20);
    EXPECT_EQ(job.runs, 2);
    EXPECT_TRUE(shared.hasValue());
}

TEST(SharedFuture, AWaiterThatRetriesOnFailureStartsAFreshRun) {
    // The failed run is dropped before its waiters resume, so a waiter that
    // calls get() again from its error handler starts a new run.
    FakeClock clock;
    FakeJob job{clock};
    job.failNext = true;
    SharedFuture<int> shared([&] { return job.run(); });
    // The future is a parameter, not a capture: this closure is a temporary that dies with the
    // statement, while parameters live in the coroutine frame until the task ends.
    auto retrying = startTask([](SharedFuture<int>& s) -> QCoro::Task<int> {
        try {
            co_return co_await s.get();
        } catch (const std::runtime_error&) {
        }
        // The second get() stands after the handler because C++ does not allow co_await inside a
        // catch block.
        co_return co_await s.get();
    }(shared));
    // One advance spans both runs: the first fails at 100 ms, the retry starts at that moment and
    // ends at 200 ms.
    clock.advance(200ms);
    EXPECT_EQ(retrying->value(), 20);
}

TEST(SharedFuture, AFactoryThatThrowsBeforeItsFirstAwaitFailsTheRun) {
    int calls = 0;
    SharedFuture<int> shared([&]() -> QCoro::Task<int> {
        // This lambda has no co_await or co_return of its own, so it is a plain function and the
        // throw leaves the call itself instead of being stored in a task. The second call hands
        // back the inner coroutine's task, which gives 7.
        if (++calls == 1) throw std::runtime_error("no");
        return [](int v) -> QCoro::Task<int> { co_return v; }(7);
    });
    EXPECT_TRUE(startTask(shared.get())->failed());
    EXPECT_EQ(startTask(shared.get())->value(), 7);
}

TEST(SharedFuture, TheRunOutlivesItsOwner) {
    FakeClock clock;
    FakeJob job{clock};
    auto shared = std::make_unique<SharedFuture<int>>([&] { return job.run(); });
    auto a = startTask(shared->get());
    // This resets the unique_ptr and so destroys the SharedFuture while its run still sleeps; the
    // job and the clock stay alive in the test.
    shared.reset();
    clock.advance(100ms);
    EXPECT_EQ(a->value(), 10);
}

TEST(SingleFlight, SharesOnlyTheRunInFlight) {
    FakeClock clock;
    FakeJob job{clock};
    SingleFlight<int> refresh([&] { return job.run(); });
    auto a = startTask(refresh.run());
    auto b = startTask(refresh.run());
    clock.advance(100ms);
    EXPECT_EQ(a->value(), 10);
    EXPECT_EQ(b->value(), 10);
    // Run 1 has ended and its value is not kept, so this call starts run 2 and is still pending
    // until another 100 ms pass.
    auto c = startTask(refresh.run());
    EXPECT_FALSE(c->done);
    clock.advance(100ms);
    EXPECT_EQ(c->value(), 20);
}

TEST(Generation, ASupersededLoadDropsItsResult) {
    FakeClock clock;
    Generation loads;
    std::vector<std::string> applied;
    auto load = [&](std::string name, std::chrono::milliseconds delay) -> QCoro::Task<void> {
        // The ticket is taken before the first suspension, so the order of the calls decides which
        // load is current, not the order in which they finish.
        auto ticket = loads.next();
        co_await clock.sleep(delay);
        // "fast" ends at 100 ms with the newest ticket and is applied; "slow" wakes at 300 ms,
        // finds its ticket superseded and leaves without touching the list.
        if (!ticket.isCurrent()) co_return;
        applied.push_back(name);
    };
    auto slow = startTask(load("slow", 300ms));
    auto fast = startTask(load("fast", 100ms));
    clock.advance(1s);
    EXPECT_TRUE(slow->done && fast->done);
    EXPECT_EQ(applied, std::vector<std::string>{"fast"});

    auto ticket = loads.current();
    EXPECT_TRUE(ticket.isCurrent());
    loads.supersede();
    EXPECT_FALSE(ticket.isCurrent());

    Generation::Ticket orphan;
    {
        Generation gone;
        // The ticket outlives its Generation on purpose: it tests true while the Generation exists
        // and false once that is gone.
        orphan = gone.next();
        EXPECT_TRUE(orphan);
    }
    EXPECT_FALSE(orphan);
}

// Every item is worked on exactly once, in ranges of at most the chunk, for
// counts below, at and beyond one chunk; a failing range is rethrown once
// every range has ended.
TEST(RunChunksInParallel, CoversEveryItemOnceAndRethrowsAFailure) {
    // The pairs are item count and chunk size. Five items in chunks of 4 need a second, shorter
    // range, zero items need no work, and a chunk of 0 must still cover all three items.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {1000, 7}, {3, 0}};
    for (const auto& [count, chunk] : cases) {
        SCOPED_TRACE(testing::Message() << count << " items, chunks of " << chunk);
        // The counters are atomic because ranges may run on different threads; a plain int could
        // lose an increment and hide an item that was visited twice.
        std::vector<std::atomic<int>> hits(count);
        std::atomic<bool> tooLong = false;
        runChunksInParallel(count, chunk, [&](std::size_t begin, std::size_t end) {
            // The max() turns a chunk of 0 into a limit of one item per range.
            if (end - begin > std::max<std::size_t>(chunk, 1)) tooLong = true;
            for (std::size_t i = begin; i < end; ++i) ++hits[i];
        });
        EXPECT_FALSE(tooLong);
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i], 1) << "item " << i;
    }
    std::atomic<int> ended = 0;
    EXPECT_THROW(runChunksInParallel(100, 10,
                                     [&](std::size_t begin, std::size_t) {
                                         // Counted before the throw, so the failing range is
                                         // included: 100 items in tens begin at 0, 10, up to 90,
                                         // which makes ten calls even though the one at 50 throws.
                                         ++ended;
                                         if (begin == 50) throw std::runtime_error("range 5");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(ended, 10);
}

TEST(AsyncSemaphore, ServesWaitersInArrivalOrder) {
    FakeClock clock;
    AsyncSemaphore slots(2);
    std::vector<std::string> log;
    auto worker = [&](std::string name, std::chrono::milliseconds work) -> QCoro::Task<void> {
        // The permit has to be a named local. As an unnamed temporary it would be destroyed at the
        // end of this statement and the slot given back before the work began.
        auto permit = co_await slots.acquire();
        log.push_back(name + "+");
        co_await clock.sleep(work);
        log.push_back(name + "-");
    };
    std::vector<std::shared_ptr<test::TaskProbe<void>>> probes;
    probes.push_back(startTask(worker("a", 100ms)));
    probes.push_back(startTask(worker("b", 300ms)));
    probes.push_back(startTask(worker("c", 100ms)));
    probes.push_back(startTask(worker("d", 100ms)));
    probes.push_back(startTask(worker("e", 100ms)));
    // a and b took the two permits as they started; c, d and e are suspended in acquire() and have
    // logged nothing yet.
    EXPECT_EQ(slots.waiting(), 3u);
    // A free permit is not taken past the queue.
    EXPECT_FALSE(slots.tryAcquire().has_value());

    clock.advance(1s);
    // A release resumes the oldest waiter on the spot, so "c+" directly follows "a-" at 100 ms and
    // "d+" follows "c-" at 200 ms. At 300 ms both b and d are due; b's timer was set earlier and
    // fires first, letting e in before "d-". e ends at 400 ms.
    const std::vector<std::string> expected{"a+", "b+", "a-", "c+", "c-", "d+", "b-", "e+", "d-", "e-"};
    EXPECT_EQ(log, expected);
    // Permits handed from holder to waiter never pass through the count. It rises only when d and
    // e end with nobody queued, from 0 to 2.
    EXPECT_EQ(slots.available(), 2);
    auto permit = slots.tryAcquire();
    ASSERT_TRUE(permit);
    EXPECT_EQ(slots.available(), 1);
    // An early release empties the permit, so its destructor at the end of the test adds nothing
    // and the count cannot reach 3.
    permit->release();
    EXPECT_EQ(slots.available(), 2);
}

TEST(SerialChain, RunsOperationsInCallOrderOneAtATime) {
    FakeClock clock;
    SerialChain chain;
    std::vector<std::string> log;
    auto op = [&](std::string name, std::chrono::milliseconds work) {
        // name and work are copied because op's parameters are gone by the time the chain calls
        // this. The coroutine reads them from the closure, which SerialChain::run keeps in its own
        // frame until the task ends.
        return [&, name, work]() -> QCoro::Task<std::string> {
            log.push_back(name + "+");
            co_await clock.sleep(work);
            log.push_back(name + "-");
            co_return name;
        };
    };
    auto a = startTask(chain.run(op("a", 300ms)));
    auto b = startTask(chain.run(op("b", 10ms)));
    auto c = startTask(chain.run(op("c", 10ms)));
    EXPECT_TRUE(chain.isBusy());
    clock.advance(1s);
    // The short operations do not overtake: a runs to 300 ms, b from there to 310 and c to 320,
    // and neither b nor c is even called before its turn.
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-"}));
    EXPECT_EQ(c->value(), "c");
    EXPECT_FALSE(chain.isBusy());
}

TEST(KeyedSerialChains, SerialisesPerKeyAndDropsIdleKeys) {
    FakeClock clock;
    KeyedSerialChains<QString> chains;
    std::vector<std::string> log;
    auto op = [&](std::string name, bool fail) {
        return [&, name, fail]() -> QCoro::Task<void> {
            log.push_back(name + "+");
            co_await clock.sleep(100ms);
            log.push_back(name + "-");
            if (fail) throw std::runtime_error("boom");
        };
    };
    auto a1 = startTask(chains.run(QStringLiteral("a"), op("a1", true)));
    auto b1 = startTask(chains.run(QStringLiteral("b"), op("b1", false)));
    auto a2 = startTask(chains.run(QStringLiteral("a"), op("a2", false)));
    // Two keys for three operations, as a2 waits on the gate that a1 holds.
    EXPECT_EQ(chains.activeKeys(), 2u);
    clock.advance(1s);
    // Both keys start at 0 ms. At 100 ms a1 throws, and its cleanup releases the gate, which
    // resumes a2 before b1's timer is handled; hence "a2+" comes before "b1-".
    EXPECT_EQ(log, (std::vector<std::string>{"a1+", "b1+", "a1-", "a2+", "b1-", "a2-"}));
    EXPECT_TRUE(a1->failed());  // a failure does not block the chain
    EXPECT_TRUE(a2->done && !a2->failed());
    // a1's cleanup leaves the entry alone because a2 holds the gate by then; the entry goes when
    // a2 ends and the gate is free with nobody waiting.
    EXPECT_EQ(chains.activeKeys(), 0u);
}

TEST(CoalescedRunner, RunsOncePlusAtMostOneQueued) {
    FakeClock clock;
    int runs = 0;
    CoalescedRunner runner([&]() -> QCoro::Task<void> {
        ++runs;
        co_await clock.sleep(100ms);
    });
    auto first = startTask(runner.trigger());
    auto second = startTask(runner.trigger());
    // Joins the run that the second trigger queued, so three triggers cost two runs.
    auto third = startTask(runner.trigger());
    EXPECT_TRUE(runner.hasQueued());
    clock.advance(100ms);
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(second->done);  // waits for the queued run, which started after it
    // The queued run started inside the same advance, as soon as run 1 ended at 100 ms, and will
    // end at 200 ms.
    EXPECT_EQ(runs, 2);
    clock.advance(100ms);
    EXPECT_TRUE(second->done && third->done);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(runner.isRunning());
}

TEST(CoalescedRunner, ARunsFailureGoesToItsTriggersOnly) {
    FakeClock clock;
    int runs = 0;
    CoalescedRunner runner([&]() -> QCoro::Task<void> {
        const int run = ++runs;
        co_await clock.sleep(100ms);
        if (run == 1) throw std::runtime_error("first run failed");
    });
    auto first = startTask(runner.trigger());
    auto second = startTask(runner.trigger());
    // Run 1 fails at 100 ms and run 2, which covers the second trigger, succeeds at 200 ms.
    clock.advance(200ms);
    EXPECT_TRUE(first->failed());
    EXPECT_TRUE(second->done && !second->failed());
}

TEST(SpawnGuarded, LogsAndReportsAFailureOfADetachedCoroutine) {
    FakeClock clock;
    std::vector<QString> reported;
    setAsyncErrorReporter([&](const QString& what, std::exception_ptr error) {
        reported.push_back(what + QStringLiteral(": ") + describeException(error));
    });
    struct Captured {
        int value = 5;
    };
    auto shared = std::make_shared<Captured>();
    int seen = 0;
    // The callable's captures survive the caller's scope.
    spawnGuarded(QStringLiteral("late job"), [shared, &clock, &seen]() -> QCoro::Task<void> {
        co_await clock.sleep(10ms);
        seen = shared->value;
        throw std::runtime_error("went wrong");
    });
    // A task is passed here instead of a callable. It is already running, and the clock is a
    // parameter because the closure does not outlive the statement. It succeeds, so nothing is
    // reported and its result goes unused.
    spawnGuarded(QStringLiteral("task"), [](FakeClock& c) -> QCoro::Task<int> {
        co_await c.sleep(5ms);
        co_return 1;
    }(clock));
    // Drops the test's own reference while the job still sleeps, so only the spawned callable
    // keeps the value alive; reading 5 later proves that it does.
    shared.reset();
    clock.advance(20ms);
    // The reporter refers to the local vector, so it is removed before that vector goes out of
    // scope.
    setAsyncErrorReporter({});
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(reported, std::vector<QString>{QStringLiteral("late job: went wrong")});
}

TEST(WithTimeout, AbandonsSlowWorkAndPassesTimelyOutcomesThrough) {
    struct Row {
        const char* name;
        std::chrono::milliseconds work;
        bool fails;
        bool expectTimeout;
    };
    const Row rows[] = {
        {"in time", 50ms, false, false},
        {"fails in time", 50ms, true, false},
        {"too slow", 500ms, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new clock for each row keeps the final pendingTimers() check limited to that row's
        // timers.
        FakeClock clock;
        int abandoned = 0;
        auto work = [](FakeClock& c, std::chrono::milliseconds d, bool fail) -> QCoro::Task<int> {
            co_await c.sleep(d);
            if (fail) throw std::runtime_error("failed");
            co_return 3;
        }(clock, row.work, row.fails);
        auto probe = startTask(withTimeout(std::move(work), 100ms, clock, [&] { ++abandoned; }));
        // Exactly the limit: work of 50 ms has ended by now, work of 500 ms has just run out of
        // time.
        clock.advance(100ms);
        ASSERT_TRUE(probe->done);
        EXPECT_EQ(abandoned, row.expectTimeout ? 1 : 0);
        if (row.expectTimeout) {
            EXPECT_THROW(probe->value(), TimeoutError);
        } else if (row.fails) {
            EXPECT_THROW(probe->value(), std::runtime_error);
        } else {
            EXPECT_EQ(probe->value(), 3);
        }
        clock.advance(1s);  // the abandoned work ending later changes nothing
        EXPECT_EQ(abandoned, row.expectTimeout ? 1 : 0);
        // The limit's timer must be gone after timely work, and the slow work's own timer has
        // fired at 500 ms.
        EXPECT_EQ(clock.pendingTimers(), 0u);
    }
}

TEST(WithTimeout, AnAbortThatEndsTheWorkAtOnceStillReportsTheTimeout) {
    FakeClock clock;
    std::coroutine_handle<> parked;
    bool aborted = false;
    auto work = [](std::coroutine_handle<>* slot, bool* abortedFlag) -> QCoro::Task<void> {
        co_await detail::ParkAwaiter{slot};
        if (*abortedFlag) throw std::runtime_error("operation canceled");
    }(&parked, &aborted);
    auto probe = startTask(withTimeout(std::move(work), 1s, clock, [&] {
        // The flag is set before the resume because the work reads it as soon as it continues.
        aborted = true;
        // The slot is emptied first, so no handle to a finished coroutine stays behind. The work
        // throws its own error inside this callback, yet the caller must see TimeoutError and not
        // "operation canceled".
        std::exchange(parked, {}).resume();  // like QNetworkReply::abort() finishing at once
    }));
    clock.advance(1s);
    ASSERT_TRUE(probe->done);
    EXPECT_THROW(probe->value(), TimeoutError);
}

TEST(Deadline, FiresOnceUnlessDisarmed) {
    FakeClock clock;
    int expiredCalls = 0;
    Deadline late(200ms, [&] { ++expiredCalls; }, clock);
    Deadline timely(200ms, [&] { ++expiredCalls; }, clock);
    clock.advance(150ms);
    // Disarmed 50 ms before its limit. At 250 ms only the other deadline has fired, so the shared
    // counter stands at 1.
    timely.disarm();
    clock.advance(100ms);
    EXPECT_TRUE(late.expired());
    EXPECT_FALSE(timely.expired());
    EXPECT_EQ(expiredCalls, 1);
}

TEST(Completer, ResumesEveryWaiterInOrderOnceAndLateWaitersAtOnce) {
    Completer ready;
    std::vector<int> order;
    // Taking the Completer by value keeps its state alive in the waiting coroutine's frame.
    auto wait = [&order](Completer c, int n) -> QCoro::Task<void> {
        co_await c.future();
        order.push_back(n);
    };
    auto first = startTask(wait(ready, 1));
    const Completer copy = ready;
    // Waits through the copy, yet lands in the same list behind the first waiter, since copies
    // share one state.
    auto second = startTask(wait(copy, 2));
    EXPECT_TRUE(order.empty());
    ready.complete();
    ready.complete();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(copy.isCompleted());
    EXPECT_EQ(copy, ready);
    // Equality compares the shared state and not the completion flag, so a new Completer differs
    // from any existing one.
    EXPECT_NE(Completer(), ready);
    // The state is already done, so this wait never suspends and 3 is appended before startTask
    // returns.
    auto late = startTask(wait(ready, 3));
    EXPECT_TRUE(late->done);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace tavro
