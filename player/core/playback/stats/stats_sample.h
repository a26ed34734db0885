#pragma once

// What the statistics collector publishes once a second.
#include "player/core/playback/color_params.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace tavro {

// One point of the throughput and buffer sparkline.
struct StatsPoint {
    std::optional<qint64> throughputKbps;
    qint64 bufferAheadMs = 0;
    friend bool operator==(const StatsPoint&, const StatsPoint&) = default;
};

struct StatsSample {
    std::optional<bool> softwareRendering;
    std::optional<ColorParams> videoColor;
    std::optional<ColorParams> targetColor;
    std::optional<QString> targetGamma;
    std::optional<QString> videoColormatrix;
    std::optional<QString> outputColormatrix;
    // Frames dropped during the last second; none for the first reading.
    std::optional<qint64> droppedThisSecond;
    std::optional<qint64> droppedTotal;
    std::optional<qint64> throughputKbps;
    std::chrono::milliseconds bufferAhead{0};
    std::chrono::milliseconds position{0};
    // The last minute, oldest first; a copy of its own.
    std::vector<StatsPoint> points;
    friend bool operator==(const StatsSample&, const StatsSample&) = default;
};

}  // namespace tavro
