/*
 * Writes and looks up the inherited values: every writer here assembles a complete value and
 * passes it to `setExplicit`, while the lookups go through the attached object or up the parent
 * chain.
 */
#include "packages/vitreon/src/surface/glass_scopes.h"

namespace vitreon {

void GlassTintScope::setTint(QQuickItem* item, std::optional<GlassTintColors> colors) {
    if (auto* scope = qobject_cast<GlassTintScope*>(qmlAttachedPropertiesObject<GlassTintScope>(item, true)))
        scope->setExplicit(OptionalTint{colors});
}

// Starts from the tint in effect and replaces one colour, so setting ground and then surface keeps
// both; without a tint the other colour is the default of `GlassTintColors`.
void GlassTintScope::setGroundOverride(const QColor& color) {
    GlassTintColors next = value().colors.value_or(GlassTintColors{});
    next.ground = color.rgba();
    setExplicit(OptionalTint{next});
}

void GlassTintScope::setSurfaceOverride(const QColor& color) {
    GlassTintColors next = value().colors.value_or(GlassTintColors{});
    next.surface = color.rgba();
    setExplicit(OptionalTint{next});
}

void GlassPointerScope::publish(bool pressed, bool hovered, bool hasPointer, QPointF pointer) {
    PointerState state;
    state.pressed = pressed;
    state.hovered = hovered;
    // Left unset without a pointer, so `hasPointer()` is false instead of reporting a position of
    // (0, 0).
    if (hasPointer) state.pointer = pointer;
    setExplicit(PointerValue{state});
}

}  // namespace vitreon

namespace vitreon {

bool BackdropScope::inside(QQuickItem* item, QQuickItem* layer) {
    if (!item || !layer) return false;
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (p == layer) return true;
    }
    return false;
}

}  // namespace vitreon

namespace vitreon {

QObject* ChromeAnimationScope::maybeOf(QQuickItem* item) {
    auto* scope = qobject_cast<ChromeAnimationScope*>(qmlAttachedPropertiesObject<ChromeAnimationScope>(item, true));
    return scope ? scope->animation() : nullptr;
}

}  // namespace vitreon
