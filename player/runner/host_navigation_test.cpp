// The host draws the navigation (TAVRO_HOST_NAV): App's view in the host's
// pane, the host's sidebar or tab bar built from what App publishes, and
// App's now-playing accessory in the host's frame. One run
// in this process with the runner's own host handlers, clicked as a user
// would; and the real executable's screenshots in both host modes.
#include "player/foundation/channels/channel_messenger.h"
#include "player/presentation/app_entry.h"
#include "player/runner/platform/linux/native_tab_bar_plugin.h"
#include "player/runner/platform/linux/window_plugin.h"

#include "tests/support/missing_tool.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/ui_capture.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

QString shellLocation(QQuickWindow* window) {
    QQuickItem* shell = test::findQuickItem(window->contentItem(), q("app-shell"));
    QObject* router = shell ? shell->property("router").value<QObject*>() : nullptr;
    return router ? router->property("location").toString() : QString();
}

TEST(HostNavigation, TheHostSidebarRoutesAppAndHoldsItsAccessory) {
    // A home of its own: the store other tests open stays untouched.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    // One configured source, in the store this process's App opens.
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(root.startsWith(home.path())) << root.toStdString();
    ASSERT_TRUE(test::runDevtool({q("put-account"), root})) << "tavro-devtool put-account failed";

    ChannelEnd& hostEnd = processChannelMessenger().host();
    QTemporaryDir settings;
    host::SidebarOutline sidebar;
    host::SplitViewController split(settings.filePath(q("host.conf")));
    host::NativeTabBarPlugin nav(q("sidebar"), hostEnd, &sidebar, &split, nullptr);
    QQmlApplicationEngine engine;
    ASSERT_TRUE(AppEntry::load(engine));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    ASSERT_NE(window, nullptr);
    host::WindowPlugin windowPlugin(window, hostEnd);
    nav.setWindow(window);
    host::installHostNavigation(engine, window, &nav);

    // App publishes its sidebar; the host draws Downloads among its rows.
    QQuickItem* downloads = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        downloads = test::findQuickItem(window->contentItem(), q("host-row-downloads"));
        return downloads && downloads->isVisible() && downloads->width() > 0 && !shellLocation(window).isEmpty();
    })) << "the host sidebar never showed Downloads";
    EXPECT_EQ(test::findQuickItem(window->contentItem(), q("floating-rail")), nullptr)
        << "with the host's sidebar App draws no rail";
    EXPECT_NE(shellLocation(window), q("/downloads"));

    QTest::mouseClick(window, Qt::LeftButton, {},
                      downloads->mapToScene(QPointF(downloads->width() / 2, downloads->height() / 2)).toPoint());
    EXPECT_TRUE(test::spinUntil([&] { return shellLocation(window) == q("/downloads"); }))
        << "the shell is at " << shellLocation(window).toStdString();
    // App moves the host's highlight to the row of its new location.
    EXPECT_TRUE(test::spinUntil([&] { return nav.selectedId() == q("downloads"); }))
        << "the host highlights " << nav.selectedId().toStdString();

    // App's now-playing accessory lies under App's view beside the sidebar,
    // App's view ending above it; without one App's view reaches the bottom.
    const auto item = [&](const char* name) { return test::findQuickItem(window->contentItem(), q(name)); };
    const auto sceneRect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    MethodChannel app(host::NativeTabBarPlugin::channelName, processChannelMessenger().app());
    const ChannelValue accessory = ChannelValue::Map{
        {q("title"), q("Alpha Film")}, {q("subtitle"), q("Casting to Kitchen")}, {q("artwork"), ChannelValue()},
        {q("symbol"), q("airplayvideo")}, {q("playing"), true}};
    test::runTask(app.invokeMethod(q("setAccessory"), accessory));
    QQuickItem* strip = item("host-accessory");
    QQuickItem* pane = item("host-app-pane");
    QQuickItem* side = item("host-sidebar");
    ASSERT_TRUE(strip && pane && side);
    ASSERT_TRUE(test::spinUntil([&] { return strip->isVisible() && strip->height() > 0; }));
    EXPECT_EQ(item("host-accessory-title")->property("text").toString(), q("Alpha Film"));
    EXPECT_TRUE(item("host-accessory-play-pause")->isVisible());
    EXPECT_DOUBLE_EQ(sceneRect(strip).left(), sceneRect(side).right());
    EXPECT_DOUBLE_EQ(sceneRect(strip).bottom(), window->height());
    EXPECT_DOUBLE_EQ(sceneRect(pane).bottom(), sceneRect(strip).top()) << "App's view ends above it";

    test::runTask(app.invokeMethod(q("setAccessory"), ChannelValue()));
    ASSERT_TRUE(test::spinUntil([&] { return !strip->isVisible(); }));
    EXPECT_DOUBLE_EQ(sceneRect(pane).bottom(), window->height());
}

// The real executable in both host modes, at a page of the shell.
test::Capture captureHostMode(const char* mode, const char* keepAs) {
    QTemporaryDir home;
    if (!test::runDevtool({q("put-account"), test::storeRootIn(home.path())})) {
        test::Capture failed;
        failed.output = q("tavro-devtool put-account failed");
        return failed;
    }
    test::CaptureOptions options;
    options.home = home.path();
    options.location = q("/downloads");
    options.env.insert(q("TAVRO_HOST_NAV"), q(mode));
    options.keepAs = qEnvironmentVariable("TAVRO_BINARY_DIR", q(".")) + q("/screenshots/") + q(keepAs);
    QDir().mkpath(qEnvironmentVariable("TAVRO_BINARY_DIR", q(".")) + q("/screenshots"));
    return test::captureScreen(options);
}

// The first text drawn inside the item named `name`.
const test::CapturedText* textIn(const test::Capture& shot, const QString& name) {
    for (const auto& text : shot.texts)
        if (text.objectName == name || text.path.split(u'/').contains(name)) return &text;
    return nullptr;
}

#define REQUIRE_CAPTURE(shot)                                            \
    if ((shot).skipped) TAVRO_SKIP_MISSING_TOOL() << (shot).skipReason.toStdString(); \
    ASSERT_TRUE((shot).ok()) << (shot).output.toStdString();             \
    ASSERT_FALSE(test::isBlank((shot).image))

TEST(HostNavigation, TheRunnerDrawsTheHostSidebarBesideTheApp) {
    const auto shot = captureHostMode("sidebar", "host_sidebar.png");
    REQUIRE_CAPTURE(shot);
    const auto* downloads = textIn(shot, q("host-row-downloads"));
    ASSERT_NE(downloads, nullptr) << shot.output.toStdString();
    EXPECT_EQ(downloads->text, q("Downloads"));
    EXPECT_FALSE(test::regionIsUniform(shot.image, downloads->rect));
    EXPECT_NE(textIn(shot, q("host-row-settings")), nullptr);
    // The page lies beside the sidebar, not under it.
    const auto* page = textIn(shot, q("downloads-screen"));
    ASSERT_NE(page, nullptr);
    EXPECT_GE(page->rect.left(), downloads->rect.right());
}

TEST(HostNavigation, TheRunnerDrawsTheHostTabBarUnderTheApp) {
    const auto shot = captureHostMode("bar", "host_tab_bar.png");
    REQUIRE_CAPTURE(shot);
    const auto* tab = textIn(shot, q("host-tab-downloads"));
    ASSERT_NE(tab, nullptr) << shot.output.toStdString();
    EXPECT_GT(tab->rect.top(), shot.image.height() / 2) << "the tabs run along the bottom";
    EXPECT_EQ(textIn(shot, q("floating-rail")), nullptr) << "with the host's tab bar App draws no rail";
}

}  // namespace
}  // namespace tavro
