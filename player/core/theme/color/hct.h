#pragma once

// The HCT colour space: CAM16 hue and chroma with L* tone, under the default
// viewing conditions (D65 white, a mid-grey background, average surround),
// and the solver that finds the sRGB colour of a hue, chroma and tone, giving
// up chroma where that colour would leave the sRGB gamut.
#include "player/core/theme/color/color_math.h"

namespace tavro::color {

struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc;
    Vec3 rgbD;
    double fl, fLRoot, z;

    static const ViewingConditions& standard();
};

struct Cam16 {
    double hue = 0;
    double chroma = 0;
    double j = 0;
    double m = 0;

    static Cam16 fromArgb(Argb argb);
};

class Hct {
public:
    static Hct fromArgb(Argb argb) { return Hct(argb); }
    // The colour of that hue (degrees), chroma and tone (0..100).
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }
    Argb toArgb() const { return argb_; }

private:
    explicit Hct(Argb argb);
    Argb argb_;
    double hue_, chroma_, tone_;
};

// The sRGB colour closest to the requested hue, chroma and L*.
Argb solveHct(double hueDegrees, double chroma, double lstar);

}  // namespace tavro::color
