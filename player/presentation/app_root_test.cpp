#include "player/presentation/app_entry.h"

#include "tests/support/run_task.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Without any configured source the router opens the add-source chooser.
TEST(AppRoot, LoadsAndRoutesToAddingASource) {
    // A fresh user: nothing stored by earlier runs on this machine.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QQmlApplicationEngine engine;
    ASSERT_TRUE(AppEntry::load(engine));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("app-root"));
    EXPECT_EQ(window->title(), QStringLiteral("Tavro Player Dev"));
    ASSERT_TRUE(test::spinUntil(
        [&] { return window->findChild<QQuickItem*>(QStringLiteral("add-source-screen")) != nullptr; }));
    auto* page = window->findChild<QQuickItem*>(QStringLiteral("add-source-screen"));
    auto* title = page->findChild<QQuickItem*>(QStringLiteral("sources-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Add a server"));
}

}  // namespace
}  // namespace tavro
