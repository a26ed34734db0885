/*
 * Blends packed colours, themes and styles at a position t, and picks the colour drawn on the
 * accent. Colours and sizes are interpolated after their fallbacks are filled in, while values
 * with no midpoint switch whole to the other side at t = 0.5.
 */
#include "packages/vitreon/src/core/glass_theme.h"

#include <algorithm>
#include <cmath>

namespace vitreon {

namespace {
int channel(Argb c, int shift) { return int((c >> shift) & 0xFF); }
// Rounds to nearest, so halfway from 0 to 255 is 128; the clamp keeps a t outside 0..1 from
// spilling into the neighbouring channel.
int lerpChannel(int a, int b, double t) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); }
bool takeOther(double t) { return std::isnan(t) || t >= 0.5; }
}  // namespace

Argb lerpArgb(Argb a, Argb b, double t) {
    Argb out = 0;
    for (int shift : {24, 16, 8, 0}) out |= Argb(lerpChannel(channel(a, shift), channel(b, shift), t)) << shift;
    return out;
}

Argb GlassTheme::resolvedOnAccent() const {
    if (onAccent) return *onAccent;
    // The toolkit's brightness estimate: dark when the luminance is low.
    const QColor accentColor = QColor::fromRgba(accentOr());
    const double r = accentColor.redF(), g = accentColor.greenF(), b = accentColor.blueF();
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double luminance = 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    // Luminance up to about 0.337 counts as dark; the default accent 0xFFE9A23B gives about 0.43,
    // so it takes the background colour.
    const bool dark = (luminance + 0.05) * (luminance + 0.05) <= 0.15;
    return dark ? 0xFFFFFFFF : backgroundOr();
}

GlassTheme GlassTheme::lerp(const std::optional<GlassTheme>& other, double t) const {
    if (!other) return *this;
    const GlassTheme& o = *other;
    // Every colour and size gets set here, so even at t = 0 the result compares unequal to a theme
    // with unset colours.
    GlassTheme out;
#define VITREON_LERP_COLOR(name, fallback) out.name = vitreon::lerpArgb(name##Or(), o.name##Or(), t);
    VITREON_GLASS_COLORS(VITREON_LERP_COLOR)
#undef VITREON_LERP_COLOR
#define VITREON_LERP_SIZE(name, fallback) out.name = name##Value() + (o.name##Value() - name##Value()) * t;
    VITREON_GLASS_SIZES(VITREON_LERP_SIZE)
#undef VITREON_LERP_SIZE
    out.onAccent = vitreon::lerpArgb(resolvedOnAccent(), o.resolvedOnAccent(), t);
    const GlassTheme& discrete = takeOther(t) ? o : *this;
    out.displayFontFamily = discrete.displayFontFamily;
    out.hooks = discrete.hooks;
    return out;
}

GlassStyle GlassStyle::lerp(const std::optional<GlassStyle>& other, double t) const {
    return other && takeOther(t) ? *other : *this;
}

int motionDurationMs(bool reduceMotion) { return reduceMotion ? 0 : 450; }

}  // namespace vitreon
