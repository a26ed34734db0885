/*
 * Draws two parts of the connections diagram as Qt Quick painted items. The lines arrive as
 * ready-made coordinates in a list of maps, while the outline works out its dashes from its own
 * size at each paint. Setters compare first, then store, signal and ask for a repaint, so setting
 * an equal value costs nothing.
 */
#include "player/presentation/screens/connections/constellation_painters.h"

#include "player/presentation/screens/connections/constellation_layout.h"

#include <QPainter>
#include <QPen>

namespace tavro {

ConstellationLines::ConstellationLines(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ConstellationLines::setLines(const QVariantList& lines) {
    if (lines == lines_) return;
    lines_ = lines;
    Q_EMIT linesChanged();
    update();
}

void ConstellationLines::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    for (const auto& value : lines_) {
        const auto line = value.toMap();
        QPen pen(line.value(QStringLiteral("color")).value<QColor>(), 1.5);
        // The round cap gives a very short segment the look of a round dot about as wide as the
        // pen, which is how a dotted link appears.
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        painter->drawLine(QLineF(line.value(QStringLiteral("x1")).toDouble(), line.value(QStringLiteral("y1")).toDouble(),
                                 line.value(QStringLiteral("x2")).toDouble(), line.value(QStringLiteral("y2")).toDouble()));
    }
    ++paintCount_;
    Q_EMIT painted();
}

DashedOutline::DashedOutline(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // The dashes depend on width and height, so a resize has to repaint them just as a new colour
    // does.
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void DashedOutline::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    Q_EMIT changed();
    update();
}

void DashedOutline::setCircle(bool circle) {
    if (circle == circle_) return;
    circle_ = circle;
    Q_EMIT changed();
    update();
}

void DashedOutline::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color_, 1.5));
    for (const auto& dash : dashedOutline(QRectF(0, 0, width(), height()), circle_))
        painter->drawPolyline(dash.data(), static_cast<int>(dash.size()));
}

}  // namespace tavro
