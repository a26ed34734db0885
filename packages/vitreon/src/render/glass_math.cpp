/*
 * Computes values that QML views can't easily work out themselves: colours, overlay growth and the
 * packed float block for the lens. The functions keep no state between calls; those taking a
 * profile name look it up afresh through LiquidGlassProfile::named.
 */
#include "packages/vitreon/src/render/glass_math.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace vitreon {

QColor glassProminentFill(const QColor& colour) {
    // Greys have saturation 0 and come back unchanged, while a fully saturated colour moves 30% of
    // the way. Alpha is mixed too, so a saturated colour at alpha 0.5 ends at 0.65.
    const double t = 0.3 * std::max(0.0, double(colour.hsvSaturationF()));
    const QColor target = QColor::fromRgba(0xFFD2C8DC);
    auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(colour.redF(), target.redF()), mix(colour.greenF(), target.greenF()),
                            mix(colour.blueF(), target.blueF()), mix(colour.alphaF(), target.alphaF()));
}

QPointF glassEmergenceAlignment(const QQuickItem* origin) {
    if (!origin || !origin->window() || origin->width() <= 0 || origin->height() <= 0) return {0, 0};
    const QSizeF screen = origin->window()->size();
    if (screen.isEmpty()) return {0, 0};
    const QPointF centre = origin->mapToScene(QPointF(origin->width() / 2, origin->height() / 2));
    // In an 800 by 600 window a centre at (600, 150) gives (0.5, -0.5). Nothing is clamped, so an
    // origin outside the window gives values beyond ±1.
    return {centre.x() / screen.width() * 2 - 1, centre.y() / screen.height() * 2 - 1};
}

double glassEmergenceCurve(double value, bool closing) {
    const double t = std::clamp(value, 0.0, 1.0);
    // Both curves meet at 0 and 1; halfway, closing gives 0.125 and opening 0.875.
    if (closing) return t * t * t;
    const double u = 1 - t;
    return 1 - u * u * u;
}

QVariantList GlassMath::lensBlock(qreal width, qreal height, qreal devicePixelRatio, qreal cornerRadius,
                                  const QColor& tint, qreal lensOpacity, const QString& profile, bool pressed,
                                  bool hovered, bool hasPointer, QPointF pointer, qreal lensTerm18, qreal lensTerm19,
                                  qreal lensTerm22) {
    LiquidGlassUniforms u;
    u.devicePixelRatio = devicePixelRatio;
    u.cornerRadius = cornerRadius;
    u.tint = tint;
    u.profile = &LiquidGlassProfile::named(profile);
    // A negative opacity means "not given" and leaves the default of the uniforms in place.
    if (lensOpacity >= 0) u.lensOpacity = lensOpacity;
    u.lensTerm18 = lensTerm18;
    u.lensTerm19 = lensTerm19;
    u.lensTerm22 = lensTerm22;
    PointerState state;
    state.pressed = pressed;
    state.hovered = hovered;
    if (hasPointer) state.pointer = pointer;
    applyPointer(u, state);
    std::vector<float> values{float(width * devicePixelRatio), float(height * devicePixelRatio)};
    const std::vector<float> slots = u.toFloats(QSizeF(width, height));
    values.insert(values.end(), slots.begin(), slots.end());
    // The size takes two floats, so slot n lands at index n + 2: slot 18 is float 20, the x of u5.
    // The loop below reads 40 floats unchecked, so the length must be exactly that, with zeros
    // filling any rest.
    values.resize(40, 0.0f);
    QVariantList block;
    for (int i = 0; i < 10; ++i)
        block << QVariant::fromValue(QVector4D(values[i * 4], values[i * 4 + 1], values[i * 4 + 2], values[i * 4 + 3]));
    return block;
}

qreal GlassMath::blurSigma(const QString& profile) { return LiquidGlassProfile::named(profile).blurSigma; }

bool GlassMath::followsPointer(const QString& profile) { return LiquidGlassProfile::named(profile).followsPointer; }

QVariantList GlassMath::shadows(const QString& profile) {
    QVariantList out;
    for (const GlassShadow& s : LiquidGlassProfile::named(profile).shadows) {
        // fromRgba keeps the alpha of the packed colour, which the plain QRgb constructor of
        // QColor would drop.
        out << QVariantMap{{QStringLiteral("color"), QColor::fromRgba(s.color)},
                           {QStringLiteral("x"), s.offset.x()},
                           {QStringLiteral("y"), s.offset.y()},
                           {QStringLiteral("blur"), s.blur}};
    }
    return out;
}

}  // namespace vitreon
