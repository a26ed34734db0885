#pragma once

// What the player screen knows about the current playback beside the
// collector's live samples: delivery, quality and why, the source file's
// shape, HDR handling, the display, decoder, audio and link. The player
// screen builds it; the statistics rows and report read it.
#include "player/core/playback/color_params.h"
#include "player/core/playback/playback_plan.h"
#include "player/core/playback/stats_hdr.h"
#include "player/core/player/player_notices.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tavro {

struct StatsContext {
    PlaybackMode mode = PlaybackMode::localFile;
    QString qualityLabel;
    StatsQuality quality;
    std::chrono::microseconds duration{0};
    std::optional<StatsWhy> why;
    std::optional<QString> fallbackDetail;
    std::optional<QString> sourceLabel;
    std::optional<QString> videoLabel;
    std::optional<StatsHdr> hdr;
    std::optional<double> displayHeadroom;
    std::optional<double> displayPotentialHeadroom;
    std::optional<QString> hdrOutputDisplay;
    std::optional<QString> outputTransfer;
    std::optional<ColorParams> appliedOutputColor;
    std::optional<QString> decoder;
    std::optional<bool> hardwareDecode;
    std::optional<QString> audioLabel;
    std::optional<QString> linkLabel;
    bool linkHealthy = true;
};

}  // namespace tavro
