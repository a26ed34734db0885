/*
 * Resolves glass settings into a DryGlassLook, then paints that value in layers. On a repaint,
 * look() packs the item's pointer fields into a PointerState for dryGlassLook, and paintDryGlass
 * draws the result without reading the item. Contrast, pointer and press are thus settled before
 * painting starts.
 */
#include "packages/vitreon/src/render/dry_liquid_glass.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace vitreon {

namespace {
QColor white(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return c;
}
}  // namespace

DryGlassLook dryGlassLook(double borderRadius, QColor color, const LiquidGlassProfile& profile, bool increaseContrast,
                          const std::optional<PointerState>& pointer) {
    DryGlassLook look;
    look.borderRadius = borderRadius;
    // Only the address is kept, so the profile must outlive the look.
    look.profile = &profile;
    // A profile that doesn't follow the pointer drops the whole state, so a press gives no glow
    // there either.
    const std::optional<PointerState> state = profile.followsPointer ? pointer : std::nullopt;
    if (increaseContrast) color.setAlphaF(float(std::clamp(color.alphaF() + 0.15, 0.0, 1.0)));
    look.color = color;
    look.rimOpacity = increaseContrast ? 0.6 : profile.rimOpacity;
    look.pressGlow = state && state->pressed ? 0.03 : 0.0;
    look.pointer = state && state->pointer ? *state->pointer : QPointF(0.25, 0.0);
    return look;
}

void paintDryGlass(QPainter& painter, QSizeF size, const DryGlassLook& look) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(QPointF(0, 0), size);
    QPainterPath shape;
    shape.addRoundedRect(rect, look.borderRadius, look.borderRadius);
    painter.setClipPath(shape);

    painter.fillPath(shape, look.color);

    QLinearGradient sheen(rect.topLeft(), rect.bottomLeft());
    sheen.setStops({{0, white(0.06)}, {0.3, white(0)}, {0.7, white(0)}, {1, white(0.06)}});
    painter.fillPath(shape, sheen);

    if (look.pressGlow > 0) {
        // The pointer is a fraction of the size: the default (0.25, 0) on a 200 by 40 box puts the
        // centre at (50, 0), with a radius of 0.9 × 40 = 36.
        const QPointF centre(look.pointer.x() * size.width(), look.pointer.y() * size.height());
        QRadialGradient glow(centre, 0.9 * std::min(size.width(), size.height()));
        glow.setStops({{0, white(look.pressGlow)}, {1, white(0)}});
        painter.fillPath(shape, glow);
    }

    const LiquidGlassProfile& p = *look.profile;
    const QColor middle = white(look.rimOpacity);
    const QColor edge = white(look.rimOpacity + p.highlight * 0.25);
    QLinearGradient rim(rect.topLeft(), rect.bottomLeft());
    rim.setStops({{0, edge}, {0.3, middle}, {0.7, middle}, {1, edge}});
    const double half = p.rimWidth / 2;
    // A pen straddles its path, so the path moves in by half the rim width to keep the whole
    // stroke inside the clip. A rim of 2 on a radius of 12 gives an inset of 1 and an inner radius
    // of 11.
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    QPen pen(QBrush(rim), p.rimWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double innerRadius = std::max(0.0, look.borderRadius - half);
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
}

DryLiquidGlass::DryLiquidGlass(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

DryGlassLook DryLiquidGlass::look() const {
    PointerState state;
    state.pressed = pressed_;
    if (hasPointer_) state.pointer = pointer_;
    return dryGlassLook(radius_, color_, LiquidGlassProfile::named(profile_), contrast_, state);
}

void DryLiquidGlass::paint(QPainter* painter) { paintDryGlass(*painter, size(), look()); }

}  // namespace vitreon
