// The poster grid under the pointer: a click right after the wheel scrolled
// the grid opens the poster under it, and a poster without artwork keeps its
// title readable beside the play button.
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/screens/browse/browse_screens.h"
#include "player/presentation/style/style.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include "player/l10n/app_texts.h"
#include "tests/support/qt_printers.h"
#include "tests/support/quick_find.h"
#include "tests/support/view_screenshot.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tavro {
namespace {

class PosterGridUi : public ::testing::Test {
protected:
    void SetUp() override {
        installAppStyle(engine);
        registerAppQmlTypes();
        registerBrowseQmlTypes();
        AppTexts::install(engine);
    }
    QQmlEngine engine;
};

const QByteArray kGrid = R"(
import QtQuick
import Tavro.Browse
Rectangle {
    id: page
    color: "#101010"
    property var openedRows: []
    BrowseGrid {
        objectName: "grid"
        anchors.fill: parent
        // The poster's play button, shown while the poster has the focus,
        // counts as well: what matters is that the click reached the poster.
        onOpened: (index) => page.openedRows = page.openedRows.concat([index])
        onPlayRequested: (index) => page.openedRows = page.openedRows.concat([index])
    }
}
)";

void wheelDown(QQuickWindow* window, QPointF at) {
    QWheelEvent event(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(window, &event);
}

// The name of the poster card (its poster, title and caption) under `at`.
QString posterAt(QQuickItem* item, QPointF at) {
    static const QRegularExpression card(QStringLiteral("^source-poster-p\\d+$"));
    if (!item->isVisible()) return {};
    if (card.match(item->objectName()).hasMatch() &&
        item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).contains(at))
        return item->objectName();
    for (QQuickItem* child : item->childItems())
        if (QString found = posterAt(child, at); !found.isEmpty()) return found;
    return {};
}

QList<int> openedOf(const test::ViewShot& shot) {
    QList<int> out;
    for (const QVariant& v : shot.root()->property("openedRows").toList()) out << v.toInt();
    return out;
}

// A mouse wheel moves the grid; the press that follows at once, while the
// grid may still be easing to its place, opens the poster under it (a
// person reads the title they aim at, not whether the list still glides).
TEST_F(PosterGridUi, AClickRightAfterTheWheelOpensThePosterUnderThePointer) {
    test::ViewShot shot(engine, kGrid, QSize(1000, 700));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    QQuickItem* grid = shot.root()->findChild<QQuickItem*>(QStringLiteral("grid"));
    ASSERT_TRUE(grid);
    PosterListModel posters;
    std::vector<ItemSummary> items;
    for (int i = 0; i < 80; ++i) {
        ItemSummary item;
        item.ref = ItemRef{SourceId{QStringLiteral("s")}, ItemKind::movie, QStringLiteral("p%1").arg(i)};
        item.title = QStringLiteral("Film %1").arg(i);
        items.push_back(item);
    }
    posters.setItems(items);
    grid->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&posters)));
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-poster-p0")) != nullptr; }));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const double before = grid->property("contentY").toDouble();
        const QPointF wheelAt(300, 250);
        wheelDown(shot.window(), wheelAt);
        wheelDown(shot.window(), wheelAt);
        // A hand goes from the wheel to the button in a blink: the click
        // follows the first step of the scroll.
        ASSERT_TRUE(shot.settle([&] { return grid->property("contentY").toDouble() > before; }))
            << "the wheel did not move the grid";
        // The poster under the pointer (or just below it, past the gap
        // between rows), as a person sees it.
        QPointF at = wheelAt;
        QString key;
        for (; key.isEmpty() && at.y() < 600; at.ry() += 8) key = posterAt(grid, at);
        ASSERT_FALSE(key.isEmpty());
        at.ry() -= 8;
        const qsizetype opened = openedOf(shot).size();
        QTest::mouseClick(shot.window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        ASSERT_EQ(openedOf(shot).size(), opened + 1) << "the click after the wheel was lost";
        EXPECT_EQ(QStringLiteral("source-poster-p%1").arg(openedOf(shot).last()), key);
        shot.settle([] { return false; }, 300);
    }
}

// A poster without artwork shows its title on the tile; the play button
// that shows with the focus (or under the pointer) leaves it whole.
TEST_F(PosterGridUi, ThePlayButtonLeavesTheTitleOfAPosterWithoutArtworkReadable) {
    const struct {
        int width;
        const char* title;
    } cases[] = {{150, "Bravo Film"}, {110, "Bravo Film"}, {150, "The Long Title of a Film in Four Lines"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SCOPED_TRACE(c.width);
        const QByteArray qml = QStringLiteral(R"(
import QtQuick
import Tavro.Browse
Rectangle {
    color: "#101010"
    PosterCard { objectName: "card"; x: 20; y: 20; width: %1; height: width * 1.5 + 52
                 title: "%2"; itemKey: "poster"; playable: true; playLabel: "Play"
                 Component.onCompleted: forceActiveFocus() }
}
)").arg(c.width).arg(QString::fromUtf8(c.title)).toUtf8();
        test::ViewShot shot(engine, qml, QSize(400, 400));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("poster-play")) != nullptr; }));
        QQuickItem* play = shot.shown(QStringLiteral("poster-play"));
        QQuickItem* text = shot.shown(QStringLiteral("poster-fallback-text"));
        ASSERT_TRUE(text);
        // The drawn lines: centred in the text's box.
        const double paintedWidth = text->property("paintedWidth").toDouble();
        const double paintedHeight = text->property("paintedHeight").toDouble();
        const QRectF drawn = text->mapRectToScene(QRectF((text->width() - paintedWidth) / 2,
                                                         (text->height() - paintedHeight) / 2, paintedWidth,
                                                         paintedHeight));
        const QRectF button = play->mapRectToScene(QRectF(0, 0, play->width(), play->height()));
        EXPECT_FALSE(drawn.intersects(button)) << "the play button covers the title";
        EXPECT_FALSE(text->property("truncated").toBool());
        shot.grab(QStringLiteral("poster_without_artwork_%1").arg(c.width));
    }
}

}  // namespace
}  // namespace tavro
