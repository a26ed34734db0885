// The unlock screen and the PIN pad over the real lock controller and PIN
// store (few derivation rounds, fake time): the pad's entry rules, wrong
// PINs up to the 30 s block and the doubled one after it, the device's four
// answers from a scripted authenticator, where the screen goes on to (made
// safe, and only once), and the PIN set-up dialog.
#include "player/presentation/screens/browse/unlock_view_model.h"
#include "player/presentation/widgets/browse/pin_setup_model.h"

#include "player/core/router/detail_locations.h"
#include "player/core/sources/lock/source_lock.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Answers availability and each authentication as scripted; an
// authentication can be held until release().
class ScriptedDeviceAuth : public DeviceAuth {
public:
    // Both fields may be changed between attempts, because the tests keep the same object that the
    // container was given.
    bool isAvailable = true;
    std::vector<DeviceAuthResult> answers;
    int asked = 0;
    QCoro::Task<bool> available() override { co_return isAvailable; }
    QCoro::Task<DeviceAuthResult> authenticate() override {
        // An empty script answers cancelled, so an attempt no test has scripted can never unlock.
        const DeviceAuthResult answer = answers.empty() ? DeviceAuthResult::cancelled : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        ++asked;
        co_return answer;
    }
};

// Submitting runs a coroutine, so callers wait for busy() to drop before they read the pad's error
// or length.
void typePin(PinPadModel& pad, const QString& pin) {
    for (const QChar digit : pin) pad.press(QString(digit));
    pad.press(QStringLiteral("ok"));
}

// Each test gets one source and the stored PIN 1234. The clock is declared before the world, which
// holds a pointer to it, so it is destroyed after the world.
class UnlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.addSource(QStringLiteral("acc"));
        // The cast gives the override its interface type, while device still points to the same
        // object for scripting and counting.
        world.start({deviceAuthProvider.overrideWithValue(std::static_pointer_cast<DeviceAuth>(device))});
        // The PIN has to be in the store before a screen opens; runTask finishes the save first.
        test::runTask(world.container().read(pinStoreProvider)->setPin(QStringLiteral("1234")));
    }
    // With a next location, success is expected through navigateRequested; without one, through
    // leaveRequested. The turn after start() lets the opening device prompt happen before the test
    // looks at the model.
    std::unique_ptr<UnlockViewModel> open(std::optional<QString> next = std::nullopt) {
        auto model = std::make_unique<UnlockViewModel>(world.container(), std::move(next));
        model->start();
        world.turn();
        return model;
    }
    bool unlocked() { return world.container().read(sourceLockProvider); }

    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<ScriptedDeviceAuth> device = std::make_shared<ScriptedDeviceAuth>();
};

TEST(PinPad, EntryRules) {
    PinPadModel pad;
    int submitted = 0;
    // Counts the entries that get past the pad's own length check. It returns no error text, after
    // which the pad is expected to be empty again.
    pad.setSubmitter([&submitted](QString) -> QCoro::Task<std::optional<QString>> {
        ++submitted;
        co_return std::nullopt;
    });
    // An empty pad gives one space, not an empty string.
    EXPECT_EQ(pad.dots(), QStringLiteral(" "));
    pad.press(QStringLiteral("back"));  // nothing to remove
    EXPECT_EQ(pad.length(), 0);
    for (const char* digit : {"1", "2", "3"}) pad.press(QString::fromLatin1(digit));
    EXPECT_EQ(pad.dots(), QStringLiteral("\u2022 \u2022 \u2022"));
    // Three digits are below the minimum of four, so the pad reports the error itself and the
    // submitter is not called.
    pad.press(QStringLiteral("ok"));
    EXPECT_EQ(pad.error(), QStringLiteral("Enter 4 to 6 digits."));
    EXPECT_EQ(submitted, 0);
    // Three digits are already held: 4, 5 and 6 fill the pad to six and 7 is dropped. Typing also
    // clears the length error.
    for (const char* digit : {"4", "5", "6", "7"}) pad.press(QString::fromLatin1(digit));
    EXPECT_EQ(pad.length(), 6);  // the seventh digit is ignored
    EXPECT_EQ(pad.error(), QString());
    pad.press(QStringLiteral("back"));
    EXPECT_EQ(pad.length(), 5);
    // Five digits lie within 4 to 6, so this entry is the first to reach the submitter.
    pad.press(QStringLiteral("ok"));
    ASSERT_TRUE(test::spinUntil([&] { return !pad.busy(); }));
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(pad.length(), 0);
}

TEST_F(UnlockTest, WithoutDeviceAuthenticationThePadShowsAndWrongPinsBlock) {
    // Set before open(), since the model asks about availability while it starts. The pad must
    // then show without any authentication attempt.
    device->isAvailable = false;
    auto model = open(QStringLiteral("/s/acc:owner:s1"));
    EXPECT_TRUE(model->showPin());
    EXPECT_FALSE(model->deviceAvailable());
    EXPECT_EQ(device->asked, 0);

    PinPadModel& pad = *model->pad();
    // Four wrong PINs only report the mistake; the fifth starts the block.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        typePin(pad, QStringLiteral("9999"));
        ASSERT_TRUE(test::spinUntil([&] { return !pad.busy(); }));
        EXPECT_EQ(pad.error(), QStringLiteral("Wrong PIN.")) << attempt;
    }
    typePin(pad, QStringLiteral("9999"));
    ASSERT_TRUE(test::spinUntil([&] { return !pad.busy(); }));
    EXPECT_EQ(pad.error(), QStringLiteral("Too many tries. Wait 30 seconds."));
    // 30 s less 10.5 s leaves 19.5 s, shown rounded up as 20. The PIN typed next is the right one,
    // which shows that a block refuses correct entries too.
    clock.advance(10500ms);
    typePin(pad, QStringLiteral("1234"));
    ASSERT_TRUE(test::spinUntil([&] { return !pad.busy(); }));
    EXPECT_EQ(pad.error(), QStringLiteral("Too many tries. Wait 20 seconds."));
    EXPECT_FALSE(unlocked());
    // After the block a wrong PIN blocks for twice as long.
    clock.advance(20s);
    // 10.5 s and 20 s make 30.5 s, just past the block. One wrong PIN is now enough to block
    // again, without five new tries.
    typePin(pad, QStringLiteral("9999"));
    ASSERT_TRUE(test::spinUntil([&] { return !pad.busy(); }));
    EXPECT_EQ(pad.error(), QStringLiteral("Too many tries. Wait 60 seconds."));

    // One second past the 60 s block, so the right PIN is checked again.
    clock.advance(61s);
    QSignalSpy navigated(model.get(), &UnlockViewModel::navigateRequested);
    typePin(pad, QStringLiteral("1234"));
    ASSERT_TRUE(test::spinUntil([&] { return navigated.count() == 1; }));
    EXPECT_TRUE(unlocked());
    EXPECT_EQ(navigated[0][0].toString(), QStringLiteral("/s/acc:owner:s1"));
    EXPECT_FALSE(navigated[0][1].toBool());
}

TEST_F(UnlockTest, TheDevicesFourAnswers) {
    // Cancelling is quiet: the screen stays on the device prompt, does not switch to the pad and
    // is no longer busy.
    device->answers = {DeviceAuthResult::cancelled};
    auto model = open();
    EXPECT_EQ(device->asked, 1);  // asked at once
    EXPECT_TRUE(model->deviceAvailable());
    EXPECT_FALSE(model->showPin());
    EXPECT_FALSE(model->busy());

    QSignalSpy toasts(model.get(), &UnlockViewModel::toastRequested);
    // A failed attempt is told in a toast, not as an error on the pad.
    device->answers = {DeviceAuthResult::failed};
    model->deviceAttempt();
    ASSERT_TRUE(test::spinUntil([&] { return toasts.count() == 1; }));
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("Could not unlock. Try again or use your PIN."));

    // When the device turns out to be unavailable, the screen falls back to the pad.
    device->answers = {DeviceAuthResult::unavailable};
    model->deviceAttempt();
    ASSERT_TRUE(test::spinUntil([&] { return model->showPin(); }));
    EXPECT_FALSE(model->deviceAvailable());

    QSignalSpy left(model.get(), &UnlockViewModel::leaveRequested);
    // A new attempt is still carried out after the device was reported unavailable.
    device->answers = {DeviceAuthResult::success};
    model->deviceAttempt();
    ASSERT_TRUE(test::spinUntil([&] { return left.count() == 1; }));
    EXPECT_TRUE(unlocked());
    // The PIN succeeding as well does not continue a second time.
    typePin(*model->pad(), QStringLiteral("1234"));
    ASSERT_TRUE(test::spinUntil([&] { return !model->pad()->busy(); }));
    EXPECT_EQ(left.count(), 1);
}

TEST(UnlockTarget, UnsafeLocationsGoHomeAndBlockedSecondsCountUp) {
    // Each row pairs a requested location with the expected target. Other hosts, full URLs,
    // backslashes and the unlock screen itself go home, and so does /unlockable, which merely
    // starts the same way.
    const std::pair<const char*, const char*> rows[] = {
        {"/s/a:b:c/movie/1", "/s/a:b:c/movie/1"}, {"//evil.example/x", "/"}, {"/unlock?next=/x", "/"},
        {"/unlockable", "/"},                     {"https://x", "/"},         {"/s/a\\b", "/"},
        {"/sources/manage", "/sources/manage"},
    };
    for (const auto& [next, target] : rows)
        EXPECT_EQ(safeUnlockTarget(QString::fromLatin1(next)), QString::fromLatin1(target)) << next;
    EXPECT_TRUE(opensOverShell(QStringLiteral("/sources/manage")));

    // The base time is arbitrary; only the distance to the end of the block counts.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'000'000);
    EXPECT_EQ(pinBlockedSeconds(now, now.addMSecs(30'000)), 30);
    // Part seconds round up: 19.5 s gives 20 and 0.4 s gives 1. An end already 5 ms past still
    // gives 1, so the text never shows zero or a negative wait.
    EXPECT_EQ(pinBlockedSeconds(now, now.addMSecs(19'500)), 20);
    EXPECT_EQ(pinBlockedSeconds(now, now.addMSecs(29'999)), 30);
    EXPECT_EQ(pinBlockedSeconds(now, now.addMSecs(400)), 1);
    EXPECT_EQ(pinBlockedSeconds(now, now.addMSecs(-5)), 1);
}

TEST(PinSetup, TwoDifferentPinsStartOverTheSameTwiceChooseIt) {
    PinSetupModel setup;
    QSignalSpy chosen(&setup, &PinSetupModel::chosen);
    EXPECT_EQ(setup.title(), QStringLiteral("Choose a PIN"));
    typePin(*setup.pad(), QStringLiteral("1234"));
    ASSERT_TRUE(test::spinUntil([&] { return !setup.pad()->busy(); }));
    EXPECT_EQ(setup.title(), QStringLiteral("Enter it again"));
    // The mismatch drops both entries, so the next PIN counts as a first entry again.
    typePin(*setup.pad(), QStringLiteral("4321"));
    ASSERT_TRUE(test::spinUntil([&] { return !setup.pad()->busy(); }));
    EXPECT_EQ(setup.pad()->error(), QStringLiteral("The PINs did not match. Start again."));
    EXPECT_EQ(setup.title(), QStringLiteral("Choose a PIN"));
    // The first 567890 is the new choice and the second its repeat. Had 1234 or 4321 been kept,
    // these two would not end in exactly one chosen signal.
    typePin(*setup.pad(), QStringLiteral("567890"));
    typePin(*setup.pad(), QStringLiteral("567890"));
    ASSERT_TRUE(test::spinUntil([&] { return chosen.count() == 1; }));
    EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("567890"));
}

}  // namespace
}  // namespace tavro
