#pragma once

#include <QString>

#include <chrono>

namespace tavro {

// The player controls' time codes: "mm:ss" below an hour, "hh:mm:ss" from an
// hour on, every field at least two digits; negative durations read as zero.
QString formatPlaybackTime(std::chrono::milliseconds duration);

}  // namespace tavro
