#include "player/presentation/app_entry.h"

#include "packages/vitreon/src/kit/glass_sheets.h"
#include "player/core/navigation/navigator.h"
#include "player/foundation/inherited_scope/inherited_scope.h"
#include "tests/support/run_task.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A fresh user: nothing stored by earlier runs on this machine.
class AppRoot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home_.path() + QStringLiteral("/cache")).toUtf8());
    }
    QTemporaryDir home_;
};

QQuickItem* addSourcePage(QQuickWindow* window) {
    if (!test::spinUntil([&] { return window->findChild<QQuickItem*>(QStringLiteral("add-source-screen")) != nullptr; }))
        return nullptr;
    return window->findChild<QQuickItem*>(QStringLiteral("add-source-screen"));
}

// Without any configured source the router opens the add-source chooser.
TEST_F(AppRoot, LoadsAndRoutesToAddingASource) {
    QQmlApplicationEngine engine;
    ASSERT_TRUE(AppEntry::load(engine));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("app-root"));
    EXPECT_EQ(window->title(), QStringLiteral("Tavro Player Dev"));
    auto* page = addSourcePage(window);
    ASSERT_NE(page, nullptr);
    auto* title = page->findChild<QQuickItem*>(QStringLiteral("sources-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Add a server"));
}

// A glass sheet opened on a page is a popup of that page's navigator: it
// sits on top of the page and Back closes it, dismissed.
TEST_F(AppRoot, AGlassSheetIsAPopupOfItsPagesNavigator) {
    QQmlApplicationEngine engine;
    ASSERT_TRUE(AppEntry::load(engine));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    ASSERT_NE(window, nullptr);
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

}  // namespace
}  // namespace tavro
