#pragma once

// sRGB, CIE XYZ and L*a*b* conversions and the small numeric helpers that the
// HCT colour space, the quantizers and the scorer share. Colours are 32-bit
// ARGB; linear RGB and XYZ components are on a 0..100 scale.
#include <array>
#include <cstdint>

namespace tavro::color {

using Argb = std::uint32_t;
using Vec3 = std::array<double, 3>;

// Rounds halves up, the way the reference implementation rounds.
double roundHalfUp(double value);

int signum(double value);
double lerp(double start, double stop, double amount);
double sanitizeDegrees(double degrees);
int sanitizeDegrees(int degrees);
double differenceDegrees(double a, double b);
Vec3 matrixMultiply(const Vec3& row, const double (&matrix)[3][3]);

constexpr int alphaOf(Argb argb) { return int((argb >> 24) & 0xFF); }
constexpr int redOf(Argb argb) { return int((argb >> 16) & 0xFF); }
constexpr int greenOf(Argb argb) { return int((argb >> 8) & 0xFF); }
constexpr int blueOf(Argb argb) { return int(argb & 0xFF); }
constexpr Argb argbFromRgb(int red, int green, int blue) {
    return 0xFF000000u | (Argb(red & 0xFF) << 16) | (Argb(green & 0xFF) << 8) | Argb(blue & 0xFF);
}

// One 8-bit channel to linear 0..100, and back (rounded, clamped to 0..255).
double linearized(int component);
int delinearized(double linear);

Argb argbFromLinrgb(const Vec3& linrgb);
Vec3 xyzFromArgb(Argb argb);
Argb argbFromXyz(double x, double y, double z);
Vec3 labFromArgb(Argb argb);
Argb argbFromLab(double l, double a, double b);
Argb argbFromLstar(double lstar);
double lstarFromArgb(Argb argb);
double yFromLstar(double lstar);
double lstarFromY(double y);

}  // namespace tavro::color
