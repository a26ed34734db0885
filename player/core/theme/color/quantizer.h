#pragma once

// Colour quantization of an image's pixels: Wu's variance-minimising boxes in
// a 32-level RGB histogram, refined by weighted k-means in L*a*b*. The
// combination starts k-means from Wu's colours.
#include "player/core/theme/color/color_math.h"

#include <functional>
#include <utility>
#include <vector>

namespace tavro::color {

// Colours with their pixel counts, in the order they were found.
using ColorPopulation = std::vector<std::pair<Argb, int>>;

// A source of numbers in [0, 1); k-means draws the starting cluster of every
// distinct pixel from it.
using RandomSource = std::function<double()>;

// A small seeded generator (mulberry32): the same seed gives the same draws.
RandomSource seededRandom(std::uint32_t seed);

// At most `maxColors` representative colours of the opaque pixels.
std::vector<Argb> quantizeWu(const std::vector<Argb>& pixels, int maxColors);

ColorPopulation quantizeWsmeans(const std::vector<Argb>& pixels, const std::vector<Argb>& startingClusters,
                                int maxColors, const RandomSource& random);

// Wu followed by k-means.
ColorPopulation quantizeCelebi(const std::vector<Argb>& pixels, int maxColors, const RandomSource& random);

}  // namespace tavro::color
