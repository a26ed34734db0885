#include "player/presentation/app_entry.h"

#include "packages/vitreon/src/kit/glass_sheets.h"
#include "player/core/navigation/navigator.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/router/app_router.h"
#include "player/core/router/screen_registry.h"
#include "player/core/startup/build_channel.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "player/foundation/state/observed_value.h"
#include "tests/support/fresh_app.h"
#include "tests/support/run_task.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

// The application as a fresh user starts it (nothing stored by earlier runs
// on this machine). Start-up runs once per process, so the tests share it.
class AppRoot : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A page with no screen built for it yet, reachable without sources.
        qputenv("TAVRO_DEBUG_ROUTES", "1");
        ScreenRegistry::addDebugRoute({QStringLiteral("/debug/unbuilt"), QStringLiteral("debug_unbuilt"),
                                       NavigatorKind::root, QUrl(QString::fromLatin1(ScreenRegistry::placeholderUrl))});
        test::FreshApp::start();
    }
    void SetUp() override {
        ASSERT_TRUE(app.loaded);
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        ASSERT_NE(window, nullptr);
    }
    test::FreshApp& app = test::FreshApp::start();
    QQmlApplicationEngine& engine = app.engine;
    QQuickWindow* window = nullptr;
};

QQuickItem* addSourcePage(QQuickWindow* window) {
    if (!test::spinUntil([&] { return window->findChild<QQuickItem*>(QStringLiteral("add-source-screen")) != nullptr; }))
        return nullptr;
    return window->findChild<QQuickItem*>(QStringLiteral("add-source-screen"));
}

// Start-up runs, then, without any configured source, the router opens the
// add-source chooser.
TEST_F(AppRoot, LoadsAndRoutesToAddingASource) {
    EXPECT_EQ(window->objectName(), QStringLiteral("app-root"));
    auto* page = addSourcePage(window);
    ASSERT_NE(page, nullptr);
    // The splash has no title; the application has the build channel's.
    EXPECT_EQ(window->title(), applicationTitle(build_channel::current()));
    auto* title = page->findChild<QQuickItem*>(QStringLiteral("sources-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Add a server"));
}

// A glass sheet opened on a page is a popup of that page's navigator: it
// sits on top of the page and Back closes it, dismissed.
TEST_F(AppRoot, AGlassSheetIsAPopupOfItsPagesNavigator) {
    auto* page = addSourcePage(window);
    ASSERT_NE(page, nullptr);
    auto* navigator = qobject_cast<Navigator*>(InheritedScope::lookup(page, QStringLiteral("navigator")).value<QObject*>());
    ASSERT_NE(navigator, nullptr);
    const int depth = navigator->depth();

    QQmlComponent content(&engine);
    content.setData("import QtQuick\nItem { implicitHeight: 120 }", QUrl());
    QObject* sheet = vitreon::GlassSheets::show(page, &content, {{QStringLiteral("reducedMotion"), true}});
    ASSERT_NE(sheet, nullptr);
    QSignalSpy finished(sheet, SIGNAL(finished(QVariant)));
    ASSERT_EQ(navigator->depth(), depth + 1);
    EXPECT_TRUE(navigator->top()->isPopup());
    EXPECT_EQ(navigator->top()->item(), sheet);
    ASSERT_TRUE(test::spinUntil([&] { return sheet->property("opened").toBool(); }));

    EXPECT_TRUE(navigator->pop());
    ASSERT_TRUE(test::spinUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(finished.first().value(0).isValid());
    EXPECT_EQ(navigator->depth(), depth);
}

// A screen that is not built yet is never a dead end: Escape leaves it, and
// so does its Go Back button, which holds the focus.
TEST_F(AppRoot, APlaceholderPageHasAWayBack) {
    auto* page = addSourcePage(window);
    ASSERT_NE(page, nullptr);
    auto* router = qobject_cast<AppRouter*>(InheritedScope::lookup(page, QStringLiteral("router")).value<QObject*>());
    ASSERT_NE(router, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QString chooser = router->location();
    const auto focusedBack = [&] {
        QQuickItem* focused = window->activeFocusItem();
        return focused && focused->objectName() == QStringLiteral("placeholder-back");
    };
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Space)}) {
        SCOPED_TRACE(key);
        router->push(QStringLiteral("/debug/unbuilt"));
        ASSERT_TRUE(test::spinUntil([&] { return window->findChild<QQuickItem*>(QStringLiteral("debug_unbuilt")); }));
        ASSERT_TRUE(test::spinUntil(focusedBack)) << "the Go Back button has the focus";
        QTest::keyClick(window, Qt::Key(key));
        ASSERT_TRUE(test::spinUntil([&] { return router->location() == chooser; })) << router->location().toStdString();
    }
}

// A player that shows its video on the native HDR surface makes the
// window's on-screen-display glass dry: it cannot sample that surface.
TEST_F(AppRoot, TheOnScreenGlassFollowsTheVideoSurface) {
    ASSERT_NE(addSourcePage(window), nullptr);
    QQuickItem* host = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->metaObject()->indexOfProperty("videoSurfaceOutput") >= 0) host = item;
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(window->contentItem());
    ASSERT_NE(host, nullptr) << "no on-screen-display glass host";
    ProviderContainer* container = ProviderScope::of(window->contentItem()->childItems().value(0));
    ASSERT_NE(container, nullptr);
    auto* surface = container->notifier(videoSurfaceOutputProvider).get();
    const int player = 0;
    EXPECT_FALSE(host->property("videoSurfaceOutput").toBool());
    surface->claim(&player);
    EXPECT_TRUE(test::spinUntil([&] { return host->property("videoSurfaceOutput").toBool(); }));
    surface->release(&player);
    EXPECT_TRUE(test::spinUntil([&] { return !host->property("videoSurfaceOutput").toBool(); }));
}

}  // namespace
}  // namespace tavro
