// The horizontal rail in a window: edge fades past 10 pixels, arrows only
// while hovered and only where cards remain, paging by 80 % clamped to the
// ends, keys moving between cards, and the wheel hand-over to the page
// (mostly vertical scrolls move the page unless Shift turns the wheel or the
// page is at its end).
#include "player/presentation/screens/browse/browse_screens.h"
#include "player/presentation/style/style.h"
#include "player/presentation/widgets/browse/rail_grab_cursor.h"

#include "player/l10n/app_texts.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/view_screenshot.h"

#include <QGuiApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Tests the rail at two levels: railPageOffset as a plain function over a table of scroll deltas,
// and the QML rail loaded in a window and driven by synthesized pointer, wheel and key events. The
// window tests share the RailUi fixture, which prepares an engine, and build a ViewShot from a QML
// text. They find items by object name, change contentX or send events, then read properties back.
// Effects that need the event loop are awaited with settle before they are checked. Steps within a
// test build on each other, since the scroll position and the hovering pointer carry over.
TEST(RailPageOffset, MostlyVerticalScrollsGoToThePageWhenItCanMove) {
    // The values are the page's offset, its lowest and highest offset, and whether it accepts
    // being moved.
    const PageScroll middle{500, 0, 1000, true};
    struct Case {
        const char* name;
        double dx, dy;
        bool mouse, shift;
        std::optional<PageScroll> page;
        // The offset the page should move to; empty means the page is left alone and the scroll
        // stays with the rail.
        std::optional<double> offset;
    };
    // The new offset is the old one minus dy: 500 - 30 = 470 and 500 + 40 = 540. It is held within
    // the page's range, so 900 + 400 = 1300 becomes 1000. Vertical has to exceed sideways
    // strictly, as the 20/20 row shows. Shift matters just for a mouse, so the trackpad row with
    // Shift still yields 540.
    const Case cases[] = {
        {"diagonal trackpad, mostly down", 2, 30, false, false, middle, 470},
        {"diagonal trackpad, mostly sideways", 30, 2, false, false, middle, std::nullopt},
        {"plain wheel", 0, -40, true, false, middle, 540},
        {"wheel with shift", 0, -40, true, true, middle, std::nullopt},
        {"trackpad with shift", 1, -40, false, true, middle, 540},
        {"equal parts", 20, 20, false, false, middle, std::nullopt},
        {"page at its end", 0, -40, true, false, PageScroll{1000, 0, 1000, true}, std::nullopt},
        {"page at its start", 0, 40, true, false, PageScroll{0, 0, 1000, true}, std::nullopt},
        {"clamped to the end", 0, -400, true, false, PageScroll{900, 0, 1000, true}, 1000},
        {"page that takes no offsets", 0, -40, true, false, PageScroll{500, 0, 1000, false}, std::nullopt},
        {"no page", 0, -40, true, false, std::nullopt, std::nullopt},
    };
    // The rows share one expectation, so the name tells which of them failed; EXPECT lets the
    // remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(railPageOffset(c.dx, c.dy, c.mouse, c.shift, c.page), c.offset) << c.name;
}

// GoogleTest builds a new fixture for each test, so no engine state passes from one test to the
// next.
class RailUi : public ::testing::Test {
protected:
    // Style, QML types and texts must be in place before a test creates its ViewShot, because
    // loading the QML resolves them.
    void SetUp() override {
        installAppStyle(engine);
        registerBrowseQmlTypes();
        AppTexts::install(engine);
    }
    // As a fixture member the engine outlives the ViewShot objects local to the test bodies, which
    // are built on it.
    QQmlEngine engine;
};

// Twelve cards of 150 take 1800 pixels before spacing, so the rail overflows its width of 1000,
// and a content height of 3000 gives the page room to scroll in a window 600 high. The rail starts
// at y 100 with items 200 high, which puts the point (500, 200) over it. Reduced motion matters
// because the paging checks read contentX right after the call.
const QByteArray kPage = R"(
import QtQuick
Flickable {
    objectName: "page"
    contentHeight: 3000
    Rectangle { width: 1000; height: 3000; color: "#101010" }
    HorizontalRail {
        objectName: "rail"
        y: 100
        width: 1000
        itemHeight: 200
        leftFadeKey: "fade-left"
        rightFadeKey: "fade-right"
        reducedMotion: true
        model: 12
        delegate: Rectangle {
            objectName: "card-" + index
            width: 150; height: 200; radius: 8
            color: Qt.hsla(index / 12, 0.6, 0.5, 1)
        }
    }
}
)";

// Angle deltas count eighths of a degree, so 120 is one notch of a usual mouse wheel; pixel deltas
// stand for a trackpad. sendEvent delivers before it returns, so callers can check the result at
// once.
void wheel(QQuickWindow* window, QPointF at, QPoint angle, QPoint pixels, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent event(at, window->mapToGlobal(at.toPoint()), pixels, angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(window, &event);
}

// A move with no button held, so it hovers without starting a press or a drag.
void hover(QQuickWindow* window, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at.toPoint()), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &move);
}

TEST_F(RailUi, FadesArrowsPagingAndTheWheel) {
    test::ViewShot shot(engine, kPage, QSize(1000, 600));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    QQuickItem* rail = shot.root()->findChild<QQuickItem*>(QStringLiteral("rail"));
    QQuickItem* list = shot.root()->findChild<QQuickItem*>(QStringLiteral("horizontal-rail-list"));
    // Both pointers are dereferenced below, so the test has to stop here if either is missing.
    ASSERT_TRUE(rail && list);
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("card-0")) != nullptr; }));

    // The range need not begin at 0, so the positions below are counted from its measured ends.
    const double start = rail->property("minimumX").toDouble();
    const double end = rail->property("maximumX").toDouble();
    // Leaves room for a full page of 800 and for the positions used below, so that clamping
    // happens just where it is meant to.
    ASSERT_GT(end, start + 1000);
    EXPECT_EQ(shot.shown(QStringLiteral("fade-left")), nullptr);
    EXPECT_TRUE(shot.shown(QStringLiteral("fade-right")));
    // 5 pixels is within the threshold of 10, while 11 is the first whole pixel past it.
    list->setProperty("contentX", start + 5);
    EXPECT_EQ(shot.shown(QStringLiteral("fade-left")), nullptr);
    list->setProperty("contentX", start + 11);
    EXPECT_TRUE(shot.shown(QStringLiteral("fade-left")));

    // Arrows only while the pointer is over the rail.
    EXPECT_EQ(shot.shown(QStringLiteral("horizontal-rail-next")), nullptr);
    hover(shot.window(), QPointF(500, 200));
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("horizontal-rail-next")) != nullptr; }));
    // The list still stands at start + 11 from the fade check, so there are cards to go back to as
    // well.
    EXPECT_TRUE(shot.shown(QStringLiteral("horizontal-rail-previous")));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("rail_hovered"))));

    // Paging: 80 % of the width, clamped at both ends.
    list->setProperty("contentX", start + 100);
    // A page is 800 here, so going back from start + 100 would reach start - 700 and must stop at
    // the start. The argument is a QVariant because a QML function takes untyped parameters.
    QMetaObject::invokeMethod(rail, "page", Q_ARG(QVariant, false));
    EXPECT_DOUBLE_EQ(list->property("contentX").toDouble(), start);
    // 300 before the end, a page of 800 overshoots by 500. The maximum is read again instead of
    // reusing `end`, so the check holds even if the range changes as the list moves.
    list->setProperty("contentX", rail->property("maximumX").toDouble() - 300);
    QMetaObject::invokeMethod(rail, "page", Q_ARG(QVariant, true));
    EXPECT_DOUBLE_EQ(list->property("contentX").toDouble(), rail->property("maximumX").toDouble());
    // The pointer has not left the rail, so it is the lack of further cards that hides the arrow.
    EXPECT_EQ(shot.shown(QStringLiteral("horizontal-rail-next")), nullptr);
    EXPECT_EQ(shot.shown(QStringLiteral("fade-right")), nullptr);

    // The wheel: vertical to the page, Shift or sideways to the rail.
    QQuickItem* page = shot.root();
    // Away from both ends the rail could move either way, so an unchanged contentX proves that the
    // page took the notch.
    list->setProperty("contentX", start + 200);
    wheel(shot.window(), QPointF(500, 200), QPoint(0, -120), QPoint());
    EXPECT_GT(page->property("contentY").toDouble(), 0);
    EXPECT_DOUBLE_EQ(list->property("contentX").toDouble(), start + 200);
    const double pageY = page->property("contentY").toDouble();
    wheel(shot.window(), QPointF(500, 200), QPoint(0, -120), QPoint(), Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(page->property("contentY").toDouble(), pageY);
    // The 4 vertical pixels in a mostly sideways scroll must not leak into the page.
    wheel(shot.window(), QPointF(500, 200), QPoint(), QPoint(-60, 4));
    EXPECT_DOUBLE_EQ(page->property("contentY").toDouble(), pageY);
}

TEST_F(RailUi, ARailThatFitsShowsNoFadesOrArrowsAndKeysMoveBetweenCards) {
    QByteArray qml = kPage;
    // Three cards take 450 pixels plus spacing and fit in 1000. The replaced text has to match the
    // model line of kPage exactly, or the rail keeps its twelve cards.
    qml.replace("model: 12", "model: 3");
    test::ViewShot shot(engine, qml, QSize(1000, 600));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("card-2")) != nullptr; }));
    hover(shot.window(), QPointF(300, 200));
    // The condition never holds, so this simply waits up to 100 ms and gives a wrongly shown arrow
    // time to appear; the result is ignored on purpose.
    shot.settle([] { return false; }, 100);
    for (const char* key : {"fade-left", "fade-right", "horizontal-rail-next", "horizontal-rail-previous"})
        EXPECT_EQ(shot.shown(QString::fromLatin1(key)), nullptr) << key;

    QQuickItem* list = shot.root()->findChild<QQuickItem*>(QStringLiteral("horizontal-rail-list"));
    // Key events go to the focused item, so the list needs focus first. Two steps right from card
    // 0 reach 2, and one left returns to 1.
    list->forceActiveFocus();
    QTest::keyClick(shot.window(), Qt::Key_Right);
    QTest::keyClick(shot.window(), Qt::Key_Right);
    EXPECT_EQ(list->property("currentIndex").toInt(), 2);
    QTest::keyClick(shot.window(), Qt::Key_Left);
    EXPECT_EQ(list->property("currentIndex").toInt(), 1);
}


// The shared views side by side, as a page of a gallery: a rail of posters,
// continue-watching cards, collection cards with none, one and three
// posters, an item's context menu and the PIN pad.
TEST_F(RailUi, GalleryOfTheSharedViews) {
    const QByteArray qml = R"(
import QtQuick
import QtQuick.Controls
import Tavro.Browse
Rectangle {
    id: gallery
    color: "#0c0c0c"
    PinSetupModel { id: setup }
    Column {
        x: 0; y: 16; width: parent.width; spacing: 16
        HorizontalRail {
            objectName: "gallery-rail"
            width: parent.width; itemHeight: 280
            leftFadeKey: "gallery-fade-left"; rightFadeKey: "gallery-fade-right"
            model: ["Heat", "Alien", "Arrival", "Brazil", "Ran", "Jaws", "Up", "Her", "Rush"]
            delegate: PosterCard { required property string modelData; width: 150; height: 277; title: modelData; caption: "1995"; itemKey: "gallery-poster-" + modelData; playable: true; progress: 0.3 }
        }
        Row {
            x: 24; spacing: 24
            ContinueWatchingCard { id: cwCard; itemKey: "gallery-continue"; title: "The Show"; caption: "S1:E2 \u00b7 Pilot \u00b7 30m left"; progress: 0.4 }
            CollectionCard { objectName: "gallery-collection-none"; width: 200; height: 250; name: "Favourites"; itemCount: 1 }
            CollectionCard { objectName: "gallery-collection-three"; width: 200; height: 250; name: "Noir"; smart: true; itemCount: 12; posters: [null, null, null] }
        }
        PinPad { objectName: "gallery-pin"; x: 24; model: setup.pad }
    }
    MediaContextMenu { id: menu }
    Component.onCompleted: Qt.callLater(() => menu.openBelow(cwCard, [
        { action: "play", label: "Play", icon: "play", key: "media-menu-play" },
        { action: "goToShow", label: "Go to show", icon: "fit", key: "media-menu-goToShow" },
        { action: "removeFromContinueWatching", label: "Remove from Continue Watching", icon: "minus", key: "media-menu-removeFromContinueWatching" }]))
}
)";
    // Capturing starts before the view loads, because binding loops are reported while bindings
    // are first evaluated.
    test::LogCapture log(test::LogCapture::Options{.passOn = true});
    test::ViewShot shot(engine, qml, QSize(1100, 900));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("media-menu-goToShow")) != nullptr; }));
    // The menu is as wide as its longest label needs, worked out once.
    QQuickItem* longest = shot.shown(QStringLiteral("media-menu-removeFromContinueWatching"));
    ASSERT_NE(longest, nullptr);
    EXPECT_GE(longest->width(), 250);
    EXPECT_FALSE(log.joined().contains(QStringLiteral("Binding loop"))) << log.joined().toStdString();
    for (const char* key : {"gallery-poster-Heat", "gallery-fade-right", "gallery-continue", "gallery-collection-none",
                            "gallery-collection-three", "collection-placeholder-3", "pin-pad-1", "pin-pad-ok"})
        EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
    // A plain wait of 300 ms before the picture is taken, again with a condition that never holds.
    shot.settle([] { return false; }, 300);
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("browse_gallery"))));
}

}  // namespace
}  // namespace tavro
