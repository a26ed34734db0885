#pragma once

#include "player/domain/quality_rung.h"

#include <variant>

namespace tavro {

// How an HLS stream is produced: the original streams copied, or re-encoded.
enum class HlsStrategy { copy, transcode };

struct DirectPlayPlan {
    friend bool operator==(const DirectPlayPlan&, const DirectPlayPlan&) = default;
};

struct HlsPlan {
    HlsStrategy strategy = HlsStrategy::transcode;
    QualityRung rung = QualityRung::autoRung();
    bool adaptive = false;
    friend bool operator==(const HlsPlan&, const HlsPlan&) = default;
};

// What the planner chose for one playback.
using PlaybackPlan = std::variant<DirectPlayPlan, HlsPlan>;

// How the chosen file reaches the player, in this order.
enum class PlaybackMode { direct, copy, transcode, localFile };

// How the Original rung would be delivered, in this order.
enum class OriginalDelivery { directPlay, lossless, transcode, preference };

// Why playback switched to transcoding.
enum class FailureReason { decodeFailed, decodeTooSlow, bandwidth };

}  // namespace tavro
