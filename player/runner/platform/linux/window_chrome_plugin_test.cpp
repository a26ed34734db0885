/*
 * Sends real Qt mouse events to a window and plays the app's part over an in-process messenger,
 * with a fake clock and a fake portal. Each case clicks, advances the clock, reports the pointer
 * down and then compares the window's state. The reports succeed whether or not an action follows,
 * so the window's state is what tells the cases apart.
 */
#include "player/runner/platform/linux/window_chrome_plugin.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/fakes/fake_portal_settings.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

// sendEvent delivers at once, so the plugin's filter has stamped the click before this returns and
// before the caller advances the clock. Only y matters to the filter.
void doubleClickAt(QWindow& window, double y) {
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(100, y), QPointF(100, y), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &event);
}

TEST(WindowChromePlugin, ADoubleClickInTheTitleBandDoesTheDesktopsActionWhenAppReportsItInTime) {
    struct Case {
        const char* action;
        double y;
        // Time between click and report: 200 ms is inside the 500 ms window, 600 ms is past it.
        std::chrono::milliseconds reportAfter;
        Qt::WindowState expected;
        bool fullScreen = false;
    } cases[] = {
        {"toggle-maximize", 10, 200ms, Qt::WindowMaximized},
        {"toggle-maximize", 10, 600ms, Qt::WindowNoState},
        {"toggle-maximize", 60, 200ms, Qt::WindowNoState},  // below the band
        {"minimize", 10, 200ms, Qt::WindowMinimized},
        {"none", 10, 200ms, Qt::WindowNoState},
        // Full screen has no title bar to double click.
        {"toggle-maximize", 10, 200ms, Qt::WindowFullScreen, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " at " + std::to_string(c.y));
        // Everything is built anew for each case, so no stamp or window state carries over.
        FakeClock clock;
        ChannelMessenger messenger;
        QWindow window;
        window.setGeometry(100, 100, 640, 480);
        // Shown before the click, because the filter looks at the window's state when the click
        // arrives.
        if (c.fullScreen) window.showFullScreen();
        else window.show();
        auto portal = std::make_shared<test::FakePortalSettings>();
        portal->set(QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("action-double-click-titlebar"),
                    test::FakePortalSettings::text(QString::fromLatin1(c.action)));
        host::WindowChromePlugin plugin(&window, messenger.host(), portal, clock);
        MethodChannel app(host::WindowChromePlugin::channelName, messenger.app());
        doubleClickAt(window, c.y);
        clock.advance(c.reportAfter);
        EXPECT_EQ(test::runTask(app.invokeMethod(QStringLiteral("titleBarPointerDown"))), MethodResult(MethodSuccess{}));
        // The window system may apply a new state later, hence the wait of up to two seconds.
        // Where no change is expected the condition already holds.
        ASSERT_TRUE(test::spinUntil([&] { return window.windowState() == c.expected; }, 2000ms));
        // The stamp is used once.
        EXPECT_EQ(test::runTask(app.invokeMethod(QStringLiteral("titleBarPointerDown"))), MethodResult(MethodSuccess{}));
        // The clock has not moved since the first report, so a stamp still in place would count as
        // recent at 200 ms and turn a maximized window back to normal.
        EXPECT_EQ(window.windowState(), c.expected);
    }
}

TEST(WindowChromePlugin, KeepsTheButtonsFlagAndAnswersNoErrors) {
    ChannelMessenger messenger;
    // Neither a window nor a portal: the plugin must still serve its channel.
    host::WindowChromePlugin plugin(nullptr, messenger.host(), nullptr);
    MethodChannel app(host::WindowChromePlugin::channelName, messenger.app());
    // The order matters: the first case sets the flag, so the empty map after it shows that a
    // missing value clears it. Text and a bare boolean outside a map count as false too.
    const std::pair<ChannelValue, bool> cases[] = {
        {ChannelValue::Map{{QStringLiteral("hidden"), true}}, true},
        {ChannelValue::Map{}, false},
        {ChannelValue::Map{{QStringLiteral("hidden"), QStringLiteral("yes")}}, false},
        {ChannelValue(true), false},
    };
    for (const auto& [argument, hidden] : cases) {
        EXPECT_EQ(test::runTask(app.invokeMethod(QStringLiteral("setTrafficLightsHidden"), argument)),
                  MethodResult(MethodSuccess{}));
        EXPECT_EQ(plugin.buttonsHidden(), hidden);
    }
    // No window means no click was stamped, so the report succeeds and does nothing.
    EXPECT_EQ(test::runTask(app.invokeMethod(QStringLiteral("titleBarPointerDown"))), MethodResult(MethodSuccess{}));
    EXPECT_EQ(test::runTask(app.invokeMethod(QStringLiteral("getDecorationLayout"))),
              MethodResult(MethodNotImplemented{}));
}

}  // namespace
