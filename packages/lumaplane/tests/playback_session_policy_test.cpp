// The wake lock counter and the per-player session policy over a scripted
// player, and the screensaver inhibition against a fake ScreenSaver on a
// session bus of the test's own.
#include "packages/lumaplane/src/playback_session_policy.h"
#include "packages/lumaplane/src/screen_wakelock.h"

#include "player/core/lifecycle/app_lifecycle_source.h"
#include "tests/fakes/fake_video_player.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/private_bus.h"
#include "tests/support/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

namespace lumaplane {
namespace {

using namespace std::chrono_literals;
using tavro::AppLifecycleState;
using tavro::test::FakeVideoPlayer;

// The callback captures this, so a RecordingLock has to stay at the address where it was built. It
// never suspends, and toggles is declared ahead of counter, so each switch is already recorded
// when acquire() or release() returns.
struct RecordingLock {
    QList<bool> toggles;
    ScreenWakelockCounter counter{[this](bool on) -> QCoro::Task<void> {
        toggles << on;
        co_return;
    }};
};

// Traced count: the release at 0 is ignored, two acquires give 1 and 2, a release gives 1, the
// next gives 0 and the last is ignored. Only the steps 0 to 1 and 1 to 0 call the switch, hence
// one true and one false.
TEST(ScreenWakelockCounter, SwitchesAtTheFirstAndLastHoldAndLogsFailures) {
    RecordingLock lock;
    lock.counter.release();  // at zero: nothing
    lock.counter.acquire();
    lock.counter.acquire();
    lock.counter.release();
    EXPECT_EQ(lock.toggles, QList<bool>{true});
    lock.counter.release();
    lock.counter.release();
    EXPECT_EQ(lock.toggles, (QList<bool>{true, false}));
    EXPECT_EQ(lock.counter.count(), 0);

    tavro::test::LogCapture log;
    // Neither this lambda nor the one below contains a co_ keyword, so they are plain functions:
    // the exception leaves the call itself instead of being stored in a task. The counter has to
    // catch it there, or acquire() would throw into the test.
    ScreenWakelockCounter throwing([](bool) -> QCoro::Task<void> { throw std::runtime_error("no bus"); });
    throwing.acquire();
    ScreenWakelockCounter thrownAtOnce([](bool) -> QCoro::Task<void> { throw std::runtime_error("refused"); });
    thrownAtOnce.acquire();
    // A hold counts even when switching on failed. The count is 1 here, so this release reaches 0
    // and calls the switch again; had the failed acquire been dropped, no "wakelock off failed"
    // line would appear.
    thrownAtOnce.release();
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[lumaplane] wakelock on failed: no bus")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[lumaplane] wakelock off failed: refused")));
}

// One policy over a fake player, with no lifecycle source, so tests drive it through
// handleLifecycle(). The policy is declared last and therefore destroyed first, while the player
// and the counter it works on still exist.
struct PolicyRig {
    RecordingLock lock;
    FakeVideoPlayer player;
    bool switching = false;
    std::unique_ptr<PlaybackSessionPolicy> policy;
    explicit PolicyRig(std::optional<AppLifecycleState> state = AppLifecycleState::resumed) {
        // The lambda reads switching at each call, so a test can flip the flag after the policy is
        // built.
        policy = std::make_unique<PlaybackSessionPolicy>([this] { return switching; }, player, state, nullptr,
                                                         lock.counter);
    }
};

// Count through the test: a plays (1, on), b plays (2), first is disposed (1), b stops (0, off), b
// plays (1, on), second is disposed (0, off). That gives the four toggles expected below.
TEST(PlaybackSessionPolicy, TwoPlayersShareOneLock) {
    RecordingLock lock;
    FakeVideoPlayer a, b;
    PlaybackSessionPolicy first([] { return false; }, a, AppLifecycleState::resumed, nullptr, lock.counter);
    PlaybackSessionPolicy second([] { return false; }, b, AppLifecycleState::resumed, nullptr, lock.counter);
    a.publishPlaying(true);
    b.publishPlaying(true);
    EXPECT_EQ(lock.toggles, QList<bool>{true});
    first.dispose();
    // Disposing gives back the hold although player a is still playing; the hold that remains
    // belongs to b.
    EXPECT_EQ(lock.counter.count(), 1);
    b.publishPlaying(false);
    b.publishPlaying(true);
    second.dispose();
    // A repeated dispose must change nothing, neither the count nor the toggles.
    second.dispose();
    EXPECT_EQ(lock.toggles, (QList<bool>{true, false, true, false}));
    a.publishPlaying(false);  // after dispose: nothing
    EXPECT_EQ(lock.counter.count(), 0);
}

TEST(PlaybackSessionPolicy, BackgroundPausesAndWhatDefersIt) {
    {
        // Playing when the application goes to the background: paused at once.
        PolicyRig rig;
        rig.player.publishPlaying(true);
        rig.policy->handleLifecycle(AppLifecycleState::hidden);
        EXPECT_TRUE(rig.player.isPlaying());  // hidden changes nothing
        rig.policy->handleLifecycle(AppLifecycleState::paused);
        EXPECT_FALSE(rig.player.isPlaying());
    }
    {
        // During a source switch the pause waits for the first position
        // change after the switch.
        PolicyRig rig;
        // Sets a starting position, so that the later 11s and 12s are real position changes.
        rig.player.publishPosition(10s);
        rig.player.publishPlaying(true);
        rig.switching = true;
        // The detached state counts as background just as paused does.
        rig.policy->handleLifecycle(AppLifecycleState::detached);
        EXPECT_TRUE(rig.player.isPlaying());
        rig.player.publishPosition(11s);  // still switching
        EXPECT_TRUE(rig.player.isPlaying());
        // Clearing the flag tells the policy nothing by itself; it is looked at when a position
        // arrives. So 11s leaves the pause pending and 12s carries it out.
        rig.switching = false;
        rig.player.publishPosition(12s);
        EXPECT_FALSE(rig.player.isPlaying());
    }
    {
        // Back to the foreground before that: no pause.
        PolicyRig rig;
        rig.player.publishPlaying(true);
        rig.switching = true;
        rig.policy->handleLifecycle(AppLifecycleState::paused);
        rig.switching = false;
        // The inactive state counts as foreground and drops the pending pause. Without that, the
        // position of 30s below would stop the player.
        rig.policy->handleLifecycle(AppLifecycleState::inactive);
        rig.player.publishPosition(30s);
        EXPECT_TRUE(rig.player.isPlaying());
    }
    {
        // Created in the background: playing arms the pause on advance.
        PolicyRig rig(AppLifecycleState::paused);
        EXPECT_TRUE(rig.policy->isBackgrounded());
        rig.player.publishPlaying(true);
        EXPECT_TRUE(rig.player.isPlaying());
        rig.player.publishPosition(1s);
        EXPECT_FALSE(rig.player.isPlaying());
    }
}

TEST(PlaybackSessionPolicy, FollowsTheLifecycleSource) {
    RecordingLock lock;
    FakeVideoPlayer player;
    tavro::AppLifecycleSource source;
    // No initial state is given, and the policy then starts as not backgrounded. Later states come
    // from the source's signal.
    PlaybackSessionPolicy policy([] { return false; }, player, std::nullopt, &source, lock.counter);
    EXPECT_FALSE(policy.isBackgrounded());
    player.publishPlaying(true);
    Q_EMIT source.changed(AppLifecycleState::detached);
    EXPECT_FALSE(player.isPlaying());
    // The pause ends playback, which also gives back the hold: on at the start, off at the pause.
    EXPECT_EQ(lock.toggles, (QList<bool>{true, false}));
}

// --- The screensaver on a private bus -------------------------------------

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
public Q_SLOTS:
    // Both methods are slots because the object is registered with ExportAllSlots. The returned
    // number is the cookie the inhibitor must hand back, so the fixed 41 lets the test match each
    // UnInhibit to its Inhibit.
    uint Inhibit(const QString& application, const QString& reason) {
        calls << QStringLiteral("Inhibit %1 (%2)").arg(application, reason);
        return 41;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

// Runs the ScreenSaverOnBus suite on a private bus and expects 0 from it. In an ordinary run that
// suite skips itself, so this test is what gets it executed.
TEST(ScreenSaverInhibitor, OnAPrivateBus) {
    if (auto missing = tavro::test::missingPrivateBus()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(tavro::test::runOnPrivateBus(QStringLiteral("ScreenSaverOnBus")), 0);
}

TEST(ScreenSaverOnBus, TwoPlayingPoliciesInhibitOnce) {
    if (!tavro::test::onPrivateBus()) GTEST_SKIP() << "runs on a private bus only";
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    FakeScreenSaver saver;
    // Name and object are both registered before a policy takes a hold, so the first Inhibit
    // already finds its receiver.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                   QDBusConnection::ExportAllSlots));

    FakeVideoPlayer a, b;
    // No counter is passed, so these policies use the default one, which reaches the bus. They
    // share it, which is why two playing players produce a single Inhibit.
    auto first = std::make_unique<PlaybackSessionPolicy>([] { return false; }, a, AppLifecycleState::resumed, nullptr);
    auto second = std::make_unique<PlaybackSessionPolicy>([] { return false; }, b, AppLifecycleState::resumed, nullptr);
    a.publishPlaying(true);
    b.publishPlaying(true);
    // The calls are delivered through the event loop, so the test has to spin before it can see
    // them.
    ASSERT_TRUE(tavro::test::spinUntil([&] { return saver.calls.size() == 1; }));
    first->dispose();
    second->dispose();
    // Disposing first only lowers the count from 2 to 1; the UnInhibit comes from disposing
    // second.
    ASSERT_TRUE(tavro::test::spinUntil([&] { return saver.calls.size() == 2; }));
    // A quick on and off: the off follows the on's answer.
    a.publishPlaying(false);
    auto third = std::make_unique<PlaybackSessionPolicy>([] { return false; }, a, AppLifecycleState::resumed, nullptr);
    // Player a was set to not playing just before, so this is a fresh start that takes the count
    // from 0 to 1.
    a.publishPlaying(true);
    // UnInhibit needs the cookie from Inhibit's reply, which may not have arrived yet. The release
    // must wait for it rather than be lost or sent without a cookie.
    third->dispose();
    ASSERT_TRUE(tavro::test::spinUntil([&] { return saver.calls.size() == 4; }));
    // The condition is never true, so this spins for the full 200 ms and its result is ignored. A
    // surplus call gets time to arrive and would then break the exact list below.
    tavro::test::spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(saver.calls, (QStringList{"Inhibit Tavro Player (Playing video)", "UnInhibit 41",
                                        "Inhibit Tavro Player (Playing video)", "UnInhibit 41"}));
}

}  // namespace
}  // namespace lumaplane

#include "playback_session_policy_test.moc"
