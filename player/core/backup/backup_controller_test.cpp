/*
 * Runs a controller through launch, switches, store hints, pairing hooks and the offer to restore
 * from iCloud, against in-memory storage and clouds. What a launch should find, such as stored
 * keys, a relay vault or cloud slots, is put into a ControllerWorld before make(), because the
 * controller begins to initialise as soon as it is created. A change then travels from a service
 * to the controller's active value and on to the "backup/store" key, and the tests look at both
 * ends. Where the caller has no task that covers the save, the key is polled with spinUntil. The
 * restore tests hand the same controller to a provider container and read the answer there.
 */
#include "player/core/backup/backup_controller.h"

#include "player/core/backup/backup_controller_test_support.h"
#include "player/core/backup/backup_test_support.h"
#include "player/core/backup/cloud/cloud_test_support.h"
#include "player/core/backup/icloud_restore_offer.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/provider_container.h"
#include "tests/fakes/fake_backup_relay.h"
#include "tests/support/event_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavro;
using test::ControllerWorld;
using test::MemoryCloud;
using test::runTask;

namespace {

// Gives a missing key a visible marker, so that it differs from an empty value and shows up in a
// failed expectation.
QString stored(const std::shared_ptr<InMemorySecureStorage>& platform, const char* key) {
    const auto it = platform->values().find(QString::fromLatin1(key));
    return it == platform->values().end() ? QStringLiteral("<absent>") : it->second;
}


// Answers everything but the active store's key.
class StoreKeyUnreadable : public InMemorySecureStorage {
public:
    // Not a coroutine, so the exception leaves the call itself and not a returned task. Other keys
    // fall through to the base class, which lets the relay read what it keeps there.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (key == QLatin1String(BackupController::kStoreKey))
            throw SecureStorageException(SecureStorageErrorKind::unavailable, QStringLiteral("no answer"));
        return InMemorySecureStorage::read(key);
    }
};

}  // namespace

TEST(BackupController, TheActiveStoreIsReadAtLaunch) {
    {
        ControllerWorld w;  // first launch
        auto c = w.make();
        EXPECT_FALSE(c->active.value());
        // An absent key and "off" are different states: "off" is written when a store is turned
        // off, while a first launch leaves the key unwritten.
        EXPECT_EQ(stored(w.platform, "backup/store"), QStringLiteral("<absent>"));
        EXPECT_EQ(c->offered.value().size(), 3);
    }
    {
        ControllerWorld w;  // a device from before the store was remembered
        // Turned on before make(), so initialisation meets a relay in use and no remembered store,
        // and has to work out the active one.
        w.enableRelay();
        auto c = w.make();
        EXPECT_EQ(c->active.value(), BackupStoreKind::relay);
        // The active value is there at once, but the key may be written later, so it is waited
        // for.
        ASSERT_TRUE(test::spinUntil([&] { return stored(w.platform, "backup/store") == QStringLiteral("relay"); }));
    }
    {
        ControllerWorld w;  // iCloud remembered, but this host does not offer it
        w.set("backup/store", "icloud");
        // Has to exist before make(), since the expected line is logged during initialisation.
        test::LogCapture log;
        auto c = w.make({BackupStoreKind::relay});
        EXPECT_FALSE(c->active.value());
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[Backup] Active store icloud unavailable; off")));
        // Only offered kinds have a service, so asking for iCloud here throws even though storage
        // still names it.
        EXPECT_THROW(c->cloud(BackupStoreKind::icloud), std::logic_error);
    }
    {
        ControllerWorld w;  // relay remembered without a vault
        // The remembered name is not enough by itself: the relay has to be on as well, or no store
        // is active.
        w.set("backup/store", "relay");
        auto c = w.make();
        EXPECT_FALSE(c->active.value());
    }
    {
        ControllerWorld w;  // a hint that is not JSON
        // A hint that cannot be parsed counts as no hint and must not make the launch fail.
        w.set("backup/storeHint", "{oops");
        auto c = w.make();
        EXPECT_FALSE(c->hint.value());
    }
}

TEST(BackupController, EnablingACloudStoreNeedsNoOtherActive) {
    ControllerWorld w;
    w.enableRelay();
    auto c = w.make();
    // Caught by hand because the message is compared too; ADD_FAILURE covers the case where
    // nothing is thrown.
    try {
        runTask(c->enableCloud(BackupStoreKind::gdrive));
        ADD_FAILURE() << "enabled";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "backup is on in relay");
    }
    // The relay is not a cloud kind, and that is checked before the active store. In the other
    // order the relay, being active, would raise a plain logic_error, which is not an
    // invalid_argument, and this line would fail.
    EXPECT_THROW(runTask(c->enableCloud(BackupStoreKind::relay)), std::invalid_argument);
    runTask(c->switchTo(BackupStoreKind::relay, false));  // already active: nothing
    EXPECT_EQ(c->active.value(), BackupStoreKind::relay);
}

TEST(BackupController, AFailedSwitchKeepsTheOldStore) {
    ControllerWorld w;
    w.enableRelay();
    auto c = w.make();
    // Makes the new store fail while it is being turned on, so the switch has to roll back.
    w.icloud->state = CloudUnavailable{};
    EXPECT_EQ(test::relayFailure(c->switchTo(BackupStoreKind::icloud, false)).kind(),
              BackupRelayError::cloudUnavailable);
    EXPECT_EQ(c->active.value(), BackupStoreKind::relay);
    // Being named active is not enough after a rollback: the relay's engine must also be running
    // again.
    EXPECT_FALSE(w.relay->engine().paused());
    EXPECT_EQ(stored(w.platform, "backup/store"), QStringLiteral("relay"));
    EXPECT_FALSE(c->cloud(BackupStoreKind::icloud)->enabled());
}

TEST(BackupController, SwitchingMovesTheDeviceAndTheHintFollows) {
    ControllerWorld w;
    w.enableRelay();
    auto c = w.make();
    // Neither the relay nor an unknown name may become a hint, because a hint only ever names a
    // cloud store.
    runTask(c->noteStoreHint(QStringLiteral("relay"), std::nullopt));
    runTask(c->noteStoreHint(QStringLiteral("nowhere"), std::nullopt));
    EXPECT_FALSE(c->hint.value());
    runTask(c->noteStoreHint(QStringLiteral("gdrive"), QStringLiteral("ada@example.com")));
    ASSERT_TRUE(c->hint.value());
    // Compares the exact text, so the member names and their order are fixed here: store first,
    // then account.
    EXPECT_EQ(stored(w.platform, "backup/storeHint"), QStringLiteral(R"({"store":"gdrive","account":"ada@example.com"})"));

    runTask(c->switchTo(BackupStoreKind::gdrive, false));
    EXPECT_EQ(c->active.value(), BackupStoreKind::gdrive);
    // Read without waiting, unlike after a change the controller merely follows: switchTo has
    // saved the store by the time its task ends.
    EXPECT_EQ(stored(w.platform, "backup/store"), QStringLiteral("gdrive"));
    EXPECT_TRUE(c->cloud(BackupStoreKind::gdrive)->enabled());
    EXPECT_FALSE(c->hint.value());  // acknowledged: its store became active
    // With deleteOld false the relay is left dormant.
    EXPECT_TRUE(w.relay->dormant());
    // Pairing passes on one or the other: with a cloud store active there are no relay keys, and
    // cloudStoreForPair names the store instead.
    EXPECT_EQ(runTask(c->pairKeys()), std::nullopt);
    EXPECT_EQ(runTask(c->cloudStoreForPair()),
              (BackupCloudStore{QStringLiteral("ada@example.com"), QStringLiteral("gdrive")}));
    runTask(c->noteStoreHint(QStringLiteral("gdrive"), std::nullopt));  // already there: nothing
    EXPECT_FALSE(c->hint.value());

    // Turning the active cloud store off releases it.
    runTask(c->cloud(BackupStoreKind::gdrive)->disable());
    EXPECT_FALSE(c->active.value());
    ASSERT_TRUE(test::spinUntil([&] { return stored(w.platform, "backup/store") == QStringLiteral("off"); }));
    // With no store active the relay keys are handed out again.
    EXPECT_TRUE(runTask(c->pairKeys()));
}

TEST(BackupController, AStoreThatTurnsOnByItselfBecomesActive) {
    ControllerWorld w;
    auto c = w.make();
    // Noted first, so the test also shows that a store turned on from outside clears its hint, as
    // a switch does.
    runTask(c->noteStoreHint(QStringLiteral("icloud"), std::nullopt));
    // A restore turns iCloud on outside the controller.
    w.icloud->slots[QStringLiteral("other")] = MemoryCloud::Slot{
        BackupPayload{QStringLiteral("Laptop"), QStringLiteral("macos"), 1, {}, std::nullopt}.encode(),
        QStringLiteral("Laptop"), 1};
    auto service = c->cloud(BackupStoreKind::icloud);
    // The inner task runs to its end first, and its preview is what the restore commits.
    runTask(service->commitRestore(runTask(service->previewRestore())));
    EXPECT_EQ(c->active.value(), BackupStoreKind::icloud);
    EXPECT_FALSE(c->hint.value());
    ASSERT_TRUE(test::spinUntil([&] { return stored(w.platform, "backup/store") == QStringLiteral("icloud"); }));
    EXPECT_EQ(runTask(c->pairKeys()), std::nullopt);
    EXPECT_EQ(runTask(c->cloudStoreForPair()), (BackupCloudStore{std::nullopt, QStringLiteral("icloud")}));
}

TEST(BackupController, TheHooksReadTheControllerWhenCalled) {
    // Captured by reference below, so replacing it later changes what the same hooks object
    // answers. The inert controller has no keys to give.
    std::shared_ptr<BackupController> current = std::make_shared<BackupController>();
    auto hooks = backupPairingHooksFor([&] { return current; });
    EXPECT_FALSE(runTask(hooks->pairKeys()));
    ControllerWorld w;
    current = w.make();
    const auto keys = runTask(hooks->pairKeys());
    ASSERT_TRUE(keys);  // off: the relay keys
    EXPECT_FALSE(keys->box.isEmpty());
    EXPECT_FALSE(runTask(hooks->cloudStoreForPair()));
}

TEST(BackupController, TheRecoveryKeyFileHoldsTheKeyForItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tavro-recovery-key.txt"));
    const RecoveryKey key = RecoveryKey::generate();
    saveRecoveryKeyFile(key, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), (key.display() + QLatin1Char('\n')).toUtf8());
    // Keeps just the read and write bits of group and others, so the owner's own bits cannot
    // affect the result.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST(BackupController, TheRelayTurningOnAndOffByItselfIsFollowed) {
    ControllerWorld w;
    auto c = w.make();
    // Turned on after make(), so the controller can learn of it only by following the relay, not
    // from what it read at launch.
    w.enableRelay();  // as a restore or a join would
    EXPECT_EQ(c->active.value(), BackupStoreKind::relay);
    ASSERT_TRUE(test::spinUntil([&] { return stored(w.platform, "backup/store") == QStringLiteral("relay"); }));
    runTask(w.relay->disable());
    EXPECT_FALSE(c->active.value());
    ASSERT_TRUE(test::spinUntil([&] { return stored(w.platform, "backup/store") == QStringLiteral("off"); }));
    // Ends the first controller before the next one is made on the same relay and storage.
    c->dispose();
    auto next = w.make();  // the next launch
    // The stored "off" carries over, so the new controller starts with no active store.
    EXPECT_FALSE(next->active.value());
}

// A system whose secure store does not answer (no Secret Service) cannot read
// which store is active. The relay is started anyway, and it is named active
// only when it turns out to hold a vault: a new device is never, not even
// while the relay starts, taken to be in a backup.
TEST(BackupController, WithoutSecureStorageOnlyAVaultMakesTheRelayActive) {
    for (const bool vault : {false, true}) {
        SCOPED_TRACE(vault);
        // Without a vault nothing answers; with one, only the active store's
        // key fails (a store that answered late), so the relay can load it.
        std::shared_ptr<SecureStorage> secure = std::make_shared<FailingSecureStorage>();
        if (vault) secure = std::make_shared<StoreKeyUnreadable>();
        ControllerWorld w(std::nullopt, secure);
        if (vault) w.enableRelay();
        test::LogCapture log;
        auto c = w.make();
        QList<std::optional<BackupStoreKind>> seen;
        // Collects changes from here on; the value held at this moment is not reported.
        auto listening = c->active.listen([&](const std::optional<BackupStoreKind>& kind) { seen << kind; });
        runTask(c->start());
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[Backup] Store not read, starting the relay: ")));
        const QList<std::optional<BackupStoreKind>> expected =
            vault ? QList<std::optional<BackupStoreKind>>{BackupStoreKind::relay} : QList<std::optional<BackupStoreKind>>{};
        // Compares the whole sequence, not just the last value. Without a vault, a relay named
        // active for a moment and then dropped would leave two entries, relay and none, where the
        // list must be empty.
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(w.relay->enabled(), vault);
        // From now on the relay is followed: turning it off leaves no store active.
        if (vault) {
            runTask(w.relay->disable());
            EXPECT_FALSE(c->active.value());
        }
    }
}

namespace {

// An iCloud whose listing answers only once released.
class HeldCloud : public MemoryCloud {
public:
    bool hold = false;
    Completer released;
    QCoro::Task<std::optional<CloudListing>> list(std::optional<QString> cursor) override {
        // The flag is read when a listing starts, so one begun while it is false is never held.
        if (hold) co_await released.wait();
        co_return co_await MemoryCloud::list(cursor);
    }
};

// What iCloudRestoreAvailableProvider answers for this device.
bool iCloudRestoreOffered(ControllerWorld& device, bool apple, TimerFactory& timers = TimerFactory::system()) {
    // Takes the controller the device holds now, so make() has to come before this call.
    ProviderContainer container({backupControllerProvider.overrideWithValue(device.controller),
                                 appleBackupPlatformProvider.overrideWithValue(apple),
                                 timerFactoryProvider.overrideWithValue(&timers)});
    return runTask(container.future(iCloudRestoreAvailableProvider));
}

}  // namespace

// "Restore from iCloud" is offered on an Apple platform to a device in no
// backup, while iCloud holds a backup one of whose devices can be read.
TEST(ICloudRestoreOffer, OnlyAReadableICloudBackupOnADeviceInNoBackup) {
    ControllerWorld first;
    // Builds a real backup through another device, so the slots copied below are ones that can be
    // read.
    runTask(first.make({BackupStoreKind::relay, BackupStoreKind::icloud})->enableCloud(BackupStoreKind::icloud));
    ASSERT_EQ(first.icloud->slots.size(), 1u);
    const auto theirs = first.icloud->slots;
    using K = BackupStoreKind;
    // The first row meets every condition, and each later row breaks exactly one, so a wrong
    // answer points to the condition that was missed.
    const struct {
        const char* name;
        bool apple;
        QList<BackupStoreKind> offered;
        std::function<void(ControllerWorld&)> before;
        bool offeredRestore;
    } cases[] = {
        {"a readable backup", true, {K::relay, K::icloud}, {}, true},
        {"not an Apple platform", false, {K::relay, K::icloud}, {}, false},
        {"iCloud not offered", true, {K::relay}, {}, false},
        {"this device backs up already", true, {K::relay, K::icloud}, [](ControllerWorld& w) { w.enableRelay(); }, false},
        {"no device of it can be read", true, {K::relay, K::icloud},
         [](ControllerWorld& w) { w.icloud->slots = {{QStringLiteral("slot-x"), {QByteArray("junk"), QStringLiteral("Junk"), 1}}}; },
         false},
        {"an empty iCloud", true, {K::relay, K::icloud}, [](ControllerWorld& w) { w.icloud->slots.clear(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerWorld device;
        device.icloud->slots = theirs;
        if (c.before) c.before(device);
        device.make(c.offered);
        // Forgets the calls made during setup, so that what remains comes from the probe alone.
        device.icloud->calls.clear();
        EXPECT_EQ(iCloudRestoreOffered(device, c.apple), c.offeredRestore);
        if (!c.apple) EXPECT_TRUE(device.icloud->calls.isEmpty()) << "nothing is asked off an Apple platform";
    }
}

// A probe that fails, or that takes longer than five seconds, offers nothing
// and says why in the log.
TEST(ICloudRestoreOffer, AFailingOrSlowProbeOffersNothing) {
    {
        ControllerWorld device;
        device.icloud->failNext.emplace(QStringLiteral("list"), BackupRelayException(BackupRelayError::network));
        device.make({BackupStoreKind::relay, BackupStoreKind::icloud});
        test::LogCapture log;
        EXPECT_FALSE(iCloudRestoreOffered(device, true));
        // An empty iCloud gives the same false answer, so this log line is what shows that the
        // failure was the cause.
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[Backup] No iCloud backup to offer: BackupRelayException")))
            << log.joined().toStdString();
    }
    {
        ControllerWorld device;
        auto held = std::make_shared<HeldCloud>();
        held->storeKind = CloudStoreKind::icloud;
        // Swapped in before make(), so the controller's iCloud service is built on it; holding
        // begins only afterwards and cannot block the setup.
        device.icloud = held;
        device.make({BackupStoreKind::relay, BackupStoreKind::icloud});
        held->hold = true;
        FakeClock clock;
        // Built here and not through iCloudRestoreOffered, which waits for the answer and would
        // leave no chance to advance the clock.
        ProviderContainer container({backupControllerProvider.overrideWithValue(device.controller),
                                     appleBackupPlatformProvider.overrideWithValue(true),
                                     timerFactoryProvider.overrideWithValue(static_cast<TimerFactory*>(&clock))});
        std::optional<AsyncValue<bool>> answer;
        auto subscription = container.listen(iCloudRestoreAvailableProvider,
                                             [&](const auto&, const AsyncValue<bool>& next) { answer = next; });
        test::LogCapture log;
        clock.advance(std::chrono::milliseconds(4900));
        // Lets queued work run for a moment, so an answer given too early would be seen by the
        // next check.
        test::turnEventLoop(std::chrono::milliseconds(20));
        EXPECT_FALSE(answer && !answer->isLoading()) << "still probing";
        // Brings the fake clock to 4900 + 100 = 5000 ms, exactly the limit.
        clock.advance(std::chrono::milliseconds(100));
        // The timeout must arrive as data, a plain false, and not as an error of the provider.
        ASSERT_TRUE(test::spinUntil([&] { return answer && answer->isData(); }));
        EXPECT_FALSE(answer->value());
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[Backup] No iCloud backup to offer: TimeoutError")))
            << log.joined().toStdString();
        // Lets the held listing finish, so it is not left suspended when the test ends.
        held->released.complete();
    }
}
