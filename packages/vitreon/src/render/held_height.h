#pragma once

// Holds a tap area at least 44 high around a child that keeps its own
// height: the child is laid out at its height (at least `height`) and
// centred vertically in max(`heldHeight`, 44, child height), within what the
// parent allows. Qt Quick has no intrinsic layout pass: the implicit size is
// the measured size, recomputed when the child's implicit size changes.
#include <QQuickItem>

namespace vitreon {

// The size HeldHeight takes for a child of `childSize` under the limits
// (a limit of infinity for none), and the child's vertical offset.
struct HeldLayout {
    QSizeF size;
    double childY;
};
HeldLayout heldLayout(double heldHeight, std::optional<QSizeF> childSize, double maxWidth, double maxHeight);

class HeldHeight : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The height the control itself should have.
    Q_PROPERTY(qreal heldHeight READ heldHeight WRITE setHeldHeight NOTIFY heldHeightChanged)
    // The parent's limits; infinity for none.
    Q_PROPERTY(qreal maxHeight READ maxHeight WRITE setMaxHeight NOTIFY heldHeightChanged)
public:
    explicit HeldHeight(QQuickItem* parent = nullptr);
    qreal heldHeight() const { return held_; }
    void setHeldHeight(qreal value);
    qreal maxHeight() const { return maxHeight_; }
    void setMaxHeight(qreal value);

Q_SIGNALS:
    void heldHeightChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& next, const QRectF& previous) override;
    void updatePolish() override;

private:
    QQuickItem* child() const;
    qreal held_ = 0;
    qreal maxHeight_ = qInf();
};

}  // namespace vitreon
