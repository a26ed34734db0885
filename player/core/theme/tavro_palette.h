#pragma once

// The named colours every screen draws with, and the small set of translucent
// colours and radii that the control styles use.
#include "player/core/theme/theme_preset.h"

#include <optional>

namespace tavro {

// Straight per-channel interpolation of two ARGB colours.
Argb lerpArgb(Argb a, Argb b, double t);
// `color` with its alpha replaced by `opacity` (0..1).
Argb withOpacity(Argb color, double opacity);

struct TavroPalette {
    Argb background;
    Argb surfaceDim;
    Argb surfaceLow;
    Argb surface;
    Argb surfaceHigh;
    Argb surfaceHighest;
    Argb surfaceBright;
    Argb primary;
    Argb primaryFocus;
    Argb onPrimary;
    Argb textPrimary;
    Argb textSecondary;
    Argb textTertiary;
    Argb divider;
    Argb border;
    Argb shimmerBase;
    Argb shimmerHighlight;
    // Whether artwork may tint the background under this palette.
    bool ambientTint;

    // This palette when `other` is none; otherwise every colour interpolated,
    // and the flag taken from `other` from halfway on (or when t is NaN).
    TavroPalette lerp(const std::optional<TavroPalette>& other, double t) const;

    friend bool operator==(const TavroPalette&, const TavroPalette&) = default;
};

struct SurfaceRoles {
    Argb hairline;
    Argb outline;
    Argb subtleBorder;
    Argb hoverOverlay;
    Argb pressedOverlay;
    Argb scrim;
    double controlRadius;
    double cardRadius;
    double modalRadius;

    // The one set of roles the application uses, for every palette.
    static const SurfaceRoles& standard();
    SurfaceRoles lerp(const std::optional<SurfaceRoles>& other, double t) const;

    friend bool operator==(const SurfaceRoles&, const SurfaceRoles&) = default;
};

// Contrast by the sRGB relative-luminance rule (threshold 0.03928).
double relativeLuminance(Argb color);
// (lighter + 0.05) / (darker + 0.05); at least 1, symmetric.
double contrastRatio(Argb a, Argb b);
// Black when black contrasts at least as much as white with `color`.
Argb onColorFor(Argb color);

namespace palettes {

const TavroPalette& projectionBooth();
const TavroPalette& oledBlack();
const TavroPalette& slate();
// The palette a view gets when its theme carries none.
inline const TavroPalette& fallback() { return projectionBooth(); }

TavroPalette macos(Argb accent);
TavroPalette linux(LinuxDesktop desktop, std::optional<Argb> accent);

// `accent`, or a lighter tone of it, legible against `background` and against
// the on-screen panels' worst cases (dark glass over a white frame).
Argb legibleAccent(Argb accent, Argb background);

// Contrast of `color` against the on-screen panel over a white frame, and
// against the painted panel's white film over that.
double contrastOnOsd(Argb color);
double contrastOnDryOsd(Argb color);

}  // namespace palettes

// The palette of `preset`; the accents matter only to the macOS and Linux
// presets.
TavroPalette paletteOf(ThemePreset preset, Argb systemAccent = 0xFF0A84FF,
                       LinuxDesktop linuxDesktop = LinuxDesktop::other, std::optional<Argb> linuxAccent = std::nullopt);

}  // namespace tavro
