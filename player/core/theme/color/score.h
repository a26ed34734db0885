#pragma once

// Ranks quantized colours for use as a theme's source colour: hues that cover
// much of the image (counting a 30-degree neighbourhood) and colours near a
// lively chroma score high; near-grey colours and rare hues are dismissed.
#include "player/core/theme/color/quantizer.h"

namespace tavro::color {

struct ScoreOptions {
    int desired = 4;
    bool filter = true;
};

// The best colours, most suitable first, their hues spread as far apart as
// the count allows; empty when nothing qualifies.
std::vector<Argb> scoreColors(const ColorPopulation& colorsToPopulation, ScoreOptions options = {});

}  // namespace tavro::color
