/*
 * Checks the parsing of host values, the two chrome sources, the hiding of the window buttons and
 * the hit test of the title band. The channel tests put a messenger between the app's end and a
 * fake host, which can answer a call or hold it back to fix the order of events. The button tests
 * work on process-wide signals and hooks, so they set their starting values and undo their hooks
 * at the end. The hit test runs against a small QML scene built from text.
 */
#include "player/presentation/widgets/window_chrome/window_chrome.h"

#include "player/core/window/window_controllers.h"

#include "tests/fakes/fake_channel_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

using B = WindowButton;

TEST(DecorationLayout, Parsing) {
    struct Row {
        const char* text;
        DecorationLayout expected;
    };
    // The rows that expect the defaults have no known name on either side; one known name on one
    // side is enough to leave the other side empty.
    const std::vector<Row> rows = {
        {"close,minimize:maximize", {{B::close, B::minimize}, {B::maximize}}},
        {" close , menu :", {{B::close}, {}}},
        {"appmenu:", DecorationLayout::defaults()},
        {"a:b:close", DecorationLayout::defaults()},
        {"", DecorationLayout::defaults()},
        {":minimize,maximize,close", {{}, {B::minimize, B::maximize, B::close}}},
        {"icon,close", {{B::close}, {}}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(parseDecorationLayout(QString::fromLatin1(row.text)), row.expected)
            << row.text << " gave " << parseDecorationLayout(QString::fromLatin1(row.text)).toString().toStdString();
    }
    EXPECT_EQ(DecorationLayout::defaults().toString(),
              QStringLiteral("DecorationLayout(start: [], end: [WindowButton.minimize, WindowButton.maximize, "
                             "WindowButton.close])"));
}

TEST(WindowFrameState, OnlyExactTrueCounts) {
    // A bare string is no map, so no key is looked up and each field stays false.
    EXPECT_EQ(WindowFrameState::fromChannel(QStringLiteral("x")), WindowFrameState{});
    // Three ways to be read: true counts, the number 1 does not, and the missing fullscreen key
    // stays false.
    EXPECT_EQ(WindowFrameState::fromChannel(ChannelValue::Map{{QStringLiteral("maximized"), true},
                                                              {QStringLiteral("tiled"), 1},
                                                              {QStringLiteral("solidFrame"), true}}),
              (WindowFrameState{true, false, false, true}));
}

TEST(ChromeSources, WithoutAHostTheDefaultsStayAfterOneLogLine) {
    ChannelMessenger messenger;
    DecorationLayoutSource layout(messenger.app());
    WindowFrameStateSource frame(messenger.app());
    // Started after the sources are built, so the two lines counted below come from the loads
    // alone.
    test::LogCapture log;
    test::runTask(layout.load());
    test::runTask(frame.load());
    EXPECT_EQ(layout.value(), DecorationLayout::defaults());
    EXPECT_EQ(frame.value(), WindowFrameState{});
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[DecorationLayout] Failed to read the layout: ")));
    EXPECT_TRUE(log.lines()[1].startsWith(QStringLiteral("[WindowFrameState] Failed to read the window state: ")));
}

TEST(ChromeSources, AnEventThatArrivesWhileTheLoadWaitsWins) {
    ChannelMessenger messenger;
    test::FakeChannelHost host(messenger.host());
    // The holds are set before the loads start; otherwise the host could answer before the events
    // are sent.
    host.hold(window_chrome::frameChannel, QStringLiteral("getWindowState"));
    host.hold(window_chrome::chromeChannel, QStringLiteral("getDecorationLayout"));
    WindowFrameStateSource frame(messenger.app());
    DecorationLayoutSource layout(messenger.app());
    QSignalSpy frameChanged(&frame, &WindowFrameStateSource::changed);
    auto frameLoad = frame.load();
    auto layoutLoad = layout.load();
    // Both loads must have reached the host first. An event sent earlier could be counted before
    // its load, and then the load's answer would rightly win.
    ASSERT_TRUE(test::spinUntil([&] { return host.heldCount() == 2; }));
    // Events travel the other way: the host's end calls a method that the source handles.
    MethodChannel frameHost(window_chrome::frameChannel, messenger.host());
    MethodChannel chromeHost(window_chrome::chromeChannel, messenger.host());
    auto frameEvent =
        frameHost.invokeMethod(QStringLiteral("onWindowStateChanged"), ChannelValue::Map{{QStringLiteral("tiled"), true}});
    auto layoutEvent = chromeHost.invokeMethod(QStringLiteral("onDecorationLayoutChanged"), QStringLiteral("close:"));
    ASSERT_TRUE(test::spinUntil([&] { return frame.value().tiled && !layout.value().start.empty(); }));
    // An empty answer would parse to an all-false frame and the default layout, so an outdated
    // load that still published would show in the values below.
    host.releaseHeld(ChannelValue());
    test::runTask(std::move(frameLoad));
    test::runTask(std::move(layoutLoad));
    EXPECT_EQ(frame.value(), (WindowFrameState{false, true, false, false}));
    EXPECT_EQ(layout.value(), (DecorationLayout{{B::close}, {}}));
    // One change for the event, none for the late answer.
    EXPECT_EQ(frameChanged.count(), 1);
}

TEST(WindowButtons, HidingInFullScreenSendsNothingAndFrameCallsPublishTheLastValueOnce) {
    ChannelMessenger messenger;
    test::FakeChannelHost host(messenger.host());
    host.answer(window_chrome::chromeChannel, QStringLiteral("setTrafficLightsHidden"));
    setWindowChromeChannelEnd(&messenger.app());
    // The signals outlive a test, so both get a known value before anything is checked.
    windowFullscreenSignal().set(true);
    windowButtonsHiddenSignal().set(false);
    setWindowButtonsHidden(true);
    // No frame hooks are installed yet, so the signal changes within the call, full screen or not.
    EXPECT_TRUE(windowButtonsHiddenSignal().value());
    setWindowButtonsHidden(false);
    // The wait may run out without failing; the assertion after it reports the real number of
    // calls.
    test::spinUntil([&] { return host.calls(window_chrome::chromeChannel).size() == 1; });
    ASSERT_EQ(host.calls(window_chrome::chromeChannel).size(), 1u);
    // Of the two calls so far only the one that shows the buttons was sent, because hiding in full
    // screen stays inside the app.
    EXPECT_EQ(host.calls(window_chrome::chromeChannel)[0].arguments,
              ChannelValue(ChannelValue::Map{{QStringLiteral("hidden"), false}}));
    windowFullscreenSignal().set(false);

    bool building = true;
    std::vector<std::function<void()>> afterFrame;
    // The hooks refer to locals of this test by reference, so they must be removed before it ends.
    setWindowButtonsFramePhase({[&] { return building; }, [&](std::function<void()> fn) { afterFrame.push_back(fn); }});
    QSignalSpy published(&windowButtonsHiddenSignal(), &WindowSignal::changed);
    // Full screen is off now, so each of these three calls is sent; with the one from before, the
    // host counts four.
    setWindowButtonsHidden(true);
    setWindowButtonsHidden(false);
    setWindowButtonsHidden(true);
    EXPECT_EQ(published.count(), 0);
    // The first call scheduled the callback, and the other two only replaced the pending value.
    EXPECT_EQ(afterFrame.size(), 1u);
    building = false;
    for (auto& fn : afterFrame) fn();
    // The signal stood at false before the frame, so ending at true is a single change.
    EXPECT_EQ(published.count(), 1);
    EXPECT_TRUE(windowButtonsHiddenSignal().value());
    // Each call still reaches the host.
    EXPECT_TRUE(test::spinUntil([&] { return host.calls(window_chrome::chromeChannel).size() == 4; }));
    // Leaves no hook or channel end behind that points into this test.
    setWindowButtonsFramePhase({});
    setWindowChromeChannelEnd(nullptr);
}

TEST(WindowButtons, AFailedReportIsLogged) {
    ChannelMessenger messenger;
    // Nothing answers on the host's side of this messenger, so the call fails, and runTask still
    // returns because the failure is only logged.
    setWindowChromeChannelEnd(&messenger.app());
    test::LogCapture log;
    test::runTask(reportMacTitleBarPointerDown());
    EXPECT_TRUE(log.joined().startsWith(QStringLiteral("[TitleBarDoubleClick] Failed to report the pointer down: ")));
    setWindowChromeChannelEnd(nullptr);
}

TEST(TitleBand, APressCountsAsOnAControlWhereTheWindowWouldDeliverItToOne) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Each case has a stretch of its own in the scene. The last item is hidden and covers
    // everything with a mouse area: if hidden items were searched, the points that expect false
    // would all land on a control.
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        Item {
            width: 500; height: 100
            Text { x: 0; width: 100; height: 40; text: "Title" }
            MouseArea { x: 100; width: 50; height: 40 }
            MouseArea { x: 150; width: 50; height: 40; enabled: false }
            Flickable {
                x: 200; width: 100; height: 40; contentHeight: 80
                Rectangle { width: 50; height: 40; TapHandler {} }
            }
            MouseArea { x: 300; width: 100; height: 40 }
            Item { x: 300; width: 100; height: 40; z: 1 }
            Item {
                x: 400; width: 100; height: 40; clip: true
                MouseArea { y: 40; width: 100; height: 40 }
            }
            ToolBar {
                y: 50; width: 200; height: 40
                Button { x: 150; width: 50; height: 40 }
            }
            Text { x: 300; y: 50; width: 100; height: 40; textFormat: Text.RichText; text: "<a href='x'>link</a>" }
            Item { anchors.fill: parent; visible: false; MouseArea { anchors.fill: parent } }
        })",
                      QUrl());
    // Owns the root item, and with it the whole scene. It is null when the QML does not load,
    // which the assertion below reports with the component's own message.
    std::unique_ptr<QObject> made(component.create());
    auto* root = qobject_cast<QQuickItem*>(made.get());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    // The point (350, 20) meets the plain item with z 1 first; that takes nothing, so the search
    // goes on to the mouse area beneath. The point (450, 60) lies in a mouse area that begins at y
    // 40 of its parent, but the parent clips at height 40, so the area is never reached. At (270,
    // 20) the scrolling view itself takes the press, right of its 50 wide rectangle.
    const struct {
        double x, y;
        bool control;
        const char* what;
    } cases[] = {
        {50, 20, false, "a text"},
        {120, 20, true, "a mouse area"},
        {170, 20, false, "a disabled mouse area"},
        {210, 20, true, "a tap handler inside a scrolling view"},
        {270, 20, false, "a scrolling view's empty part"},
        {350, 20, true, "a mouse area under a plain item"},
        {450, 60, false, "a mouse area clipped away"},
        {450, 20, false, "nothing in a clipping item"},
        {50, 70, false, "a tool bar's empty part"},
        {170, 70, true, "a button on a tool bar"},
        {305, 55, true, "a text's link"},
        {390, 80, false, "a text beside its link"},
    };
    for (const auto& c : cases) EXPECT_EQ(landsOnControl(root, QPointF(c.x, c.y)), c.control) << c.what;
}

}  // namespace
