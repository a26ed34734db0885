#pragma once

// The product mark: a rounded frame around an "M", drawn on a 48-unit grid
// scaled to the item's side, in a foreground and a background colour.
//
//   TavroLogo { width: 32; height: 32; foreground: Theme.palette.textPrimary; background: Theme.palette.background }
#include <QColor>
#include <QPainter>
#include <QQuickPaintedItem>

namespace tavro {

// Paints the mark on a side x side square at the painter's origin.
void paintTavroLogo(QPainter& painter, qreal side, const QColor& foreground, const QColor& background);

class TavroLogo : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor foreground READ foreground WRITE setForeground NOTIFY changed)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY changed)

public:
    explicit TavroLogo(QQuickItem* parent = nullptr);

    QColor foreground() const { return foreground_; }
    void setForeground(const QColor& color);
    QColor background() const { return background_; }
    void setBackground(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor foreground_ = Qt::white;
    QColor background_ = Qt::black;
};

}  // namespace tavro
