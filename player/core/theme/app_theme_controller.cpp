/*
 * Moves the installed theme from the start-up look to whatever the observed palette and material
 * call for. Provider changes and forceLook both end in retarget, which picks a new target and
 * either applies it directly or starts the animation, whose ticks go through apply.
 */
#include "player/core/theme/app_theme_controller.h"

#include "packages/vitreon/src/core/motion.h"
#include "player/core/theme/reduced_motion.h"
#include "player/core/theme/theme_settings.h"

namespace tavro {

namespace {
// QPointer entries turn null when a controller is destroyed, which is why forceLook tests each
// one.
QList<QPointer<AppThemeController>>& controllers() {
    static QList<QPointer<AppThemeController>> list;
    return list;
}
}  // namespace

AppThemeController::AppThemeController(QObject* parent) : QObject(parent) {
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(200);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // Colours blend continuously, but liquid is a flag and flips halfway, at about 100 ms of
        // the 200.
        apply(ThemeInputs{from_.palette.lerp(target_.palette, t), t >= 0.5 ? target_.liquid : from_.liquid});
    });
    app_theme::install(current_);
    controllers().append(this);
}

void AppThemeController::forceLook(const QString& look) {
    for (const auto& controller : controllers()) {
        if (!controller) continue;
        controller->forcedLiquid_ = look == QLatin1String("liquid")    ? std::optional<bool>(true)
                                    : look == QLatin1String("frosted") ? std::optional<bool>(false)
                                                                       : std::nullopt;
        controller->retarget();
        // A forced look shows at once: no easing toward it.
        if (controller->animation_.state() == QAbstractAnimation::Running) {
            // Stopping leaves the theme at its last blended step, so the target is applied
            // explicitly.
            controller->animation_.stop();
            controller->apply(controller->target_);
        }
    }
}

void AppThemeController::classBegin() {
    ProviderContainer* container = ProviderScope::of(this);
    if (!container) return;  // no application state yet: the start-up look stays
    palette_.observe(*container, paletteProvider, this, &AppThemeController::retarget);
    material_.observe(*container, glassMaterialSettingProvider, this, &AppThemeController::retarget);
    reducedMotion_.observe(*container, reducedMotionProvider, this, &AppThemeController::followMotion);
}

void AppThemeController::followMotion() { vitreon::Motion::setReduced(reducedMotion_.valueOr(false)); }

void AppThemeController::retarget() {
    const TavroPalette palette = palette_.hasValue() ? palette_.value() : current_.palette;
    const bool settingLiquid = material_.hasValue() ? material_.value() == GlassMaterial::liquid : current_.liquid;
    // Without a forced look, both values must have arrived. With one, a missing palette is taken
    // from the theme now shown.
    if (!forcedLiquid_ && (!palette_.hasValue() || !material_.hasValue())) return;
    const ThemeInputs next = app_theme::build(palette, forcedLiquid_.value_or(settingLiquid));
    // Comparing with the target, not the current theme, lets a running ease continue when nothing
    // new was asked for.
    if (next == target_) return;
    // current_ may itself be a blend; starting from it avoids a jump when the palette changes
    // mid-ease.
    from_ = current_;
    target_ = next;
    // start() does nothing on a running animation, so it has to be stopped to begin again from
    // zero.
    animation_.stop();
    // The first palette replaces the start-up look at once: nothing has been
    // drawn with the application's theme yet (easing from the start-up look
    // made the first page change for 200 ms after it appeared).
    if (!targeted_ || from_.palette == target_.palette) {
        targeted_ = true;
        apply(target_);
        return;
    }
    animation_.start();
}

void AppThemeController::apply(const ThemeInputs& inputs) {
    if (inputs == current_) return;
    current_ = inputs;
    // Installed before the signal, so that slots reading the default theme see the new one.
    app_theme::install(current_);
    Q_EMIT themeChanged();
}

}  // namespace tavro
