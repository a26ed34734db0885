// The chrome's show/hide machine on fake time.
#include "player/foundation/async/fake_clock.h"
#include "player/presentation/widgets/video_controls/chrome_visibility.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Records each window request instead of touching a window. The callbacks capture the fixture and
// the chrome refers to its clock, so a chrome must be destroyed before the fixture; the tests hold
// theirs in locals.
class ChromeVisibilityTest : public ::testing::Test {
protected:
    ChromeVisibilityTest() {
        actions.setWindowButtonsHidden = [this](bool hidden) { buttonsHidden.push_back(hidden); };
        actions.startWindowDrag = [this] { ++drags; };
    }

    // Sets the inputs before start, in the order QML does. Nothing is armed until start, so for a
    // playing chrome the 3 s count from this call on the fake clock.
    std::unique_ptr<ChromeVisibility> make(bool playing) {
        auto chrome = std::make_unique<ChromeVisibility>(clock, actions);
        chrome->setController(&controller);
        chrome->setPlaying(playing);
        chrome->start();
        return chrome;
    }

    FakeClock clock;
    ChromeWindowActions actions;
    std::vector<bool> buttonsHidden;
    int drags = 0;
    ChromeVisibilityController controller;
};

TEST_F(ChromeVisibilityTest, PlayingHidesThreeSecondsAfterTheLastReveal) {
    auto chrome = make(true);
    EXPECT_TRUE(chrome->isVisible());
    EXPECT_TRUE(controller.blocksBack());
    clock.advance(2999ms);
    EXPECT_TRUE(chrome->isVisible());
    clock.advance(1ms);
    EXPECT_FALSE(chrome->isVisible());
    EXPECT_FALSE(controller.blocksBack());
    // The false comes from start, the true from the timer hiding the chrome.
    EXPECT_EQ(buttonsHidden, (std::vector<bool>{false, true}));
}

TEST_F(ChromeVisibilityTest, PausedStaysAndResumingHidesThreeSecondsLater) {
    auto chrome = make(false);
    clock.advance(10s);
    EXPECT_TRUE(chrome->isVisible());
    // No timer ran during the pause, so the full 3 s begin here, whatever time passed before.
    chrome->setPlaying(true);
    clock.advance(2s);
    EXPECT_TRUE(chrome->isVisible());
    clock.advance(1s);
    EXPECT_FALSE(chrome->isVisible());
}

TEST_F(ChromeVisibilityTest, PointerMovementDoesNotPostponeARunningTimer) {
    auto chrome = make(true);
    clock.advance(2s);
    // The chrome is visible and its timer has 1 s left, so this call changes nothing. The later
    // move finds it hidden and therefore reveals it.
    chrome->pointerMoved();
    clock.advance(1s);
    EXPECT_FALSE(chrome->isVisible()) << "hidden at the 3 s mark of the first reveal";
    chrome->pointerMoved();
    EXPECT_TRUE(chrome->isVisible());
    clock.advance(3s);
    EXPECT_FALSE(chrome->isVisible());
}

TEST_F(ChromeVisibilityTest, ControllerRevealRestartsTheTimer) {
    auto chrome = make(true);
    clock.advance(2s);
    // Unlike pointer movement, this re-arms a running timer: revealed again at 2 s, the chrome is
    // still up at 4 s and hides at 5 s.
    controller.show();
    clock.advance(2s);
    EXPECT_TRUE(chrome->isVisible());
    clock.advance(1s);
    EXPECT_FALSE(chrome->isVisible());
}

TEST_F(ChromeVisibilityTest, HoldsWhileScrubbingHoveringOrCovered) {
    auto chrome = make(true);
    chrome->setHoldVisible(true);
    clock.advance(30s);
    EXPECT_TRUE(chrome->isVisible());
    chrome->setHoldVisible(false);
    clock.advance(3s);
    EXPECT_FALSE(chrome->isVisible());

    chrome->pointerMoved();
    chrome->pointerEnteredControls();
    clock.advance(30s);
    EXPECT_TRUE(chrome->isVisible());
    chrome->pointerExitedControls();
    clock.advance(3s);
    EXPECT_FALSE(chrome->isVisible());

    chrome->pointerMoved();
    // The timer armed by the move above still fires after 3 s, but mayHide refuses and nothing
    // replaces it. Setting the route current again starts a fresh 3 s, hence the check at 2999 ms.
    chrome->setRouteCurrent(false);  // a sheet opened over the player
    clock.advance(30s);
    EXPECT_TRUE(chrome->isVisible());
    chrome->setRouteCurrent(true);
    clock.advance(2999ms);
    EXPECT_TRUE(chrome->isVisible());
    clock.advance(1ms);
    EXPECT_FALSE(chrome->isVisible());
}

TEST_F(ChromeVisibilityTest, LeavingThePlayerHidesAtOnceOnlyWhenItMayHide) {
    auto chrome = make(true);
    chrome->pointerExitedPlayer();
    EXPECT_FALSE(chrome->isVisible());

    // This chrome takes the shared controller over from the first one, which is still alive.
    auto paused = make(false);
    paused->pointerExitedPlayer();
    EXPECT_TRUE(paused->isVisible());
}

TEST_F(ChromeVisibilityTest, TapTogglesEvenWhilePausedAndDragsSwallowTheTap) {
    auto chrome = make(false);
    chrome->videoPressed({10, 10});
    chrome->videoReleased();
    chrome->videoTapped();
    EXPECT_FALSE(chrome->isVisible()) << "a tap hides the paused chrome";
    clock.advance(10s);
    EXPECT_FALSE(chrome->isVisible());

    chrome->videoPressed({10, 10});
    chrome->videoMoved({14, 14});  // 5.7 px: not yet
    EXPECT_EQ(drags, 0);
    chrome->videoMoved({10, 18});  // 8 px
    EXPECT_EQ(drags, 1);
    // 30 from the press point, yet the drag has already begun, so no second request goes out.
    chrome->videoMoved({10, 40});
    EXPECT_EQ(drags, 1) << "one drag per press";
    chrome->videoReleased();
    // Release comes before the tap, as in the view; the gesture still remembers the drag and
    // swallows this tap.
    chrome->videoTapped();
    EXPECT_FALSE(chrome->isVisible()) << "the release of a drag does not toggle";

    chrome->setWindowDragEnabled(false);  // full screen
    chrome->videoPressed({10, 10});
    // 50 away, but with dragging disabled the move never counts as a drag, so the tap that follows
    // toggles the hidden chrome back into view.
    chrome->videoMoved({10, 60});
    EXPECT_EQ(drags, 1);
    chrome->videoReleased();
    chrome->videoTapped();
    EXPECT_TRUE(chrome->isVisible());
}

TEST_F(ChromeVisibilityTest, InputIsNotedOnRevealsAndControlPresses) {
    auto chrome = make(true);
    QSignalSpy inputs(chrome.get(), &ChromeVisibility::input);
    chrome->pointerEnteredControls();
    chrome->pointerPressedOnControls();
    // The chrome is already visible, so only input is emitted and no visibility change; this is
    // the third count.
    controller.show();
    EXPECT_EQ(inputs.count(), 3);
}

TEST_F(ChromeVisibilityTest, ControllerHearsChangesAndInputChangesAfterTheTurn) {
    auto chrome = make(true);
    QSignalSpy changes(&controller, &ChromeVisibilityController::changed);
    chrome->hide();
    EXPECT_EQ(changes.count(), 1) << "pointer and timer changes are told at once";

    chrome->setPlaying(false);  // a new input: shown, told after the turn
    EXPECT_TRUE(chrome->isVisible());
    EXPECT_EQ(changes.count(), 1);
    // Delivers the queued notice by hand, since no event loop runs in the test.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changes.count(), 2);

    // A deferred notice for a controller that was exchanged meanwhile is dropped.
    ChromeVisibilityController other;
    // Hiding is told at once and makes the count 3. Resuming only arms the timer, and pausing
    // again reveals the chrome and queues a notice for the first controller. The exchange comes
    // before that notice is delivered, so the count stays at 3.
    chrome->hide();
    chrome->setPlaying(true);
    chrome->setPlaying(false);
    chrome->setController(&other);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(controller.attached(), nullptr);
    EXPECT_EQ(other.attached(), chrome.get());
}

TEST_F(ChromeVisibilityTest, RemovalDetachesAndShowsTheWindowButtons) {
    auto chrome = make(true);
    clock.advance(3s);
    // Destroyed while hidden, so the last recorded request has to be the one from the destructor
    // that brings the buttons back.
    chrome.reset();
    EXPECT_EQ(controller.attached(), nullptr);
    EXPECT_FALSE(controller.blocksBack());
    controller.show();  // nothing attached: nothing happens
    EXPECT_EQ(buttonsHidden.back(), false);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tavro
