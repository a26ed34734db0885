/*
 * Converts colours between 8-bit sRGB, linear RGB, XYZ and L*a*b*, and holds the small rounding
 * and angle helpers. Conversions from ARGB go through linearized and srgbToXyz; those back to ARGB
 * end in delinearized, which rounds and clips each channel by itself. The L* functions need Y
 * alone, so they apply labF or labInvf to that one component. Nothing here keeps state.
 */
#include "player/core/theme/color/color_math.h"

#include <algorithm>
#include <cmath>

namespace tavro::color {

namespace {

// Each row sums to the matching white point component over 100, so sRGB white comes out as about
// 95.047, 100, 108.883.
constexpr double srgbToXyz[3][3] = {
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
};

constexpr double xyzToSrgb[3][3] = {
    {3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
    {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
    {0.05562093689691305, -0.20395524564742123, 1.0571799111220335},
};

constexpr Vec3 whitePointD65 = {95.047, 100.0, 108.883};

double labF(double t) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    // Both branches meet at e: the cube root gives 6/29 and the line gives (8 + 16) / 116, the
    // same 0.2069.
    if (t > e) return std::pow(t, 1.0 / 3.0);
    return (kappa * t + 16) / 116;
}

double labInvf(double ft) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    // The test is on the cube because e is a limit on t, not on ft.
    if (ft3 > e) return ft3;
    return (116 * ft - 16) / kappa;
}

}  // namespace

double roundHalfUp(double value) { return std::floor(value + 0.5); }

int signum(double value) { return value < 0 ? -1 : value == 0 ? 0 : 1; }

double lerp(double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; }

double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its argument, so -30 stays -30 and needs one turn added to become
    // 330.
    if (degrees < 0) degrees += 360.0;
    return degrees;
}

int sanitizeDegrees(int degrees) {
    degrees %= 360;
    if (degrees < 0) degrees += 360;
    return degrees;
}

// The shorter way round, for angles within 0..360: for 350 and 10 it is 180 - |340 - 180| = 20.
double differenceDegrees(double a, double b) { return 180.0 - std::abs(std::abs(a - b) - 180.0); }

// Each result is the dot product with one matrix row, so the argument acts as a column vector.
Vec3 matrixMultiply(const Vec3& row, const double (&m)[3][3]) {
    return {row[0] * m[0][0] + row[1] * m[0][1] + row[2] * m[0][2],
            row[0] * m[1][0] + row[1] * m[1][1] + row[2] * m[1][2],
            row[0] * m[2][0] + row[1] * m[2][1] + row[2] * m[2][2]};
}

double linearized(int component) {
    const double normalized = component / 255.0;
    if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear) {
    const double normalized = linear / 100.0;
    // A negative input takes the linear branch, so pow does not see a negative base.
    const double value = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return int(std::clamp(roundHalfUp(value * 255.0), 0.0, 255.0));
}

Argb argbFromLinrgb(const Vec3& linrgb) {
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 xyzFromArgb(Argb argb) {
    return matrixMultiply({linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb))}, srgbToXyz);
}

Argb argbFromXyz(double x, double y, double z) {
    const auto& m = xyzToSrgb;
    return argbFromRgb(delinearized(m[0][0] * x + m[0][1] * y + m[0][2] * z),
                       delinearized(m[1][0] * x + m[1][1] * y + m[1][2] * z),
                       delinearized(m[2][0] * x + m[2][1] * y + m[2][2] * z));
}

Vec3 labFromArgb(Argb argb) {
    const double r = linearized(redOf(argb));
    const double g = linearized(greenOf(argb));
    const double b = linearized(blueOf(argb));
    const auto& m = srgbToXyz;
    const double x = m[0][0] * r + m[0][1] * g + m[0][2] * b;
    const double y = m[1][0] * r + m[1][1] * g + m[1][2] * b;
    const double z = m[2][0] * r + m[2][1] * g + m[2][2] * b;
    const double fx = labF(x / whitePointD65[0]);
    const double fy = labF(y / whitePointD65[1]);
    const double fz = labF(z / whitePointD65[2]);
    return {116.0 * fy - 16, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Argb argbFromLab(double l, double a, double b) {
    const double fy = (l + 16.0) / 116.0;
    const double fx = a / 500.0 + fy;
    const double fz = fy - b / 200.0;
    return argbFromXyz(labInvf(fx) * whitePointD65[0], labInvf(fy) * whitePointD65[1], labInvf(fz) * whitePointD65[2]);
}

Argb argbFromLstar(double lstar) {
    // L* 50 gives Y 18.42 and component 119, so the grey is 0xFF777777.
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

double lstarFromArgb(Argb argb) { return 116.0 * labF(xyzFromArgb(argb)[1] / 100.0) - 16.0; }

double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

}  // namespace tavro::color
