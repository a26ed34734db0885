#include "player/core/player/scrub_controller.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

class ScrubTest : public ::testing::Test {
protected:
    ScrubTest()
        : scrub(ScrubController::Hooks{[this] { return duration; }, [this] { return position; },
                                       [this](Micros target) -> QCoro::Task<void> {
                                           seeks.push_back(target);
                                           if (failSeek) throw std::runtime_error("engine gone");
                                           co_return;
                                       }},
                clock, clock) {
        QObject::connect(&scrub, &ScrubController::changed, [this] { ++changes; });
    }

    FakeClock clock;
    Micros duration = 1000s;
    Micros position = 100s;
    std::vector<Micros> seeks;
    bool failSeek = false;
    int changes = 0;
    ScrubController scrub;
};

TEST_F(ScrubTest, StepsGatherIntoOneSeek) {
    EXPECT_TRUE(scrub.step(ScrubDirection::forward));
    clock.advance(1s);
    scrub.step(ScrubDirection::forward);
    clock.advance(1s);
    scrub.step(ScrubDirection::forward);
    EXPECT_EQ(scrub.pendingTarget(), Micros(130s));
    clock.advance(1499ms);
    EXPECT_TRUE(seeks.empty());
    clock.advance(1ms);
    EXPECT_EQ(seeks, std::vector<Micros>{130s});
    EXPECT_FALSE(scrub.pendingTarget());
    EXPECT_EQ(scrub.settlingTarget(), Micros(130s));
}

TEST_F(ScrubTest, TargetsStayWithinTheMedia) {
    position = 5s;
    scrub.step(ScrubDirection::backward);
    EXPECT_EQ(scrub.pendingTarget(), Micros(0));
    scrub.cancel();
    position = 995s;
    scrub.step(ScrubDirection::forward);
    EXPECT_EQ(scrub.pendingTarget(), Micros(1000s));
    EXPECT_EQ(scrub.displayFraction(), 1.0);
}

TEST_F(ScrubTest, AStepWhileSettlingStartsFromTheSettlingTarget) {
    scrub.step(ScrubDirection::forward);
    scrub.step(ScrubDirection::forward);
    scrub.step(ScrubDirection::forward);
    clock.advance(1500ms);
    ASSERT_EQ(scrub.settlingTarget(), Micros(130s));
    // The engine still reports 100 s.
    scrub.step(ScrubDirection::forward);
    EXPECT_EQ(scrub.pendingTarget(), Micros(140s));
    EXPECT_FALSE(scrub.settlingTarget());
}

TEST_F(ScrubTest, UnknownDurationChangesNothing) {
    duration = 0us;
    EXPECT_FALSE(scrub.step(ScrubDirection::forward));
    EXPECT_FALSE(scrub.pendingTarget());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(scrub.displayFraction());
}

TEST_F(ScrubTest, SettlingShowsTheTargetUntilThePositionArrives) {
    scrub.step(ScrubDirection::forward);
    clock.advance(1500ms);
    EXPECT_DOUBLE_EQ(*scrub.displayFraction(), 0.11);
    clock.advance(2s);
    EXPECT_DOUBLE_EQ(*scrub.displayFraction(), 0.11);
    position = 107500ms;  // within 3 s of 110 s
    clock.advance(250ms);
    EXPECT_FALSE(scrub.displayFraction());

    // A position that never arrives: at most 10 s.
    position = 0s;
    scrub.step(ScrubDirection::forward);
    clock.advance(1500ms);
    clock.advance(9750ms);
    EXPECT_TRUE(scrub.displayFraction());
    clock.advance(250ms);
    EXPECT_FALSE(scrub.displayFraction());
}

TEST_F(ScrubTest, CancelResetAndAFailedSeek) {
    scrub.step(ScrubDirection::forward);
    const int afterStep = changes;
    scrub.cancel();
    EXPECT_EQ(changes, afterStep + 1);
    scrub.cancel();
    EXPECT_EQ(changes, afterStep + 1);
    clock.advance(2s);
    EXPECT_TRUE(seeks.empty());
    scrub.reset();
    EXPECT_EQ(changes, afterStep + 1);

    failSeek = true;
    test::LogCapture log;
    scrub.step(ScrubDirection::backward);
    clock.advance(1500ms);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[ScrubController] Commit to 90s failed: engine gone")});
    EXPECT_TRUE(scrub.settlingTarget());
    scrub.reset();
    EXPECT_FALSE(scrub.settlingTarget());

    scrub.step(ScrubDirection::forward);
    scrub.dispose();
    clock.advance(2s);
    EXPECT_EQ(seeks.size(), 1u);
}

}  // namespace
}  // namespace tavro
