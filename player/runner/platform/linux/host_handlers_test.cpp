/*
 * Plays App's part on the method channels of the Linux host and checks how its window, sidebar,
 * menu and app delegate handlers answer and what they report. AppSide sends requests, waits for
 * each answer and records the calls that come back from the host as events. Answers can be checked
 * at once, while events arrive later, so tests spin until the expected number or name is there.
 * Most tests build the handler on the host end of a ChannelMessenger first and AppSide on the
 * other end after it. Objects handed to a handler by pointer, such as a window, an outline or a
 * split, belong to the test.
 */
#include "player/runner/platform/linux/app_delegate.h"
#include "player/runner/platform/linux/app_menu.h"
#include "player/runner/platform/linux/native_tab_bar_plugin.h"
#include "player/runner/platform/linux/window_plugin.h"

#include "tests/fakes/fake_portal_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// App's side of the channel: requests out, the host's events recorded.
struct AppSide {
    // The handler stores the call before it answers, so an event is visible to a test even while
    // its answer is held back. It keeps `this`, so an AppSide must not be moved.
    explicit AppSide(ChannelMessenger& m, const QString& name) : channel(name, m.app()) {
        channel.setMethodCallHandler([this](MethodCall call) {
            events.push_back(call);
            return answer(this);
        });
    }
    // A static coroutine with a pointer parameter: the pointer is copied into the coroutine's
    // frame and stays valid across co_await, whereas captures would live in the lambda object. The
    // AppSide itself has to outlive an answer that is still waiting.
    static QCoro::Task<MethodResult> answer(AppSide* self) {
        while (self->holdClose) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return MethodSuccess{};
    }
    MethodResult call(const char* method, ChannelValue arguments = {}) {
        return test::runTask(channel.invokeMethod(QString::fromLatin1(method), std::move(arguments)));
    }
    QStringList eventNames() const {
        QStringList names;
        for (const auto& e : events) names << e.method;
        return names;
    }
    MethodChannel channel;
    std::vector<MethodCall> events;
    // While this is true, the answer to every event is withheld, not just the one to
    // "closeRequested"; the flag is looked at again every 5 ms.
    bool holdClose = false;
};

// Sends the numbers unchecked, so tests can also pass a negative, infinite or NaN side and watch
// it being refused.
ChannelValue rect(double x, double y, double w, double h) {
    return ChannelValue::Map{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), w},
                             {QStringLiteral("height"), h}};
}

// The delegate comes first in the process: the engine's variable replaces
// whatever was set, and until launch has finished there are no menus (the
// tray asks for none).
TEST(LinuxAppDelegate, SetsTheEngineVariableAtOnceAndHasNoMenusBeforeLaunch) {
    // The opposite value is set first, so a constructor that wrote the variable just when it was
    // missing would fail the check below.
    qputenv("MPVBUNDLE", "false");
    host::AppDelegate delegate;
    EXPECT_EQ(qgetenv("MPVBUNDLE"), QByteArray("true"));
    EXPECT_EQ(delegate.appMenu(), nullptr);
}

TEST(LinuxWindowPlugin, AnswersTheWindowRequests) {
    ChannelMessenger messenger;
    // Held by pointer so that the test can destroy the window further down while the plugin lives
    // on.
    auto window = std::make_unique<QWindow>();
    window->setGeometry(100, 100, 640, 480);
    window->show();
    host::WindowPlugin plugin(window.get(), messenger.host());
    AppSide app(messenger, host::WindowPlugin::channelName);

    const auto areas = app.call("getWorkAreas");
    // `list` points into `areas`, which is why the answer is kept in a variable of its own.
    const auto* list = std::get<MethodSuccess>(areas).value.list();
    ASSERT_TRUE(list && !list->empty());
    EXPECT_EQ(*list->front().value(QStringLiteral("isPrimary")), ChannelValue(true));

    EXPECT_EQ(app.call("setBounds", rect(300, 200, 800, 600)), MethodResult(MethodSuccess{}));
    // The position and size come back as doubles, so 300.0 and not 300 is compared. The value is
    // copied out of the temporary answer before that goes away.
    const auto bounds = std::get<MethodSuccess>(app.call("getBounds")).value;
    EXPECT_EQ(*bounds.value(QStringLiteral("x")), ChannelValue(300.0));
    EXPECT_EQ(*bounds.value(QStringLiteral("width")), ChannelValue(800.0));
    EXPECT_EQ(app.call("isMaximized"), MethodResult(MethodSuccess{false}));
    EXPECT_EQ(app.call("setAspectRatio", ChannelValue::Map{{QStringLiteral("ratio"), 1.5}}),
              MethodResult(MethodSuccess{}));

    // A width of -1 is a proper number but no size, and it is refused like an argument of the
    // wrong type.
    const auto bad = app.call("setBounds", rect(0, 0, -1, 10));
    ASSERT_TRUE(std::holds_alternative<MethodError>(bad));
    EXPECT_EQ(std::get<MethodError>(bad).code, QStringLiteral("bad_args"));
    EXPECT_EQ(app.call("setAlwaysOnTop", ChannelValue::Map{{QStringLiteral("value"), true}}),
              MethodResult(MethodSuccess{}));
    EXPECT_TRUE(window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(app.call("somethingElse"), MethodResult(MethodNotImplemented{}));

    // Moves and resizes are events and may come after the answer to setBounds, hence the wait.
    // "resized" gets no wait of its own, so it has to be there by the time "moved" is.
    ASSERT_TRUE(test::spinUntil([&] { return app.eventNames().contains(QStringLiteral("moved")); }));
    EXPECT_TRUE(app.eventNames().contains(QStringLiteral("resized")));

    // The plugin was given a plain pointer and has to notice that the window is destroyed. From
    // then on getBounds answers with an error, while getWorkAreas, which needs no window, still
    // succeeds.
    window.reset();
    const auto gone = app.call("getBounds");
    ASSERT_TRUE(std::holds_alternative<MethodError>(gone));
    EXPECT_EQ(std::get<MethodError>(gone), (MethodError{QStringLiteral("no_window"), QStringLiteral("The app window is gone"), {}}));
    EXPECT_TRUE(std::holds_alternative<MethodSuccess>(app.call("getWorkAreas")));
}

TEST(LinuxWindowPlugin, TheWindowClosesOnlyOnceAppHasAnswered) {
    ChannelMessenger messenger;
    QWindow window;
    window.show();
    host::WindowPlugin plugin(&window, messenger.host());
    AppSide app(messenger, host::WindowPlugin::channelName);
    // Set before close(), as the answer could otherwise arrive before the test has looked at the
    // window.
    app.holdClose = true;
    window.close();
    ASSERT_TRUE(test::spinUntil([&] { return app.eventNames().contains(QStringLiteral("closeRequested")); }));
    // The window is still shown after App got the request, so the first close was turned down and
    // not merely delayed on the screen.
    EXPECT_TRUE(window.isVisible());
    // The waiting answer sees the change at its next 5 ms look and returns; the plugin then closes
    // the window by itself.
    app.holdClose = false;
    EXPECT_TRUE(test::spinUntil([&] { return !window.isVisible(); }));
}

TEST(LinuxNativeTabBarPlugin, DrivesTheSidebarAndReportsChoices) {
    ChannelMessenger messenger;
    QTemporaryDir settings;
    host::SidebarOutline outline;
    // The split gets a settings file in a temporary folder, so no state of the real user or of
    // another test leaks in.
    host::SplitViewController split(settings.filePath(QStringLiteral("host.conf")));
    QWindow window;
    window.setGeometry(100, 100, 900, 600);
    window.show();
    host::NativeTabBarPlugin nav(QStringLiteral("sidebar"), messenger.host(), &outline, &split, &window);
    AppSide app(messenger, host::NativeTabBarPlugin::channelName);
    EXPECT_EQ(app.call("mode"), MethodResult(MethodSuccess{QStringLiteral("sidebar")}));
    EXPECT_EQ(app.call("layout"), MethodResult(MethodSuccess{ChannelValue::Map{{QStringLiteral("sidebar"), true}}}));
    // The title is the id in capitals, for example "HOME" for "home", so an id and a title cannot
    // be mistaken for each other.
    auto item = [](const char* id, const char* kind, bool enabled = true) {
        return ChannelValue(ChannelValue::Map{{QStringLiteral("id"), id},
                                              {QStringLiteral("title"), QString::fromLatin1(id).toUpper()},
                                              {QStringLiteral("symbol"), "circle"},
                                              {QStringLiteral("enabled"), enabled},
                                              {QStringLiteral("kind"), kind}});
    };
    auto section = [](const char* id, ChannelValue title, ChannelValue::List items) {
        return ChannelValue(ChannelValue::Map{
            {QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("items"), items}});
    };
    // The main list gets four rows: 0 "search", 1 the heading "Library", 2 "home" and 3 "movies".
    // A section without a title adds no heading. From the trailing section, "downloads" becomes
    // footer row 0, and the action becomes a command and not a row.
    const ChannelValue sidebar = ChannelValue::Map{
        {QStringLiteral("sections"),
         ChannelValue::List{section("leading", ChannelValue(), {item("search", "destination")}),
                            section("library", QStringLiteral("Library"),
                                    {item("home", "destination"), item("movies", "destination", false)}),
                            section("trailing", ChannelValue(),
                                    {item("action:edit-sidebar", "action"), item("downloads", "destination")})}}};
    // Collects the chromeLeading value of each inset report so far, in order of arrival, and
    // passes over other events. It reads the list anew on each call, so it can serve as the
    // condition of a wait.
    auto insets = [&] {
        std::vector<double> values;
        for (const auto& e : app.events)
            if (e.method == QStringLiteral("insetsChanged"))
                values.push_back(*e.arguments.value(QStringLiteral("chromeLeading"))->toDouble());
        return values;
    };

    // Every model is followed by an inset report, even an unchanged one.
    EXPECT_EQ(app.call("setSidebar", sidebar), MethodResult(MethodSuccess{}));
    EXPECT_EQ(app.call("setSidebar", sidebar), MethodResult(MethodSuccess{}));
    EXPECT_EQ(outline.rows()->rowCount(), 4);
    EXPECT_EQ(outline.footerRows()->rowCount(), 1);
    EXPECT_EQ(outline.commands().size(), 1u);
    ASSERT_TRUE(test::spinUntil([&] { return insets().size() == 2; }));
    // Both reports say 0, as the sidebar is open and its toggle covers nothing of App's view.
    EXPECT_EQ(insets(), (std::vector<double>{0, 0}));

    app.call("select", QStringLiteral("home"));
    // Row 2 and not 1, because the heading "Library" takes a row of its own.
    EXPECT_EQ(outline.rows()->highlighted(), 2);
    EXPECT_EQ(nav.selectedId(), QStringLiteral("home"));
    outline.propose(false, 3, QStringLiteral("click 1"));  // disabled
    // The first argument picks the footer, so this is row 0 there, "downloads", and not "search"
    // in the main list.
    outline.propose(true, 0, QStringLiteral("click 2"));
    outline.perform(QStringLiteral("action:edit-sidebar"));
    // Three choices were made but two are reported: the disabled row 3 sends nothing. The two
    // events checked next are then the footer row and the command, in the order they were made.
    ASSERT_TRUE(test::spinUntil([&] { return app.eventNames().count(QStringLiteral("tabSelected")) == 2; }));
    EXPECT_EQ(app.events[app.events.size() - 2].arguments, ChannelValue(QStringLiteral("downloads")));
    EXPECT_EQ(app.events.back().arguments, ChannelValue(QStringLiteral("action:edit-sidebar")));
    EXPECT_EQ(outline.rows()->highlighted(), 2) << "the host moves its highlight only on select";
    app.call("select", 7);
    EXPECT_EQ(outline.rows()->highlighted(), -1) << "a number clears the highlight as null does";

    // Collapsed, the toggle ending at x 38 reaches 47 into App's view; the
    // same value is not told twice; hiding the chrome hides the toggle.
    split.setToggleRightEdge(38);
    // The edge of 38 was set while the sidebar was open and changed nothing, so no report was sent
    // for it. Collapsing gives 47, the edge 0 gives 0, and 38 gives 47 again, which makes three
    // new reports after the first two.
    split.toggle();
    split.setToggleRightEdge(0);
    split.setToggleRightEdge(38);
    ASSERT_TRUE(test::spinUntil([&] { return insets().size() == 5; }));
    EXPECT_EQ(insets(), (std::vector<double>{0, 0, 47, 0, 47}));
    app.call("setVisible", false);
    // Hiding the chrome forces the collapse through a state of its own and leaves the user's
    // choice alone, so that choice can come back below.
    EXPECT_TRUE(split.forcedCollapsed());
    app.call("setVisible", "no");
    EXPECT_FALSE(split.forcedCollapsed()) << "not a boolean: the chrome shows";
    EXPECT_TRUE(split.collapsed()) << "the user's collapse is back";

    EXPECT_EQ(app.call("systemAccent"), MethodResult(MethodSuccess{qint64(0xFF0A84FF)})) << "no portal: the default";
    // A request this host does not know is answered as not implemented, unlike the known but
    // ignored ones in LogsEachIgnoredMethodOnce.
    EXPECT_EQ(app.call("clearSelection"), MethodResult(MethodNotImplemented{}));
}

// "Show Sidebar" and the sidebar's commands lead the View menu, replaced by
// each new sidebar; a disabled command is listed but does nothing.
TEST(LinuxNativeTabBarPlugin, PutsTheSidebarCommandsInTheViewMenu) {
    ChannelMessenger messenger;
    QTemporaryDir settings;
    host::SidebarOutline outline;
    host::SplitViewController split(settings.filePath(QStringLiteral("host.conf")));
    host::NativeTabBarPlugin nav(QStringLiteral("sidebar"), messenger.host(), &outline, &split, nullptr);
    AppSide app(messenger, host::NativeTabBarPlugin::channelName);
    host::AppMenu menu(nullptr, messenger.host());
    nav.setAppMenu(&menu);
    // Looks the menu up again on each use, so a check made after setSidebar sees the new entries.
    // The lambda has to return a menu or throw, and googletest reports the exception as a failure
    // of the test.
    auto viewMenu = [&]() -> const host::Menu& {
        for (const auto& top : menu.menuBar().items)
            if (top.title == QStringLiteral("View")) return top.items;
        throw std::runtime_error("no View menu");
    };
    // Returns a copy of the entry, which stays usable when a later setSidebar replaces the menu's
    // own entries.
    auto find = [&](const char* title) {
        for (const auto& entry : viewMenu())
            if (entry.title == QString::fromUtf8(title)) return entry;
        throw std::runtime_error(title);
    };
    auto command = [](const char* id, const char* title, bool enabled) {
        return ChannelValue(ChannelValue::Map{{QStringLiteral("id"), id}, {QStringLiteral("title"), title},
                                              {QStringLiteral("symbol"), "plus"}, {QStringLiteral("kind"), "action"},
                                              {QStringLiteral("enabled"), enabled}});
    };
    // Wraps the items in a single trailing section without a title, the place from which actions
    // become commands.
    auto sidebarWith = [](ChannelValue::List items) {
        return ChannelValue(ChannelValue::Map{{QStringLiteral("sections"),
                                               ChannelValue::List{ChannelValue::Map{{QStringLiteral("id"), "trailing"},
                                                                                    {QStringLiteral("items"), items}}}}});
    };
    // The entry is there once before App has sent any sidebar, so it does not depend on the
    // commands.
    EXPECT_EQ(host::dumpMenu(viewMenu()).count(QStringLiteral("Show Sidebar")), 1);

    app.call("setSidebar", sidebarWith({command("action:edit", "Edit Sidebar", true),
                                        command("action:new", "New Filter", false)}));
    // The host adds this character to each command's title: "Edit Sidebar" sent by App is listed
    // as "Edit Sidebar…". App's titles come without it.
    const QString ellipsis(QChar(0x2026));
    QStringList titles;
    for (const auto& entry : viewMenu()) titles << (entry.separator ? QStringLiteral("---") : entry.title);
    // The separator follows the last command, so the sidebar's entries form a group of their own
    // above "Toggle Full Screen".
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Show Sidebar"), QStringLiteral("Edit Sidebar") + ellipsis,
                                   QStringLiteral("New Filter") + ellipsis, QStringLiteral("---"),
                                   QStringLiteral("Toggle Full Screen")}));
    EXPECT_EQ(find("Show Sidebar").shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    const host::MenuItem disabled = find("New Filter\u2026");
    EXPECT_FALSE(menu.isEnabled(disabled));
    // The disabled command is triggered before the enabled one. Had it sent an event, that would
    // have come first and the count below would be 2.
    menu.trigger(disabled);
    menu.trigger(find("Edit Sidebar\u2026"));
    ASSERT_TRUE(test::spinUntil([&] { return app.eventNames().contains(QStringLiteral("tabSelected")); }));
    EXPECT_EQ(app.eventNames().count(QStringLiteral("tabSelected")), 1);
    EXPECT_EQ(app.events.back().arguments, ChannelValue(QStringLiteral("action:edit")));
    // The split starts open, so this entry acts as a toggle and collapses it.
    menu.trigger(find("Show Sidebar"));
    EXPECT_TRUE(split.collapsed());

    // An empty section takes the old commands away, while "Show Sidebar" and its separator stay.
    app.call("setSidebar", sidebarWith({}));
    titles.clear();
    for (const auto& entry : viewMenu()) titles << (entry.separator ? QStringLiteral("---") : entry.title);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Show Sidebar"), QStringLiteral("---"),
                                   QStringLiteral("Toggle Full Screen")}));
}

TEST(LinuxNativeTabBarPlugin, LogsEachIgnoredMethodOnce) {
    ChannelMessenger messenger;
    host::NativeTabBarPlugin nav(QStringLiteral("sidebar"), messenger.host(), nullptr, nullptr, nullptr);
    AppSide app(messenger, host::NativeTabBarPlugin::channelName);
    // The capture starts before the first ignored call, since the one line that is logged comes
    // with that call.
    test::LogCapture log;
    for (const char* method : {"setTabs", "setTabs", "setTabs"})
        EXPECT_EQ(app.call(method, ChannelValue::List{}), MethodResult(MethodSuccess{}));
    // The filter drops unrelated lines, so the comparison proves that three calls left exactly one
    // line.
    EXPECT_EQ(log.lines().filter(QStringLiteral("ignored on Linux")),
              (QStringList{QStringLiteral("[NativeTabBar] setTabs ignored on Linux")}));
    // Without its outline and split the calls still answer.
    EXPECT_EQ(app.call("setSidebar", ChannelValue()), MethodResult(MethodSuccess{}));
    EXPECT_EQ(app.call("select", QStringLiteral("home")), MethodResult(MethodSuccess{}));
    EXPECT_EQ(app.call("setVisible", true), MethodResult(MethodSuccess{}));
}

// App's now-playing accessory in either mode: what the host draws of it, and
// the taps it reports back (play/pause only while the accessory has one).
TEST(LinuxNativeTabBarPlugin, ShowsTheAccessoryAndReportsItsTaps) {
    // Each mode gets its own messenger, plugin and App side, so the event and signal counts below
    // start at zero in both rounds.
    for (const char* mode : {"bar", "sidebar"}) {
        SCOPED_TRACE(mode);
        ChannelMessenger messenger;
        host::NativeTabBarPlugin nav(QString::fromLatin1(mode), messenger.host(), nullptr, nullptr, nullptr);
        AppSide app(messenger, host::NativeTabBarPlugin::channelName);
        QSignalSpy changed(&nav, &host::NativeTabBarPlugin::accessoryChanged);
        // `playing` may be true, false or null, and null stands for an accessory without
        // play/pause. The other fields stay the same, so two calls with equal arguments give equal
        // accessories.
        const auto accessory = [](ChannelValue playing, ChannelValue artwork = {}) {
            return ChannelValue::Map{{QStringLiteral("title"), QStringLiteral("Alpha Film")},
                                     {QStringLiteral("subtitle"), QStringLiteral("Casting to Kitchen")},
                                     {QStringLiteral("artwork"), std::move(artwork)},
                                     {QStringLiteral("symbol"), QStringLiteral("airplayvideo")},
                                     {QStringLiteral("playing"), std::move(playing)}};
        };
        EXPECT_EQ(app.call("setAccessory", accessory(true)), MethodResult(MethodSuccess{}));
        EXPECT_EQ(nav.accessory().value(QStringLiteral("title")), QStringLiteral("Alpha Film"));
        EXPECT_EQ(nav.accessory().value(QStringLiteral("subtitle")), QStringLiteral("Casting to Kitchen"));
        // App names a symbol, "airplayvideo", and the host turns it into the name of the glyph it
        // draws, "cast".
        EXPECT_EQ(nav.accessory().value(QStringLiteral("glyph")), QStringLiteral("cast"));
        EXPECT_EQ(nav.accessory().value(QStringLiteral("artwork")), QString());
        EXPECT_EQ(nav.accessory().value(QStringLiteral("playing")), QVariant(true));
        app.call("setAccessory", accessory(true));
        // The spy counts 1 after two identical calls, so the plugin compares the new accessory
        // with the one it has before it signals.
        EXPECT_EQ(changed.count(), 1) << "the same accessory again changes nothing";

        nav.tapAccessory();
        nav.toggleAccessoryPlayback();
        // Both reports have to arrive before the next part, because the final check relies on
        // exactly these two being in the list.
        ASSERT_TRUE(test::spinUntil([&] { return app.events.size() == 2; }));
        EXPECT_EQ(app.eventNames(), (QStringList{QStringLiteral("accessoryTapped"), QStringLiteral("accessoryPlayPause")}));

        // Connecting: no play/pause to press.
        app.call("setAccessory", accessory(ChannelValue(), QStringLiteral("http://127.0.0.1/poster.jpg")));
        // A null on the channel becomes an invalid QVariant, which differs from false: a paused
        // accessory still has its play/pause.
        EXPECT_FALSE(nav.accessory().value(QStringLiteral("playing")).isValid());
        EXPECT_EQ(nav.accessory().value(QStringLiteral("artwork")), QStringLiteral("http://127.0.0.1/poster.jpg"));
        nav.toggleAccessoryPlayback();

        // Removed: a tap reports nothing.
        app.call("setAccessory", ChannelValue());
        EXPECT_TRUE(nav.accessory().isEmpty());
        nav.tapAccessory();
        app.call("mode");  // a round trip: anything sent before it has arrived
        // The count is still 2: neither the toggle without a playing state nor the tap on the
        // removed accessory sent anything.
        EXPECT_EQ(app.events.size(), 2u) << app.eventNames().join(u',').toStdString();
    }
}

// The desktop's accent, read afresh for every answer and every change the
// portal reports; an unset or malformed accent is the default blue.
TEST(LinuxNativeTabBarPlugin, AnswersAndFollowsTheDesktopAccent) {
    ChannelMessenger messenger;
    // The test keeps a reference to the portal it hands to the plugin, so it can change the
    // settings behind the plugin's back and report them.
    auto portal = std::make_shared<test::FakePortalSettings>();
    host::NativeTabBarPlugin nav(QStringLiteral("sidebar"), messenger.host(), nullptr, nullptr, nullptr, portal);
    AppSide app(messenger, host::NativeTabBarPlugin::channelName);
    const QString ns = QStringLiteral("org.freedesktop.appearance");
    const QString key = QStringLiteral("accent-color");
    EXPECT_EQ(app.call("systemAccent"), MethodResult(MethodSuccess{qint64(0xFF0A84FF)}));
    portal->set(ns, key, test::FakePortalSettings::colour(1.0, 0.5, 0.0));
    // The portal gives each channel as a fraction from 0 to 1. Here 1.0 becomes FF, 0.5 becomes
    // 127.5 and rounds up to 128, or 80 in hex, and 0.0 becomes 00; the leading FF is full
    // opacity.
    EXPECT_EQ(app.call("systemAccent"), MethodResult(MethodSuccess{qint64(0xFFFF8000)}));

    portal->report(ns, key);
    portal->report(ns, key);  // unchanged, told again
    // Values outside 0 to 1 are the portal's way of saying that no accent is set, so the default
    // comes back.
    portal->set(ns, key, test::FakePortalSettings::colour(-1, -1, -1));  // unset
    portal->report(ns, key);
    // A change of another key in the same namespace is no accent change, so the five steps here
    // lead to three events.
    portal->report(ns, QStringLiteral("color-scheme"));
    ASSERT_TRUE(test::spinUntil([&] { return app.events.size() == 3; }));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(app.events[i].method, QStringLiteral("systemAccentChanged"));
    // The first event still carries orange although the portal was changed before the test waited,
    // so the colour is read when the report comes in and not when the event is delivered.
    EXPECT_EQ(app.events[0].arguments, ChannelValue(qint64(0xFFFF8000)));
    EXPECT_EQ(app.events[2].arguments, ChannelValue(qint64(0xFF0A84FF)));
}

// Arguments that are missing, of another type, or numbers that are no finite
// value are refused with the call's argument as the details; nothing changes.
TEST(LinuxWindowPlugin, RefusesBadArgumentsWithTheArgumentAsDetails) {
    ChannelMessenger messenger;
    QWindow window;
    window.setGeometry(100, 100, 640, 480);
    window.show();
    host::WindowPlugin plugin(&window, messenger.host());
    AppSide app(messenger, host::WindowPlugin::channelName);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cases are an infinite position, a number sent as text, no arguments, a missing height,
    // an infinite ratio and a number in place of a boolean. Infinity can be in this table because
    // it equals itself, so the details can be compared.
    const std::pair<const char*, ChannelValue> cases[] = {
        {"setBounds", rect(inf, 0, 800, 600)},
        {"setBounds", ChannelValue::Map{{QStringLiteral("x"), QStringLiteral("10")}, {QStringLiteral("y"), 0.0},
                                        {QStringLiteral("width"), 800.0}, {QStringLiteral("height"), 600.0}}},
        {"setBounds", ChannelValue()},
        {"setMinimumSize", ChannelValue::Map{{QStringLiteral("width"), 400}}},
        {"setAspectRatio", ChannelValue::Map{{QStringLiteral("ratio"), -inf}}},
        {"setAlwaysOnTop", ChannelValue::Map{{QStringLiteral("value"), 1}}},
    };
    // Taken once before all cases and compared after the last one, so a single refused call that
    // still moved the window would show.
    const QRect before = window.geometry();
    for (const auto& [method, arguments] : cases) {
        SCOPED_TRACE(method);
        EXPECT_EQ(app.call(method, arguments),
                  MethodResult(MethodError{QStringLiteral("bad_args"),
                                           QStringLiteral("Bad arguments for ") + QString::fromLatin1(method),
                                           arguments}));
    }
    // NaN is refused too (its details cannot compare equal to themselves).
    for (const char* method : {"setBounds", "setAspectRatio"}) {
        // The comparison goes through std::string because == on two char pointers would compare
        // addresses and not the text.
        const auto refused = app.call(method, method == std::string("setBounds")
                                                  ? rect(0, 0, 800, nan)
                                                  : ChannelValue(ChannelValue::Map{{QStringLiteral("ratio"), nan}}));
        ASSERT_TRUE(std::holds_alternative<MethodError>(refused)) << method;
        EXPECT_EQ(std::get<MethodError>(refused).code, QStringLiteral("bad_args"));
    }
    EXPECT_EQ(window.geometry(), before);
    // A 1 was sent for "setAlwaysOnTop" above; had it passed as true, the hint would be set now.
    EXPECT_FALSE(window.flags() & Qt::WindowStaysOnTopHint);
}

// App's now-playing record is kept only when all three keys have their
// types; clearing forgets it.
TEST(LinuxAppMenu, KeepsTheNowPlayingRecord) {
    ChannelMessenger messenger;
    // The menu works without a window here, as this test uses its channel and none of its
    // shortcuts.
    host::AppMenu menu(nullptr, messenger.host());
    AppSide app(messenger, host::AppMenu::channelName);

    const ChannelValue record = ChannelValue::Map{{QStringLiteral("title"), QStringLiteral("Pilot")},
                                                  {QStringLiteral("isPlaying"), true},
                                                  {QStringLiteral("hasNext"), false}};
    EXPECT_EQ(app.call("setNowPlaying", record), MethodResult(MethodSuccess{}));
    ASSERT_TRUE(menu.nowPlaying());
    EXPECT_EQ(*menu.nowPlaying(), (host::NowPlayingState{QStringLiteral("Pilot"), true, false}));

    // The app menu has its own error code, "bad-arguments" and not "bad_args" as in the window
    // plugin, and it sends a message with the expected keys instead of the refused argument as
    // details.
    const MethodResult badArguments = MethodError{QStringLiteral("bad-arguments"),
                                                  QStringLiteral("setNowPlaying expects {title, isPlaying, hasNext}"), {}};
    // In turn: "hasNext" is missing, the title is a number, "isPlaying" is text, and there are no
    // arguments at all.
    const ChannelValue cases[] = {
        ChannelValue::Map{{QStringLiteral("title"), QStringLiteral("Pilot")}, {QStringLiteral("isPlaying"), true}},
        ChannelValue::Map{{QStringLiteral("title"), 7}, {QStringLiteral("isPlaying"), true}, {QStringLiteral("hasNext"), false}},
        ChannelValue::Map{{QStringLiteral("title"), QStringLiteral("Pilot")},
                          {QStringLiteral("isPlaying"), QStringLiteral("yes")},
                          {QStringLiteral("hasNext"), false}},
        ChannelValue(),
    };
    for (const ChannelValue& arguments : cases) EXPECT_EQ(app.call("setNowPlaying", arguments), badArguments);
    EXPECT_EQ(menu.nowPlaying()->title, QStringLiteral("Pilot")) << "a refused record changes nothing";

    // Clearing leaves no record at all, which differs from a record with an empty title.
    EXPECT_EQ(app.call("clearNowPlaying"), MethodResult(MethodSuccess{}));
    EXPECT_FALSE(menu.nowPlaying());
    EXPECT_EQ(app.call("showMenu"), MethodResult(MethodNotImplemented{}));
}

// The window's shortcuts send the Go menu's commands to App.
TEST(LinuxAppMenu, ShortcutsSendTheMenuCommands) {
    ChannelMessenger messenger;
    QWindow window;
    window.setGeometry(50, 50, 320, 240);
    window.show();
    window.requestActivate();
    // A window's shortcuts work while it is active, so the test stops here if activation fails;
    // the key presses below would lead nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    host::AppMenu menu(&window, messenger.host());
    AppSide app(messenger, host::AppMenu::channelName);

    // The four presses are Ctrl+1 for "/movies", Ctrl+Alt+L for "/downloads", Ctrl+[ for "back"
    // and Ctrl+comma for "/settings". Their order matters, as the checks below pick the events by
    // index.
    QTest::keyClick(&window, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_BracketLeft, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    // The wait accepts four or more events, and the exact list of names after it then fails if a
    // press was sent twice.
    ASSERT_TRUE(test::spinUntil([&] { return app.events.size() >= 4; }));
    EXPECT_EQ(app.eventNames(), (QStringList{QStringLiteral("navigate"), QStringLiteral("navigate"),
                                             QStringLiteral("back"), QStringLiteral("navigate")}));
    EXPECT_EQ(app.events[0].arguments, ChannelValue(QStringLiteral("/movies")));
    EXPECT_EQ(app.events[1].arguments, ChannelValue(QStringLiteral("/downloads")));
    EXPECT_EQ(app.events[3].arguments, ChannelValue(QStringLiteral("/settings")));
}

}  // namespace
