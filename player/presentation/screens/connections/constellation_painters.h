#pragma once

// The two painters of the connections diagram: the lines from the centre to
// each node, and a ghost node's dashed outline. Each repaints only when what
// it draws changed.
#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>

namespace tavro {

class ConstellationLines : public QQuickPaintedItem {
    Q_OBJECT
    // [{x1, y1, x2, y2, color}], as ConnectionsHubModel::constellation gives them.
    Q_PROPERTY(QVariantList lines READ lines WRITE setLines NOTIFY linesChanged)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

public:
    explicit ConstellationLines(QQuickItem* parent = nullptr);

    QVariantList lines() const { return lines_; }
    void setLines(const QVariantList& lines);
    int paintCount() const { return paintCount_; }
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void linesChanged();
    void painted();

private:
    QVariantList lines_;
    int paintCount_ = 0;
};

class DashedOutline : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool circle READ circle WRITE setCircle NOTIFY changed)

public:
    explicit DashedOutline(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool circle() const { return circle_; }
    void setCircle(bool circle);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor color_;
    bool circle_ = false;
};

}  // namespace tavro
