#pragma once

// Where the statistics panel goes and how dense it is, and the geometry of
// its throughput and buffer sparkline.
#include "player/core/player/stats_density.h"

#include <QPolygonF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace tavro {

struct StatsMetrics {
    static constexpr double topInsetFor = 68;

    StatsDensity density = StatsDensity::full;
    double panelWidth = 352;
    double topInset = topInsetFor;
    double maxHeight = 0;
    double labelFontSize = 11.5;
    double valueFontSize = 12;
    double rowGap = 7;
    bool showSparkline = true;

    // The available height is the window's, less the vertical safe-area
    // insets, the top inset and the chrome's bottom corner inset: full from
    // 300, compact from 140, no panel below.
    static std::optional<StatsMetrics> resolve(QSizeF window, double verticalInsets);

    friend bool operator==(const StatsMetrics&, const StatsMetrics&) = default;
};

// One series of the sparkline as line segments: a point without a value
// breaks the line. Values span 5 % to 95 % of the height, each series scaled
// to its own maximum (mid-height when that is not above zero).
std::vector<QPolygonF> sparklineSegments(const std::vector<std::optional<double>>& values, double width,
                                         double height);

// The sparkline takes room only from the fifth point on.
inline bool sparklineShown(std::size_t points) { return points >= 5; }

}  // namespace tavro
