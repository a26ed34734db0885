#pragma once

// `ShellAmbientTint`: hands the ambient tint down its subtree (the glass
// kit's tinted surfaces read it through `GlassTint`) and offers it to the
// page background, easing to new colours over 600 ms (at once under reduced
// motion). With a palette that does not let artwork tint, it holds the
// palette's background and surface. Detail pages give their own colours with
// `colors` (`hasColors`); the shell's scope follows the ambient controller.
#include "player/core/theme/ambient_tint/ambient_tint.h"
#include "player/foundation/state/observed_value.h"

#include <QColor>
#include <QQuickItem>
#include <QVariantAnimation>

namespace tavro {

class AmbientTintScope : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShellAmbientTint)
    Q_PROPERTY(QColor ground READ ground NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
public:
    explicit AmbientTintScope(QQuickItem* parent = nullptr);

    QColor ground() const { return QColor::fromRgba(shown_.ground); }
    QColor surface() const { return QColor::fromRgba(shown_.surface); }
    bool reducedMotion() const { return reducedMotion_; }
    void setReducedMotion(bool value);

    // The colours the scope eases to (tests and detail pages).
    void setTarget(const AmbientTintColors& colors);

Q_SIGNALS:
    void colorsChanged();
    void reducedMotionChanged();

protected:
    void classBegin() override;
    void componentComplete() override;

private:
    void retarget();
    void show(const AmbientTintColors& colors);

    ObservedValue<std::optional<AmbientTintColors>> tint_;
    ObservedValue<TavroPalette> palette_;
    AmbientTintColors shown_ = AmbientTintColors::neutralFor(palettes::fallback());
    AmbientTintColors from_ = shown_;
    AmbientTintColors target_ = shown_;
    bool reducedMotion_ = false;
    bool started_ = false;
    QVariantAnimation animation_;
};

}  // namespace tavro
