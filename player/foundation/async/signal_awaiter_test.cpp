#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/fake_clock.h"

#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <coroutine>
#include <exception>
#include <memory>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::startTask;

class Ping : public QObject {
    Q_OBJECT
public:
    void ping(int n) { Q_EMIT pinged(n); }
Q_SIGNALS:
    void pinged(int n);
};

void drainEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

QCoro::Task<SignalWait> waitOnce(Ping* sender, std::optional<std::chrono::milliseconds> limit, TimerFactory& timers) {
    SignalAwaiter pinged(sender, &Ping::pinged, limit, timers);
    co_return co_await pinged;
}

// A coroutine that stays suspended at its start until something resumes it,
// and is destroyed by hand: it shows whether an awaiter ever resumed a
// coroutine it should have left alone.
struct Sentinel {
    struct promise_type {
        Sentinel get_return_object() { return Sentinel{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
    ~Sentinel() { handle.destroy(); }
};

Sentinel markResumed(bool& resumed) {
    resumed = true;
    co_return;
}

TEST(SignalAwaiter, ResumesOnALaterTurnNeverInsideTheEmitter) {
    Ping sender;
    auto probe = startTask(waitOnce(&sender, std::nullopt, TimerFactory::system()));
    sender.ping(1);
    EXPECT_FALSE(probe->done);  // the emitter has not returned to the loop yet
    drainEvents();
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(probe->value(), SignalWait::emitted);
}

TEST(SignalAwaiter, AnEmissionBeforeTheAwaitIsKeptAndEachAwaitTakesOne) {
    Ping sender;
    auto twice = [](Ping* s, int& seen) -> QCoro::Task<void> {
        SignalAwaiter pinged(s, &Ping::pinged);
        s->ping(1);  // before the first co_await: kept
        s->ping(2);  // collapses into the same one
        co_await pinged;
        ++seen;
        co_await pinged;  // waits for a new emission
        ++seen;
    };
    int seen = 0;
    auto probe = startTask(twice(&sender, seen));
    drainEvents();
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(probe->done);
    sender.ping(3);
    drainEvents();
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(probe->done);
}

TEST(SignalAwaiter, ASenderDestroyedWhileAwaitedAnswersSenderGone) {
    auto sender = std::make_unique<Ping>();
    auto probe = startTask(waitOnce(sender.get(), std::nullopt, TimerFactory::system()));
    sender.reset();
    drainEvents();
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(probe->value(), SignalWait::senderGone);

    // No sender at all: answered at once.
    auto none = startTask(waitOnce(nullptr, std::nullopt, TimerFactory::system()));
    ASSERT_TRUE(none->done);
    EXPECT_EQ(none->value(), SignalWait::senderGone);
}

TEST(SignalAwaiter, TimeLimitCountsFromConstructionAndAnEmissionInTimeCancelsIt) {
    FakeClock clock;
    Ping sender;
    auto late = startTask(waitOnce(&sender, 5s, clock));
    clock.advance(4999ms);
    drainEvents();
    EXPECT_FALSE(late->done);
    clock.advance(1ms);
    drainEvents();
    ASSERT_TRUE(late->done);
    EXPECT_EQ(late->value(), SignalWait::timedOut);
    EXPECT_EQ(clock.pendingTimers(), 0u);

    auto inTime = startTask(waitOnce(&sender, 5s, clock));
    sender.ping(1);
    drainEvents();
    ASSERT_TRUE(inTime->done);
    EXPECT_EQ(inTime->value(), SignalWait::emitted);
    EXPECT_EQ(clock.pendingTimers(), 0u);  // the limit went with the awaiter
    clock.advance(10s);
}

TEST(SignalAwaiter, NothingReachesAnAwaiterDestroyedWithACallQueuedToIt) {
    Ping sender;
    bool resumed = false;
    Sentinel sentinel = markResumed(resumed);

    // The emission was handled and the resume queued; then the awaiter goes.
    auto awaiter = std::make_unique<SignalAwaiter>(&sender, &Ping::pinged);
    ASSERT_FALSE(awaiter->await_ready());
    awaiter->await_suspend(sentinel.handle);
    sender.ping(1);
    awaiter.reset();
    drainEvents();
    EXPECT_FALSE(resumed);

    // A signal from another thread is queued to the receiver; the awaiter is
    // destroyed before the queue is served.
    awaiter = std::make_unique<SignalAwaiter>(&sender, &Ping::pinged);
    awaiter->await_suspend(sentinel.handle);
    QThread* emitter = QThread::create([&sender] { sender.ping(2); });
    emitter->start();
    emitter->wait();
    delete emitter;
    awaiter.reset();
    drainEvents();
    EXPECT_FALSE(resumed);
}

TEST(SignalAwaiter, AThousandAwaitsInARowWithEmissionsLandingAtEveryPoint) {
    Ping sender;
    auto loop = [](Ping* s, int& rounds) -> QCoro::Task<void> {
        for (int i = 0; i < 1000; ++i) {
            SignalAwaiter pinged(s, &Ping::pinged);
            // Two emissions queued: the first resumes this round, the second
            // lands on an awaiter that no longer waits, then goes with it.
            QMetaObject::invokeMethod(s, [s, i] { s->ping(i); }, Qt::QueuedConnection);
            QMetaObject::invokeMethod(s, [s, i] { s->ping(-i); }, Qt::QueuedConnection);
            if (co_await pinged != SignalWait::emitted) co_return;
            ++rounds;
        }
    };
    int rounds = 0;
    auto probe = startTask(loop(&sender, rounds));
    ASSERT_TRUE(test::spinUntil([&] { return probe->done; }, 30s));
    EXPECT_EQ(rounds, 1000);
    drainEvents();
}

}  // namespace
}  // namespace tavro

#include "signal_awaiter_test.moc"
