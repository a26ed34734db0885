/*
 * Measures the CAM16 hue and chroma and the L* tone of an sRGB colour, and solves the way back
 * from those three to a colour. Hct::from calls solveHct first and then measures the colour that
 * came back. solveHct answers greys directly, tries Newton steps in findResultByJ, and on a 0
 * falls back to bisectToLimit, which searches the edge of the gamut at the same luminance. Both
 * directions read one shared ViewingConditions object, and the hue formulas in hueOf and
 * Cam16::fromArgb have to stay in step.
 */
#include "player/core/theme/color/hct.h"

#include "player/core/theme/color/solver_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavro::color {

namespace {

constexpr double pi = std::numbers::pi;
constexpr Vec3 yFromLinrgb = {0.2126, 0.7152, 0.0722};

ViewingConditions makeStandard() {
    const Vec3 white = {95.047, 100.0, 108.883};
    // L* 50 has Y 18.42, which gives about 11.73 here.
    const double adaptingLuminance = (200.0 / pi) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;
    const double rW = white[0] * 0.401288 + white[1] * 0.650173 + white[2] * -0.051461;
    const double gW = white[0] * -0.250268 + white[1] * 1.204414 + white[2] * 0.045854;
    const double bW = white[0] * -0.002079 + white[1] * 0.048952 + white[2] * 0.953127;
    const double f = 0.8 + surround / 10.0;
    // A surround of 2 makes f equal to 1.0, so the first branch applies and c is 0.69.
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    // Gains that pull the white point's three responses towards 100. With d at 1 they would reach
    // it fully; here d is about 0.845, so part of the white's tint stays.
    const Vec3 rgbD = {d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d};
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    // k4 is tiny at this luminance, so fl is close to 0.1 * cbrt(58.63), about 0.388.
    const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    const double n = yFromLstar(backgroundLstar) / white[1];
    const double z = 1.48 + std::sqrt(n);
    const double nbb = 0.725 / std::pow(n, 0.2);
    const Vec3 factors = {std::pow((fl * rgbD[0] * rW) / 100.0, 0.42), std::pow((fl * rgbD[1] * gW) / 100.0, 0.42),
                          std::pow((fl * rgbD[2] * bW) / 100.0, 0.42)};
    Vec3 rgbA;
    for (int i = 0; i < 3; ++i) rgbA[i] = (400.0 * factors[i]) / (factors[i] + 27.13);
    const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
    // The values go in by position and must follow the member order of the struct. nbb fills both
    // nbb and ncb, and f becomes nc.
    return ViewingConditions{n, aw, nbb, nbb, c, f, rgbD, fl, std::pow(fl, 0.25), z};
}

// --- solver -----------------------------------------------------------------

double sanitizeRadians(double angle) { return std::fmod(angle + pi * 8, pi * 2); }

// The same curve as delinearized but without rounding or clamping, because bisectToLimit needs to
// know where between two 8-bit values a coordinate lies.
double trueDelinearized(double component) {
    const double normalized = component / 100.0;
    const double value = normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return value * 255.0;
}

// Cam16::fromArgb also applies fl, the rgbD gains and a division by 100 before the power; the
// input here must already include them.
double chromaticAdaptation(double component) {
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

double hueOf(const Vec3& linrgb) {
    const Vec3 scaled = matrixMultiply(linrgb, solver_tables::scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when going up from a meets b before c, across the wrap too. In degrees, 350, 10, 40 gives
// 20 < 50. Equal b and c give false.
bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

// The point where the line through source and target has the given coordinate on one axis. The two
// must differ on that axis, or the division is by zero. Two ends of equal luminance give a point
// of that luminance, as luminance is linear in these channels.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, int axis) {
    const double t = (coordinate - source[axis]) / (target[axis] - source[axis]);
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The n-th vertex of the slice of the RGB cube at luminance y, or -1s when that
// edge does not cross the slice.
Vec3 nthVertex(double y, int n) {
    const auto [kR, kG, kB] = yFromLinrgb;
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    // Edges 0..3 solve for red, 4..7 for green and 8..11 for blue, with the other two channels
    // fixed at 0 or 100. At y = 50, edge 4 gives green 50 / 0.7152 = 69.9, a vertex, while edge 0
    // needs red 235 and is refused.
    if (n < 4) {
        const double g = coordA, b = coordB, r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    if (n < 8) {
        const double b = coordA, r = coordB, g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
    }
    const double r = coordA, g = coordB, b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : Vec3{-1.0, -1.0, -1.0};
}

// Walks the vertices of the slice and keeps the pair whose hues most tightly enclose the target.
// It needs a y strictly between black and white, which solveHct ensures; with no vertex at all
// both ends would stay at -1.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
    Vec3 left = {-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0, rightHue = 0.0;
    bool initialized = false, uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0) continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // After the first vertex both ends have the same hue and enclose no angle, so uncut lets
        // the second vertex in without the order test.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

// Shortens the segment one axis at a time until its ends lie between neighbouring 8-bit steps,
// then returns the midpoint. The target hue stays between left and right throughout.
Vec3 bisectToLimit(double y, double targetHue) {
    auto [left, right] = bisectToSegment(y, targetHue);
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis]) continue;
        int lPlane, rPlane;
        // Planes are rounded outwards so that they enclose the segment: ends at 10.2 and 20.2 give
        // planes 9 and 20. The end planes run from -1 to 255, but only a plane strictly between
        // them indexes the table, so the index stays within 0..254.
        if (left[axis] < right[axis]) {
            lPlane = int(std::floor(trueDelinearized(left[axis]) - 0.5));
            rPlane = int(std::ceil(trueDelinearized(right[axis]) - 0.5));
        } else {
            lPlane = int(std::ceil(trueDelinearized(left[axis]) - 0.5));
            rPlane = int(std::floor(trueDelinearized(right[axis]) - 0.5));
        }
        // The widest gap, 256 planes, shrinks to 1 after eight halvings.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1) break;
            const int mPlane = int(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = setCoordinate(left, solver_tables::criticalPlanes[mPlane], right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

double inverseChromaticAdaptation(double adapted) {
    const double adaptedAbs = std::abs(adapted);
    // Beyond 400 the quotient turns negative; max makes it 0, since pow would return NaN for a
    // negative base.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Newton steps on J for the exact colour; 0 when it lies outside the gamut.
Argb findResultByJ(double hueRadians, double chroma, double y) {
    // A first guess from luminance alone: Y 18.42 starts at J 47.2.
    double j = std::sqrt(y) * 11.0;
    const ViewingConditions& vc = ViewingConditions::standard();
    // The reciprocal of the factor that Cam16::fromArgb puts into chroma, so that t can be
    // recovered from chroma and J.
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        // gamma is the length of the (a, b) vector that yields this t at the given hue; the rows
        // below then undo the sums for p2, a and b.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 linrgb = matrixMultiply(
            {inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA)},
            solver_tables::linrgbFromScaledDiscount);
        // Returning 0 cannot be mistaken for a colour, because argbFromRgb sets alpha to 255 even
        // for black.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return 0;
        const double fnj = yFromLinrgb[0] * linrgb[0] + yFromLinrgb[1] * linrgb[1] + yFromLinrgb[2] * linrgb[2];
        if (fnj <= 0) return 0;
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            // An excess of up to 0.01 counts as rounding error, and delinearized clips it to 255.
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return 0;
            return argbFromLinrgb(linrgb);
        }
        // The step treats Y as growing with the square of J, so the slope is 2 * fnj / j. With j
        // 50, fnj 25 and y 20, the next j is 50 - 5 * 50 / 50 = 45.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

}  // namespace

const ViewingConditions& ViewingConditions::standard() {
    // Built on the first call and then shared; C++ makes this initialisation happen once even with
    // several threads.
    static const ViewingConditions conditions = makeStandard();
    return conditions;
}

Cam16 Cam16::fromArgb(Argb argb) {
    const ViewingConditions& vc = ViewingConditions::standard();
    const double redL = linearized(redOf(argb));
    const double greenL = linearized(greenOf(argb));
    const double blueL = linearized(blueOf(argb));
    const double x = 0.41233895 * redL + 0.35762064 * greenL + 0.18051042 * blueL;
    const double y = 0.2126 * redL + 0.7152 * greenL + 0.0722 * blueL;
    const double z = 0.01932141 * redL + 0.11916382 * greenL + 0.95034478 * blueL;
    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
    const double rD = vc.rgbD[0] * rC;
    const double gD = vc.rgbD[1] * gC;
    const double bD = vc.rgbD[2] * bC;
    const double rAF = std::pow((vc.fl * std::abs(rD)) / 100.0, 0.42);
    const double gAF = std::pow((vc.fl * std::abs(gD)) / 100.0, 0.42);
    const double bAF = std::pow((vc.fl * std::abs(bD)) / 100.0, 0.42);
    const double rA = (signum(rD) * 400.0 * rAF) / (rAF + 27.13);
    const double gA = (signum(gD) * 400.0 * gAF) / (gAF + 27.13);
    const double bA = (signum(bD) * 400.0 * bAF) / (bAF + 27.13);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / pi);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    // Adding a full turn leaves the cosine below unchanged, which is why findResultByJ can use the
    // plain hue.
    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos((huePrime * pi) / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    const double t = (p1 * std::sqrt(a * a + b * b)) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double c = alpha * std::sqrt(j / 100.0);
    return Cam16{hue, c, j, c * vc.fLRoot};
}

Argb solveHct(double hueDegrees, double chroma, double lstar) {
    // Without chroma the hue has no meaning, and at either end of L* just black or white is left,
    // so a grey answers all of these. It also keeps y inside the range that the bisection needs.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return argbFromLstar(lstar);
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180 * pi;
    const double y = yFromLstar(lstar);
    const Argb exact = findResultByJ(hueRadians, chroma, y);
    if (exact != 0) return exact;
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

Hct::Hct(Argb argb) : argb_(argb) {
    // Hue and chroma are measured from the final colour, so a request for more chroma than the
    // gamut holds reports the lower chroma reached.
    const Cam16 cam = Cam16::fromArgb(argb);
    hue_ = cam.hue;
    chroma_ = cam.chroma;
    tone_ = lstarFromArgb(argb);
}

Hct Hct::from(double hue, double chroma, double tone) { return Hct(solveHct(hue, chroma, tone)); }

}  // namespace tavro::color
