#pragma once

// How one media file reaches the player: as it is, or as an HLS stream the
// server builds by copying or re-encoding, and why.
#include "player/domain/enum_names.h"
#include "player/domain/quality_rung.h"

#include <QString>

#include <optional>
#include <variant>

namespace tavro {

// How an HLS stream is produced: the original streams copied, or re-encoded.
enum class HlsStrategy { copy, transcode };
TAVRO_ENUM_NAMES(HlsStrategy, "copy", "transcode");

// Why the planner chose a plan. copyRejectedByMime, noCopyCandidate and
// webNeverDirectPlays are never produced here; the statistics still explain
// them.
enum class PlanReason {
    directPlayAccepted,
    copyAccepted,
    copyRejectedByMime,
    noDirectPlayCandidate,
    noCopyCandidate,
    fixedRungRequested,
    recentStallOnPath,
    shapeKnownToFail,
    webNeverDirectPlays,
    fallbackFromFailure,
};
TAVRO_ENUM_NAMES(PlanReason, "directPlayAccepted", "copyAccepted", "copyRejectedByMime", "noDirectPlayCandidate",
                 "noCopyCandidate", "fixedRungRequested", "recentStallOnPath", "shapeKnownToFail",
                 "webNeverDirectPlays", "fallbackFromFailure");

struct DirectPlayPlan {
    PlanReason reason = PlanReason::directPlayAccepted;
    friend bool operator==(const DirectPlayPlan&, const DirectPlayPlan&) = default;
};

struct HlsPlan {
    PlanReason reason = PlanReason::noDirectPlayCandidate;
    HlsStrategy strategy = HlsStrategy::transcode;
    QualityRung rung = QualityRung::original();  // Original when uncapped
    bool adaptive = false;  // the player may move between rungs later

    // "transcode 720p adaptive (recentStallOnPath)"
    QString describe() const {
        return toName(strategy) + u' ' + rung.label + (adaptive ? QStringLiteral(" adaptive") : QString()) +
               QStringLiteral(" (") + toName(reason) + u')';
    }
    friend bool operator==(const HlsPlan&, const HlsPlan&) = default;
};

// What the planner chose for one playback.
using PlaybackPlan = std::variant<DirectPlayPlan, HlsPlan>;

// As the load pipeline logs it: "directPlay (<reason>)" or HlsPlan::describe.
inline QString describePlan(const PlaybackPlan& plan) {
    if (const auto* direct = std::get_if<DirectPlayPlan>(&plan))
        return QStringLiteral("directPlay (") + toName(direct->reason) + u')';
    return std::get<HlsPlan>(plan).describe();
}

// How the chosen file reaches the player, in this order.
enum class PlaybackMode { direct, copy, transcode, localFile };
TAVRO_ENUM_NAMES(PlaybackMode, "direct", "copy", "transcode", "localFile");

// localFile for a downloaded copy or when there is no plan; else by the plan.
inline PlaybackMode playbackModeOf(const std::optional<PlaybackPlan>& plan, bool playingLocalFile) {
    if (playingLocalFile || !plan) return PlaybackMode::localFile;
    if (std::holds_alternative<DirectPlayPlan>(*plan)) return PlaybackMode::direct;
    return std::get<HlsPlan>(*plan).strategy == HlsStrategy::copy ? PlaybackMode::copy : PlaybackMode::transcode;
}

// How the Original rung would be delivered, in this order.
enum class OriginalDelivery { directPlay, lossless, transcode, preference };

// Why playback switched to transcoding, in this order: reasons after
// decodeTooSlow are remembered as a stall of the link, the others as a
// failing file shape.
enum class FailureReason { decodeFailed, decodeTooSlow, bandwidth };
TAVRO_ENUM_NAMES(FailureReason, "decodeFailed", "decodeTooSlow", "bandwidth");

}  // namespace tavro
