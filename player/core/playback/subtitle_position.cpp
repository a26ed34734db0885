/*
 * Converts a lift in logical pixels into a percentage of the letterboxed picture height, and that
 * percentage into a whole number for the engine.
 */
#include "player/core/playback/subtitle_position.h"

#include <algorithm>
#include <cmath>

namespace tavro {

double subPosForLift(QSizeF viewSize, std::optional<int> videoHeight, std::optional<int> videoWidth, double lift) {
    const double viewHeight = viewSize.height();
    if (lift <= 24 || !(viewHeight > 0)) return 100;
    double picture = viewHeight;
    if (videoHeight && videoWidth && *videoHeight >= 1 && *videoWidth >= 1)
        picture = std::min(viewHeight, viewSize.width() * double(*videoHeight) / double(*videoWidth));
    if (!(picture > 0)) return 100;
    // The bar below the picture absorbs part of the lift: a 1000 by 1000 view with 1920x1080 video
    // has a picture 562.5 high and bars of 218.75, so a lift of 275 leaves 56.25 inside and gives
    // 90.
    const double inside = std::max(0.0, lift - (viewHeight - picture) / 2);
    return std::clamp(100 - inside * 100 / picture, 0.0, 100.0);
}

int subPosValue(double percent) {
    // lround has no defined result for NaN.
    if (std::isnan(percent)) return 100;
    return int(std::clamp(std::lround(percent), 0L, 100L));
}

}  // namespace tavro
