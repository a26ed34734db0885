#pragma once

// The painted imitation of the lens for glass that cannot read what lies
// behind it (on-screen panels over video): a base fill, a vertical sheen, a
// glow under a press, and a rim brighter at top and bottom. Any renderer
// paints it, the software one included.
#include "packages/vitreon/src/core/liquid_glass_profile.h"

#include <QQuickPaintedItem>

namespace vitreon {

struct DryGlassLook {
    double borderRadius = 0;
    QColor color;
    const LiquidGlassProfile* profile = &LiquidGlassProfile::control();
    double rimOpacity = 0;
    double pressGlow = 0;
    QPointF pointer{0.25, 0.0};
    friend bool operator==(const DryGlassLook&, const DryGlassLook&) = default;
};

// What DryLiquidGlass paints with, from its inputs.
DryGlassLook dryGlassLook(double borderRadius, QColor color, const LiquidGlassProfile& profile, bool increaseContrast,
                          const std::optional<PointerState>& pointer);

void paintDryGlass(QPainter& painter, QSizeF size, const DryGlassLook& look);

class DryLiquidGlass : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal borderRadius READ borderRadius WRITE setBorderRadius NOTIFY lookChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(QString profile READ profile WRITE setProfile NOTIFY lookChanged)
    Q_PROPERTY(bool increaseContrast READ increaseContrast WRITE setIncreaseContrast NOTIFY lookChanged)
    // The pointer state of the control around it (GlassPointer).
    Q_PROPERTY(bool pressed READ pressed WRITE setPressed NOTIFY lookChanged)
    Q_PROPERTY(bool hasPointer READ hasPointer WRITE setHasPointer NOTIFY lookChanged)
    Q_PROPERTY(QPointF pointer READ pointer WRITE setPointer NOTIFY lookChanged)
public:
    explicit DryLiquidGlass(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    qreal borderRadius() const { return radius_; }
    void setBorderRadius(qreal v) { set(radius_, v); }
    QColor color() const { return color_; }
    void setColor(const QColor& v) { set(color_, v); }
    QString profile() const { return profile_; }
    void setProfile(const QString& v) { set(profile_, v); }
    bool increaseContrast() const { return contrast_; }
    void setIncreaseContrast(bool v) { set(contrast_, v); }
    bool pressed() const { return pressed_; }
    void setPressed(bool v) { set(pressed_, v); }
    bool hasPointer() const { return hasPointer_; }
    void setHasPointer(bool v) { set(hasPointer_, v); }
    QPointF pointer() const { return pointer_; }
    void setPointer(QPointF v) { set(pointer_, v); }

    DryGlassLook look() const;

Q_SIGNALS:
    void lookChanged();

private:
    template <typename T>
    void set(T& field, const T& value) {
        if (field == value) return;
        field = value;
        Q_EMIT lookChanged();
        update();
    }
    qreal radius_ = 0;
    QColor color_;
    QString profile_ = QStringLiteral("control");
    bool contrast_ = false;
    bool pressed_ = false;
    bool hasPointer_ = false;
    QPointF pointer_;
};

}  // namespace vitreon
