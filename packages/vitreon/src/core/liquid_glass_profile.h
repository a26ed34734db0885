#pragma once

// The constant parameter sets of the lens (and of its painted form), and the
// values of one lens draw laid out as the shader reads them.
#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace vitreon {

struct GlassShadow {
    quint32 color;
    QPointF offset;
    double blur;
    friend bool operator==(const GlassShadow&, const GlassShadow&) = default;
};

struct LiquidGlassProfile {
    double blurSigma, edgeBandRatio, edgeDepthRatio, lensTerm5, lensTerm6, lensTerm7, lensTerm28, lensTerm29,
        lensTerm30, highlight, rimWidth, rimOpacity, lensTerm25, lensTerm24, lensTerm16, lensTerm31, lensTerm32,
        lensTerm33, lensTerm34, lensTerm35, lensDepth, lensTerm26, lensTerm27;
    bool followsPointer;
    std::vector<GlassShadow> shadows;

    // Profiles are constants, compared by identity.
    static const LiquidGlassProfile& control();
    static const LiquidGlassProfile& modal();
    static const LiquidGlassProfile& knob();
    static const LiquidGlassProfile& osdPill();
    static const LiquidGlassProfile& osdPanel();
    // By name ("control", "modal", "knob", "osdPill", "osdPanel"); control
    // for an unknown name.
    static const LiquidGlassProfile& named(const QString& name);
};

// The band along the edge where the lens bends: the profile's ratio of the
// corner radius, at most half the smaller side.
double edgeBandFor(const LiquidGlassProfile& profile, QSizeF size, double cornerRadius);

struct LiquidGlassUniforms {
    double devicePixelRatio = 1;
    double cornerRadius = 0;
    QColor tint;
    QPointF pointer{0.25, 0.0};
    double pointerBoost = 0;
    std::optional<double> lensOpacity;
    double pressDepth = 0;
    const LiquidGlassProfile* profile = &LiquidGlassProfile::control();
    double lensTerm18 = 0.15;
    double lensTerm19 = 0.9;
    double lensTerm22 = 6;

    // The 37 values of one draw (slots 0..36; the shader reads slot k at
    // float index k + 2, after the input size).
    std::vector<float> toFloats(QSizeF size) const;

    friend bool operator==(const LiquidGlassUniforms& a, const LiquidGlassUniforms& b) {
        return a.devicePixelRatio == b.devicePixelRatio && a.cornerRadius == b.cornerRadius && a.tint == b.tint &&
               a.pointer == b.pointer && a.pointerBoost == b.pointerBoost && a.lensOpacity == b.lensOpacity &&
               a.pressDepth == b.pressDepth && a.profile == b.profile && a.lensTerm18 == b.lensTerm18 &&
               a.lensTerm19 == b.lensTerm19 && a.lensTerm22 == b.lensTerm22;
    }
};

// The pointer state of a liquid control as the lens reads it.
struct PointerState {
    std::optional<QPointF> pointer;
    bool hovered = false;
    bool pressed = false;
};

// Boost, press depth and pointer position of a draw from the pointer state
// (none when the profile does not follow the pointer).
void applyPointer(LiquidGlassUniforms& uniforms, const std::optional<PointerState>& state);

}  // namespace vitreon
