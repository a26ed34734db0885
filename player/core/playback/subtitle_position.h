#pragma once

// Where the engine draws the subtitles it renders itself: "sub-pos", a
// percentage of the picture height where 100 is the engine's own bottom
// position.
#include <QSizeF>

#include <optional>

namespace tavro {

// The position that keeps subtitles `lift` logical pixels above the bottom of
// a view of `viewSize` showing a video of the given size (letterboxed when
// both dimensions are known, else filling the view). 100 for a lift of 24 or
// less, an empty view or an empty picture.
double subPosForLift(QSizeF viewSize, std::optional<int> videoHeight, std::optional<int> videoWidth, double lift);

// The value sent to the engine: rounded, clamped to 0..100.
int subPosValue(double percent);

}  // namespace tavro
