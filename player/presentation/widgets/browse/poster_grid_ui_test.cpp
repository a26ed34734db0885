// Poster cells under the pointer: a click on a poster, its title or its
// caption right after the wheel scrolled the grid opens the item, and a
// poster without artwork keeps its title readable beside the play button.
// The grid's columns fill its width, and paging keeps the focus's column.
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
        onOpened: (index) => page.openedRows = page.openedRows.concat([index])
    }
}
)";

// Films "Film 0" ... of 2001, their cards named "source-poster-p<row>".
std::vector<ItemSummary> films(int count) {
    std::vector<ItemSummary> items;
    for (int i = 0; i < count; ++i) {
        ItemSummary item;
        item.ref = ItemRef{SourceId{QStringLiteral("s")}, ItemKind::movie, QStringLiteral("p%1").arg(i)};
        item.title = QStringLiteral("Film %1").arg(i);
        item.year = 2001;
        items.push_back(item);
    }
    return items;
}

void wheelDown(QQuickWindow* window, QPointF at) {
    QWheelEvent event(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(window, &event);
}

QList<int> openedOf(const test::ViewShot& shot) {
    QList<int> out;
    for (const QVariant& v : shot.root()->property("openedRows").toList()) out << v.toInt();
    return out;
}

// The first poster card whose part `suffix` ("-title", "-caption", or ""
// for the card) lies whole inside the band [top, bottom) of the window, and
// that part's rectangle; the card's row.
struct Target {
    int row = -1;
    QRectF rect;
};
Target firstVisible(QQuickItem* item, const QString& suffix, double top, double bottom) {
    static const QRegularExpression card(QStringLiteral("^source-poster-p(\\d+)$"));
    if (!item->isVisible()) return {};
    if (const auto match = card.match(item->objectName()); match.hasMatch()) {
        QQuickItem* part = item;
        if (!suffix.isEmpty()) {
            part = nullptr;
            for (QQuickItem* child : item->findChildren<QQuickItem*>())
                if (child->objectName() == item->objectName() + suffix) part = child;
        }
        if (!part || !part->isVisible()) return {};
        // A click on the poster aims at its upper part, clear of the play
        // button.
        const double height = suffix.isEmpty() ? item->width() * 0.5 : part->height();
        const QRectF rect = part->mapRectToScene(QRectF(0, 0, part->width(), height));
        if (rect.top() >= top && rect.bottom() < bottom) return {match.captured(1).toInt(), rect};
        return {};
    }
    for (QQuickItem* child : item->childItems())
        if (Target found = firstVisible(child, suffix, top, bottom); found.row >= 0) return found;
    return {};
}

// Right after the wheel has scrolled the grid, a click on a poster, on the
// title under it or on its caption opens that item: the first click a person
// makes there is not lost.
TEST_F(PosterGridUi, AClickOnAPosterItsTitleOrCaptionRightAfterTheWheelOpensIt) {
    for (const char* part : {"", "-title", "-caption"}) {
        SCOPED_TRACE(*part ? part : "the poster");
        test::ViewShot shot(engine, kGrid, QSize(1000, 700));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        QQuickItem* grid = shot.root()->findChild<QQuickItem*>(QStringLiteral("grid"));
        ASSERT_TRUE(grid);
        PosterListModel posters;
        posters.setItems(films(80));
        grid->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&posters)));
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-poster-p0")) != nullptr; }));

        const double before = grid->property("contentY").toDouble();
        wheelDown(shot.window(), QPointF(300, 250));
        ASSERT_TRUE(shot.settle([&] { return grid->property("contentY").toDouble() > before; }))
            << "the wheel did not move the grid";
        const Target target = firstVisible(grid, QString::fromLatin1(part), 100, 650);
        ASSERT_GE(target.row, 0);
        QTest::mouseClick(shot.window(), Qt::LeftButton, Qt::NoModifier, target.rect.center().toPoint());
        EXPECT_EQ(openedOf(shot), QList<int>{target.row}) << "the click was lost";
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

// The grid lays out every column its cards are sized for: the last card of
// a row ends at the right margin, the next card starts the second row, and
// Page Down and Page Up move by whole rows, so the focus keeps its column.
TEST_F(PosterGridUi, TheGridFillsItsWidthAndPagingKeepsTheColumn) {
    const struct {
        int width;
        int columns;
        double margin;
    } cases[] = {{700, 4, 20}, {1100, 6, 24}, {1500, 8, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        test::ViewShot shot(engine, kGrid, QSize(c.width, 800));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        QQuickItem* grid = shot.root()->findChild<QQuickItem*>(QStringLiteral("grid"));
        ASSERT_TRUE(grid);
        PosterListModel posters;
        posters.setItems(films(400));
        grid->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&posters)));
        const auto card = [&](int row) { return shot.shown(QStringLiteral("source-poster-p%1").arg(row)); };
        ASSERT_TRUE(shot.settle([&] { return card(c.columns) != nullptr; }));
        ASSERT_EQ(grid->property("columns").toInt(), c.columns);

        const auto rectOf = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        const QRectF first = rectOf(card(0));
        const QRectF last = rectOf(card(c.columns - 1));
        const QRectF below = rectOf(card(c.columns));
        EXPECT_NEAR(first.left(), c.margin, 0.5);
        EXPECT_EQ(last.top(), first.top()) << "the row's last card wrapped to the next row";
        EXPECT_NEAR(last.right(), c.width - c.margin, 0.5) << "the row does not end at the right margin";
        EXPECT_GT(below.top(), first.bottom());
        EXPECT_NEAR(below.left(), first.left(), 0.5);
        shot.grab(QStringLiteral("poster_grid_%1").arg(c.width));

        // From the second column, a page down and back by the keys.
        card(1)->forceActiveFocus();
        ASSERT_TRUE(card(1)->hasActiveFocus());
        const double column = rectOf(card(1)).left();
        const int rows = static_cast<int>((grid->height() - grid->property("topMargin").toDouble()) /
                                          grid->property("cellHeight").toDouble());
        ASSERT_GE(rows, 1);
        const auto focusedRow = [&]() -> int {
            const QString name = test::focusedNameStartingWith(shot.window(), QStringLiteral("source-poster-p"));
            return name.isEmpty() ? -1 : name.mid(15).toInt();
        };
        for (int page = 1; page <= 2; ++page) {
            QTest::keyClick(shot.window(), Qt::Key_PageDown);
            ASSERT_TRUE(shot.settle([&] { return focusedRow() == 1 + page * rows * c.columns; }))
                << "page " << page << " down: the focus is on poster " << focusedRow();
            QQuickItem* focused = card(focusedRow());
            ASSERT_TRUE(focused);
            EXPECT_NEAR(rectOf(focused).left(), column, 0.5) << "Page Down left the column";
        }
        shot.grab(QStringLiteral("poster_grid_%1_paged").arg(c.width));
        QTest::keyClick(shot.window(), Qt::Key_PageUp);
        ASSERT_TRUE(shot.settle([&] { return focusedRow() == 1 + rows * c.columns; }));
        EXPECT_NEAR(rectOf(card(focusedRow())).left(), column, 0.5) << "Page Up left the column";
    }
}

}  // namespace
}  // namespace tavro
