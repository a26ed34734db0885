#pragma once

// One row of the statistics panel.
#include "player/core/player/stats_value.h"

#include <optional>

namespace tavro {

enum class StatsTone { normal, good, warn };

// One row of the statistics panel: the value, its tone and, on the playing
// row of a stream, the delivery as a pill.
struct StatsRow {
    StatsRowId id = StatsRowId::playing;
    StatsValue value;
    StatsTone tone = StatsTone::normal;
    std::optional<PlaybackMode> pill;
};

}  // namespace tavro
