// The player screen in a real window under Xvfb, reached the way a user
// reaches it: the router shows a source's library, then the item's player
// location is pushed over it. The clip plays on the video item, the chrome
// shows its title, the keys drive it, and leaving goes back to the library.
#include "player/presentation/screens/player/screen/player_screen_fixture.h"
#include "player/presentation/screens/player/screen/player_screen_host.h"

#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/player/engine/mpv_video_item.h"
#include "player/core/router/app_router.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/app/app_status.h"
#include "player/presentation/style/style.h"
#include "player/presentation/widgets/player_controls_qml.h"
#include "player/foundation/state/observed_value.h"
#include "tests/support/xvfb_session.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

TEST(PlayerScreenWindow, UnderXvfb) {
    if (auto missing = test::missingXvfb()) GTEST_SKIP() << missing->toStdString();
    if (auto missing = test::MediaFixtures::missingTools()) GTEST_SKIP() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(QStringLiteral("InsideXvfb")), 0);
}

QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// Visible, and inside visible ancestors.
bool shown(QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0; }

class InsideXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        // The library is a shell page: the shell reads the sidebar's layout.
        world.setUp(test::longTracksClip(), QStringLiteral("Home Video.mkv"),
                    {sidebarLayoutStoreProvider.overrideWithValue(
                        std::static_pointer_cast<SidebarLayoutStore>(std::make_shared<InMemorySidebarLayoutStore>()))});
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
Window {
    width: 1280; height: 720; visible: true; color: "black"
    Item {
        anchors.fill: parent
        InheritedScope.values: ({ router: testRouter })
        NavigatorView { objectName: "root-navigator"; anchors.fill: parent; navigator: testRouter.rootNavigator }
    }
})");
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QQuickItem* item(const char* name) { return findItem(window->contentItem(), QString::fromUtf8(name)); }

    // Saves what the window shows beside the test program, to look at.
    QImage capture(const QString& name) {
        const QImage image = window->grabWindow();
        image.save(QDir(QCoreApplication::applicationDirPath()).filePath(name));
        return image;
    }

    test::PlayerWorld world;
    QQmlApplicationEngine engine;
    std::shared_ptr<AppRouter> router;
    QQuickWindow* window = nullptr;
};

TEST_F(InsideXvfb, PlaysFromTheLibraryAndLeavesBackToIt) {
    const QString library = sourceHomeLocation(world.sourceId());
    router->go(library);
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s)) << router->location().toStdString();

    router->push(world.playerLocation());
    ASSERT_TRUE(spinUntil([&] { return item("player-screen") != nullptr; }, 10s));
    auto* host = qobject_cast<PlayerScreenHost*>(item("player-screen-host"));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(spinUntil([&] { return host->screen() != nullptr; }, 10s)) << "unavailable: " << host->unavailable();
    PlayerScreenState* screen = host->screen();
    ASSERT_TRUE(spinUntil(
        [&] { return !screen->isLoading() && screen->player() && screen->realPosition() > 1500ms; }, 30s))
        << screen->errorText().toStdString();
    EXPECT_FALSE(screen->hasError());

    // The picture is drawn and the chrome shows over it.
    const QImage playing = capture(QStringLiteral("player_screen_playing.png"));
    EXPECT_GT(test::distinctColours(playing), 20);
    EXPECT_TRUE(shown(item("playback-chrome")));
    EXPECT_FALSE(shown(item("player-loading")));
    EXPECT_FALSE(shown(item("player-error")));
    auto* video = qobject_cast<MpvVideoItem*>(item("player-video"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->player(), screen->videoPlayer());

    // Space pauses and plays again.
    item("player-screen")->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !screen->player()->isPlaying(); }, 5s));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return screen->player()->isPlaying(); }, 5s));

    // Left five seconds in goes back to the start; M mutes and gives back
    // full volume.
    runTask(screen->player()->pause());
    runTask(screen->seekToReal(5s));
    ASSERT_TRUE(spinUntil([&] { return screen->realPosition() > 4500ms; }, 10s));
    item("player-screen")->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_TRUE(spinUntil([&] { return screen->realPosition() < 500ms; }, 10s));
    EXPECT_TRUE(shown(item("playback-chrome")));
    QTest::keyClick(window, Qt::Key_M);
    EXPECT_TRUE(spinUntil([&] { return screen->player()->volume() == 0; }, 5s));
    QTest::keyClick(window, Qt::Key_M);
    EXPECT_TRUE(spinUntil([&] { return screen->player()->volume() == 100; }, 5s));

    // The chrome's audio control opens the track sheet as a popup route over
    // the player; taking the second track switches the engine to it.
    QQuickItem* audio = item("secondary-audio");
    ASSERT_TRUE(shown(audio));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      audio->mapToScene(QPointF(audio->width() / 2, audio->height() / 2)).toPoint());
    ASSERT_TRUE(spinUntil([&] { return shown(item("audio-track-1")); }, 5s));
    EXPECT_TRUE(router->rootNavigator()->top()->isPopup());
    capture(QStringLiteral("player_screen_audio_sheet.png"));
    QQuickItem* spanish = item("audio-track-1");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      spanish->mapToScene(QPointF(spanish->width() / 2, spanish->height() / 2)).toPoint());
    ASSERT_TRUE(spinUntil([&] { return screen->player()->state().track.audio.language == QStringLiteral("spa"); }, 5s));
    EXPECT_TRUE(spinUntil([&] { return !router->rootNavigator()->top()->isPopup(); }, 5s));

    // F fills the screen and Escape leaves full screen, then is swallowed:
    // the player stays.
    QTest::keyClick(window, Qt::Key_F);
    EXPECT_TRUE(spinUntil([&] { return window->visibility() == QWindow::FullScreen; }, 5s));
    EXPECT_TRUE(spinUntil([&] { return screen->isFullscreen(); }, 5s));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return window->visibility() != QWindow::FullScreen; }, 5s));
    QTest::keyClick(window, Qt::Key_Escape);
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(router->location(), world.playerLocation());

    // Back leaves; the player is released and the library shows again.
    std::weak_ptr<VideoPlayer> engineOfScreen = screen->player();
    router->pop();
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s)) << router->location().toStdString();
    ASSERT_TRUE(spinUntil([&] {
        auto player = engineOfScreen.lock();
        return !player || player->isDisposed();
    }, 10s));
}

TEST_F(InsideXvfb, AnUnknownItemSaysItCannotPlayAndAMissingFileShowsAnError) {
    const QString library = sourceHomeLocation(world.sourceId());
    router->go(library);
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s));

    router->push(sourcePlayerLocation(world.item(), std::nullopt, QStringLiteral("No file")));
    ASSERT_TRUE(spinUntil([&] { return shown(item("source-player-unavailable")); }, 10s));
    capture(QStringLiteral("player_screen_unavailable.png"));
    router->pop();

    QFile::remove(world.mediaPath(QStringLiteral("Home Video.mkv")));
    router->push(world.playerLocation());
    ASSERT_TRUE(spinUntil([&] { return shown(item("player-error")); }, 30s));
    auto* text = item("player-error-text");
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->property("text").toString().isEmpty());
    EXPECT_TRUE(shown(item("player-retry")));
    EXPECT_TRUE(shown(item("player-go-back")));
    const QImage error = capture(QStringLiteral("player_screen_error.png"));
    EXPECT_GT(test::distinctColours(error), 2);
}

}  // namespace
}  // namespace tavro
