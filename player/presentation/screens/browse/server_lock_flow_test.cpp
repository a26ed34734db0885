// Changing a server's lock over the real registry, lock controller and PIN
// store: when the unlock page comes first, when the PIN set-up is asked for
// (and what cancelling it leaves), and when hiding a server tells the user
// where it went.
#include "player/presentation/screens/browse/server_lock_flow.h"

#include "player/core/sources/lock/pin_store.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_registry.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// One walk through the flow: the state before it, the answers given and what must follow. The
// table fills the fields by position, so a new field has to be added at the same place in each
// row.
struct LockCase {
    const char* name;
    SourceLock start;              // the lock of the server changed
    bool otherProtected;           // another server is locked already
    // Not the only way to have a PIN: unlockFirst stores one too.
    bool pinStored;
    bool unlockFirst;              // the protected servers are unlocked before
    const char* choice;
    std::optional<QString> pin;    // the set-up dialog's answer; none: cancelled
    // What follows.
    bool asksToUnlock;
    // When set, pin decides between pinChosen() and pinCancelled(); otherwise pin is not used.
    bool asksForPin;
    SourceLock end;
    bool hiddenToast;
};

TEST(ServerLockFlow, LockChangesAskForWhatTheyNeed) {
    const LockCase cases[] = {
        {"nothing protected: the sheet opens though locked", SourceLock::none, false, false, false, "none",
         std::nullopt, false, false, SourceLock::none, false},
        {"a protected server while locked: unlock first", SourceLock::none, true, true, false, "locked", std::nullopt,
         true, false, SourceLock::none, false},
        {"the first lock sets a PIN up", SourceLock::none, false, false, false, "locked", QStringLiteral("2468"),
         false, true, SourceLock::locked, false},
        {"cancelling the PIN set-up keeps the server open", SourceLock::none, false, false, false, "locked",
         std::nullopt, false, true, SourceLock::none, false},
        {"a PIN is never asked for twice", SourceLock::none, false, true, false, "locked", std::nullopt, false, false,
         SourceLock::locked, false},
        {"not locked never asks for a PIN", SourceLock::locked, false, false, true, "none", std::nullopt, false, false,
         SourceLock::none, false},
        {"hiding while unlocked says nothing", SourceLock::none, true, true, true, "hidden", std::nullopt, false,
         false, SourceLock::hidden, false},
        {"hiding while locked says where it went", SourceLock::none, false, true, false, "hidden", std::nullopt, false,
         false, SourceLock::hidden, true},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds its own world, so a PIN or lock set in one row cannot reach the next.
        FakeClock clock;
        test::FakeSourcesWorld world(&clock);
        // Added before the other source; the check at the end takes the first record as this one.
        auto source = world.addSource(QStringLiteral("acc"), c.start);
        if (c.otherProtected) world.addSource(QStringLiteral("other"), SourceLock::locked);
        world.start();
        auto& container = world.container();
        auto pins = container.read(pinStoreProvider);
        // Unlocking needs a PIN to enter, so one is stored for unlockFirst even where pinStored is
        // false, as in the row that goes from locked to "none".
        if (c.pinStored || c.unlockFirst) test::runTask(pins->setPin(QStringLiteral("1234")));
        if (c.unlockFirst)
            test::runTask(container.notifier(sourceLockProvider)->unlockWithPin(QStringLiteral("1234")));
        // Read from the store instead of from the row, because of the PIN that unlockFirst adds.
        const bool pinBefore = test::runTask(pins->hasPin());

        ServerLockFlow flow(container);
        // The spies are attached before open(), which emits its signals before it returns; that is
        // also why the next checks need no waiting.
        QSignalSpy unlock(&flow, &ServerLockFlow::unlockRequested);
        QSignalSpy sheet(&flow, &ServerLockFlow::sheetRequested);
        QSignalSpy pinSetup(&flow, &ServerLockFlow::pinSetupRequested);
        QSignalSpy toasts(&flow, &ServerLockFlow::toastRequested);
        QSignalSpy finished(&flow, &ServerLockFlow::finished);

        flow.open(QStringLiteral("acc"), QStringLiteral("s1"));
        EXPECT_EQ(unlock.size(), c.asksToUnlock ? 1 : 0);
        if (!c.asksToUnlock) {
            ASSERT_EQ(sheet.size(), 1);
            EXPECT_EQ(sheet[0][0].toString(), toName(c.start));
            flow.choose(QString::fromLatin1(c.choice));
            if (c.asksForPin) {
                // decide() asks the store for a PIN in a coroutine, so the request may arrive only
                // after the event loop has turned.
                ASSERT_TRUE(test::spinUntil([&] { return pinSetup.size() == 1; }));
                if (c.pin) flow.pinChosen(*c.pin);
                else flow.pinCancelled();
            }
        }
        // The unlock row has its finished() from open() already; the others get it from end().
        ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
        EXPECT_FALSE(flow.busy());
        if (!c.asksForPin) EXPECT_EQ(pinSetup.size(), 0);

        const auto snapshot = container.read(sourceRecordsProvider);
        ASSERT_TRUE(snapshot.hasValue());
        EXPECT_EQ(snapshot.value().records.front().lockOf(QStringLiteral("s1")), c.end);
        // A PIN exists afterwards if it did before or one was chosen: "2468" gives false or true,
        // so true, while the cancelled set-up gives false or false and must have stored nothing.
        EXPECT_EQ(test::runTask(pins->hasPin()), pinBefore || c.pin.has_value());
        if (c.pin) EXPECT_EQ(test::runTask(pins->check(*c.pin)), PinCheck::accepted());
        // Counts toasts of both kinds, so a lock write that failed with an error toast breaks the
        // rows that expect none. Being an assertion, it also guards the index below.
        ASSERT_EQ(toasts.size(), c.hiddenToast ? 1 : 0);
        if (c.hiddenToast)
            EXPECT_EQ(toasts[0][0].toString(),
                      source->source().server.name + QStringLiteral(" is hidden. Use Show hidden servers to see it again."));
    }
}

TEST(ServerLockFlow, TheSheetOffersTheThreeLocksInOrder) {
    QStringList keys;
    // No container is needed: choices() uses only the localizations and deviceAuth_.
    const ServerLockFlow flow;
    for (const QVariant& choice : flow.choices()) keys << choice.toMap().value(QStringLiteral("key")).toString();
    // The order counts, since the sheet lists the choices as they come; each key is "lock-choice-"
    // followed by the lock's name.
    EXPECT_EQ(keys, (QStringList{"lock-choice-none", "lock-choice-locked", "lock-choice-hidden"}));
}

}  // namespace
}  // namespace tavro
