#pragma once

// The small decisions of the chrome's controls: relative seeks, the volume
// control's mute memory, the skip-segment button's presence and the progress
// bar's fractions.
#include "player/domain/media_segment.h"

#include <chrono>
#include <optional>

namespace tavro {

using Micros = std::chrono::microseconds;

// Back and forward 10 s: the real position plus `delta`, not below zero and,
// once the real duration is known (above zero), not beyond it.
Micros seekTarget(Micros realPosition, Micros realDuration, Micros delta);

enum class VolumeGlyph { off, down, up };
// Off at 0, up from 50, down in between.
VolumeGlyph volumeGlyph(double volume);

// The volume control's memory of the last audible volume.
class VolumeMemory {
public:
    // A player that starts muted unmutes to 100.
    explicit VolumeMemory(double initialVolume) : last_(initialVolume == 0 ? 100 : initialVolume) {}
    // The slider moved: the volume to set.
    double changed(double volume) {
        if (volume > 0) last_ = volume;
        return volume;
    }
    // The mute button: the volume to set.
    double toggleMute(double current) {
        if (current != 0) {
            last_ = current;
            return 0;
        }
        return last_;
    }
    double lastVolume() const { return last_; }

private:
    double last_;
};

// The skip button shows from the segment's start millisecond up to (not
// including) its end, for a known segment type.
bool skipSegmentShown(const MediaSegment& segment, Micros realPosition);

// The progress bar in whole milliseconds of real media time.
struct ProgressFractions {
    double played = 0;
    double buffered = 0;
    double durationMs = 0;

    static ProgressFractions compute(Micros realPosition, Micros realDuration, Micros realBuffer);
    // A fraction of the bar as a seek target, rounded to the millisecond.
    Micros timeAt(double fraction) const;
};

// The fraction under a pointer at `x` of a bar `width` wide.
double pointerFraction(double x, double width);

}  // namespace tavro
