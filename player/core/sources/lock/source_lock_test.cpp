/*
 * Exercises the app lock at two levels: PIN records, failure counting and blocking times in the
 * store, then a controller that turns accepted PINs, device authentication and lifecycle events
 * into one locked or unlocked state. Both fixtures run on in-memory storage and a fake clock, so
 * blocks and relocks pass without waiting. Asynchronous calls go through runTask, which gives the
 * test their result. The final test checks how the unlock route encodes its return location.
 */
#include "player/core/sources/lock/pin_store.h"
#include "player/core/sources/lock/source_lock.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tavro {
namespace {

using test::runTask;

// Each test gets fresh storage. The members are initialised in declaration order, so the platform
// storage must come before the wrapper and the wrapper before the store.
class Pins : public ::testing::Test {
protected:
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage storage{platform};
    FakeClock clock;
    PinStore store{storage, clock, 1000};  // a cheap count; checks use the record's own

    PinCheck check(const QString& pin) { return runTask(store.check(pin)); }
    std::optional<QString> stored(const QString& key) { return runTask(storage.read(key)); }
};

TEST_F(Pins, ThePinRule) {
    for (const char* pin : {"0000", "123456"}) EXPECT_TRUE(PinStore::isValidPin(QString::fromLatin1(pin))) << pin;
    // These cover lengths 3 and 7, a letter, a trailing newline, empty text and multi-byte UTF-8.
    // The newline case matters because a regular expression ending in a plain $ would accept
    // "1234\n". The multi-byte case is why this loop uses fromUtf8.
    for (const char* pin : {"123", "1234567", "12a4", "1234\n", "", "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4"}) {
        EXPECT_FALSE(PinStore::isValidPin(QString::fromUtf8(pin))) << pin;
    }
    try {
        runTask(store.setPin(QStringLiteral("12")));
        FAIL() << "accepted a short PIN";
    } catch (const InvalidPinError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("must be 4 to 6 digits")));
        // The message must not echo the rejected PIN, since exception text can end up in logs.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("12")));
    }
    EXPECT_FALSE(runTask(store.hasPin()));
}

TEST_F(Pins, RecordFormatWithTheRealIterationCount) {
    PinStore real{storage, clock};
    runTask(real.setPin(QStringLiteral("2468")));
    const QString first = *stored(PinStore::pinKey);
    const auto fields = first.split(u'$');
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0], QStringLiteral("v1"));
    EXPECT_EQ(fields[1], QStringLiteral("100000"));
    EXPECT_EQ(QByteArray::fromBase64(fields[2].toLatin1()).size(), 16);
    // Sixteen bytes encode to 24 base64 characters only with padding: six groups of four, the last
    // one padded.
    EXPECT_EQ(fields[2].size(), 24);
    EXPECT_EQ(QByteArray::fromBase64(fields[3].toLatin1()).size(), 32);
    EXPECT_EQ(runTask(store.check(QStringLiteral("2468"))), PinCheck::accepted());  // the record's count is used
    runTask(real.setPin(QStringLiteral("2468")));
    EXPECT_NE(*stored(PinStore::pinKey), first);  // fresh salt
}

TEST_F(Pins, FailuresBlockForGrowingTimesAndAMatchResets) {
    runTask(store.setPin(QStringLiteral("1357")));
    // Four failures are only rejected; the fifth starts the first block of 30 s.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(check(QStringLiteral("0000")), PinCheck::rejected());
    const PinCheck fifth = check(QStringLiteral("0000"));
    ASSERT_EQ(fifth.kind, PinCheck::Kind::blocked);
    EXPECT_EQ(clock.now().secsTo(fifth.until), 30);
    // Even the right PIN gets the same block back, with the same end time, and the stored count
    // stays at 5. Checks made during a block therefore neither lengthen it nor reveal whether the
    // PIN was right.
    EXPECT_EQ(check(QStringLiteral("1357")), fifth);  // not tested during the block
    EXPECT_EQ(stored(PinStore::failuresKey), QStringLiteral("5"));

    clock.advance(30s);
    EXPECT_EQ(clock.now().secsTo(check(QStringLiteral("0000")).until), 60);
    clock.advance(60s);
    EXPECT_EQ(check(QStringLiteral("1357")), PinCheck::accepted());
    EXPECT_EQ(stored(PinStore::failuresKey), std::nullopt);
    EXPECT_EQ(stored(PinStore::blockedUntilKey), std::nullopt);

    // Seeding 14 makes the next failure the fifteenth. The block doubles with each failure from
    // the fifth: 30 s * 2^(15 - 5) = 30720 s. The sixteenth failure gives 30720 s again, so this
    // is the ceiling.
    runTask(storage.write(PinStore::failuresKey, QStringLiteral("14")));
    const PinCheck fifteenth = check(QStringLiteral("0000"));
    EXPECT_EQ(clock.now().secsTo(fifteenth.until), 30720);
    clock.advance(30720s);
    EXPECT_EQ(clock.now().secsTo(check(QStringLiteral("0000")).until), 30720);
    // The trailing Z marks the stored end as UTC, so it does not shift with the local time zone.
    EXPECT_TRUE(stored(PinStore::blockedUntilKey)->endsWith(u'Z'));

    runTask(storage.write(PinStore::blockedUntilKey, QStringLiteral("soon")));
    EXPECT_EQ(clock.now().secsTo(check(QStringLiteral("1357")).until), 30);  // corrupt block: a fresh one
}

// The five checks are created before the first result is awaited, so their reads and writes of the
// count could interleave. A lost update would leave the count below 5 and no check blocked;
// exactly one, the fifth counted, may report the block.
TEST_F(Pins, ParallelChecksCountEveryFailure) {
    runTask(store.setPin(QStringLiteral("1357")));
    std::vector<QCoro::Task<PinCheck>> checks;
    for (int i = 0; i < 5; ++i) checks.push_back(store.check(QStringLiteral("0000")));
    int blocked = 0;
    for (auto& task : checks) blocked += runTask(std::move(task)).kind == PinCheck::Kind::blocked;
    EXPECT_EQ(blocked, 1);
    EXPECT_EQ(stored(PinStore::failuresKey), QStringLiteral("5"));
}

TEST_F(Pins, MalformedRecordsNeverMatch) {
    const QString good = [&] {
        runTask(store.setPin(QStringLiteral("1357")));
        return *stored(PinStore::pinKey);
    }();
    const auto f = good.split(u'$');
    // Each record breaks one thing in a valid one: a missing field, another version, a count that
    // is not a number, a huge count, and a field that is not base64.
    const QString bad[] = {
        f[0] + u'$' + f[1] + u'$' + f[2],
        QStringLiteral("v2$") + f[1] + u'$' + f[2] + u'$' + f[3],
        f[0] + QStringLiteral("$many$") + f[2] + u'$' + f[3],
        f[0] + QStringLiteral("$999999999999$") + f[2] + u'$' + f[3],  // beyond the cap: not even tried
        f[0] + u'$' + f[1] + QStringLiteral("$!!$") + f[3],
    };
    for (const auto& record : bad) {
        runTask(storage.write(PinStore::pinKey, record));
        // Without this reset the fifth bad record would be the fifth failure and return blocked
        // instead of rejected.
        runTask(storage.remove(PinStore::failuresKey));
        EXPECT_EQ(check(QStringLiteral("1357")), PinCheck::rejected()) << record.toStdString();
    }
    runTask(store.clear());
    EXPECT_FALSE(runTask(store.hasPin()));
    EXPECT_EQ(check(QStringLiteral("1357")), PinCheck::rejected());  // no PIN: a failed attempt
}

class FakeDeviceAuth : public DeviceAuth {
public:
    QCoro::Task<bool> available() override { co_return canAuthenticate; }
    QCoro::Task<DeviceAuthResult> authenticate() override {
        if (!canAuthenticate) co_return DeviceAuthResult::unavailable;
        // Counts only prompts that would really be shown; an unavailable device returns before
        // this line.
        ++prompts;
        co_return DeviceAuthResult::success;
    }
    bool canAuthenticate = true;
    int prompts = 0;
};

// The container holds raw pointers to the clock, so the clock is declared first and destroyed
// last. The subscription is declared after the container, so it goes before the container does.
class LockController : public ::testing::Test {
protected:
    LockController() {
        runTask(pins->setPin(QStringLiteral("1357")));
        sub = std::make_unique<ProviderSubscription<bool>>(container.listen(sourceLockProvider, [](auto&, auto&) {}));
    }
    std::shared_ptr<SourceLockController> controller() { return container.notifier(sourceLockProvider); }
    bool unlocked() { return container.read(sourceLockProvider); }
    // A failed ASSERT here leaves only this helper; the test that called it carries on.
    void unlock() { ASSERT_EQ(runTask(controller()->unlockWithDevice()), DeviceAuthResult::success); }

    FakeClock clock;
    std::shared_ptr<PinStore> pins =
        std::make_shared<PinStore>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()), clock, 1000);
    std::shared_ptr<FakeDeviceAuth> device = std::make_shared<FakeDeviceAuth>();
    // One fake clock serves as both time source and timer factory, so advance() moves the time and
    // fires due timers together.
    ProviderContainer container{{pinStoreProvider.overrideWithValue(pins),
                                 deviceAuthProvider.overrideWithValue(std::static_pointer_cast<DeviceAuth>(device)),
                                 clockProvider.overrideWithValue(&clock), timerFactoryProvider.overrideWithValue(&clock)}};
    std::unique_ptr<ProviderSubscription<bool>> sub;
};

TEST_F(LockController, UnlocksByPinOnlyWhenAccepted) {
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(runTask(controller()->unlockWithPin(QStringLiteral("0000"))), PinCheck::rejected());
    EXPECT_FALSE(unlocked());
    EXPECT_EQ(runTask(controller()->unlockWithPin(QStringLiteral("1357"))), PinCheck::accepted());
    EXPECT_TRUE(unlocked());
    controller()->lock();
    EXPECT_FALSE(unlocked());

    device->canAuthenticate = false;
    EXPECT_EQ(runTask(controller()->unlockWithDevice()), DeviceAuthResult::unavailable);
    EXPECT_EQ(device->prompts, 0);
    EXPECT_EQ(runTask(LocalAuthDeviceAuth().authenticate()), DeviceAuthResult::unavailable);
}

TEST_F(LockController, RelocksAfterSixtySecondsInTheBackground) {
    unlock();
    controller()->onLifecycle(AppLifecycleState::inactive);
    clock.advance(120s);
    EXPECT_TRUE(unlocked());  // losing focus starts nothing

    controller()->onLifecycle(AppLifecycleState::hidden);
    clock.advance(59s);
    controller()->onLifecycle(AppLifecycleState::resumed);
    // By now 69 s have passed since hiding. Staying unlocked shows that the resume at 59 s
    // cancelled the timer instead of letting it run on.
    clock.advance(10s);
    EXPECT_TRUE(unlocked());

    controller()->onLifecycle(AppLifecycleState::paused);
    // Exactly 60 s is enough to relock, and paused starts the countdown just as hidden does.
    clock.advance(60s);
    EXPECT_FALSE(unlocked());

    // Suspended: the timer never fired, the resume finds the time passed.
    unlock();
    controller()->onLifecycle(AppLifecycleState::hidden);
    // Only the wall time moves, by 61 s, so the relock has to come from comparing times on resume.
    clock.setWallTime(clock.nowMs() + 61'000);
    controller()->onLifecycle(AppLifecycleState::resumed);
    EXPECT_FALSE(unlocked());
}

TEST_F(LockController, HoldsDelayTheRelockUntilTheLastRelease) {
    unlock();
    auto first = controller()->hold();
    auto second = controller()->hold();
    controller()->onLifecycle(AppLifecycleState::hidden);
    clock.advance(61s);
    EXPECT_TRUE(unlocked());
    EXPECT_TRUE(controller()->lockPending());
    first();
    // Were the second call counted, the holds would drop to zero and the lock would close while
    // the second holder still needs it.
    first();  // a second call of the same release does nothing
    EXPECT_TRUE(unlocked());
    second();
    EXPECT_FALSE(unlocked());

    unlock();
    auto third = controller()->hold();
    controller()->lock();  // an explicit lock ignores holds
    EXPECT_FALSE(unlocked());
    // Releasing after an explicit lock must still bring the count back to zero, or later relocks
    // would wait for a holder that is gone.
    third();
    EXPECT_EQ(controller()->holds(), 0);
}

TEST(UnlockLocation, EncodesTheNextLocation) {
    EXPECT_EQ(unlockLocation(), QStringLiteral("/unlock"));
    EXPECT_EQ(unlockLocation(QStringLiteral("/sources/manage")), QStringLiteral("/unlock?next=%2Fsources%2Fmanage"));
    EXPECT_EQ(unlockLocation(QStringLiteral("/s/a:b:c/movie/1")), QStringLiteral("/unlock?next=%2Fs%2Fa%3Ab%3Ac%2Fmovie%2F1"));
    // A space becomes "+", "~" stays as it is, and "é" is encoded as its two UTF-8 bytes.
    EXPECT_EQ(unlockLocation(QStringLiteral("a b~é")), QStringLiteral("/unlock?next=a+b~%C3%A9"));
}

}  // namespace
}  // namespace tavro
