/*
 * Starts switches and operations as tasks and suspends them on completers the test completes by
 * hand, so the gate can be inspected while something is still running.
 */
#include "player/core/playback/source_switch_gate.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::startTask;

QCoro::Task<void> waitFor(Completer c) {
    co_await c.future();
}

TEST(SourceSwitchGate, OneSwitchAtATimeAndOperationsWaitForIt) {
    SourceSwitchGate gate;
    QStringList journal;
    Completer switchDone;
    auto first = startTask(gate.closeWhile<int>([&]() -> QCoro::Task<int> {
        journal << QStringLiteral("switch");
        co_await switchDone.future();
        co_return 7;
    }));
    ASSERT_TRUE(gate.isHeld());
    // A second switch fails instead of queueing, and its failure must not release the gate the
    // first one holds.
    auto second = startTask(gate.closeWhile<int>([]() -> QCoro::Task<int> { co_return 1; }));
    ASSERT_TRUE(second->failed());
    EXPECT_THROW(second->value(), PlaybackStateError);
    EXPECT_TRUE(gate.isHeld());

    // Stays false, so once the gate opens the operation is refused: it answers false and writes
    // nothing to the journal.
    bool allowed = false;
    auto track = startTask(gate.pass([&] { return allowed; }, [&]() -> QCoro::Task<void> {
        journal << QStringLiteral("track");
        co_return;
    }));
    auto surface = startTask(gate.pass([] { return true; }, [&]() -> QCoro::Task<void> {
        journal << QStringLiteral("surface");
        co_return;
    }));
    auto open = startTask(gate.untilOpen());
    EXPECT_FALSE(open->done);
    // Ends the switch, whose release lets all three waiters finish before the checks below.
    switchDone.complete();
    EXPECT_EQ(first->value(), 7);
    EXPECT_FALSE(track->value());  // the check runs after the switch
    EXPECT_TRUE(surface->value());
    EXPECT_TRUE(open->done);
    EXPECT_EQ(journal, (QStringList{QStringLiteral("switch"), QStringLiteral("surface")}));
}

TEST(SourceSwitchGate, ASwitchWaitsForOperationsThatPassedAndReleasesOnFailure) {
    SourceSwitchGate gate;
    Completer trackDone;
    // Passes while the gate is open and stays registered until trackDone completes, so the switch
    // below holds the gate but cannot start its action.
    auto track = startTask(gate.pass([] { return true; }, [&]() -> QCoro::Task<void> {
        co_await trackDone.future();
        throw std::runtime_error("engine refused");
    }));
    bool switched = false;
    auto sw = startTask(gate.closeWhile<void>([&]() -> QCoro::Task<void> {
        switched = true;
        throw std::runtime_error("switch failed");
        // Not reached, but it makes the lambda a coroutine, so the exception lands in the task
        // instead of leaving the call.
        co_return;
    }));
    EXPECT_FALSE(switched);
    trackDone.complete();
    // Each failure reaches its own caller: the operation's error does not stop the switch, and the
    // switch's error does not keep the gate closed.
    EXPECT_TRUE(track->failed());
    EXPECT_TRUE(switched);
    EXPECT_TRUE(sw->failed());
    EXPECT_FALSE(gate.isHeld());
    EXPECT_EQ(gate.passingCount(), 0u);
}

}  // namespace
}  // namespace tavro
