#include "player/presentation/app_entry.h"

#include "player/l10n/localizations.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(AppRoot, LoadsAndShowsTheLoadingPage) {
    QQmlApplicationEngine engine;
    ASSERT_TRUE(AppEntry::load(engine));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("app-root"));
    auto* page = window->findChild<QQuickItem*>(QStringLiteral("loading-page"));
    ASSERT_NE(page, nullptr);
    auto* text = page->findChild<QQuickItem*>(QStringLiteral("loading-text"));
    ASSERT_NE(text, nullptr);
    // The page speaks the language the catalogue resolves for this system.
    EXPECT_EQ(text->property("text").toString(), currentAppLocalizations()->appLoading());
}

}  // namespace
}  // namespace tavro
