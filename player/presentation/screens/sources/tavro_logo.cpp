/*
 * Paints the mark from back to front: a rounded square in the foreground colour, a smaller one in
 * the background colour that leaves a frame 4 units wide, then the letter in the foreground
 * colour. The QML item only keeps the two colours and hands them to the paint function at each
 * repaint.
 */
#include "player/presentation/screens/sources/tavro_logo.h"

#include <QPainterPath>
#include <QPolygonF>

namespace tavro {

void paintTavroLogo(QPainter& painter, qreal side, const QColor& foreground, const QColor& background) {
    // One grid unit in pixels: side 96 gives 2, so the outer square starts at 2 and is 92 wide.
    const qreal u = side / 48.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(1 * u, 1 * u, 46 * u, 46 * u), 10 * u, 10 * u);
    painter.fillPath(outer, foreground);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(5 * u, 5 * u, 38 * u, 38 * u), 7 * u, 7 * u);
    painter.fillPath(inner, background);
    static const QPointF points[] = {{12, 34}, {12, 14}, {18, 14}, {24, 24}, {30, 14}, {36, 14}, {36, 34},
                                     {31, 34}, {31, 22}, {25.5, 31}, {22.5, 31}, {17, 22}, {17, 34}};
    QPolygonF mark;
    for (const QPointF& p : points) mark << p * u;
    QPainterPath letter;
    letter.addPolygon(mark);
    letter.closeSubpath();
    painter.fillPath(letter, foreground);
    painter.restore();
}

TavroLogo::TavroLogo(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void TavroLogo::setForeground(const QColor& color) {
    if (color == foreground_) return;
    foreground_ = color;
    Q_EMIT changed();
    update();
}

void TavroLogo::setBackground(const QColor& color) {
    if (color == background_) return;
    background_ = color;
    Q_EMIT changed();
    update();
}

// The shorter side keeps the mark square; in a wider item it stays at the left.
void TavroLogo::paint(QPainter* painter) { paintTavroLogo(*painter, qMin(width(), height()), foreground_, background_); }

}  // namespace tavro
