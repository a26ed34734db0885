#pragma once

// The player screen's statistics context, built on demand from plain
// inputs: delivery, quality and why, the source file's shape, HDR handling,
// decoder, audio and link. Nothing here waits or fetches.
#include "player/core/playback/color_params.h"
#include "player/core/playback/stats/stats_context.h"
#include "player/core/playback/playback_planner.h"
#include "player/core/playback/stats_hdr.h"
#include "player/core/player/engine/engine_tracks.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/player/stats_value.h"

#include <QDateTime>

#include <chrono>
#include <optional>

namespace tavro {

// The last fallback that switched successfully: its reason and the
// adaptation policy's detail.
struct StatsFallback {
    FailureReason reason = FailureReason::decodeFailed;
    QString detail;
    friend bool operator==(const StatsFallback&, const StatsFallback&) = default;
};

struct StatsContextInputs {
    std::optional<ColorParams> appliedOutputColor;
    std::optional<QString> outputTransfer;
    std::optional<EngineAudioTrack> audioTrack;
    std::chrono::microseconds duration{0};
    std::optional<QualityRung> effectiveRung;
    bool playingLocalFile = false;
    std::optional<PlaybackPlan> plan;
    QualityRung chosenRung = QualityRung::autoRung();
    std::optional<StatsFallback> fallback;
    QSet<FailureKey> knownFailures;
    std::optional<int> videoHeight;
    std::optional<int> bitrateKbps;
    std::optional<StallRecord> recentStall;
    std::optional<QString> sourceCodec;
    std::optional<QString> sourceContainer;
    std::optional<int> dolbyVisionProfile;
    std::optional<QString> hdrFormat;  // set only when present and not empty
    std::optional<EngineVideoTrack> videoTrack;
    // The engine's hardware decoder in use ("hwdec-current": "no" while it
    // decodes in software); none until the engine says.
    std::optional<QString> hardwareDecoder;
    std::optional<QString> linkLabel;
    bool linkHealthy = true;
    QDateTime now;
    bool surfaceFellBack = false;
    std::optional<double> displayHeadroom;
    std::optional<double> displayPotentialHeadroom;
    std::optional<HdrIneligibleReason> surfaceIneligibility;
};

StatsContext buildStatsContext(const StatsContextInputs& inputs);

// "mp4", "mkv", "webm", "ts" or "avi" from the first candidate's MIME type.
std::optional<QString> sourceContainerOf(const PlanInputs& inputs);
// The video codec of the first candidate that names one.
std::optional<QString> sourceCodecOf(const PlanInputs& inputs);
// None without colour, or for the transfer "auto".
std::optional<ColorParams> appliedOutputColorOf(const std::optional<QString>& primaries,
                                                const std::optional<QString>& transfer,
                                                std::optional<double> peak);

// The pieces, exposed for their tables.
QString statsQualityLabel(const QualityRung& chosen, const std::optional<QualityRung>& effective);
std::optional<QString> statsSourceLabel(std::optional<int> height, const std::optional<QString>& codec,
                                        std::optional<int> kbps, const std::optional<QString>& container);
std::optional<QString> statsVideoLabel(const std::optional<EngineVideoTrack>& track);
QString statsFps(double fps);
std::optional<QString> statsAudioLabel(const std::optional<EngineAudioTrack>& track);
// Whether the decoder runs on the graphics hardware, as the engine reports
// it: none without a decoder or before the engine says.
std::optional<bool> statsHardwareDecode(const std::optional<QString>& decoder,
                                        const std::optional<QString>& hardwareDecoder);
StatsWhy recentStallWhy(const std::optional<StallRecord>& stall, const QDateTime& now);

}  // namespace tavro
