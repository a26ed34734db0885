#pragma once

// A player world shown in a real window under Xvfb, reached through the
// router as a user reaches it: the app's QML types and screens, the
// router's root navigator filling a 1280x720 window, and the lookups and
// captures the window tests share.
#include "player/presentation/screens/player/screen/player_screen_fixture.h"

#include "packages/vitreon/src/core/liquid_glass_support.h"
#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/player/engine/mpv_video_item.h"
#include "player/core/router/app_router.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/app/app_status.h"
#include "player/presentation/app_entry.h"
#include "player/presentation/screens/player/screen/player_screen_host.h"
#include "player/presentation/style/style.h"
#include "player/presentation/widgets/player_controls_qml.h"
#include "tests/support/xvfb_session.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro::test {

inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Visible and not transparent, itself and every item above it.
inline bool shown(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0) return false;
    return item != nullptr;
}

class PlayerWindowTest : public ::testing::Test {
protected:
    // Sets the world up with `extra` overrides over `clip` (the long clip
    // with two audio tracks and a subtitle when none) and opens the window.
    void openWindow(std::vector<Override> extra = {}, QString clip = {}) {
        if (!insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        vitreon::LiquidGlassSupport::initialize();
        // The library is a shell page: the shell reads the sidebar's layout.
        extra.push_back(sidebarLayoutStoreProvider.overrideWithValue(
            std::static_pointer_cast<SidebarLayoutStore>(std::make_shared<InMemorySidebarLayoutStore>())));
        world.setUp(clip.isEmpty() ? longTracksClip() : clip, QStringLiteral("Home Video.mkv"), std::move(extra));
        if (HasFatalFailure()) return;

        installAppStyle(engine);
        AppTexts::install(engine);
        registerPlayerControlsQmlTypes();
        registerAppQmlTypes();
        bindAppScreens();
        registerPlayerScreen();
        registerPlayerEngineQmlTypes();
        ProviderScope::attach(engine, world.container());
        engine.rootContext()->setContextProperty(QStringLiteral("appStatus"), AppStatus::instance());
        router = world.container().read(appRouterProvider);
        engine.rootContext()->setContextProperty(QStringLiteral("testRouter"), router.get());
        engine.loadData(R"(
import QtQuick
import QtQuick.Window
import Tavro.Foundation
import Tavro.App
import Tavro.Toast
import Vitreon
Window {
    width: 1280; height: 720; visible: true; color: "black"
    ToastLayer {
        anchors.fill: parent
        Item {
            id: pages
            anchors.fill: parent
            InheritedScope.values: ({ router: testRouter })
            Component.onCompleted: pages.Backdrop.setWindowContent(pages)
            NavigatorView { objectName: "root-navigator"; anchors.fill: parent; navigator: testRouter.rootNavigator }
        }
    }
})");
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // The views go while the window is whole, as in the application.
    void TearDown() override {
        if (window) AppEntry::takeDownViews(window);
    }

    QQuickItem* item(const char* name) { return findItem(window->contentItem(), QString::fromUtf8(name)); }

    // Clicks the middle of `target` as a user would: the pointer comes to
    // rest on it first.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseMove(window, at);
        spinUntil([] { return false; }, std::chrono::milliseconds(50));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    }

    // The message of the toast on screen, empty while none shows.
    QString toastShown() {
        QQuickItem* pill = item("toast-pill");
        return shown(pill) ? pill->property("message").toString() : QString();
    }

    // Which item has the keyboard, for failure messages.
    std::string focused() const {
        QQuickItem* item = window ? window->activeFocusItem() : nullptr;
        if (!item) return "nothing";
        return (QString::fromUtf8(item->metaObject()->className()) + u' ' + item->objectName()).toStdString();
    }

    // Saves what the window shows beside the test program, to look at.
    QImage capture(const QString& name) {
        const QImage image = window->grabWindow();
        image.save(QDir(QCoreApplication::applicationDirPath()).filePath(name));
        return image;
    }

    PlayerWorld world;
    QQmlApplicationEngine engine;
    std::shared_ptr<AppRouter> router;
    QQuickWindow* window = nullptr;
};

}  // namespace tavro::test
