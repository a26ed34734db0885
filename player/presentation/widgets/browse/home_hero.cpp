/*
 * Computes the hero's gradients as paired lists, where each stop has the opacity at the same
 * index. HomeHeroGeometry passes its inputs to the free functions and converts the results for
 * QML. Nothing is cached, so stops and opacities come from separate calls and match because the
 * inputs are the same.
 */
#include "player/presentation/widgets/browse/home_hero.h"

#include <algorithm>

namespace tavro {

namespace home_hero {

Gradient maskCurve() {
    // The loop's first sample is 0.55 with opacity 1, which keeps the stretch from 0 flat. At i =
    // 5, x is 0.5, the stop 0.775 and the opacity 0.5.
    Gradient curve{{0.0}, {1.0}};
    for (int i = 0; i <= 10; ++i) {
        const double x = i / 10.0;
        curve.stops.push_back(0.55 + 0.45 * x);
        curve.opacities.push_back(1.0 - x * x * (3.0 - 2.0 * x));
    }
    return curve;
}

double textRightEdge(double leadingInset, double horizontalPadding, double poster, double totalWidth) {
    // Width 1280, inset 80, padding 32 and poster 248 leave 852, capped to 560, so the edge is
    // 956. In a narrow window this is negative and the text column gets width 0.
    const double free = totalWidth - leadingInset - 2 * horizontalPadding - poster - posterGap;
    return leadingInset + horizontalPadding + poster + posterGap + std::clamp(free, 0.0, textMaxWidth);
}

Gradient leftGradient(double leadingInset, double horizontalPadding, double totalWidth) {
    // Avoids dividing by zero; totalWidth_ is 0 until it is set.
    if (totalWidth <= 0) return Gradient{{0, 0.3, 0.65, 1}, {0.78, 0.68, 0.68, 0.68}};
    const double edge = textRightEdge(leadingInset, horizontalPadding, posterWidth, totalWidth);
    const double c = std::clamp(edge / totalWidth, 0.3, 1.0);
    // Edge 956 of 1280 leaves 324, so d is capped at 1 and t is 0: the right end is clear. With no
    // width left, d is 0 and the 0.68 carries on to the right end.
    const double d = std::clamp((totalWidth - edge) / 320.0, 0.0, 1.0);
    const double t = (1 - d) * 0.68;
    return Gradient{{0, c, c + (1 - c) * 0.5, 1}, {0.78, 0.68, (0.68 + t) / 2, t}};
}

}  // namespace home_hero

namespace {

QVariantList toList(const std::vector<double>& values) {
    QVariantList out;
    for (double v : values) out << v;
    return out;
}

}  // namespace

double HomeHeroGeometry::textRightEdge() const {
    return home_hero::textRightEdge(leadingInset_, horizontalPadding_, home_hero::posterWidth, totalWidth_);
}

QVariantList HomeHeroGeometry::gradientStops() const {
    return toList(home_hero::leftGradient(leadingInset_, horizontalPadding_, totalWidth_).stops);
}

QVariantList HomeHeroGeometry::gradientOpacities() const {
    return toList(home_hero::leftGradient(leadingInset_, horizontalPadding_, totalWidth_).opacities);
}

QVariantList HomeHeroGeometry::maskStops() const {
    return toList(home_hero::maskCurve().stops);
}

QVariantList HomeHeroGeometry::maskOpacities() const {
    return toList(home_hero::maskCurve().opacities);
}

}  // namespace tavro
