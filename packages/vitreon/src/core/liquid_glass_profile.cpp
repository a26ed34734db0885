/*
 * Holds the constant lens profiles and turns one draw's state into the float array the shader
 * reads. The profile must be chosen before applyPointer(), which writes the pointer-driven values
 * according to it; toFloats() then merges both with the item's size. Profiles are function-local
 * statics, so the plain pointer kept in the uniforms stays valid.
 */
#include "packages/vitreon/src/core/liquid_glass_profile.h"

#include <algorithm>

namespace vitreon {

const LiquidGlassProfile& LiquidGlassProfile::control() {
    // Values are positional and follow the member order in the header, which is not the slot order
    // of toFloats(): the seventh value is lensTerm28, yet it lands in slot 28. Inserting a member
    // shifts every later value in all five sets.
    static const LiquidGlassProfile p{0.75, 0.4, 0.45, 0.0, 1.0, 0.0, 0.0,  0.0,  0.0, 0.08, 0.6, 0.0,
                                      0.0,  1.1, 0.08, 1.0, 0.3, 0.58, 0.45, 0.86, 0.0, 0.0,  0.0,
                                      true, {{0x0A000000, {0, 8}, 15}}};
    return p;
}

const LiquidGlassProfile& LiquidGlassProfile::modal() {
    static const LiquidGlassProfile p{2.5, 0.9,  0.35, 0.0,  1.0,  0.0,  0.0,  0.0, 0.0, 0.28, 0.6, 0.0,
                                      0.0, 0.7,  0.08, 1.0,  0.15, 0.38, 0.35, 1.1, 3.5, 0.0,  0.0,
                                      false, {{0x24000000, {0, 10}, 30}}};
    return p;
}

const LiquidGlassProfile& LiquidGlassProfile::knob() {
    static const LiquidGlassProfile p{0.0, 0.4, 0.08, 0.0, 1.0, 0.02, 0.0, 0.0, 0.0, 0.85, 1.0, 0.5,
                                      0.6, 0.6, 0.0,  0.0, 0.0, 0.0,  0.0, 1.0, 0.0, 0.0,  0.0,
                                      true, {{0x26000000, {0, 2}, 8}}};
    return p;
}

const LiquidGlassProfile& LiquidGlassProfile::osdPill() {
    static const LiquidGlassProfile p{20.0, 0.4, 1.25, 0.05, 1.3, 0.07, 0.0, 0.0, 0.0, 0.85, 1.5, 0.12,
                                      0.0,  0.6, 0.12, 0.0,  0.0, 0.0,  0.0, 1.0, 0.0, 0.0,  0.0,
                                      true, {{0x0A000000, {0, 8}, 15}}};
    return p;
}

const LiquidGlassProfile& LiquidGlassProfile::osdPanel() {
    static const LiquidGlassProfile p{15.0, 0.9, 0.3, 0.0, 1.2, 0.0, 0.1, 0.3, 1.0, 0.45, 1.0, 0.4,
                                      0.4,  0.3, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.08,
                                      false, {{0x73000000, {0, 18}, 48}}};
    return p;
}

const LiquidGlassProfile& LiquidGlassProfile::named(const QString& name) {
    if (name == QLatin1String("modal")) return modal();
    if (name == QLatin1String("knob")) return knob();
    if (name == QLatin1String("osdPill")) return osdPill();
    if (name == QLatin1String("osdPanel")) return osdPanel();
    return control();
}

double edgeBandFor(const LiquidGlassProfile& profile, QSizeF size, double cornerRadius) {
    // With ratio 0.4 and radius 10 the band is 4; with radius 60 on a 100 by 40 item the ratio
    // asks for 24 and the cap gives 20.
    return std::min(profile.edgeBandRatio * cornerRadius, std::min(size.width(), size.height()) / 2);
}

std::vector<float> LiquidGlassUniforms::toFloats(QSizeF size) const {
    const double r = devicePixelRatio;
    const LiquidGlassProfile& p = *profile;
    const double band = edgeBandFor(p, size, cornerRadius);
    // The order is the shader's contract, and a lensTerm's number is its slot. Lengths are scaled
    // to device pixels here, the pointer is not: control at radius 10 and scale 2, on a large
    // enough item, gives 8 in slot 3 and 3.6 in slot 4.
    const std::vector<double> slots = {
        size.width() * r,
        size.height() * r,
        cornerRadius * r,
        band * r,
        p.edgeDepthRatio * band * r,
        p.lensTerm5,
        p.lensTerm6,
        p.lensTerm7,
        p.highlight + pointerBoost,
        p.rimWidth * r,
        pointer.x(),
        pointer.y(),
        tint.redF(),
        tint.greenF(),
        tint.blueF(),
        tint.alphaF(),
        p.lensTerm16,
        lensOpacity.value_or(tint.alphaF()),
        lensTerm18,
        lensTerm19,
        pressDepth,
        0.9,
        lensTerm22 * r,
        p.rimOpacity,
        p.lensTerm24,
        p.lensTerm25,
        p.lensTerm26,
        p.lensTerm27,
        p.lensTerm28,
        p.lensTerm29,
        p.lensTerm30,
        p.lensTerm31,
        p.lensTerm32,
        p.lensTerm33,
        p.lensTerm34,
        p.lensTerm35,
        p.lensDepth * r,
    };
    return std::vector<float>(slots.begin(), slots.end());
}

void applyPointer(LiquidGlassUniforms& uniforms, const std::optional<PointerState>& state) {
    // All three fields are rewritten on each call, so a released or missing pointer returns them
    // to rest. Press wins over hover: control's highlight of 0.08 goes to 0.43 pressed and 0.28
    // hovered.
    const bool follows = uniforms.profile->followsPointer;
    const bool pressed = follows && state && state->pressed;
    const bool hovered = follows && state && state->hovered;
    uniforms.pointerBoost = pressed ? 0.35 : hovered ? 0.2 : 0.0;
    uniforms.pressDepth = pressed ? 0.18 : 0.0;
    uniforms.pointer = follows && state && state->pointer ? *state->pointer : QPointF(0.25, 0.0);
}

}  // namespace vitreon
