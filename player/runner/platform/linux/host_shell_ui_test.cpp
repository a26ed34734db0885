// The host's sidebar, split and in-window menus in a real window: a private
// X server with openbox, a stand-in page for App, the user's clicks and keys
// sent by xdotool, and screenshots of each state kept under screenshots/.
#include "player/foundation/channels/channel_messenger.h"
#include "player/runner/platform/linux/app_menu.h"
#include "player/runner/platform/linux/host_menus.h"
#include "player/runner/platform/linux/native_tab_bar_plugin.h"

#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/ui_capture.h"
#include "tests/support/xvfb_session.h"

#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(HostShell, UnderXvfb) {
    if (auto missing = missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    for (const char* tool : {"openbox", "xdotool"})
        if (QStandardPaths::findExecutable(q(tool)).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << tool << " is not installed";
    EXPECT_EQ(runUnderXvfb(q("HostShellInside")), 0);
}

QString run(const char* program, const QStringList& args) {
    QProcess p;
    p.start(q(program), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

ChannelValue row(const char* id, const char* title, const char* symbol, ChannelValue::Map more = {}) {
    ChannelValue::Map map{{q("id"), id}, {q("title"), title}, {q("symbol"), symbol}};
    for (auto& entry : more) map.push_back(std::move(entry));
    return map;
}

ChannelValue section(const char* id, ChannelValue title, ChannelValue::List items) {
    return ChannelValue::Map{{q("id"), id}, {q("title"), std::move(title)}, {q("items"), std::move(items)}};
}

// What App sends for a library with a server header, two groups (one
// row disabled, one with a badge), a footer and two commands.
ChannelValue librarySidebar() {
    return ChannelValue::Map{{q("sections"), ChannelValue::List{
        section("leading", ChannelValue(), {row("action:source-header", "Living Room NAS", "server.rack",
                                                {{q("kind"), "action"}}),
                                            row("search", "Search", "magnifyingglass")}),
        section("library", "Library", {row("home", "Home", "house.fill"),
                                       row("movies", "Movies", "film.fill", {{q("enabled"), false}}),
                                       row("shows", "Shows", "tv.fill", {{q("badge"), "12"}})}),
        section("filters", "Filters", {row("unwatched", "Unwatched", "no.such.symbol")}),
        section("trailing", ChannelValue(), {row("action:edit-sidebar", "Edit Sidebar", "slider.horizontal.3",
                                                 {{q("kind"), "action"}}),
                                             row("action:new-filter", "New Filter", "plus",
                                                 {{q("kind"), "action"}, {q("enabled"), false}}),
                                             row("downloads", "Downloads", "arrow.down.circle.fill"),
                                             row("settings", "Settings", "gearshape.fill")}),
    }}};
}

// The window with App's stand-in page, the host's navigation and menus, and
// App's end of the two channels.
class Shell {
public:
    Shell() : split_(settings_.filePath(q("host.conf"))) {
        wm_.start(q("openbox"), {});
        wm_.waitForStarted();
        QThread::msleep(500);
        appNav_.setMethodCallHandler([this](MethodCall call) {
            events_.push_back(call);
            return answer();
        });
        window_ = std::make_unique<QQuickWindow>();
        nav_ = std::make_unique<host::NativeTabBarPlugin>(q("sidebar"), messenger_.host(), &outline_, &split_,
                                                          window_.get());
        QQmlComponent page(&engine_);
        page.setData(R"(import QtQuick
            Rectangle {
                anchors.fill: parent
                color: "#101418"
                Text { objectName: "stand-in-page"; x: 60; y: 60; text: "App page"; color: "white"; font.pixelSize: 28 }
            })", QUrl());
        auto* standIn = qobject_cast<QQuickItem*>(page.create());
        standIn->setParent(window_.get());
        standIn->setParentItem(window_->contentItem());
        window_->setColor(QColor(11, 11, 12));
        window_->resize(1000, 700);
        host::installHostNavigation(engine_, window_.get(), nav_.get());
        menu_ = std::make_unique<host::AppMenu>(window_.get(), messenger_.host());
        nav_->setAppMenu(menu_.get());
        menus_ = std::make_unique<host::HostMenus>(*menu_, engine_, window_.get());
        window_->show();
        spinUntil([&] { return window_->isExposed(); });
        id_ = QString::number(window_->winId());
        run("xdotool", {q("windowactivate"), q("--sync"), id_});
        spinUntil([&] { return window_->isActive(); });
    }
    ~Shell() {
        menus_.reset();
        menu_.reset();
        window_.reset();  // the navigation's items go before the plugin they show
        nav_.reset();
        wm_.terminate();
        wm_.waitForFinished(3000);
    }

    MethodResult call(const char* method, ChannelValue arguments = {}) {
        return runTask(appNav_.invokeMethod(q(method), std::move(arguments)));
    }
    QStringList chosen() const {
        QStringList ids;
        for (const auto& e : events_)
            if (e.method == q("tabSelected")) ids << *e.arguments.toString();
        return ids;
    }
    std::vector<double> insets() const {
        std::vector<double> values;
        for (const auto& e : events_)
            if (e.method == q("insetsChanged")) values.push_back(*e.arguments.value(q("chromeLeading"))->toDouble());
        return values;
    }
    QQuickItem* item(const QString& name) { return findQuickItem(window_->contentItem(), name); }
    QRect rectOf(QQuickItem* item) const {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    }
    // Clicks and keys as the user gives them, through the X server.
    void click(QQuickItem* item) {
        const QPoint p = window_->mapToGlobal(rectOf(item).center());
        run("xdotool", {q("mousemove"), QString::number(p.x()), QString::number(p.y()), q("click"), q("1")});
    }
    void key(const char* name) { run("xdotool", {q("key"), q(name)}); }

    // The window as drawn once `ready` accepts it (icons paint on a later
    // frame than their rows), kept as screenshots/<name>.
    QImage screenshot(const char* name, const std::function<bool(const QImage&)>& ready = {}) {
        QImage image;
        spinUntil([&] {
            image = window_->grabWindow();
            return !ready || ready(image);
        });
        const QString folder = qEnvironmentVariable("TAVRO_BINARY_DIR", q(".")) + q("/screenshots");
        QDir().mkpath(folder);
        image.save(folder + q("/") + q(name));
        return image;
    }
    // The texts shown under `root` whose region of `image` holds one colour
    // (drawn nowhere).
    QStringList undrawnTexts(const QImage& image, QQuickItem* root) {
        QStringList missing;
        if (!root) return {q("<no root>")};
        const QVariant text = root->property("text");
        if (text.isValid() && !text.toString().isEmpty() && isShownOnScreen(root) &&
            regionIsUniform(image, rectOf(root)))
            missing << text.toString();
        for (QQuickItem* child : root->childItems()) missing << undrawnTexts(image, child);
        return missing;
    }

    host::SidebarOutline& outline() { return outline_; }
    host::SplitViewController& split() { return split_; }
    QQuickWindow& window() { return *window_; }

private:
    static QCoro::Task<MethodResult> answer() { co_return MethodSuccess{}; }

    QTemporaryDir settings_;
    QProcess wm_;
    ChannelMessenger messenger_;
    host::SidebarOutline outline_;
    host::SplitViewController split_;
    QQmlEngine engine_;
    std::unique_ptr<host::NativeTabBarPlugin> nav_;
    MethodChannel appNav_{host::NativeTabBarPlugin::channelName, messenger_.app()};
    std::vector<MethodCall> events_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<host::AppMenu> menu_;
    std::unique_ptr<host::HostMenus> menus_;
    QString id_;
};

TEST(HostShellInside, SidebarSplitKeysAndMenus) {
    if (!insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
    Shell shell;
    ASSERT_TRUE(shell.window().isActive()) << "openbox did not activate the window";
    ASSERT_EQ(shell.call("setSidebar", librarySidebar()), MethodResult(MethodSuccess{}));
    ASSERT_EQ(shell.call("select", "home"), MethodResult(MethodSuccess{}));

    // The sidebar: header, groups, a disabled row, a badge, the footer.
    auto iconOf = [&](const char* id) {
        QRect icon = shell.rectOf(shell.item(q("host-row-") + q(id)));
        icon.setWidth(30);
        return icon;
    };
    const char* const iconRows[] = {"home", "movies", "unwatched", "downloads"};
    ASSERT_TRUE(spinUntil([&] { return shell.item(q("host-row-downloads")) != nullptr; }));
    // App's icons beside the rows (a circle for the unknown symbol).
    QImage image = shell.screenshot("host_shell_sidebar.png", [&](const QImage& shot) {
        return std::none_of(std::begin(iconRows), std::end(iconRows),
                            [&](const char* id) { return regionIsUniform(shot, iconOf(id)); });
    });
    for (const char* id : iconRows) EXPECT_FALSE(regionIsUniform(image, iconOf(id))) << "no icon beside " << id;
    ASSERT_FALSE(isBlank(image));
    QQuickItem* sidebar = shell.item(q("host-sidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(shell.undrawnTexts(image, sidebar), QStringList());
    const QStringList texts = shownTexts(sidebar);
    for (const char* text : {"LR", "Living Room NAS", "Library", "Home", "Movies", "Shows", "12", "Filters",
                             "Unwatched", "Downloads", "Settings"})
        EXPECT_TRUE(texts.contains(q(text))) << text << " is not shown: " << texts.join(q(", ")).toStdString();
    QQuickItem* header = shell.item(q("host-row-action:source-header"));
    QQuickItem* home = shell.item(q("host-row-home"));
    QQuickItem* movies = shell.item(q("host-row-movies"));
    QQuickItem* downloads = shell.item(q("host-row-downloads"));
    ASSERT_TRUE(header && home && movies && downloads);
    EXPECT_EQ(header->height(), 44);
    EXPECT_GT(shell.rectOf(downloads).top(), shell.window().height() - 80) << "the footer sits at the bottom";
    // The disabled row is dimmer than an enabled one.
    auto brightest = [&](QQuickItem* row) {
        int best = 0;
        const QRect r = shell.rectOf(row);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 30; x < r.left() + 90; ++x) best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    EXPECT_LT(brightest(movies) + 40, brightest(shell.item(q("host-row-shows"))));
    // App's page lies beside the sidebar.
    QQuickItem* page = shell.item(q("stand-in-page"));
    ASSERT_NE(page, nullptr);
    EXPECT_GE(shell.rectOf(page).left(), 240 + 60);

    // A click reports its row; each arrow key press the next row once (a
    // disabled one nothing); the highlight stays until App moves it.
    shell.click(home);
    ASSERT_TRUE(spinUntil([&] { return shell.chosen().size() == 1; }));
    shell.key("Up");    // past the Library header to Search
    shell.key("Down");  // Movies, disabled: nothing
    shell.key("Up");    // Search again, from the highlight that stayed
    ASSERT_TRUE(spinUntil([&] { return shell.chosen().size() >= 3; }));
    EXPECT_EQ(shell.chosen(), (QStringList{q("home"), q("search"), q("search")}));
    EXPECT_EQ(shell.outline().rows()->highlighted(), shell.outline().rows()->indexOf(q("home")));
    shell.call("select", "search");
    shell.key("Up");
    ASSERT_TRUE(spinUntil([&] { return shell.chosen().size() >= 4; }));
    EXPECT_EQ(shell.chosen().back(), q("action:source-header"));

    // The commands on a secondary click, the disabled one dimmed.
    const QPoint p = shell.window().mapToGlobal(shell.rectOf(home).center());
    run("xdotool", {q("mousemove"), QString::number(p.x()), QString::number(p.y()), q("click"), q("3")});
    QQuickItem* menu = shell.item(q("host-command-menu"));
    ASSERT_TRUE(menu && spinUntil([&] { return menu->isVisible(); }));
    shell.click(shell.item(q("host-command-action:new-filter")));
    shell.click(shell.item(q("host-command-action:edit-sidebar")));
    ASSERT_TRUE(spinUntil([&] { return shell.chosen().size() >= 5; }));
    EXPECT_EQ(shell.chosen().back(), q("action:edit-sidebar"));
    EXPECT_FALSE(menu->isVisible());

    // F10 opens the menus in the window (no desktop menu bar here).
    auto hostMenus = [&] { return findQuickObject(shell.window().contentItem(), q("hostMenus")); };
    shell.key("F10");
    ASSERT_TRUE(spinUntil([&] { return hostMenus() && hostMenus()->property("opened").toBool(); }))
        << "F10 opened no menu";
    auto* menuItems = hostMenus()->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(menuItems, nullptr);
    image = shell.screenshot("host_shell_menu.png", [&](const QImage& shot) {
        return shell.undrawnTexts(shot, menuItems).isEmpty();
    });
    const QStringList menuTexts = shownTexts(menuItems);
    for (const char* title : {"Edit", "View", "Go", "Help"})
        EXPECT_TRUE(menuTexts.contains(q(title))) << title << ": " << menuTexts.join(q(", ")).toStdString();
    EXPECT_EQ(shell.undrawnTexts(image, menuItems), QStringList());
    shell.key("Escape");
    ASSERT_TRUE(spinUntil([&] { return !hostMenus(); })) << "the menus stay open";

    // Collapsed by its toggle: App's page takes the width, and App learns
    // how far the toggle reaches into it.
    shell.click(shell.item(q("host-sidebar-toggle")));
    ASSERT_TRUE(spinUntil([&] { return shell.split().collapsed(); }));
    ASSERT_TRUE(spinUntil([&] { return !shell.insets().empty() && shell.insets().back() == 47; }));
    image = shell.screenshot("host_shell_collapsed.png");
    EXPECT_FALSE(isShownOnScreen(sidebar));
    EXPECT_LT(shell.rectOf(page).left(), 100);
    EXPECT_EQ(shell.undrawnTexts(image, shell.window().contentItem()), QStringList());
    shell.click(shell.item(q("host-sidebar-toggle")));
    ASSERT_TRUE(spinUntil([&] { return !shell.split().collapsed(); }));
    // The View menu's "Show Sidebar" by its keys.
    shell.key("ctrl+alt+s");
    ASSERT_TRUE(spinUntil([&] { return shell.split().collapsed(); }));
    shell.key("ctrl+alt+s");
    ASSERT_TRUE(spinUntil([&] { return !shell.split().collapsed(); }));

    // A payload that is no sidebar empties it; the split and App stay.
    shell.call("setSidebar", "no sidebar");
    ASSERT_TRUE(spinUntil([&] { return shell.outline().rows()->rowCount() == 0; }));
    image = shell.screenshot("host_shell_empty.png");
    EXPECT_TRUE(isShownOnScreen(sidebar));
    EXPECT_EQ(shell.item(q("host-row-home")), nullptr);
    EXPECT_EQ(shownTexts(sidebar), QStringList());
    EXPECT_FALSE(regionIsUniform(image, shell.rectOf(page)));
}

}  // namespace
}  // namespace tavro::test
