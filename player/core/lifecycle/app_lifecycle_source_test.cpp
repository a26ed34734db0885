/*
 * Checks the mapping from one observation to a lifecycle state as a table, then follows a real
 * window through showing, minimising, restoring and hiding. The live test spins the event loop
 * until a state arrives, because the source looks at the windows in a queued step and the window
 * system answers in its own time. It needs a QGuiApplication, without which the source connects to
 * nothing.
 */
#include "player/core/lifecycle/app_lifecycle_source.h"

#include "tests/support/run_task.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using S = AppLifecycleState;

TEST(LifecycleStateFor, MapsWhatTheWindowSystemSays) {
    struct Case {
        Qt::ApplicationState app;
        int visible;
        int minimised;
        bool hadWindow;
        std::optional<S> expected;
    };
    // Some rows depend on the order of the checks: suspension gives paused even before the first
    // window, and an active application with no visible window is hidden, not resumed.
    const Case cases[] = {
        {Qt::ApplicationActive, 0, 0, false, std::nullopt},  // start-up, no window yet
        {Qt::ApplicationInactive, 0, 0, false, std::nullopt},
        {Qt::ApplicationSuspended, 0, 0, false, S::paused},
        {Qt::ApplicationActive, 1, 0, true, S::resumed},
        {Qt::ApplicationInactive, 1, 0, true, S::inactive},  // focus elsewhere, window still seen
        {Qt::ApplicationInactive, 1, 1, true, S::hidden},    // the only window minimised
        {Qt::ApplicationInactive, 2, 1, true, S::inactive},  // one of two minimised
        {Qt::ApplicationActive, 0, 0, true, S::hidden},      // every window closed
        {Qt::ApplicationHidden, 1, 0, true, S::hidden},
        {Qt::ApplicationSuspended, 1, 0, true, S::paused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lifecycleStateFor(c.app, c.visible, c.minimised, c.hadWindow), c.expected)
            << "app state " << int(c.app) << ", visible " << c.visible << ", minimised " << c.minimised;
    }
}

std::vector<S> statesOf(const QSignalSpy& spy) {
    std::vector<S> states;
    for (const auto& args : spy) states.push_back(args.at(0).value<S>());
    return states;
}

TEST(AppLifecycleSource, FollowsTheWindowsOfTheApplication) {
    AppLifecycleSource source;
    // Attached before the event loop turns, so it is in place when the look queued by the
    // constructor runs.
    QSignalSpy spy(&source, &AppLifecycleSource::changed);
    QCoreApplication::processEvents();
    EXPECT_EQ(source.state(), S::resumed);
    EXPECT_TRUE(spy.isEmpty()) << "no window yet: nothing to report";

    QWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    // The state is resumed before a window exists and would end the wait at once; the spy makes it
    // last until the source has reported something.
    ASSERT_TRUE(test::spinUntil([&] { return source.state() == S::resumed && !spy.isEmpty(); }))
        << "showing and activating the first window";

    window.showMinimized();
    ASSERT_TRUE(test::spinUntil([&] { return source.state() == S::hidden; }));

    window.showNormal();
    window.requestActivate();
    ASSERT_TRUE(test::spinUntil([&] { return source.state() == S::resumed; }));

    window.hide();
    ASSERT_TRUE(test::spinUntil([&] { return source.state() == S::hidden; }));

    const auto states = statesOf(spy);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), S::hidden);
    for (size_t i = 1; i < states.size(); ++i) EXPECT_NE(states[i], states[i - 1]) << "a repetition was sent";

    // Quitting is the last word: nothing is reported after it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
    // Invoking the signal by name emits it without ending the application. The connected slot runs
    // within that call, so the state can be checked with no turn of the event loop.
    EXPECT_EQ(source.state(), S::detached);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(source.state(), S::detached);
}

}  // namespace
}  // namespace tavro
