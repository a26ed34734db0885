/*
 * Loads AddFolderScreen.qml into a 900 by 700 view and gives tests ways to read its items and
 * press its button. SetUp() registers the screens and attaches style, texts and the provider
 * container to the engine before the source is set, because the QML looks them up while it loads.
 * Navigation is replaced by a recorder, so a test reads from `went` where the screen tried to go.
 */
#pragma once

// The folder screen in a window over an in-memory store, with its "Choose
// folder" dialog at hand: for the tests of choosing a folder.
#include "player/presentation/screens/sources/sources_screen_services.h"
#include "player/presentation/screens/sources/sources_screens.h"
#include "player/presentation/style/style.h"

#include "player/core/sources/files/files_accounts_test_support.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tavro::test {

class FolderScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(media.isValid());
        // Qt takes the graphics API only before the first window is made; the software renderer
        // needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerSourcesScreens();
        installAppStyle(engine);
        AppTexts::install(engine);
        ProviderScope::attach(engine, container);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(900, 700);
        view->setSource(sourcesScreenUrl("AddFolderScreen.qml"));
        ASSERT_EQ(view->status(), QQuickView::Ready);
        view->show();
    }

    QQuickItem* item(const QString& name) const { return findQuickItem(view->rootObject(), name); }
    QString shownPath() const { return item(QStringLiteral("add-folder-path"))->property("text").toString(); }
    QString problem() const { return item(QStringLiteral("add-folder-path-problem"))->property("text").toString(); }
    QObject* dialog() const { return findQuickObject(view->rootObject(), QStringLiteral("add-folder-dialog")); }
    // Presses "Choose folder" and waits for the dialog to show.
    QPointer<QObject> openDialog() {
        QMetaObject::invokeMethod(item(QStringLiteral("add-folder-choose")), "clicked");
        // The dialog may appear only after further events, so not finding it counts as "not yet";
        // a null answer means it did not show within the wait.
        if (!spinUntil([&] { return dialog() && dialog()->property("visible").toBool(); })) return nullptr;
        return dialog();
    }

    // Members are destroyed in reverse order: the view before the engine it borrows, and the
    // engine before the container attached to it.
    QTemporaryDir media;
    QStringList went;
    ProviderContainer container{[this] {
        auto overrides = inMemoryFilesAccounts();
        overrides.push_back(sourcesNavigationProvider.overrideWithValue(
            SourcesNavigation{[this](const QString& l) { went << l; }, [](const QString&) {}, [] {}}));
        return overrides;
    }()};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

}  // namespace tavro::test
