/*
 * Scores each counted colour and picks a spread of the best. Populations are summed into 360
 * one-degree hue bins, and each bin's share is then spread over its neighbours. Every colour is
 * scored by the share around its hue and by its chroma. The ranked list is walked again and again
 * with a shrinking minimum hue distance until enough colours fit.
 */
#include "player/core/theme/color/score.h"

#include "player/core/theme/color/hct.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavro::color {

namespace {
constexpr double targetChroma = 48.0;
constexpr double weightProportion = 0.7;
constexpr double weightChromaAbove = 0.3;
constexpr double weightChromaBelow = 0.1;
constexpr double cutoffChroma = 5.0;
constexpr double cutoffExcitedProportion = 0.01;
}  // namespace

std::vector<Argb> scoreColors(const ColorPopulation& colorsToPopulation, ScoreOptions options) {
    std::vector<Hct> colors;
    std::array<double, 360> huePopulation{};
    double populationSum = 0;
    for (const auto& [argb, population] : colorsToPopulation) {
        const Hct hct = Hct::fromArgb(argb);
        colors.push_back(hct);
        huePopulation[std::size_t(std::floor(hct.hue()))] += population;
        populationSum += population;
    }

    std::array<double, 360> excited{};
    for (int hue = 0; hue < 360; ++hue) {
        const double proportion = huePopulation[hue] / populationSum;
        // Covers 30 bins, from 14 below to 15 above, wrapping at the ends: hue 5 adds to 351 to
        // 359 and 0 to 20.
        for (int i = hue - 14; i < hue + 16; ++i) excited[sanitizeDegrees(i)] += proportion;
    }

    struct Scored {
        Hct hct;
        double score;
    };
    std::vector<Scored> scored;
    for (const Hct& hct : colors) {
        // Rounding can give 360, for instance from 359.6, which has to wrap to bin 0 to stay
        // inside the array.
        const double proportion = excited[sanitizeDegrees(int(roundHalfUp(hct.hue())))];
        if (options.filter && (hct.chroma() < cutoffChroma || proportion <= cutoffExcitedProportion)) continue;
        const double proportionScore = proportion * 100.0 * weightProportion;
        const double chromaWeight = hct.chroma() < targetChroma ? weightChromaBelow : weightChromaAbove;
        // A share of 0.2 with chroma 30 scores 14 - 1.8 = 12.2; with chroma 68 it scores 14 + 6 =
        // 20.
        scored.push_back({hct, proportionScore + (hct.chroma() - targetChroma) * chromaWeight});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    std::vector<Hct> chosen;
    // Each pass starts again from the best score. If even 15 degrees leaves too few, that last,
    // shorter list is returned.
    for (int difference = 90; difference >= 15; --difference) {
        chosen.clear();
        for (const Scored& entry : scored) {
            const bool duplicate = std::any_of(chosen.begin(), chosen.end(), [&](const Hct& c) {
                return differenceDegrees(entry.hct.hue(), c.hue()) < difference;
            });
            if (!duplicate) chosen.push_back(entry.hct);
            if (int(chosen.size()) >= options.desired) break;
        }
        if (int(chosen.size()) >= options.desired) break;
    }
    std::vector<Argb> result;
    for (const Hct& hct : chosen) result.push_back(hct.toArgb());
    return result;
}

}  // namespace tavro::color
