// The player's hold on the app lock: taken only for a protected source, it
// keeps the relock after a minute in the background from happening while the
// player is open, and is given back after the player's last frame.
#include "player/presentation/screens/player/route/player_lock_hold.h"

#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QQuickWindow>

using namespace std::chrono_literals;

namespace tavro {
namespace {

class Pinless : public DeviceAuth {
public:
    QCoro::Task<bool> available() override { co_return true; }
    QCoro::Task<DeviceAuthResult> authenticate() override { co_return DeviceAuthResult::success; }
};

class PlayerLockHoldTest : public ::testing::Test {
protected:
    PlayerLockHoldTest() {
        sub = std::make_unique<ProviderSubscription<bool>>(container.listen(sourceLockProvider, [](auto&, auto&) {}));
        EXPECT_EQ(test::runTask(lock()->unlockWithDevice()), DeviceAuthResult::success);
    }
    std::shared_ptr<SourceLockController> lock() { return container.notifier(sourceLockProvider); }
    bool unlocked() { return container.read(sourceLockProvider); }
    // A minute and a bit in the background.
    void leaveForAMinute() {
        lock()->onLifecycle(AppLifecycleState::hidden);
        clock.advance(61s);
    }

    const SourceId open = SourceId::of(QStringLiteral("a"), QStringLiteral("o"), QStringLiteral("s"));
    const SourceId locked = SourceId::of(QStringLiteral("b"), QStringLiteral("o"), QStringLiteral("s"));
    FakeClock clock;
    ProviderContainer container{{
        sourceLocksProvider.overrideWithValue(std::map<SourceId, SourceLock>{{locked, SourceLock::locked}}),
        pinStoreProvider.overrideWithValue(
            std::make_shared<PinStore>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()), clock, 1000)),
        deviceAuthProvider.overrideWithValue(std::static_pointer_cast<DeviceAuth>(std::make_shared<Pinless>())),
        clockProvider.overrideWithValue(&clock),
        timerFactoryProvider.overrideWithValue(&clock),
    }};
    std::unique_ptr<ProviderSubscription<bool>> sub;
};

TEST_F(PlayerLockHoldTest, AnOpenSourceTakesNoHold) {
    PlayerLockHold hold;
    hold.holdFor(container, open, nullptr);
    EXPECT_FALSE(hold.holding());
    leaveForAMinute();
    EXPECT_FALSE(unlocked());
}

TEST_F(PlayerLockHoldTest, AProtectedSourceStaysUnlockedUntilThePlayerHasGone) {
    {
        PlayerLockHold hold;
        hold.holdFor(container, locked, nullptr);
        ASSERT_TRUE(hold.holding());
        hold.holdFor(container, locked, nullptr);  // the same source again: still one hold
        EXPECT_EQ(lock()->holds(), 1);
        leaveForAMinute();
        EXPECT_TRUE(unlocked());
        EXPECT_TRUE(lock()->lockPending());
    }
    // Gone, but the release waits for the event loop, never the teardown.
    EXPECT_EQ(lock()->holds(), 1);
    ASSERT_TRUE(test::spinUntil([&] { return lock()->holds() == 0; }));
    EXPECT_FALSE(unlocked());
}

TEST_F(PlayerLockHoldTest, TheReleaseWaitsForTheWindowsNextFrame) {
    QQuickWindow window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(test::spinUntil([&] { return window.isExposed(); }));
    PlayerLockHold hold;
    hold.holdFor(container, locked, &window);
    ASSERT_TRUE(hold.holding());
    bool framed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { framed = true; });
    hold.release();
    EXPECT_FALSE(hold.holding());
    EXPECT_EQ(lock()->holds(), 1);
    ASSERT_TRUE(test::spinUntil([&] { return lock()->holds() == 0; }));
    EXPECT_TRUE(framed);
}

}  // namespace
}  // namespace tavro
