/*
 * Decides how dense the statistics panel is from the height left to it, and turns a series with
 * gaps into polylines for the sparkline. Both are plain calculations without state.
 */
#include "player/presentation/widgets/playback_stats/stats_layout.h"

#include "player/presentation/widgets/video_controls/chrome_metrics.h"

#include <algorithm>

namespace tavro {

std::optional<StatsMetrics> StatsMetrics::resolve(QSizeF window, double verticalInsets) {
    // A window 1280 by 720 without insets leaves 720 - 68 - 172 = 480, which is full.
    const double available = window.height() - verticalInsets - topInsetFor -
                             ChromeMetrics::resolve(window.width()).cornerInsetBottom();
    StatsMetrics m;
    m.maxHeight = available;
    if (available >= 300) return m;
    if (available < 140) return std::nullopt;
    m.density = StatsDensity::compact;
    m.panelWidth = 292;
    m.labelFontSize = 10.5;
    m.valueFontSize = 11;
    m.rowGap = 4;
    m.showSparkline = false;
    return m;
}

std::vector<QPolygonF> sparklineSegments(const std::vector<std::optional<double>>& values, double w, double h) {
    std::vector<QPolygonF> segments;
    double max = 0;
    bool any = false;
    for (const auto& v : values)
        if (v) {
            // The first value seeds the maximum, so a series wholly below zero keeps its own
            // maximum and not 0.
            max = any ? std::max(max, *v) : *v;
            any = true;
        }
    if (!any) return segments;
    const std::size_t n = values.size();
    // A single point would divide by zero; it gets step 0 and sits at x = 0.
    const double step = n < 2 ? 0 : w / double(n - 1);
    QPolygonF current;
    for (std::size_t i = 0; i < n; ++i) {
        if (!values[i]) {
            // In a run of missing values only the first closes a segment.
            if (!current.isEmpty()) segments.push_back(current);
            current.clear();
            continue;
        }
        const double c = max > 0 ? *values[i] / max : 0.5;
        // With h = 50 and maximum 200, the value 200 lands at y = 2.5 and 100 at y = 25, as y
        // grows downwards.
        current << QPointF(double(i) * step, h - c * h * 0.9 - 0.05 * h);
    }
    if (!current.isEmpty()) segments.push_back(current);
    return segments;
}

}  // namespace tavro
