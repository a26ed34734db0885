#pragma once

// A duration as log lines write it: hours, minutes and seconds with six
// decimals, "0:01:30.000000" for 90 s.
#include <QString>

#include <chrono>

namespace tavro {

QString durationText(std::chrono::microseconds duration);

}  // namespace tavro
