/*
 * Drives the binding with targets that journal their calls, under a fake clock moved by hand, so
 * that a sweep stays open for five seconds while further states arrive. The tests compare the
 * order of the journal entries: the mark is cleared before the sweep, and a sweep that ends in the
 * background is followed by a release. Captured log lines show that a failing sweep is reported
 * and goes no further.
 */
#include "player/core/lifecycle/ambient_lifecycle_binding.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Ambient targets that write every call to a journal; a sweep takes 5 s of
// fake time and may fail.
class JournalTargets : public AmbientTargets {
public:
    // Holds a reference, so the clock has to outlive the targets; the tests declare it first.
    explicit JournalTargets(FakeClock& clock) : clock_(clock) {}
    void clearBackgroundMark() override { journal << QStringLiteral("clear mark"); }
    QCoro::Task<void> sweep() override {
        journal << QStringLiteral("sweep");
        // What happens during the wait is journalled between "sweep" and "sweep ended".
        co_await clock_.sleep(5s);
        journal << QStringLiteral("sweep ended");
        if (failSweep) throw std::runtime_error("no peers");
    }
    void onBackground() override { journal << QStringLiteral("background"); }

    QStringList journal;
    bool failSweep = false;

private:
    FakeClock& clock_;
};

TEST(AmbientLifecycleBinding, SweepsInTheForegroundAndReleasesInTheBackground) {
    FakeClock clock;
    auto targets = std::make_shared<JournalTargets>(clock);
    AmbientLifecycleBinding binding([&] { return targets; });
    EXPECT_TRUE(binding.isForeground());

    EXPECT_EQ(binding.handle(AppLifecycleState::inactive), AmbientLifecycleAction::none);
    EXPECT_EQ(binding.handle(AppLifecycleState::resumed), AmbientLifecycleAction::foreground);
    clock.advance(5s);
    EXPECT_EQ(targets->journal, (QStringList{"clear mark", "sweep", "sweep ended"}));

    targets->journal.clear();
    for (auto state : {AppLifecycleState::hidden, AppLifecycleState::paused, AppLifecycleState::detached}) {
        EXPECT_EQ(binding.handle(state), AmbientLifecycleAction::background);
        EXPECT_FALSE(binding.isForeground());
    }
    // The binding does not filter repetitions: three background states in a row give three
    // releases.
    EXPECT_EQ(targets->journal, (QStringList{"background", "background", "background"}));
}

TEST(AmbientLifecycleBinding, ASweepOvertakenByTheBackgroundReleasesWhatItStarted) {
    FakeClock clock;
    auto targets = std::make_shared<JournalTargets>(clock);
    AmbientLifecycleBinding binding([&] { return targets; });
    test::LogCapture log;

    binding.handle(AppLifecycleState::resumed);
    // Arrives while the sweep is waiting, so the release runs at once, and a second one follows
    // when the sweep ends and finds the flag false.
    binding.handle(AppLifecycleState::hidden);
    clock.advance(5s);
    EXPECT_EQ(targets->journal, (QStringList{"clear mark", "sweep", "background", "sweep ended", "background"}));

    // A failing sweep is logged and then handled like a finished one.
    targets->journal.clear();
    targets->failSweep = true;
    binding.handle(AppLifecycleState::resumed);
    clock.advance(5s);
    EXPECT_EQ(targets->journal, (QStringList{"clear mark", "sweep", "sweep ended"}));
    binding.handle(AppLifecycleState::resumed);
    binding.handle(AppLifecycleState::paused);
    clock.advance(5s);
    // The first three entries belong to the round above, as the journal was not cleared in
    // between.
    EXPECT_EQ(targets->journal.mid(3), (QStringList{"clear mark", "sweep", "background", "sweep ended", "background"}));
    EXPECT_EQ(log.lines(), (QStringList{"[AmbientLifecycleBinding] Ignoring sweep error: no peers",
                                        "[AmbientLifecycleBinding] Ignoring sweep error: no peers"}));
}

TEST(AmbientLifecycleBinding, WithoutTargetsNothingHappens) {
    AmbientLifecycleBinding binding([] { return std::shared_ptr<AmbientTargets>(); });
    // The returned action depends on the state alone, so it is the same with no targets to act on.
    EXPECT_EQ(binding.handle(AppLifecycleState::resumed), AmbientLifecycleAction::foreground);
    EXPECT_EQ(binding.handle(AppLifecycleState::hidden), AmbientLifecycleAction::background);
    ProviderContainer container;
    EXPECT_EQ(container.read(ambientTargetsProvider), nullptr);
}

}  // namespace
}  // namespace tavro
