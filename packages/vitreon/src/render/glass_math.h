#pragma once

// Numbers the kit's views compute in C++: the lens's uniform block, profile
// values, the prominent fill, where an overlay grows from.
#include "packages/vitreon/src/core/liquid_glass_profile.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <QVector4D>

class QQuickItem;

namespace vitreon {

// `colour` moved toward 0xFFD2C8DC by 0.3 × its HSV saturation.
QColor glassProminentFill(const QColor& colour);

// Where an overlay opened from `origin` grows from: its centre mapped to
// -1..1 on each axis of the window; the centre when it has no laid-out box.
QPointF glassEmergenceAlignment(const QQuickItem* origin);

// The emergence curve of an overlay's route animation at `value` (0..1):
// ease-out cubic while it opens, ease-in cubic while it closes.
double glassEmergenceCurve(double value, bool closing);

class GlassMath : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // The ten vec4s u0..u9 of the lens: the input size (physical pixels) at
    // float indices 0-1, the draw's slots 0..36 after it.
    Q_INVOKABLE static QVariantList lensBlock(qreal width, qreal height, qreal devicePixelRatio, qreal cornerRadius,
                                              const QColor& tint, qreal lensOpacity, const QString& profile,
                                              bool pressed, bool hovered, bool hasPointer, QPointF pointer,
                                              qreal lensTerm18, qreal lensTerm19, qreal lensTerm22);
    Q_INVOKABLE static qreal blurSigma(const QString& profile);
    Q_INVOKABLE static bool followsPointer(const QString& profile);
    // The profile's shadows as {color, x, y, blur} maps.
    Q_INVOKABLE static QVariantList shadows(const QString& profile);
    Q_INVOKABLE static QColor prominentFill(const QColor& colour) { return glassProminentFill(colour); }
    Q_INVOKABLE static QPointF emergenceAlignment(QQuickItem* origin) { return glassEmergenceAlignment(origin); }
    Q_INVOKABLE static qreal emergence(qreal value, bool closing) { return glassEmergenceCurve(value, closing); }

    static GlassMath* create(QQmlEngine*, QJSEngine*) { return new GlassMath; }
};

}  // namespace vitreon
