#pragma once

#include "player/core/update/update_track.h"

#include <QString>

#include <optional>

namespace tavro {

// Why an update step failed, in this order.
enum class UpdateIssue {
    installPermissionDenied,
    installPermissionStillDenied,
    installerUnavailable,
    needsNewPermissions,
    portalUnreachable,
    noResult,
    failed,
    installFailed,
    checkFailed,
    saveChoiceFailed,
    saveChoiceFailedMacos,
    checksumMismatch,
    extractFailed,
    copyFailed,
    chmodFailed,
    notAnAppImage,
};

// A failed update step: the issue, a detail (the text of a caught error), and
// a ready-made message used only when there is no issue.
struct UpdateProblem {
    std::optional<UpdateIssue> issue;
    std::optional<QString> detail;
    std::optional<QString> message;
    friend bool operator==(const UpdateProblem&, const UpdateProblem&) = default;
};

// The chosen track has no builds for this platform.
struct TrackNotPublished {
    UpdateTrack track = UpdateTrack::stable;
    friend bool operator==(const TrackNotPublished&, const TrackNotPublished&) = default;
};

// Passing news about the last update request.
enum class UpdateNotice { upToDate, handedOff, reopenToFinish };

}  // namespace tavro
