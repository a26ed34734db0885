// Journeys through the host shell: its menus opened by F10, a place reached by
// its shortcut, and quitting from the tray icon's menu as the desktop's tray
// shows it; the window comes back where it was. A double click on the empty
// top band of the window, which maximizes it once the window manager leaves
// the title bar to the application.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, HostMenus) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("gdbus")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "gdbus is not installed";
    EXPECT_EQ(runJourney(q("JourneyHostMenus")), 0);
}

// The session's tray: a StatusNotifierWatcher (python3-dbusmock) with a host
// registered, which the application finds at start and registers its icon
// with. The test then reads and clicks the icon's menu over D-Bus, as a
// desktop's tray does.
class TrayWatcher {
public:
    TrayWatcher() {
        process_.start(q("/usr/bin/python3"), {q("-m"), q("dbusmock"), q("org.kde.StatusNotifierWatcher"),
                                      q("/StatusNotifierWatcher"), q("org.kde.StatusNotifierWatcher")});
        for (int i = 0; i < 100 && !hasName(q("org.kde.StatusNotifierWatcher")); ++i) QThread::msleep(100);
        const QString path = q("/StatusNotifierWatcher");
        const QString watcher = q("org.kde.StatusNotifierWatcher");
        ready_ = gdbus({q("--dest"), watcher, q("--object-path"), path, q("--method"),
                        q("org.freedesktop.DBus.Mock.AddProperties"), watcher,
                        q("{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <0>, "
                          "'RegisteredStatusNotifierItems': <@as []>}")})
                     .has_value();
        for (const char* method : {"RegisterStatusNotifierItem", "RegisterStatusNotifierHost"}) {
            ready_ = ready_ && gdbus({q("--dest"), watcher, q("--object-path"), path, q("--method"),
                                      q("org.freedesktop.DBus.Mock.AddMethod"), watcher, q(method), q("s"), q(""),
                                      q("")})
                                   .has_value();
        }
    }
    ~TrayWatcher() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    bool ready() const { return ready_; }

    static std::optional<QString> gdbus(QStringList args) {
        QProcess p;
        args.prepend(q("--session"));
        args.prepend(q("call"));
        p.start(q("gdbus"), args);
        if (!p.waitForFinished(10000) || p.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static bool hasName(const QString& name) { return names().contains(name); }
    static QStringList names() {
        const auto out = gdbus({q("--dest"), q("org.freedesktop.DBus"), q("--object-path"), q("/org/freedesktop/DBus"),
                                q("--method"), q("org.freedesktop.DBus.ListNames")});
        QStringList found;
        if (!out) return found;
        static const QRegularExpression quoted(q("'([^']*)'"));
        for (auto it = quoted.globalMatch(*out); it.hasNext();) found << it.next().captured(1);
        return found;
    }
    // The bus name the application registered its tray item under (its
    // connection's own name), once it did: the latest registration, as an
    // application started again registers anew.
    static std::optional<QString> itemService() {
        const auto calls = gdbus({q("--dest"), q("org.kde.StatusNotifierWatcher"), q("--object-path"),
                                  q("/StatusNotifierWatcher"), q("--method"), q("org.freedesktop.DBus.Mock.GetCalls")});
        static const QRegularExpression registered(q(R"('RegisterStatusNotifierItem', \[<'([^']+)'>)"));
        std::optional<QString> latest;
        for (auto it = registered.globalMatch(calls.value_or(QString())); it.hasNext();) latest = it.next().captured(1);
        if (latest && !hasName(*latest)) return std::nullopt;
        return latest;
    }

private:
    QProcess process_;
    bool ready_ = false;
};

// Reads the application's tray icon menu as the desktop's tray does, checks
// it holds each of `labels`, and clicks "Quit Tavro Player"; false (the
// test failed) when the icon or the item was not there.
bool quitFromTheTray(const QStringList& labels) {
    std::optional<QString> item;
    for (int i = 0; i < 100 && !(item = TrayWatcher::itemService()); ++i) QThread::msleep(100);
    if (!item) {
        ADD_FAILURE() << "the application registered no tray icon";
        return false;
    }
    // The item names its menu's object; "--" keeps gdbus from reading -1 as an option.
    const auto menuProperty = TrayWatcher::gdbus({q("--dest"), *item, q("--object-path"), q("/StatusNotifierItem"),
                                                  q("--method"), q("org.freedesktop.DBus.Properties.Get"),
                                                  q("org.kde.StatusNotifierItem"), q("Menu")});
    if (!menuProperty) {
        ADD_FAILURE() << "the tray icon names no menu";
        return false;
    }
    const QString menuPath = QRegularExpression(q("objectpath '([^']+)'")).match(*menuProperty).captured(1);
    const auto layout = menuPath.isEmpty() ? std::nullopt
                                           : TrayWatcher::gdbus({q("--dest"), *item, q("--object-path"), menuPath,
                                                                 q("--method"), q("com.canonical.dbusmenu.GetLayout"),
                                                                 q("--"), q("0"), q("-1"), q("@as []")});
    if (!layout) {
        ADD_FAILURE() << "the tray menu could not be read: " << menuProperty->toStdString();
        return false;
    }
    for (const QString& label : labels) EXPECT_TRUE(layout->contains(label)) << label.toStdString();
    const QRegularExpression quitItem(q(R"(\((\d+), \{[^}]*'label': <'Quit Tavro Player'>)"));
    const auto match = quitItem.match(*layout);
    if (!match.hasMatch()) {
        ADD_FAILURE() << "the tray menu has no Quit: " << layout->toStdString();
        return false;
    }
    return TrayWatcher::gdbus({q("--dest"), *item, q("--object-path"), menuPath, q("--method"),
                               q("com.canonical.dbusmenu.Event"), q("--"), match.captured(1), q("clicked"), q("<0>"),
                               q("0")})
        .has_value();
}

class JourneyHostMenus : public Journey {};

TEST_F(JourneyHostMenus, MenusShortcutsAndQuitFromTheTray) {
    TrayWatcher tray;
    ASSERT_TRUE(tray.ready()) << "the tray watcher did not start";
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("host-menus"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    // F10: the menus in the window (this desktop draws no menu bar).
    app.key(q("F10"));
    auto menus = app.waitFor(q("the menus"), [](const Observation& o) { return o.shows(q("Go")) && o.shows(q("Help")); });
    ASSERT_TRUE(menus);
    app.keep(*menus, q("menus"));
    app.keys(q("Down"), 4);
    app.key(q("Right"));
    ASSERT_TRUE(app.waitFor(q("the Go menu"), [](const Observation& o) { return o.shows(q("TV Shows")); }));
    app.key(q("Escape"));
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the menus closed"), [](const Observation& o) { return !o.shows(q("TV Shows")); }));

    // The Downloads place by its shortcut, then home by its own and a film.
    app.key(q("ctrl+alt+l"));
    ASSERT_TRUE(app.waitForItem(q("downloads-screen")));
    app.key(q("ctrl+shift+h"));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));

    // The window somewhere of the person's choosing, then Quit from the tray.
    const auto seen = app.observe();
    ASSERT_TRUE(seen);
    QProcess::execute(q("xdotool"), {q("windowmove"), q("--sync"), seen->window, q("140"), q("90")});
    QThread::msleep(1500);  // the place is saved half a second after the last move
    const auto geometry = [](const QString& window) {
        QProcess p;
        p.start(q("xdotool"), {q("getwindowgeometry"), window});
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput()).section(u'\n', 1).trimmed();
    };
    const QString before = geometry(seen->window);

    ASSERT_TRUE(quitFromTheTray({q("Search"), q("Downloads"), q("Settings")}));
    EXPECT_EQ(app.waitForExit(), 0) << app.log().right(3000).toStdString();
    EXPECT_EQ(faultLines(app.log()), QStringList());

    // The next start puts the window back.
    if (auto failure = app.restart()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForLibrary(app));
    const auto again = app.observe();
    ASSERT_TRUE(again);
    EXPECT_EQ(geometry(again->window), before);
    app.finish({kAlphaFilm});
    EXPECT_EQ(app.quit(), 0);
}

// Every way out of a playing film (the window's close, Ctrl+Q, SIGTERM and
// the tray's Quit) ends the process with 0 and keeps the film's position,
// whichever navigation draws the shell: App's own, or the host's tab bar
// or sidebar (TAVRO_HOST_NAV), whose frame holds App's view and has to go
// before the window does.
void leaveEveryWay(const QString& navigation) {
    TrayWatcher tray;
    ASSERT_TRUE(tray.ready()) << "the tray watcher did not start";
    const QString film = q("Echo Film");
    QTemporaryDir library;
    ASSERT_TRUE(writeFilm(library.path(), film, filmBytes(180)));
    QMap<QString, QString> env;
    if (!navigation.isEmpty()) env.insert(q("TAVRO_HOST_NAV"), navigation);
    JourneyApp app(q("quit-") + (navigation.isEmpty() ? q("app-nav") : navigation));
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addOwnFolder(app, library.path(), {film}));
    ASSERT_TRUE(openTitle(app, film));
    auto started = playOrResumeFromPage(app);
    ASSERT_TRUE(started);
    // Half a minute in: a position under 30 s is not offered to resume.
    app.keys(q("Right"), 3);
    ASSERT_TRUE(waitForPositionNear(app, 30, q("three seeks forward")));

    std::vector<WayOut> exits = waysOut(app);
    exits.push_back({q("the tray's Quit"), [&] { return quitFromTheTray({}) ? app.waitForExit() : -1; }});
    int watchUntil = 33;
    for (const WayOut& exit : exits) {
        SCOPED_TRACE(exit.name.toStdString());
        const auto leftAt = playUntil(app, watchUntil);
        ASSERT_TRUE(leftAt);
        app.wakePointer();
        EXPECT_EQ(exit.leave(), 0) << app.log().right(3000).toStdString();
        EXPECT_EQ(faultLines(app.log()), QStringList());
        if (auto failure = app.restart(env)) FAIL() << failure->toStdString();
        if (exit.name == q("window closed")) {
            // The film's card under Continue Watching opens its menu on a
            // right click (drawn without a binding loop, which the end of
            // the journey would find in the log), and Escape closes it.
            const auto cardOf = [](const Observation& o) -> const CapturedText* {
                for (const auto& item : o.items)
                    if (item.objectName.startsWith(q("home-continue-")) && item.objectName != q("home-continue-watching"))
                        return &item;
                return nullptr;
            };
            const auto card = app.waitFor(q("the film under Continue Watching"), [&](const Observation& o) {
                return o.settled && cardOf(o);
            }, 30s);
            ASSERT_TRUE(card);
            app.rightClick(*cardOf(*card));
            ASSERT_TRUE(app.waitForText(q("Remove from Continue Watching"), 20s));
            app.key(q("Escape"));
            ASSERT_TRUE(app.waitFor(q("the menu closed"), [](const Observation& o) {
                return !o.shows(q("Remove from Continue Watching"));
            }, 20s));
        }
        // Home now leads with the film begun: its hero's "More info" opens its page.
        ASSERT_TRUE(app.clickItem(q("source-home-hero-more")));
        ASSERT_TRUE(app.waitForItem(q("detail-play")));
        started = playOrResumeFromPage(app);
        ASSERT_TRUE(started);
        EXPECT_LE(std::abs(*started - *leftAt), 2)
            << exit.name.toStdString() << ": left at " << *leftAt << " s, resumed at " << *started << " s";
        watchUntil = *started + 3;
    }
    app.finish({film});
    EXPECT_EQ(app.quit(), 0);
}

TEST(Journeys, QuitWithAppNavigation) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("gdbus")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "gdbus is not installed";
    EXPECT_EQ(runJourney(q("JourneyQuitWithAppNavigation")), 0);
}
TEST(Journeys, QuitWithHostTabBar) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("gdbus")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "gdbus is not installed";
    EXPECT_EQ(runJourney(q("JourneyQuitWithHostTabBar")), 0);
}
TEST(Journeys, QuitWithHostSidebar) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("gdbus")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "gdbus is not installed";
    EXPECT_EQ(runJourney(q("JourneyQuitWithHostSidebar")), 0);
}

class JourneyQuitWithAppNavigation : public Journey {};
class JourneyQuitWithHostTabBar : public Journey {};
class JourneyQuitWithHostSidebar : public Journey {};
TEST_F(JourneyQuitWithAppNavigation, EveryWayOutEndsCleanlyAndKeepsThePosition) { leaveEveryWay({}); }
TEST_F(JourneyQuitWithHostTabBar, EveryWayOutEndsCleanlyAndKeepsThePosition) { leaveEveryWay(q("bar")); }
TEST_F(JourneyQuitWithHostSidebar, EveryWayOutEndsCleanlyAndKeepsThePosition) { leaveEveryWay(q("sidebar")); }

TEST(Journeys, TitleBarDoubleClick) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyTitleBar")), 0);
}

QString xprop(const QString& window, const char* property) {
    QProcess p;
    p.start(q("xprop"), {q("-id"), window, q(property)});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Whether the window manager keeps the window maximized.
bool maximized(const QString& window) {
    return xprop(window, "_NET_WM_STATE").contains(q("_NET_WM_STATE_MAXIMIZED_VERT"));
}

// The frame the window manager draws around the window: left, right, top,
// bottom.
QList<int> frameExtents(const QString& window) {
    QList<int> sides;
    for (const QString& part : xprop(window, "_NET_FRAME_EXTENTS").section(u'=', 1).split(u','))
        sides << part.trimmed().toInt();
    return sides;
}

void doubleClick(const QString& window, int x, int y) {
    QProcess::execute(q("xdotool"), {q("mousemove"), q("--window"), window, QString::number(x), QString::number(y),
                                     q("click"), q("--repeat"), q("2"), q("--delay"), q("80"), q("1")});
}

// Waits for `done`, reading the window manager's state every 100 ms for
// at most 20 s.
bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        QThread::msleep(100);
    }
    return done();
}

// Openbox as it comes, with one more key: Super+F12 takes its decorations
// off the active window (and puts them back), as a window manager that
// leaves the title bar to the application has it.
class JourneyTitleBar : public Journey {
protected:
    QStringList windowManagerArguments() const override {
        QFile defaults(q("/etc/xdg/openbox/rc.xml"));
        if (!defaults.open(QIODevice::ReadOnly)) return {};
        QString config = QString::fromUtf8(defaults.readAll());
        config.replace(q("<keyboard>"),
                       q("<keyboard><keybind key=\"W-F12\"><action name=\"ToggleDecorations\"/></keybind>"));
        QFile file(config_.filePath(q("rc.xml")));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(config.toUtf8());
        return {q("--config-file"), file.fileName()};
    }

private:
    QTemporaryDir config_;
};

TEST_F(JourneyTitleBar, ADoubleClickOnEmptyTitleSpaceMaximizesOnlyWithoutTheDesktopsTitleBar) {
    JourneyApp app(q("title-bar"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    const auto seen = app.observe();
    ASSERT_TRUE(seen);
    const QString window = seen->window;
    app.keep(*seen, q("decorated"));
    ASSERT_FALSE(maximized(window));
    const QList<int> decorated = frameExtents(window);
    ASSERT_EQ(decorated.size(), 4) << xprop(window, "_NET_FRAME_EXTENTS").toStdString();
    ASSERT_GT(decorated[2], decorated[3]) << "openbox draws a title bar above the window";

    // Under the desktop's title bar a double click in the window's top band
    // is only a double click on the page: openbox's title bar does the
    // title bar's work.
    const QPoint empty(seen->image().width() / 2, 16);
    doubleClick(window, empty.x(), empty.y());

    // The window manager's decorations off.
    ASSERT_TRUE(app.activate());
    app.key(q("super+F12"));
    ASSERT_TRUE(waitUntil([&] {
        const QList<int> sides = frameExtents(window);
        return sides.size() == 4 && sides[2] <= sides[3];
    })) << xprop(window, "_NET_FRAME_EXTENTS").toStdString();
    // The first double click left the window as it was.
    ASSERT_FALSE(maximized(window));
    doubleClick(window, empty.x(), empty.y());
    ASSERT_TRUE(waitUntil([&] { return maximized(window); }))
        << xprop(window, "_NET_WM_STATE").toStdString() << app.log().right(4000).toStdString();
    const auto big = app.observe();
    ASSERT_TRUE(big);
    app.keep(*big, q("maximized"));

    // Again: the window comes back to its size.
    doubleClick(window, empty.x(), empty.y());
    ASSERT_TRUE(waitUntil([&] { return !maximized(window); })) << xprop(window, "_NET_WM_STATE").toStdString();
    app.finish({q("Add")});
    EXPECT_EQ(app.quit(), 0);
}

}  // namespace
}  // namespace tavro::test
