/*
 * Runs the queue on a fake clock that is also its timer factory, so deadlines pass only when a
 * test advances it. Most tests record each completion as "name=result" and compare the whole list,
 * which checks the order and the number of calls as well as the results.
 */
#include "player/runner/platform/linux/push_completion_queue.h"

#include "player/foundation/async/fake_clock.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

struct Queue {
    FakeClock clock;
    // The queue keeps references to the clock, so the clock is declared first and destroyed last.
    host::PushCompletionQueue queue{clock, clock};
    QStringList results;

    void enqueue(const char* name, double seconds) {
        // Only the pointer to the name is captured, so it must outlive the entry; the tests pass
        // string literals.
        queue.enqueue(seconds, [this, name](const QString& r) { results << QString::fromLatin1(name) + '=' + r; });
    }
};

TEST(PushCompletionQueue, CompletesEveryPendingPushOnceAndCancelsTheTimer) {
    Queue q;
    q.enqueue("a", 25);
    q.enqueue("b", 25);
    q.clock.advance(3s);
    q.queue.complete(QStringLiteral("newData"));
    EXPECT_EQ(q.results, (QStringList{"a=newData", "b=newData"}));
    EXPECT_EQ(q.clock.pendingTimers(), 0u);
    // Well past both 25 s deadlines, which would add a third result if an entry or the timer had
    // survived.
    q.clock.advance(60s);
    EXPECT_EQ(q.results.size(), 2);

    // An empty queue completes nothing and arms nothing.
    q.queue.complete(QStringLiteral("noData"));
    EXPECT_EQ(q.results.size(), 2);
    EXPECT_EQ(q.clock.pendingTimers(), 0u);
}

TEST(PushCompletionQueue, ExpiresEachEntryAtItsOwnDeadline) {
    Queue q;
    q.enqueue("a", 25);
    EXPECT_EQ(q.queue.scheduledDeadline(), 25.0);
    q.clock.advance(5s);
    q.enqueue("b", 10);  // earlier: the timer moves to 15 s
    EXPECT_EQ(q.queue.scheduledDeadline(), 15.0);
    // Counted from the present, not from the start: the deadline is 15 s and the clock stands at 5
    // s.
    EXPECT_EQ(q.clock.nextDue(), 10000ms);
    q.clock.advance(10s);
    EXPECT_EQ(q.results, QStringList{"b=noData"});
    EXPECT_EQ(q.queue.scheduledDeadline(), 25.0);
    q.clock.advance(10s);
    EXPECT_EQ(q.results, (QStringList{"b=noData", "a=noData"}));
    EXPECT_EQ(q.clock.pendingTimers(), 0u);
    EXPECT_FALSE(q.queue.scheduledDeadline());
}

TEST(PushCompletionQueue, KeepsTheEarlierTimerAndTreatsNegativeTimeoutsAsZero) {
    Queue q;
    q.enqueue("a", 10);
    q.enqueue("b", 20);
    EXPECT_EQ(q.queue.scheduledDeadline(), 10.0);
    EXPECT_EQ(q.clock.pendingTimers(), 1u);

    Queue n;
    n.enqueue("late", -5);
    EXPECT_EQ(n.clock.nextDue(), 0ms);
    // Even a timeout of 0 goes through the timer, so nothing is completed until the clock runs it.
    n.clock.flush();
    EXPECT_EQ(n.results, QStringList{"late=noData"});
}

TEST(PushCompletionQueue, ATimerFiringJustBeforeTheDeadlineStillExpiresIt) {
    // The scheduler is asked for 1.5 ms, rounded up; firing one millisecond
    // early (at 1 ms on the clock) still finds the entry due.
    FakeClock clock;
    struct EarlyScheduler : TimerFactory {
        FakeClock& clock;
        explicit EarlyScheduler(FakeClock& c) : clock(c) {}
        std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, Callback cb) override {
            // 1.5 ms is rounded up to 2, and becomes 1 here. At that moment the deadline of 0.0015
            // s is within 0.001 s plus the slack of 0.001 s.
            return clock.singleShot(delay - 1ms, std::move(cb));
        }
        // The queue arms single-shot timers only, so this is not called.
        std::unique_ptr<Timer> periodic(std::chrono::milliseconds, Callback) override { return nullptr; }
    } early(clock);
    host::PushCompletionQueue queue(clock, early);
    QStringList results;
    queue.enqueue(0.0015, [&](const QString& r) { results << r; });
    clock.advance(1ms);
    EXPECT_EQ(results, QStringList{"noData"});
}

TEST(PushCompletionQueue, ACallbackThatEnqueuesFindsTheQueueUpdated) {
    Queue q;
    q.queue.enqueue(1, [&](const QString& r) {
        q.results << "first=" + r;
        EXPECT_EQ(q.queue.pending(), 0u);
        q.enqueue("second", 4);
    });
    q.clock.advance(1s);
    EXPECT_EQ(q.results, QStringList{"first=noData"});
    // The new entry counts from the moment of the callback: 1 s + 4 s.
    EXPECT_EQ(q.queue.scheduledDeadline(), 5.0);
    q.clock.advance(4s);
    EXPECT_EQ(q.results, (QStringList{"first=noData", "second=noData"}));
}

TEST(PushCompletionQueue, AQueueGoneBeforeItsTimerCallsNothing) {
    FakeClock clock;
    QStringList results;
    {
        host::PushCompletionQueue queue(clock, clock);
        // `results` is declared outside the block, so a late callback would still have a valid
        // list to write to and would show up in the check.
        queue.enqueue(1, [&](const QString& r) { results << r; });
    }
    clock.advance(2s);
    EXPECT_TRUE(results.isEmpty());
}

}  // namespace
