#pragma once

#include "player/core/playback/color_params.h"
#include "player/core/playback/playback_plan.h"
#include "player/core/playback/stats_hdr.h"
#include "player/core/player/player_notices.h"

#include <QString>

#include <optional>
#include <variant>

namespace tavro {

// The rows of the playback statistics panel, in this order.
enum class StatsRowId {
    playing, why, source, video, hdr, color, display, decoder, rendering, audio, frames, buffer,
    throughput, link, position
};

// How the display describes itself.
struct DisplayDescription {
    bool hdr = false;
    std::optional<QString> transfer;
    std::optional<QString> primaries;
    std::optional<double> maxLuminanceNits;
    std::optional<double> referenceWhiteNits;
};

struct StatsWhyValue {
    StatsWhy why;
};
struct StatsDisplayValue {
    std::optional<double> headroom;
    std::optional<double> maxHeadroom;
    std::optional<DisplayDescription> description;
};
struct StatsPositionValue {
    qint64 positionUs = 0;
    qint64 durationUs = 0;
};
struct StatsBufferValue {
    qint64 aheadUs = 0;
};
struct StatsFramesValue {
    qint64 droppedLastSecond = 0;
    qint64 droppedTotal = 0;
};
struct StatsRenderingValue {
    bool software = false;
};
struct StatsDecoderValue {
    QString name;
    std::optional<bool> hardware;
};
struct StatsModeValue {
    PlaybackMode mode;
};
struct StatsQualityValue {
    StatsQuality quality;
};
struct StatsColorValue {
    std::optional<ColorParams> source;
    std::optional<ColorParams> output;
};
struct StatsHdrValue {
    StatsHdr hdr;
};
struct StatsText {
    QString text;
};

// The value of one statistics row.
using StatsValue = std::variant<StatsWhyValue, StatsDisplayValue, StatsPositionValue, StatsBufferValue,
                                StatsFramesValue, StatsRenderingValue, StatsDecoderValue, StatsModeValue,
                                StatsQualityValue, StatsColorValue, StatsHdrValue, StatsText>;

}  // namespace tavro
