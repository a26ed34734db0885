// The chrome in a window, driven by pointer and keys over a scripted player:
// it fades 3 s after the last reveal while playing and stays while paused,
// a tap mid-bar seeks to the middle, a drag seeks once at its end, mute
// restores the volume, Tab and Enter press the transport buttons, and the
// subtitles sit above the bar while it shows and drop when it fades, and so
// do the toasts.
#include "player/core/playback/subtitle_position.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/widgets/toast/toaster.h"
#include "player/presentation/widgets/video_controls/chrome_math.h"
#include "player/presentation/widgets/video_controls/chrome_subtitle_lift_item.h"
#include "tests/support/quick_capture.h"
#include "tests/support/quick_find.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

class ChromeWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerVideoControlsQmlTypes();
    }

    void SetUp() override {
        AppTexts::install(engine);
        // The texture output of an 800 x 500 view showing 16:9 video.
        auto lift = std::make_shared<VideoStateSubtitleLift>(VideoStateSubtitleLift::View{
            [] { return true; }, [](QMarginsF, std::chrono::milliseconds) {},
            [] { return std::optional<QSizeF>(QSizeF(800, 500)); }, [] { return std::optional<int>(1920); },
            [] { return std::optional<int>(1080); }, [this](double percent) { subPos.push_back(subPosValue(percent)); }});
        handle = std::make_unique<SubtitleLiftHandle>(lift);
        // The bottom bar claims its place from the toasts (Tavro.Toast).
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setInitialProperties({{QStringLiteral("lift"), QVariant::fromValue(handle.get())}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(800, 500);
        view->setSource(QUrl(QStringLiteral("qrc:/tavro/video_controls/PlaybackChromeStage.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        view->requestActivate();
        test::settleScene(300);
    }

    QQuickItem* item(const char* name) const { return test::findQuickItem(view->rootObject(), QString::fromLatin1(name)); }
    QObject* player() const { return view->rootObject()->property("player").value<QObject*>(); }
    QObject* chrome() const { return view->rootObject()->property("chrome").value<QObject*>(); }
    bool shown() const { return chrome()->property("shown").toBool(); }
    QPoint centreOf(const char* name) const {
        QQuickItem* i = item(name);
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    QList<double> seeks() const {
        QList<double> out;
        for (const QVariant& v : view->rootObject()->property("seeks").toList()) out << v.toDouble();
        return out;
    }

    QQmlEngine engine;
    std::vector<int> subPos;
    std::unique_ptr<SubtitleLiftHandle> handle;
    std::unique_ptr<QQuickView> view;
};

TEST_F(ChromeWindowTest, FadesThreeSecondsAfterTheRevealWhilePlayingAndStaysWhilePaused) {
    // Hidden first, so that the pointer's move is a reveal the 3 s count
    // from. Only a lower bound on the time is checked: a loaded machine runs
    // late, never early.
    QMetaObject::invokeMethod(chrome(), "hide");
    test::settleScene(50);
    ASSERT_FALSE(shown());
    QTest::mouseMove(view.get(), QPoint(400, 100));
    QElapsedTimer sinceReveal;
    sinceReveal.start();
    test::settleScene(50);
    EXPECT_TRUE(shown());
    while (shown() && sinceReveal.elapsed() < 20000) test::settleScene(20);
    EXPECT_FALSE(shown()) << "hidden after the reveal with the pointer still";
    EXPECT_GE(sinceReveal.elapsed(), 2800) << "not before 3 s after the reveal";
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);

    QTest::mouseMove(view.get(), QPoint(420, 120));
    test::settleScene(100);
    EXPECT_TRUE(shown());
    player()->setProperty("playing", false);
    test::settleScene(3500);
    EXPECT_TRUE(shown()) << "paused: it stays";
}

TEST_F(ChromeWindowTest, SubtitlesSitAboveTheBarAndDropWhenItFades) {
    test::settleScene(200);
    ASSERT_FALSE(subPos.empty());
    EXPECT_EQ(subPos.back(), 67) << "800x500, 16:9, chrome shown: lift 172";
    QMetaObject::invokeMethod(chrome(), "hide");
    test::settleScene(300);
    EXPECT_EQ(subPos.back(), 100);
    EXPECT_EQ(handle->lastDurationMs(), 200) << "down over 200 ms";
}

TEST_F(ChromeWindowTest, TapSeeksAtOnceAndADragOnceAtItsEnd) {
    QQuickItem* bar = item("video-progress-bar");
    ASSERT_NE(bar, nullptr);
    const QPointF left = bar->mapToScene(QPointF(0, bar->height() / 2));
    const QPoint middle = (left + QPointF(bar->width() / 2, 0)).toPoint();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, middle);
    test::settleScene(50);
    ASSERT_EQ(seeks().size(), 1);
    EXPECT_NEAR(seeks().back(), 3'600'000, 7'200'000.0 / bar->width()) << "the middle of 2 h";

    // The elapsed time code grew (1:00:00), so the bar moved: measure again.
    const QPointF start = bar->mapToScene(QPointF(0, bar->height() / 2));
    const QPoint from = (start + QPointF(bar->width() * 0.25, 0)).toPoint();
    const QPoint to = (start + QPointF(bar->width() * 0.75, 0)).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(view.get(), from + (to - from) * step / 10);
        test::settleScene(10);
    }
    EXPECT_EQ(seeks().size(), 1) << "no seek while dragging";
    EXPECT_TRUE(chrome()->property("scrubbing").toBool());
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, to);
    test::settleScene(50);
    ASSERT_EQ(seeks().size(), 2) << "one seek, at the end";
    EXPECT_NEAR(seeks().back(), 5'400'000, 2 * 7'200'000.0 / bar->width());
    EXPECT_FALSE(chrome()->property("scrubbing").toBool());
}

TEST_F(ChromeWindowTest, MuteRestoresTheVolumeAndKeysPressTheTransport) {
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf("volume-mute"));
    test::settleScene(50);
    EXPECT_EQ(player()->property("volume").toDouble(), 0);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, centreOf("volume-mute"));
    test::settleScene(50);
    EXPECT_EQ(player()->property("volume").toDouble(), 70);

    QQuickItem* playPause = item("transport-play-pause");
    playPause->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(view.get(), Qt::Key_Return);
    test::settleScene(50);
    EXPECT_FALSE(player()->property("playing").toBool()) << "Enter pressed play/pause";
    QTest::keyClick(view.get(), Qt::Key_Space);
    test::settleScene(50);
    EXPECT_TRUE(player()->property("playing").toBool());

    QTest::keyClick(view.get(), Qt::Key_Tab);  // to forward 10 s
    test::settleScene(50);
    EXPECT_TRUE(item("transport-forward-10")->hasActiveFocus());
    const double before = player()->property("position").toDouble();
    QTest::keyClick(view.get(), Qt::Key_Return);
    test::settleScene(50);
    EXPECT_EQ(player()->property("position").toDouble(), before + 10000);
}

TEST_F(ChromeWindowTest, ToastsKeepAboveTheBarWhileItShowsAndDropAsItFades) {
    ToastController toasts;
    ToasterScope::mount(view->rootObject(), &toasts);
    QQuickItem* obstruction = item("chrome-toast-obstruction");
    ASSERT_NE(obstruction, nullptr);
    const auto bottomInset = [&] { return toasts.insetsFor(view->size().toSizeF()).bottom; };
    test::settleScene(100);
    EXPECT_EQ(bottomInset(), 160) << "800 wide: the standard bar, 160 high";

    // Hiding releases the bar at once, while the fade still runs; the claim
    // stays away once it has faded.
    QMetaObject::invokeMethod(chrome(), "hide");
    QCoreApplication::processEvents();
    EXPECT_FALSE(obstruction->property("active").toBool()) << "inactive from the first frame of the fade-out";
    test::settleScene(20);
    EXPECT_EQ(bottomInset(), 0);
    test::settleScene(300);
    EXPECT_EQ(bottomInset(), 0) << "hidden";

    // Showing claims it again from the start of the fade-in.
    QMetaObject::invokeMethod(chrome(), "reveal");
    QCoreApplication::processEvents();
    EXPECT_TRUE(obstruction->property("active").toBool()) << "active while it fades in";
    test::settleScene(300);
    EXPECT_EQ(bottomInset(), 160);

    // The window growing taller moves the bar down with the bottom edge
    // though nothing in the bar itself changes: the claim follows it.
    view->resize(800, 700);
    test::settleScene(200);
    EXPECT_EQ(bottomInset(), 160) << "the bar's top is 540 in a 700 high window";
}

TEST(ChromeSubtitleLift, ABarWithoutAChromeFadeAboveKeepsToastsAway) {
    // Without a chrome animation above it (a bar shown on its own) the lift
    // counts the chrome as shown, so the bar's obstruction is always active.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerVideoControlsQmlTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(400, 300);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Tavro.Toast
import Tavro.VideoControls
Item {
    ChromeSubtitleLift {
        id: lift
        y: 240; width: 400; height: 60
        ToastObstruction { anchors.fill: parent; edge: 1; active: lift.chromeShown }
    }
}
)", QUrl(QStringLiteral("qrc:/test/bare_obstruction.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setParentItem(view.contentItem());
    ToastController toasts;
    ToasterScope::mount(root.get(), &toasts);
    view.show();
    test::settleScene(100);
    EXPECT_EQ(toasts.insetsFor(QSizeF(400, 300)).bottom, 60);
}

}  // namespace
}  // namespace tavro
