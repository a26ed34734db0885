#pragma once

#include "player/foundation/boxes/box_value.h"

#include <QColor>
#include <QTime>

namespace tavro {

inline constexpr int kColorBoxTypeId = 200;
inline constexpr int kTimeOfDayBoxTypeId = 201;

// The store's standard adapters for toolkit values: a colour as its 32-bit
// ARGB value, a time of day as hour and minute.
BoxAdapter<QColor> colorBoxAdapter();
BoxAdapter<QTime> timeOfDayBoxAdapter();

}  // namespace tavro
