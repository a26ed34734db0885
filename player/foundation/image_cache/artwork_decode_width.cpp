/*
 * Turns the logical width and pixel ratio of an image's place on screen into a decode width in
 * steps of 64.
 */
#include "player/foundation/image_cache/artwork_decode_width.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace tavro {

std::optional<int> artworkDecodeWidth(int max, double logicalWidth, double devicePixelRatio) {
    const double physical = logicalWidth * devicePixelRatio;
    if (!std::isfinite(physical) || physical <= 0) return std::nullopt;
    // With max 500, 150 logical pixels at ratio 1.5 give 225, so 4 steps and 256; 450 would round
    // to 512 and gives 500.
    const double steps = std::ceil(physical / 64.0);
    if (steps * 64.0 >= double(max)) return max;
    return int(steps) * 64;
}

std::optional<int> viewportDecodeWidth(const QQuickItem* item) {
    if (!item || !item->window()) return std::nullopt;
    const QQuickWindow* window = item->window();
    return artworkDecodeWidth(1280, window->width(), window->effectiveDevicePixelRatio());
}

}  // namespace tavro
