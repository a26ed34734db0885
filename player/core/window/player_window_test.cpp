/*
 * Tests for three layers of window code: the hub that turns host events into listener
 * notifications, the channel client that reads work areas, and the player's sizer and session
 * together with the geometry controller. The hub tests feed events by method name and compare the
 * order of notifications. The player tests use fake windows, a fake clock and a hand-driven frame
 * queue, so a step that waits for a frame or a timeout happens when the test asks for it. Each
 * player test follows the order attach, fit or move, detach, next frame.
 */
#include "player/core/window/player_window.h"
#include "player/core/window/window_channel.h"

#include "player/foundation/async/fake_clock.h"

#include "tests/fakes/fake_window_controller.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

using namespace tavro;
using tavro::test::FakeWindowController;

namespace {

// Writes down each notification in the order it arrives. The onMove hook runs inside the
// notification, which lets a test change the listener list in the middle of a pass.
struct Recorder : WindowEventListener {
    QStringList heard;
    std::function<void()> onMove;
    void onWindowClose() override { heard << "close"; }
    void onWindowEnterFullScreen() override { heard << "enterFullScreen"; }
    void onWindowLeaveFullScreen() override { heard << "leaveFullScreen"; }
    void onWindowMaximize() override { heard << "maximize"; }
    void onWindowUnmaximize() override { heard << "unmaximize"; }
    void onWindowResize() override { heard << "resize"; }
    void onWindowMove() override {
        heard << "move";
        if (onMove) onMove();
    }
};

// Builds its own host instead of using NativeWindowHost::instance(), so flags and listeners from
// one test cannot reach the next.
class WindowHost : public testing::Test {
protected:
    NativeWindowHost host;
    Recorder recorder;
    void SetUp() override { host.addListener(&recorder); }
    void event(const char* method, std::optional<ChannelValue> arguments = std::nullopt) {
        // The pointer is into this function's own optional, so it is good just for the duration of
        // the call.
        host.handleMacEvent(QString::fromLatin1(method), arguments ? &*arguments : nullptr);
    }
};

TEST_F(WindowHost, EventsFollowTheWindowStates) {
    event("enteredFullScreen");
    // A repeated state is dropped: the hub compares it with its flag, and the expected list holds
    // one enterFullScreen.
    event("enteredFullScreen");
    event("exitedFullScreen");
    event("maximized");
    event("minimized");
    event("unmaximized");  // was minimized: no notification
    // A restore changes the flags without notifying anyone, so it adds nothing to the expected
    // list.
    event("restored", ChannelValue::Map{{QStringLiteral("maximized"), false}});
    event("maximized");
    event("unmaximized");
    event("resized");
    event("moved");
    event("closeRequested");
    // An unknown method name is ignored rather than reported as an error.
    event("somethingElse");
    EXPECT_EQ(recorder.heard, (QStringList{"enterFullScreen", "leaveFullScreen", "maximize", "maximize", "unmaximize",
                                           "resize", "move", "close"}));

    event("maximized");
    // The window is maximized at this point. An answer without a readable flag counts as not
    // maximized, so the state must drop to false.
    event("restored", ChannelValue(QStringLiteral("not a map")));
    EXPECT_FALSE(host.maximized());
    event("restored", ChannelValue::Map{{QStringLiteral("maximized"), true}});
    EXPECT_TRUE(host.maximized());
}

TEST_F(WindowHost, ListenersRemovedOrThrowingDuringAPass) {
    Recorder second;
    struct Thrower : WindowEventListener {
        void onWindowMove() override { throw std::runtime_error("listener broke"); }
    } thrower;
    // SetUp has already registered the recorder. Taking it out and adding it again puts the
    // thrower first, which shows that an exception does not keep later listeners from hearing the
    // event.
    host.removeListener(&recorder);
    host.addListener(&thrower);
    host.addListener(&recorder);
    host.addListener(&second);
    // The second listener is still ahead in the running pass when it is removed, so the hub has to
    // check the current list before each call, not just its copy.
    recorder.onMove = [&] { host.removeListener(&second); };
    test::LogCapture log;
    event("moved");
    EXPECT_EQ(recorder.heard, QStringList{"move"});
    EXPECT_TRUE(second.heard.isEmpty());
    EXPECT_TRUE(log.joined().startsWith(QStringLiteral("[NativeWindowHost] Window listener threw: listener broke\n")));
}

TEST(WindowChannelClient, WorkAreasKeepOnlyUsableMaps) {
    ChannelMessenger messenger;
    MethodChannel hostSide(MacWindowChannel::channelName, messenger.host());
    hostSide.setMethodCallHandler([](MethodCall) -> QCoro::Task<MethodResult> {
        // Four entries, two kept. The first has width 0 and the string is no map, so both go. The
        // third lacks y, which becomes 0, and its isPrimary is the number 1, which is not a
        // boolean and so counts as false. The fourth has a null y, also read as 0, and a negative
        // x, which is valid for a screen left of the primary one.
        co_return MethodSuccess{ChannelValue::List{
            ChannelValue::Map{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}, {QStringLiteral("width"), 0},
                              {QStringLiteral("height"), 900}},
            QStringLiteral("junk"),
            ChannelValue::Map{{QStringLiteral("x"), 10},
                              {QStringLiteral("width"), 1920.0},
                              {QStringLiteral("height"), 1080},
                              {QStringLiteral("isPrimary"), 1}},
            ChannelValue::Map{{QStringLiteral("x"), -800}, {QStringLiteral("y"), ChannelValue()},
                              {QStringLiteral("width"), 800}, {QStringLiteral("height"), 600},
                              {QStringLiteral("isPrimary"), true}}}};
    });
    MacWindowChannel channel(messenger.app());
    const auto areas = test::runTask(channel.getWorkAreas());
    // An assertion, not an expectation, because the next lines index into the vector.
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], (WorkArea{QRectF(10, 0, 1920, 1080), false}));
    EXPECT_EQ(areas[1], (WorkArea{QRectF(-800, 0, 800, 600), true}));

}

// ---------------------------------------------------------------------------

class PlayerWindow : public testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The geometry controller and the
    // session take references to the ones above them, so those must stay declared first.
    FakeClock clock;
    FakeWindowController window;
    InMemoryWindowGeometryStore store;
    std::vector<WorkArea> areas = {WorkArea{QRectF(0, 0, 1440, 875), true}};
    // The lambda reads the areas when it is called, so a test may change them after construction.
    WindowGeometryController geometry{window, store, [this] { return window.workAreas(areas); }, clock};
    std::vector<std::function<void()>> frameQueue;
    PlayerWindowSession session{window, geometry, [this](std::function<void()> fn) { frameQueue.push_back(fn); },
                                clock};

    // Gives each sizer a fake window of its own and remembers a raw pointer to it. The sizer owns
    // the fake, so of(i) may be used just while that sizer exists. The session works on the shared
    // window instead.
    std::unique_ptr<NativePlayerWindowSizer> sizer() {
        auto own = std::make_unique<FakeWindowController>();
        sizerWindows.push_back(own.get());
        return std::make_unique<NativePlayerWindowSizer>(std::move(own), session,
                                                         [this] { return window.workAreas(areas); }, [] {});
    }
    // The sizer's window requests go to its own fake; keep it in step with
    // the shared window.
    FakeWindowController& of(std::size_t i) { return *sizerWindows.at(i); }
    void nextFrame() {
        // The queue is emptied before the callbacks run. A callback that asks for another frame
        // therefore lands in the next one and does not disturb this loop.
        auto queued = std::move(frameQueue);
        frameQueue.clear();
        for (auto& fn : queued) fn();
    }
    std::vector<FakeWindowController*> sizerWindows;
};

VideoParams display(int w, int h) {
    VideoParams params;
    params.dw = w;
    params.dh = h;
    return params;
}

TEST_F(PlayerWindow, FitsTheVideoAndLocksOnlyAnExactShape) {
    auto s = sizer();
    test::startTask(s->attach());
    of(0).bounds = QRectF(80, 37.5, 1280, 800);
    test::startTask(s->fit(display(1920, 1080)));
    // At 16:9 a width of 1280 needs a height of 720. The 80 lost from 800 are split evenly, so the
    // top moves from 37.5 to 77.5 and the centre stays.
    EXPECT_EQ(of(0).bounds, QRectF(80, 77.5, 1280, 720));
    ASSERT_EQ(of(0).ratios.size(), 1u);
    EXPECT_NEAR(of(0).ratios[0], 16.0 / 9, 1e-9);

    VideoParams coded;
    coded.w = 1930;
    coded.h = 1080;
    test::startTask(s->fit(coded));  // +0.009
    // 1930/1080 is about 1.787 against 1.778 before. So small a change counts as the same shape,
    // and the window is not moved again.
    EXPECT_EQ(of(0).count("setBounds"), 1);

    of(0).bounds = QRectF(100, 100, 800, 600);
    VideoParams wide;
    wide.aspect = 2.39;
    test::startTask(s->fit(wide));
    // 800 / 2.39 would give a height of about 335, which is raised to the minimum of 480. The top
    // becomes 100 + (600 - 480) / 2 = 160.
    EXPECT_EQ(of(0).bounds, QRectF(100, 160, 800, 480));
    EXPECT_EQ(of(0).ratios.back(), 0) << "the minimum size changed the shape: no lock";
    EXPECT_EQ(s->lockedAspect(), std::nullopt);
}

TEST_F(PlayerWindow, MaximizedOrFullScreenWindowsAreLeftAloneAndLocksFollowThem) {
    auto s = sizer();
    test::startTask(s->attach());
    of(0).bounds = QRectF(80, 37.5, 1280, 800);
    of(0).maximized = true;
    test::startTask(s->fit(display(1920, 1080)));
    EXPECT_EQ(of(0).count("setBounds"), 0);
    of(0).maximized = false;
    test::startTask(s->fit(display(1920, 1080)));
    EXPECT_EQ(of(0).count("setBounds"), 1) << "the same aspect is tried again after unmaximize";

    s->onWindowEnterFullScreen();
    s->onWindowLeaveFullScreen();
    // One lock from the second fit, a 0 on entering full screen, and the same lock again on
    // leaving. The fit on the maximized window added none.
    ASSERT_EQ(of(0).ratios.size(), 3u);
    EXPECT_EQ(of(0).ratios[1], 0);
    EXPECT_NEAR(of(0).ratios[2], 16.0 / 9, 1e-9);
}

TEST_F(PlayerWindow, SessionPausesSavingAndPutsTheFrameBackAfterTheLastPlayer) {
    window.bounds = QRectF(10, 10, 1000, 700);
    auto first = sizer();
    test::startTask(first->attach());
    EXPECT_TRUE(geometry.paused());
    EXPECT_EQ(session.snapshot(), QRectF(10, 10, 1000, 700));
    // The shared window now differs from the snapshot, so a restore that comes too early, or a
    // second snapshot, would show.
    window.bounds = QRectF(0, 0, 1280, 720);

    // Next episode: the old player goes and a new one comes within one frame.
    test::startTask(first->detach());
    auto second = sizer();
    test::startTask(second->attach());
    nextFrame();
    EXPECT_TRUE(session.active());
    // The second attach came before the queued frame, so the old session carries on: nothing is
    // restored and the first snapshot is kept.
    EXPECT_EQ(window.count("setBounds"), 0);
    EXPECT_EQ(session.snapshot(), QRectF(10, 10, 1000, 700));

    test::startTask(second->detach());
    EXPECT_TRUE(session.active()) << "the end waits for the frame";
    nextFrame();
    EXPECT_FALSE(session.active());
    EXPECT_FALSE(geometry.paused());
    EXPECT_EQ(window.bounds, QRectF(10, 10, 1000, 700));
    // The whole session sends the shared window one ratio request, the 0 that removes the lock.
    EXPECT_EQ(window.ratios, std::vector<double>{0});
}

TEST_F(PlayerWindow, ClosingInFullScreenWaitsAtMostTwoSecondsForTheExit) {
    window.bounds = QRectF(10, 10, 1000, 700);
    auto s = sizer();
    test::startTask(s->attach());
    window.fullScreen = true;
    test::startTask(s->detach());
    nextFrame();
    // One millisecond short of the limit, so the session must still be waiting for the exit event.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(session.active());
    window.fullScreen = false;
    session.onWindowLeaveFullScreen();
    EXPECT_FALSE(session.active());
    EXPECT_EQ(window.bounds, QRectF(10, 10, 1000, 700));

    auto again = sizer();
    test::startTask(again->attach());
    window.fullScreen = true;
    // A frame unlike the snapshot, so the last check can tell a window left alone from a restored
    // one.
    window.bounds = QRectF(0, 0, 1440, 875);
    test::startTask(again->detach());
    nextFrame();
    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_FALSE(session.active()) << "no exit came: the session ends after 2 s";
    EXPECT_EQ(window.bounds, QRectF(0, 0, 1440, 875)) << "a full-screen window keeps its frame";
    EXPECT_FALSE(geometry.paused());
}

TEST_F(PlayerWindow, FailuresAreLoggedAndTheSessionStillEnds) {
    auto s = sizer();
    // The first failure hits the snapshot during attach, the second the restore at the end.
    // Neither may leave geometry saving paused.
    window.failing = QStringList{"getBounds", "setAspectRatio"};
    test::LogCapture log;
    test::startTask(s->attach());
    test::startTask(s->detach());
    nextFrame();
    EXPECT_FALSE(session.active());
    EXPECT_FALSE(geometry.paused());
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerWindowSession] Failed to snapshot window bounds: ")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerWindowSession] Failed to restore window: ")));
}

TEST(PlayerWindowSizerFactory, WithoutAManagedWindowPlaybackGetsTheNoopSizer) {
    auto sizer = createPlayerWindowSizer();
    // The cast gives null for any sizer that is not a NoopPlayerWindowSizer, so this checks the
    // concrete type.
    EXPECT_NE(dynamic_cast<NoopPlayerWindowSizer*>(sizer.get()), nullptr);
}

}  // namespace
