/*
 * Sizes a box around its first child and centres the child in it. Setters, child changes and
 * resizes only request a polish, so several changes before a frame share one updatePolish, which
 * measures through heldLayout and then positions the child.
 */
#include "packages/vitreon/src/render/held_height.h"

#include <algorithm>
#include <cmath>

namespace vitreon {

HeldLayout heldLayout(double heldHeight, std::optional<QSizeF> childSize, double maxWidth, double maxHeight) {
    const double held = std::max(heldHeight, 44.0);
    if (!childSize) return {QSizeF(0, std::min(held, maxHeight)), 0};
    // The upper bound is raised to heldHeight because std::clamp needs ordered bounds. For a held
    // height of 32 and a child of 20, the child gets 32, the box 44 and the offset 6. With a
    // maxHeight of 30 the child stays 32 in a box of 30, at offset -1.
    const double childHeight = std::clamp(childSize->height(), heldHeight, std::max(heldHeight, maxHeight));
    const double width = std::min(childSize->width(), maxWidth);
    const double height = std::min(std::max(held, childHeight), maxHeight);
    return {QSizeF(width, height), (height - childHeight) / 2};
}

HeldHeight::HeldHeight(QQuickItem* parent) : QQuickItem(parent) {}

QQuickItem* HeldHeight::child() const {
    const auto children = childItems();
    return children.isEmpty() ? nullptr : children.constFirst();
}

void HeldHeight::setHeldHeight(qreal value) {
    if (held_ == value) return;
    held_ = value;
    Q_EMIT heldHeightChanged();
    polish();
}

void HeldHeight::setMaxHeight(qreal value) {
    if (maxHeight_ == value) return;
    maxHeight_ = value;
    Q_EMIT heldHeightChanged();
    polish();
}

void HeldHeight::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemChildAddedChange && data.item) {
        connect(data.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        polish();
    }
}

void HeldHeight::geometryChange(const QRectF& next, const QRectF& previous) {
    QQuickItem::geometryChange(next, previous);
    // A move alone needs no new layout; the size check also lets the polish cycle settle once the
    // implicit size stops changing.
    if (next.size() != previous.size()) polish();
}

void HeldHeight::updatePolish() {
    QQuickItem* c = child();
    const std::optional<QSizeF> childSize =
        c ? std::optional<QSizeF>(QSizeF(c->implicitWidth(), c->implicitHeight())) : std::nullopt;
    const HeldLayout layout = heldLayout(held_, childSize, qInf(), maxHeight_);
    // Goes before the reads of width() and height() below, since an item without an explicit size
    // takes its implicit one. The child is then centred in the actual height, which may differ
    // from the measured one.
    setImplicitSize(layout.size.width(), layout.size.height());
    if (c) {
        const double childHeight = std::clamp(c->implicitHeight(), held_, std::max(held_, maxHeight_));
        c->setWidth(width() > 0 ? width() : c->implicitWidth());
        c->setHeight(childHeight);
        c->setY((height() - childHeight) / 2);
        c->setX(0);
    }
}

}  // namespace vitreon
