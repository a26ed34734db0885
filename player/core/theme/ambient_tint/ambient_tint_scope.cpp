/*
 * Eases a pair of colours towards a target. The observed palette and tint both call retarget(),
 * which resolves them into a target; the animation then moves shown_ from from_ to target_, and
 * show() passes each change to the glass tint and the properties.
 */
#include "player/core/theme/ambient_tint/ambient_tint_scope.h"

#include "packages/vitreon/src/surface/glass_scopes.h"
#include "player/core/theme/theme_settings.h"

namespace tavro {

AmbientTintScope::AmbientTintScope(QQuickItem* parent) : QQuickItem(parent) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(600);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        show(AmbientTintColors::lerp(from_, target_, value.toDouble()));
    });
}

void AmbientTintScope::setReducedMotion(bool value) {
    if (value == reducedMotion_) return;
    reducedMotion_ = value;
    Q_EMIT reducedMotionChanged();
}

void AmbientTintScope::classBegin() {
    QQuickItem::classBegin();
    ProviderContainer* container = ProviderScope::of(this);
    if (!container) return;
    palette_.observe(*container, paletteProvider, this, &AmbientTintScope::retarget);
    tint_.observe(*container, ambientTintControllerProvider, this, &AmbientTintScope::retarget);
}

void AmbientTintScope::componentComplete() {
    QQuickItem::componentComplete();
    started_ = true;
    // show() holds back the glass tint until started_, so colours settled before completion are
    // handed over here.
    vitreon::GlassTintScope::setTint(this, vitreon::GlassTintColors{shown_.ground, shown_.surface});
}

void AmbientTintScope::retarget() {
    const TavroPalette palette = palette_.valueOr(palettes::fallback());
    setTarget(resolveAmbientTint(tint_.valueOr(std::nullopt), palette));
}

void AmbientTintScope::setTarget(const AmbientTintColors& colors) {
    if (colors == target_) return;
    target_ = colors;
    // Starting from the shown colours and not the old target keeps a change in mid-fade from
    // jumping.
    from_ = shown_;
    // A fade left running would overwrite colours set at once below.
    animation_.stop();
    if (reducedMotion_ || !started_) {
        show(target_);
        return;
    }
    animation_.start();
}

void AmbientTintScope::show(const AmbientTintColors& colors) {
    if (colors == shown_) return;
    shown_ = colors;
    if (started_) vitreon::GlassTintScope::setTint(this, vitreon::GlassTintColors{colors.ground, colors.surface});
    Q_EMIT colorsChanged();
}

}  // namespace tavro
