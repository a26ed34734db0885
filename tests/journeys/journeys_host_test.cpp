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
    // connection's own name), once it did.
    static std::optional<QString> itemService() {
        const auto calls = gdbus({q("--dest"), q("org.kde.StatusNotifierWatcher"), q("--object-path"),
                                  q("/StatusNotifierWatcher"), q("--method"), q("org.freedesktop.DBus.Mock.GetCalls")});
        static const QRegularExpression registered(q(R"('RegisterStatusNotifierItem', \[<'([^']+)'>)"));
        const auto match = calls ? registered.match(*calls) : QRegularExpressionMatch();
        return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
    }

private:
    QProcess process_;
    bool ready_ = false;
};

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

    std::optional<QString> item;
    for (int i = 0; i < 100 && !(item = TrayWatcher::itemService()); ++i) QThread::msleep(100);
    ASSERT_TRUE(item) << "the application registered no tray icon";
    // The item names its menu's object; "--" keeps gdbus from reading -1 as an option.
    const auto menuProperty = TrayWatcher::gdbus({q("--dest"), *item, q("--object-path"), q("/StatusNotifierItem"),
                                                  q("--method"), q("org.freedesktop.DBus.Properties.Get"),
                                                  q("org.kde.StatusNotifierItem"), q("Menu")});
    ASSERT_TRUE(menuProperty);
    const QString menuPath = QRegularExpression(q("objectpath '([^']+)'")).match(*menuProperty).captured(1);
    ASSERT_FALSE(menuPath.isEmpty()) << menuProperty->toStdString();
    const auto layout = TrayWatcher::gdbus({q("--dest"), *item, q("--object-path"), menuPath, q("--method"),
                                            q("com.canonical.dbusmenu.GetLayout"), q("--"), q("0"), q("-1"),
                                            q("@as []")});
    ASSERT_TRUE(layout);
    for (const char* label : {"Search", "Downloads", "Settings"}) EXPECT_TRUE(layout->contains(q(label))) << label;
    const QRegularExpression quitItem(q(R"(\((\d+), \{[^}]*'label': <'Quit Tavro Player'>)"));
    const auto match = quitItem.match(*layout);
    ASSERT_TRUE(match.hasMatch()) << layout->toStdString();
    ASSERT_TRUE(TrayWatcher::gdbus({q("--dest"), *item, q("--object-path"), menuPath, q("--method"),
                                    q("com.canonical.dbusmenu.Event"), q("--"), match.captured(1), q("clicked"),
                                    q("<0>"), q("0")}));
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
