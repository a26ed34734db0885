/*
 * Pure functions behind the playback controls, which clamp seeks, fractions and pointer positions
 * so that unknown durations and odd input still give usable values.
 */
#include "player/presentation/widgets/video_controls/chrome_controls.h"

#include <algorithm>
#include <cmath>

namespace tavro {

Micros seekTarget(Micros realPosition, Micros realDuration, Micros delta) {
    Micros target = realPosition + delta;
    if (target.count() < 0) target = Micros(0);
    // A duration of zero means not yet known, so there is no upper limit then: 100 s plus 10 s
    // gives 110 s.
    if (realDuration.count() > 0 && target > realDuration) target = realDuration;
    return target;
}

VolumeGlyph volumeGlyph(double volume) {
    if (volume == 0) return VolumeGlyph::off;
    return volume >= 50 ? VolumeGlyph::up : VolumeGlyph::down;
}

bool skipSegmentShown(const MediaSegment& segment, Micros realPosition) {
    return segment.isUsable() && segment.containsPosition(realPosition);
}

namespace {

double clampFraction(double value) {
    // Tested first because clamp would pass NaN through.
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

ProgressFractions ProgressFractions::compute(Micros realPosition, Micros realDuration, Micros realBuffer) {
    ProgressFractions f;
    // The integer division drops any part below a millisecond, so 1999 µs counts as 1 ms.
    f.durationMs = double(realDuration.count() / 1000);
    if (!(f.durationMs > 0)) return ProgressFractions{0, 0, f.durationMs};
    f.played = clampFraction(double(realPosition.count() / 1000) / f.durationMs);
    f.buffered = clampFraction(double(realBuffer.count() / 1000) / f.durationMs);
    return f;
}

Micros ProgressFractions::timeAt(double fraction) const {
    if (!(durationMs > 0)) return Micros(0);
    const double ms = std::round(durationMs * clampFraction(fraction));
    return Micros(qint64(ms) * 1000);
}

double pointerFraction(double x, double width) {
    // Written as a negation so that a NaN width gives 0 too.
    if (!(width > 0)) return 0;
    return clampFraction(x / width);
}

}  // namespace tavro
