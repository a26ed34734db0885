// Screenshots of the navigation surfaces over two scripted file sources:
// the rail collapsed and pinned at 1280 × 800, the bottom bar and the open
// drawer at 480 × 800, the sidebar in edit mode, the source picker's popover
// and, without the rail, its sheet.
#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/sources/source_registry.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/widgets/app_shell/shell_qml_types.h"

#include "tests/support/qt_printers.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"
#include "tests/support/shell_fixture.h"
#include "tests/support/view_screenshot.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

class ShellScreenshots : public testing::Test {
protected:
    // Ends with the container attached to the engine, so a test can create its view straight away.
    // The fixture is checked first, since the views read their sources through its container.
    void SetUp() override {
        ASSERT_TRUE(fixture.ready());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        registerAppQmlTypes();
        registerShellQmlTypes();
        AppTexts::install(engine);
        ProviderScope::attach(engine, fixture.container());
    }
    // Waits for each name in turn. The checks are non-fatal, so one run reports every missing
    // item; a test that goes on to use an item must check its pointer itself.
    void expectShown(test::ViewShot& shot, const QStringList& names) {
        for (const auto& name : names) {
            EXPECT_TRUE(shot.settle([&] { return shot.shown(name) != nullptr; })) << name.toStdString() << " not shown";
        }
    }

    // Declared before the engine so that it is destroyed after it: the engine and its QML objects
    // go while the container they are attached to still exists.
    test::ShellFixture fixture;
    QQmlEngine engine;
};

// Just the backdrop's Rectangle. Each test supplies the import and the enclosing Item around it,
// and its closing brace, so the navigation surface under test becomes a later sibling and is drawn
// on top.
const QByteArray kPage = R"(
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#1d2b3a" }
            GradientStop { position: 1; color: "#3a1d2b" }
        }
        Text { x: 140; y: 60; text: "Page"; color: "white"; font.pixelSize: 32 }
    })";

TEST_F(ShellScreenshots, RailCollapsedAndPinned) {
    const QByteArray qml = "import QtQuick\nItem {\n" + kPage +
                           "\n FloatingRail { objectName: \"rail\"; location: \"/s/lr:owner:root/library/films\" } }";
    test::ViewShot shot(engine, qml, QSize(1280, 800));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    expectShown(shot, {"floating-rail", "sidebar-row-movies", "sidebar-row-settings", "source-switcher-compact",
                       "rail-toggle"});
    const QImage collapsed = shot.grab(QStringLiteral("rail_collapsed"));
    EXPECT_TRUE(test::notBlank(collapsed));
    // 72 is the collapsed rail's own width; the margin and gap that shellRailWidth adds belong to
    // the page's inset, not to this item.
    EXPECT_EQ(shot.shown(QStringLiteral("floating-rail"))->width(), 72);

    // Pins through the provider instead of a click, so the view has to follow the shared state.
    // The new width is waited for, not read at once.
    fixture.container().notifier(railPinnedProvider)->toggle();
    EXPECT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("floating-rail"))->width() == 272; }));
    expectShown(shot, {"rail-pin", "rail-edit"});
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("rail_pinned"))));
    // The footer's buttons draw their icons (no text glyphs) and are named
    // by what they do.
    for (const auto& [button, name] : {std::pair{"rail-toggle", "Collapse sidebar"}, std::pair{"rail-pin", "Unpin sidebar"},
                                       std::pair{"rail-edit", "Edit sidebar"}}) {
        // Looked up again and checked, because expectShown does not stop the test when an item is
        // missing.
        QQuickItem* item = shot.shown(QString::fromLatin1(button));
        ASSERT_TRUE(item) << button;
        // An empty text together with a glyph name on the content item shows that the button draws
        // an icon and no characters.
        EXPECT_EQ(item->property("text").toString(), QString()) << button;
        QQuickItem* icon = qvariant_cast<QQuickItem*>(item->property("contentItem"));
        ASSERT_TRUE(icon) << button;
        EXPECT_NE(icon->property("glyphName").toString(), QString()) << button << ": not a drawn icon";
        // With no text on the button, a screen reader depends on this name. The expected names are
        // those of the pinned, open rail, hence "Collapse" and "Unpin".
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(accessible) << button;
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(name)) << button;
    }
    EXPECT_EQ(shot.shown(QStringLiteral("rail-scrim")), nullptr) << "a pinned rail has no scrim";

    // A footer button's tip shows beside the rail, level with the button: it
    // hides neither "Add a server" above the footer nor the rows below.
    QQuickItem* panel = shot.shown(QStringLiteral("floating-rail"));
    QQuickItem* addSource = shot.shown(QStringLiteral("sidebar-row-add-source"));
    ASSERT_TRUE(panel && addSource);
    // Both rectangles are mapped to scene coordinates, as the tip's is below, since items with
    // different parents cannot be compared in their own coordinates.
    const QRectF panelRect = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    const QRectF addRect = addSource->mapRectToScene(QRectF(0, 0, addSource->width(), addSource->height()));
    for (const char* button : {"rail-toggle", "rail-pin", "rail-edit"}) {
        QQuickItem* item = shot.shown(QString::fromLatin1(button));
        ASSERT_TRUE(item) << button;
        item->setProperty("hoverEnabled", true);  // the offscreen platform has no hover effects
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // A move with no button held, sent straight to the window, stands for the pointer coming
        // to rest on the button. It carries both the position in the window and the global one.
        QMouseEvent move(QEvent::MouseMove, centre, shot.window()->mapToGlobal(centre.toPoint()), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QGuiApplication::sendEvent(shot.window(), &move);
        // Searched for as an object, not with shown(), because the tip is not open yet at this
        // point.
        QObject* tip = test::findQuickObject(shot.root(), QString::fromLatin1(button) + QStringLiteral("-tip"));
        ASSERT_TRUE(tip) << button;
        ASSERT_TRUE(shot.settle([&] { return tip->property("opened").toBool(); })) << button << ": no tip";
        QQuickItem* content = qvariant_cast<QQuickItem*>(tip->property("contentItem"));
        ASSERT_TRUE(content && content->parentItem()) << button;
        // The content item's parent is the popup's own item, which includes the padding and
        // background; measuring the content alone would make the tip seem smaller than it is.
        QQuickItem* popup = content->parentItem();
        const QRectF tipRect = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
        EXPECT_FALSE(tipRect.intersects(addRect)) << button << ": the tip hides \"Add a server\"";
        // Starting at or past the panel's right edge means beside the rail; the top and bottom
        // checks then require the tip to span the height of the button's centre.
        EXPECT_GE(tipRect.left(), panelRect.right()) << button << ": the tip lies over the rail";
        EXPECT_LE(tipRect.top(), centre.y()) << button;
        EXPECT_GE(tipRect.bottom(), centre.y()) << button;
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("rail_tip_") + QString::fromLatin1(button))));
    }
    // A point on the page well to the right of the 272 wide rail, so the last button loses its
    // hover.
    const QPointF away(900, 400);
    QMouseEvent leave(QEvent::MouseMove, away, shot.window()->mapToGlobal(away.toPoint()), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QGuiApplication::sendEvent(shot.window(), &leave);
    // Undoes the toggle made above, leaving the rail unpinned again.
    fixture.container().notifier(railPinnedProvider)->toggle();
}

TEST_F(ShellScreenshots, BottomBarAndOpenDrawer) {
    // The bar and the drawer share one view. The drawer starts closed, so the bar is captured
    // first and the drawer is then opened for the second picture.
    const QByteArray qml = "import QtQuick\nItem {\n" + kPage + R"(
        BottomNav { objectName: "bar"; anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                    height: implicitHeight; location: "/s/lr:owner:root" }
        MobileDrawer { id: drawer; objectName: "drawer"; location: "/s/lr:owner:root" }
    })";
    test::ViewShot shot(engine, qml, QSize(480, 800));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    expectShown(shot, {"bottom-nav", "bottom-nav-home", "bottom-nav-movies", "bottom-nav-shows", "bottom-nav-downloads",
                       "bottom-nav-settings"});
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("bottom_bar"))));

    QObject* drawer = shot.root()->findChild<QObject*>(QStringLiteral("drawer"));
    ASSERT_TRUE(drawer);
    // Called by name because the drawer is known here just as a QObject. The call's result is not
    // looked at: if it did not open the drawer, the expected names below would fail to appear.
    QMetaObject::invokeMethod(drawer, "open");
    expectShown(shot, {"mobile-drawer-content", "sidebar-header-title", "source-switcher-header-name",
                       "sidebar-row-home", "sidebar-row-new-filter"});
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("drawer_open"))));
}

TEST_F(ShellScreenshots, SidebarInEditMode) {
    // Switched on before the view exists, so the sidebar is built in edit mode and the test does
    // not depend on the edit button.
    fixture.container().notifier(sidebarEditModeProvider)->toggle();
    const QByteArray qml = "import QtQuick\nItem {\n" + kPage + R"(
        MobileDrawer { id: drawer; objectName: "drawer"; location: "/s/lr:owner:root" }
    })";
    test::ViewShot shot(engine, qml, QSize(480, 800));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    QObject* drawer = shot.root()->findChild<QObject*>(QStringLiteral("drawer"));
    ASSERT_TRUE(drawer);
    QMetaObject::invokeMethod(drawer, "open");
    expectShown(shot, {"sidebar-edit-bar", "sidebar-edit-done", "sidebar-edit-list", "sidebar-edit-row-movies",
                       "sidebar-edit-handle-movies"});
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("sidebar_editing"))));
    // Leaves the edit mode that the test switched on through the same provider.
    fixture.container().notifier(sidebarEditModeProvider)->exit();
}

TEST_F(ShellScreenshots, PickerPopover) {
    const QByteArray qml = "import QtQuick\nItem {\n" + kPage + R"(
        FloatingRail { id: rail; location: "/s/lr:owner:root" }
    })";
    test::ViewShot shot(engine, qml, QSize(1280, 800));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    expectShown(shot, {"source-switcher-compact"});
    // The rail's own switcher opens the picker beside it.
    auto* switcher = test::findQuickObject(shot.root(), QStringLiteral("source-switcher"));
    ASSERT_TRUE(switcher);
    // Opens the switcher that the rail itself contains, so the picker gets its anchor from the
    // collapsed rail's narrow button.
    QMetaObject::invokeMethod(switcher, "open");
    // The rows of the two scripted sources are named by their full source ids, "lr:owner:root" and
    // "at:owner:root".
    expectShown(shot, {"source-picker", "source-switcher-all", "source-switcher-lr:owner:root",
                       "source-switcher-at:owner:root", "source-switcher-add", "source-switcher-manage",
                       "source-switcher-hidden"});
    // Faded in fully.
    EXPECT_TRUE(shot.settle([&] {
        // The opacity is read from the list's parent, the item that fades. The rows count as shown
        // before the fade ends, so a picture taken earlier could catch the picker half
        // transparent. The null checks cover the time before the list is up.
        QQuickItem* list = shot.shown(QStringLiteral("source-picker"));
        return list && list->parentItem() && list->parentItem()->opacity() == 1.0;
    }));
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("picker_popover"))));
}

// Without the rail the picker is a glass sheet from the bottom; choosing a
// source closes it and switches.
TEST_F(ShellScreenshots, PickerSheetWithoutTheRail) {
    // The location names the "at" source, so choosing "lr" further down is a real change of
    // source.
    const QByteArray qml = "import QtQuick\nItem {\n" + kPage + R"(
        SourceSwitcher { objectName: "switcher"; width: 300; y: 40; location: "/s/at:owner:root" }
    })";
    test::ViewShot shot(engine, qml, QSize(480, 800));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    auto* switcher = test::findQuickObject(shot.root(), QStringLiteral("switcher"));
    ASSERT_TRUE(switcher);
    // Set up before the row is tapped, since a spy records just what is emitted after its
    // creation. The SIGNAL string form is used because the switcher is a plain QObject here, with
    // no C++ signal to point to.
    QSignalSpy switched(switcher, SIGNAL(switchSource(QString)));
    QMetaObject::invokeMethod(switcher, "open");
    expectShown(shot, {"source-picker", "source-switcher-all", "source-switcher-lr:owner:root",
                       "source-switcher-at:owner:root"});
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("picker_sheet"))));

    QQuickItem* row = shot.shown(QStringLiteral("source-switcher-lr:owner:root"));
    ASSERT_TRUE(row);
    // Emits the row's own signal by name, so the choice does not depend on pointer positions or on
    // the sheet having come to rest.
    QMetaObject::invokeMethod(row, "tapped");
    // The count is tested first because the signal may already have come during the call above;
    // wait() would then sit out its 5 seconds for another emission and fail.
    ASSERT_TRUE(switched.count() == 1 || switched.wait(5000));
    EXPECT_TRUE(switched.first().first().toString().contains(QStringLiteral("lr:owner:root")));
    // Waits for the list to go instead of checking at once, which leaves the sheet time to close.
    EXPECT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-picker")) == nullptr; }));
}

}  // namespace

// The sign-in-again sheet as the shell shows it for a refused account: its
// heading, the account's row with the sign-in button (focused) and "Later".
TEST_F(ShellScreenshots, SignInAgainSheet) {
    // The prompt is created while no account has been marked, so the sheet has to appear in answer
    // to the change made below.
    const QByteArray qml = "import QtQuick\nItem {\n" + kPage + "\n SignInAgainPrompt { anchors.fill: parent } }";
    test::ViewShot shot(engine, qml, QSize(1280, 800));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    QString account = QStringLiteral("lr");
    // Marks the first scripted account as refused through the same records that the prompt reads;
    // "lr" then returns as the suffix of the row and button names.
    test::runTask(fixture.container().notifier(sourceRecordsProvider)->markNeedsReauth(account));
    expectShown(shot, {"sign-in-again-sheet", "sign-in-again-lr", "sign-in-again-go-lr", "sign-in-again-later"});
    EXPECT_TRUE(shot.settle([&] {
        // Looked up anew on each try, as the button may not be shown yet and focus can arrive
        // after it is.
        QQuickItem* go = shot.shown(QStringLiteral("sign-in-again-go-lr"));
        return go && go->hasActiveFocus();
    })) << "the first sign-in button takes the focus";
    const QImage image = shot.grab(QStringLiteral("sign_in_again_sheet"));
    EXPECT_TRUE(test::notBlank(image));
    // Collects the texts from the window's content item, not the test's root, so that a sheet
    // placed outside that root is covered too.
    const QStringList texts = test::shownTexts(shot.window()->contentItem(), true);
    // Matches by containment, so a text may hold more than the expected words; on failure the
    // message lists all the texts found.
    for (const QString& expected : {QStringLiteral("Sign in to your servers"), QStringLiteral("Later")})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(expected); }))
            << expected.toStdString() << " in " << texts.join(u'|').toStdString();
}
