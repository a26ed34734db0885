/*
 * Drives the exit guard with a fake clock and gates completed by hand, so waits of seconds pass
 * without real time. The tests hand the guard releases that write to a journal, start an exit
 * through startTask and look at its probe after a clock step or a completed gate. The last two
 * send a window's close through the same guard, the second of them under a running event loop.
 */
#include "player/core/player/player_exit_guard.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::startTask;

// A player release that ends when its completer does (at once without one).
PlayerExitGuard::Release release(QStringList& journal, QString name, std::optional<Completer> gate = std::nullopt,
                                 bool fail = false) {
    // The gate is captured by copy, yet completing the test's own Completer lets the release go
    // on: copies share one state. The journal is captured by reference and must outlive the
    // release's run.
    return [&journal, name, gate, fail]() -> QCoro::Task<void> {
        journal << name + QStringLiteral(" start");
        if (gate) co_await gate->future();
        journal << name + QStringLiteral(" end");
        if (fail) throw std::runtime_error("engine stuck");
    };
}

TEST(PlayerExitGuard, AnExitWithoutPlayersAnswersAtOnce) {
    FakeClock clock;
    PlayerExitGuard guard(clock, clock);
    auto probe = startTask(guard.onExitRequested());
    EXPECT_TRUE(probe->done);
    EXPECT_FALSE(guard.exiting());
}

// The two remaining releases start in order of registration, and c starts while a still waits at
// its gate. The failure of c is logged and does not end the exit, which goes on waiting for a.
// Once unregistered, b is not released and leaves no journal line.
TEST(PlayerExitGuard, ReleasesRegisteredPlayersAndWaits) {
    FakeClock clock;
    PlayerExitGuard guard(clock, clock);
    QStringList journal;
    Completer slow;
    guard.registerRelease(release(journal, QStringLiteral("a"), slow));
    auto gone = guard.registerRelease(release(journal, QStringLiteral("b")));
    gone->unregister();
    guard.registerRelease(release(journal, QStringLiteral("c"), std::nullopt, true));

    LogCapture log;
    auto probe = startTask(guard.onExitRequested());
    EXPECT_EQ(journal, (QStringList{QStringLiteral("a start"), QStringLiteral("c start"), QStringLiteral("c end")}));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PlayerExitGuard] Player release failed: engine stuck")});
    EXPECT_FALSE(probe->done);
    clock.advance(1s);
    slow.complete();
    EXPECT_TRUE(probe->done);
    EXPECT_EQ(log.lines().size(), 1);
}

TEST(PlayerExitGuard, AHangingReleaseDelaysTheExitByThreeSeconds) {
    FakeClock clock;
    PlayerExitGuard guard(clock, clock);
    QStringList journal;
    // Nothing else holds this Completer, so the release can't end and only the 3 s limit lets the
    // exit go on: 2999 ms still waits, 3000 ms answers.
    guard.registerRelease(release(journal, QStringLiteral("stuck"), Completer()));
    LogCapture log;
    auto probe = startTask(guard.onExitRequested());
    clock.advance(2999ms);
    EXPECT_FALSE(probe->done);
    clock.advance(1ms);
    EXPECT_TRUE(probe->done);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[PlayerExitGuard] Player release timed out; exiting anyway")});
}

TEST(PlayerExitGuard, APlayerRegisteredDuringTheExitIsReleasedAtOnce) {
    FakeClock clock;
    PlayerExitGuard guard(clock, clock);
    QStringList journal;
    Completer first;
    Completer late;
    guard.registerRelease(release(journal, QStringLiteral("first"), first));
    auto probe = startTask(guard.onExitRequested());
    clock.advance(1s);
    guard.registerRelease(release(journal, QStringLiteral("late"), late));
    EXPECT_TRUE(journal.contains(QStringLiteral("late start")));
    // The exit now depends on the late release alone. At 1000 + 1999 = 2999 ms the limit has not
    // struck, so it is late.complete() that ends the exit.
    first.complete();
    EXPECT_FALSE(probe->done);
    // Within the same 3 s: the late release gets the 2 s that are left.
    clock.advance(1999ms);
    EXPECT_FALSE(probe->done);
    late.complete();
    EXPECT_TRUE(probe->done);
}

TEST(PlayerExitGuard, TrackedWorkIsWaitedForAndKeepsItsOutcome) {
    FakeClock clock;
    PlayerExitGuard guard(clock, clock);
    Completer gate;
    // The gate comes in as a parameter because a coroutine copies its parameters into its frame. A
    // capture would live in the temporary lambda, which is gone once this statement ends, while
    // the work is still suspended.
    auto tracked = startTask(guard.track([](Completer g) -> QCoro::Task<void> {
        co_await g.future();
        throw std::runtime_error("release failed");
    }(gate)));
    EXPECT_EQ(guard.pendingCount(), 1u);
    auto exit = startTask(guard.onExitRequested());
    EXPECT_FALSE(exit->done);
    gate.complete();
    EXPECT_TRUE(exit->done);
    ASSERT_TRUE(tracked->done);
    EXPECT_TRUE(tracked->failed());
    EXPECT_EQ(guard.pendingCount(), 0u);
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Closing the window is held while the players are released.
TEST(PlayerExitGuard, AWindowCloseGoesThroughTheGuard) {
    FakeClock clock;
    PlayerExitGuard guard(clock, clock);
    QStringList journal;
    Completer gate;
    guard.registerRelease(release(journal, QStringLiteral("player"), gate));
    QWindow window;
    routeCloseThroughExitGuard(&window, guard);
    QCloseEvent close;
    QCoreApplication::sendEvent(&window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_EQ(journal, QStringList{QStringLiteral("player start")});
    EXPECT_TRUE(guard.exiting());
    gate.complete();
    EXPECT_FALSE(guard.exiting());
}

// Quitting closes every window once more; once the players are released that
// close goes through, so a window closed while a film plays ends the
// application. The 20 s exit only stops a loop that would otherwise run on.
TEST(PlayerExitGuard, AWindowClosedWhileAPlayerRunsEndsTheApplication) {
    FakeClock clock;
    PlayerExitGuard guard(clock, clock);
    QStringList journal;
    Completer gate;
    guard.registerRelease(release(journal, QStringLiteral("player"), gate));
    QWindow window;
    routeCloseThroughExitGuard(&window, guard);
    window.show();
    // The player's release ends on a later turn than the close.
    QTimer::singleShot(0, &window, [&] { window.close(); });
    QTimer::singleShot(0, &window, [&] { gate.complete(); });
    QTimer::singleShot(20s, &window, [] { QCoreApplication::exit(7); });
    // The fake clock is never advanced here, so the 3 s limit can't end the exit; the gate does. A
    // result of 7 would mean the fallback timer ended the loop.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(journal, (QStringList{QStringLiteral("player start"), QStringLiteral("player end")}));
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace tavro
