/*
 * Drives FullscreenController against a hand-made window and checks what it asks of the host.
 * FakeWindow supplies both the signal the controller follows and the backend it commands, so a
 * test can change the state, fail or hold back the state query, and read the noted calls
 * afterwards. The last test uses the backend of a real QWindow instead.
 */
#include "player/core/player/fullscreen_controller.h"
#include "player/foundation/async/completer.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::startTask;

// The window's signal and backend, noting what the controller asks.
struct FakeWindow {
    // Answers both the signal and the query. The fake's enter and exit leave it alone, so a test
    // has to change it itself.
    bool fullscreen = false;
    int listeners = 0;
    std::function<void(bool)> listener;
    QStringList calls;
    // Empty lets the query answer at once; once emplaced, the query stays suspended until the test
    // completes it.
    std::optional<Completer> queryGate;
    bool failQuery = false;

    // Stores the value before calling the listener, so a callback that reads the state back sees
    // the new one.
    void set(bool value) {
        fullscreen = value;
        if (listener) listener(value);
    }
    // The closures here and in backend() capture this, so the window has to outlive the controller
    // and stay where it is.
    FullscreenSignal signal() {
        return {[this] { return fullscreen; },
                [this](std::function<void(bool)> l) -> std::function<void()> {
                    ++listeners;
                    listener = std::move(l);
                    return [this] {
                        --listeners;
                        listener = nullptr;
                    };
                }};
    }
    NativeFullscreenBackend backend() {
        return {[this] { calls << QStringLiteral("enter"); }, [this] { calls << QStringLiteral("exit"); },
                [this]() -> QCoro::Task<bool> {
                    if (queryGate) co_await queryGate->future();
                    if (failQuery) throw std::runtime_error("host silent");
                    co_return fullscreen;
                }};
    }
};

TEST(FullscreenController, FollowsTheWindowSignalOnce) {
    FakeWindow window;
    window.fullscreen = true;
    FullscreenController controller(window.signal(), window.backend());
    // The window is already full screen, but the controller takes its state over only on attach.
    EXPECT_FALSE(controller.isFullscreen());
    controller.attach();
    controller.attach();
    EXPECT_EQ(window.listeners, 1);
    EXPECT_TRUE(controller.isFullscreen());
    window.set(false);
    EXPECT_FALSE(controller.isFullscreen());
    controller.dispose();
    EXPECT_EQ(window.listeners, 0);
}

TEST(FullscreenController, Toggles) {
    FakeWindow window;
    FullscreenController controller(window.signal(), window.backend());
    controller.attach();
    ASSERT_TRUE(startTask(controller.toggle())->done);
    // Written directly and not through set(), so the listener hears nothing: the "exit" below can
    // only come from the query.
    window.fullscreen = true;
    ASSERT_TRUE(startTask(controller.toggle())->done);
    EXPECT_EQ(window.calls, (QStringList{QStringLiteral("enter"), QStringLiteral("exit")}));

    // The query fails: the last known state (not full screen) decides.
    window.calls.clear();
    window.failQuery = true;
    test::LogCapture log;
    ASSERT_TRUE(startTask(controller.toggle())->done);
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("enter")});
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[NativeFullscreen] Failed to read window state: host silent")});
}

TEST(FullscreenController, AnAnswerAfterDisposeDoesNothing) {
    FakeWindow window;
    window.queryGate.emplace();
    auto controller = std::make_unique<FullscreenController>(window.signal(), window.backend());
    // Runs up to the closed gate, so the controller is destroyed while its query is still pending.
    auto probe = startTask(controller->toggle());
    controller.reset();
    window.queryGate->complete();
    ASSERT_TRUE(probe->done);
    EXPECT_TRUE(window.calls.isEmpty());
}

TEST(FullscreenController, ReportAndItsLines) {
    FakeWindow window;
    FullscreenController controller(window.signal(), window.backend());
    const auto report = controller.report();
    EXPECT_EQ(fullscreenReportLines(report),
              (QStringList{QStringLiteral("Fullscreen:"), QStringLiteral("  Route: osWindow"),
                           QStringLiteral("  Ready: yes")}));
    EXPECT_TRUE(fullscreenReportLines(std::nullopt).isEmpty());
    EXPECT_EQ(report.toString(),
              QStringLiteral("FullscreenReport(mode: osWindow, ready: true, mediaElementBound: false, demoted: false, "
                             "lastFailure: null, documentFullscreenEnabled: null, videoElementFullscreenSupported: null)"));
    int published = 0;
    QObject::connect(&fullscreenReportSignal(), &FullscreenReportSignal::changed, [&published] { ++published; });
    fullscreenReportSignal().set(report);
    // An equal report publishes nothing, which is why the count stays at 1.
    fullscreenReportSignal().set(report);
    EXPECT_EQ(published, 1);
    fullscreenReportSignal().set(std::nullopt);
}

// The Linux backend is the window's own full-screen state.
TEST(FullscreenController, WindowBackend) {
    QWindow window;
    auto backend = NativeFullscreenBackend::forWindow(&window);
    auto query = startTask(backend.isFullScreen());
    ASSERT_TRUE(query->done);
    EXPECT_FALSE(query->value());
    backend.enter();
    // Window states are flags; masking compares the full-screen bit alone, whatever else is set.
    EXPECT_EQ(window.windowStates() & Qt::WindowFullScreen, Qt::WindowFullScreen);
    backend.exit();
    EXPECT_EQ(window.windowStates() & Qt::WindowFullScreen, Qt::WindowStates());
}

}  // namespace
}  // namespace tavro
