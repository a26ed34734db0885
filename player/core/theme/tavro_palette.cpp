/*
 * Builds the colour tables of the application's themes and blends between them. Three presets are
 * fixed tables; the macOS and Linux ones start from a neutral table and pass through withAccent(),
 * which lightens the accent where needed and derives the focus and foreground colours from it.
 * paletteOf() picks among them. Readability is measured in fractional channels against the theme
 * background and two panel colours that are computed once and then shared. The tables are filled
 * by position, so their values must keep the member order of TavroPalette.
 */
#include "player/core/theme/tavro_palette.h"

#include "player/core/theme/color/hct.h"

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// Shift 24 picks alpha, 16 red, 8 green and 0 blue.
int channel(Argb c, int shift) { return int((c >> shift) & 0xFF); }

// Rounds to the nearest value, halves away from zero: 0 to 255 at 0.5 is 127.5 and gives 128. The
// clamp keeps a t outside 0..1 from spilling into the neighbouring channel when argb() packs the
// result.
int lerpChannel(int a, int b, double t) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); }

Argb argb(int a, int r, int g, int b) { return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b); }

// A colour with fractional channels (0..1), so composited backgrounds are not
// rounded to 8 bits before their contrast is measured.
struct Rgb {
    double r, g, b;
};

// Alpha is dropped, so a translucent colour is measured as if it were opaque.
Rgb rgbOf(Argb c) { return {channel(c, 16) / 255.0, channel(c, 8) / 255.0, channel(c, 0) / 255.0}; }

// Red 0x0C at 85 % over white gives 12 * 0.85 + 255 * 0.15 = 48.45 of 255, which eight bits could
// not hold.
Rgb over(Rgb top, double opacity, Rgb below) {
    return {top.r * opacity + below.r * (1 - opacity), top.g * opacity + below.g * (1 - opacity),
            top.b * opacity + below.b * (1 - opacity)};
}

// Undoes the sRGB curve in each channel before weighting. The weights add up to 1, so white gives
// 1 and black gives 0.
double luminance(Rgb c) {
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// The larger luminance goes on top, so the order of the arguments does not matter. The 0.05 keeps
// black from dividing by zero: white on black is 1.05 / 0.05 = 21.
double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr Rgb white{1.0, 1.0, 1.0};

// The on-screen panel (0xFF0C0B0A at 85 %) over a white frame, and the white
// film the painted panel lays over it.
const Rgb& osdWorstCase() {
    static const Rgb value = over(rgbOf(0xFF0C0B0A), 0.85, white);
    return value;
}
// The film lifts red from 48.45 to about 60.8 of 255, so a light accent has less contrast here
// than on the bare panel.
const Rgb& osdDryPanelWorstCase() {
    static const Rgb value = over(white, 0.06, osdWorstCase());
    return value;
}

bool legible(Argb accent, Argb background) {
    constexpr double minimum = 4.55;
    const Rgb a = rgbOf(accent);
    return contrast(a, rgbOf(background)) >= minimum && contrast(a, osdWorstCase()) >= minimum &&
           contrast(a, osdDryPanelWorstCase()) >= minimum;
}

struct Ramp {
    Argb background, surfaceDim, surfaceLow, surface, surfaceHigh, surfaceHighest, surfaceBright, textPrimary,
        textSecondary, textTertiary, divider, border;
};

// The three accent fields get their real values in withAccent(), so a ramp alone is not a finished
// palette. The shimmer pair reuses surface and surfaceHighest, and artwork tint is off.
TavroPalette linuxRamp(const Ramp& c) {
    return {c.background, c.surfaceDim, c.surfaceLow, c.surface, c.surfaceHigh, c.surfaceHighest, c.surfaceBright,
            0xFF000000, 0xFF000000, 0xFFFFFFFF, c.textPrimary, c.textSecondary, c.textTertiary, c.divider, c.border,
            c.surface, c.surfaceHighest, false};
}

const TavroPalette& adwaita() {
    static const TavroPalette p = linuxRamp({0xFF1D1D20, 0xFF202023, 0xFF222226, 0xFF28282C, 0xFF2E2E32, 0xFF36363A,
                                             0xFF3E3E43, 0xFFFFFFFF, 0xFFB4B4B6, 0xFF8E8E91, 0xFF2A2A2E, 0xFF3A3A3E});
    return p;
}
const TavroPalette& breeze() {
    static const TavroPalette p = linuxRamp({0xFF141618, 0xFF1A1C1E, 0xFF202326, 0xFF25282B, 0xFF292C30, 0xFF31363B,
                                             0xFF3B4045, 0xFFFCFCFC, 0xFFA1A9B1, 0xFF7F8C8D, 0xFF25282B, 0xFF3F444A});
    return p;
}
const TavroPalette& elementary() {
    static const TavroPalette p = linuxRamp({0xFF1A1A1A, 0xFF202020, 0xFF262626, 0xFF2C2C2C, 0xFF333333, 0xFF3A3A3A,
                                             0xFF404040, 0xFFFFFFFF, 0xFFABACAE, 0xFF8A8A8A, 0xFF2B2B2B, 0xFF474747});
    return p;
}

// Needs withAccent() as the Linux ramps do. The shimmer colours are separate values here: the base
// 0xFF2A2A2A is not the surface 0xFF282828.
const TavroPalette& macosBase() {
    static const TavroPalette p{0xFF1E1E1E, 0xFF212121, 0xFF242424, 0xFF282828, 0xFF2D2D2D, 0xFF323232,
                                0xFF3A3A3A, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFFF2F2F2, 0xFFABABAB,
                                0xFF8F8F8F, 0xFF2A2A2A, 0xFF3D3D3D, 0xFF2A2A2A, 0xFF363636, false};
    return p;
}

// The base is taken by value, so the shared static table stays unchanged.
TavroPalette withAccent(TavroPalette base, Argb accent) {
    // This comes first because the focus and foreground colours must follow the adjusted accent,
    // not the one passed in.
    base.primary = palettes::legibleAccent(accent, base.background);
    // Moves 15 % of the way to black: a channel of 200 becomes 170. Alpha stays full because both
    // ends are opaque.
    base.primaryFocus = lerpArgb(base.primary, 0xFF000000, 0.15);
    base.onPrimary = onColorFor(base.primary);
    return base;
}

}  // namespace

Argb lerpArgb(Argb a, Argb b, double t) {
    return argb(lerpChannel(channel(a, 24), channel(b, 24), t), lerpChannel(channel(a, 16), channel(b, 16), t),
                lerpChannel(channel(a, 8), channel(b, 8), t), lerpChannel(channel(a, 0), channel(b, 0), t));
}

// The old alpha is discarded, not multiplied. An opacity of 0.5 gives 127.5, rounded to 0x80, and
// one above 1 counts as 1.
Argb withOpacity(Argb color, double opacity) {
    const int alpha = std::clamp(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0)), 0, 255);
    return (color & 0x00FFFFFFu) | (Argb(alpha) << 24);
}

TavroPalette TavroPalette::lerp(const std::optional<TavroPalette>& other, double t) const {
    if (!other) return *this;
    const TavroPalette& o = *other;
    auto l = [t](Argb a, Argb b) { return lerpArgb(a, b, t); };
    // Two swapped lines here would blend the wrong fields without a compile error, since the
    // colours share one type.
    return {l(background, o.background),
            l(surfaceDim, o.surfaceDim),
            l(surfaceLow, o.surfaceLow),
            l(surface, o.surface),
            l(surfaceHigh, o.surfaceHigh),
            l(surfaceHighest, o.surfaceHighest),
            l(surfaceBright, o.surfaceBright),
            l(primary, o.primary),
            l(primaryFocus, o.primaryFocus),
            l(onPrimary, o.onPrimary),
            l(textPrimary, o.textPrimary),
            l(textSecondary, o.textSecondary),
            l(textTertiary, o.textTertiary),
            l(divider, o.divider),
            l(border, o.border),
            l(shimmerBase, o.shimmerBase),
            l(shimmerHighlight, o.shimmerHighlight),
            (t >= 0.5 || std::isnan(t)) ? o.ambientTint : ambientTint};
}

// The top byte is the alpha: 0x14FFFFFF is white at 20 / 255, about 8 %.
const SurfaceRoles& SurfaceRoles::standard() {
    static const SurfaceRoles roles{0x14FFFFFF, 0x24FFFFFF, 0x0FFFFFFF, 0x0AFFFFFF, 0x1F000000, 0x9E060607,
                                    10.0,       14.0,       20.0};
    return roles;
}

SurfaceRoles SurfaceRoles::lerp(const std::optional<SurfaceRoles>& other, double t) const {
    if (!other) return *this;
    const SurfaceRoles& o = *other;
    auto l = [t](Argb a, Argb b) { return lerpArgb(a, b, t); };
    // Radii are neither rounded nor bounded: 10 to 20 at t = 1.5 gives 25.
    auto r = [t](double a, double b) { return a + (b - a) * t; };
    return {l(hairline, o.hairline),         l(outline, o.outline), l(subtleBorder, o.subtleBorder),
            l(hoverOverlay, o.hoverOverlay), l(pressedOverlay, o.pressedOverlay), l(scrim, o.scrim),
            r(controlRadius, o.controlRadius), r(cardRadius, o.cardRadius), r(modalRadius, o.modalRadius)};
}

double relativeLuminance(Argb color) { return luminance(rgbOf(color)); }

double contrastRatio(Argb a, Argb b) { return contrast(rgbOf(a), rgbOf(b)); }

Argb onColorFor(Argb color) {
    return contrastRatio(0xFF000000, color) >= contrastRatio(0xFFFFFFFF, color) ? 0xFF000000 : 0xFFFFFFFF;
}

namespace palettes {

// The accent is part of the table and skips legibleAccent(), as it does in oledBlack() and
// slate(). A new accent here has to be checked by hand.
const TavroPalette& projectionBooth() {
    static const TavroPalette p{0xFF0C0B0A, 0xFF0F0E0D, 0xFF121110, 0xFF151413, 0xFF1B1A19, 0xFF1F1E1D,
                                0xFF282726, 0xFFE9A23B, 0xFFD08C24, 0xFF1A1205, 0xFFF0EFED, 0xFF9A9894,
                                0xFF7A7975, 0xFF1E1D1C, 0xFF2F2E2D, 0xFF1B1A19, 0xFF282726, true};
    return p;
}

const TavroPalette& oledBlack() {
    static const TavroPalette p{0xFF000000, 0xFF070708, 0xFF0C0C0D, 0xFF111113, 0xFF17171A, 0xFF1E1E21,
                                0xFF26272B, 0xFFE9A23B, 0xFFD08C24, 0xFF1A1205, 0xFFF0EFED, 0xFF9A9894,
                                0xFF7A7975, 0xFF17171A, 0xFF2E2E33, 0xFF141416, 0xFF1E1E21, false};
    return p;
}

const TavroPalette& slate() {
    static const TavroPalette p{0xFF0E1116, 0xFF11151B, 0xFF141920, 0xFF171C24, 0xFF1C222B, 0xFF212833,
                                0xFF2A3240, 0xFF6AA8FF, 0xFF4C8FF0, 0xFF0A1420, 0xFFEEF1F5, 0xFF9AA3B0,
                                0xFF7C8594, 0xFF1C222B, 0xFF2C3442, 0xFF181D25, 0xFF252C38, true};
    return p;
}

TavroPalette macos(Argb accent) { return withAccent(macosBase(), accent); }

TavroPalette linux(LinuxDesktop desktop, std::optional<Argb> accent) {
    // GNOME and unrecognised desktops share the Adwaita table.
    const TavroPalette& base = desktop == LinuxDesktop::kde          ? breeze()
                               : desktop == LinuxDesktop::elementary ? elementary()
                                                                     : adwaita();
    // A desktop's default accent goes through the same legibility step as a supplied one, so the
    // resulting primary may differ from both.
    return withAccent(base, accent.value_or(linux_desktop::defaultAccent(desktop)));
}

Argb legibleAccent(Argb accent, Argb background) {
    if (legible(accent, background)) return accent;
    const color::Hct hct = color::Hct::fromArgb(accent);
    // Starting above the rounded-up tone makes each candidate at least one tone lighter: 55.2
    // starts at 57. Single steps upward with hue and chroma held return the first tone that
    // passes, which keeps the change small.
    for (int tone = int(std::ceil(hct.tone())) + 1; tone <= 100; ++tone) {
        const Argb candidate = color::solveHct(hct.hue(), hct.chroma(), tone);
        if (legible(candidate, background)) return candidate;
    }
    // No tone up to 100 passed, as happens on a white background, so callers cannot take the
    // result as proof of legibility.
    return accent;
}

// Measures against the same unrounded panel colour as legible(), so the result can be compared
// with the limit used there.
double contrastOnOsd(Argb color) { return contrast(rgbOf(color), osdWorstCase()); }

double contrastOnDryOsd(Argb color) { return contrast(rgbOf(color), osdDryPanelWorstCase()); }

}  // namespace palettes

TavroPalette paletteOf(ThemePreset preset, Argb systemAccent, LinuxDesktop linuxDesktop, std::optional<Argb> linuxAccent) {
    switch (preset) {
    case ThemePreset::projectionBooth: return palettes::projectionBooth();
    case ThemePreset::oledBlack: return palettes::oledBlack();
    case ThemePreset::slate: return palettes::slate();
    case ThemePreset::macos: return palettes::macos(systemAccent);
    case ThemePreset::linux: return palettes::linux(linuxDesktop, linuxAccent);
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn when a new preset is left out.
    return palettes::projectionBooth();
}

}  // namespace tavro
