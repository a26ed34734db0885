#pragma once

// What the update card, the settings update rows, the track picker and the
// update banner read: one value, changed only by the update notifier.
#include "player/core/update/update_problem.h"
#include "player/core/update/update_track.h"

#include <QString>

#include <optional>
#include <set>

namespace tavro {

// An update the backend reports: a release a check found (its page and
// notes), or one the platform already staged that waits for a restart.
struct AvailableUpdate {
    QString version;
    QString releasePage;
    QString releaseNotes;
    bool stagedNeedsRestart = false;
    friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
};

struct UpdateState {
    std::optional<AvailableUpdate> availableUpdate;
    QString currentVersion;
    ManualCheckBehaviour manualCheck = ManualCheckBehaviour::unavailable;
    bool isChecking = false;
    bool isApplying = false;
    double downloadProgress = 0.0;
    bool restartRequired = false;
    std::optional<UpdateNotice> notice;
    std::optional<UpdateProblem> error;
    std::optional<TrackNotPublished> trackNotPublished;
    // Empty hides the track picker.
    std::set<UpdateTrack> availableTracks;
    UpdateTrack currentTrack = UpdateTrack::stable;
    // Instructions for a track switch the user finishes outside the app.
    std::optional<QString> trackNotice;
    std::optional<QString> trackUrl;

    friend bool operator==(const UpdateState&, const UpdateState&) = default;

    // The arguments of copyWith: an omitted field keeps its value, except
    // where a clearing flag or the error rule says otherwise.
    struct Change {
        std::optional<std::optional<AvailableUpdate>> availableUpdate;
        std::optional<QString> currentVersion;
        std::optional<ManualCheckBehaviour> manualCheck;
        std::optional<bool> isChecking;
        std::optional<bool> isApplying;
        std::optional<double> downloadProgress;
        std::optional<bool> restartRequired;
        std::optional<UpdateNotice> notice;
        std::optional<UpdateProblem> error;
        std::optional<TrackNotPublished> trackNotPublished;
        std::optional<std::set<UpdateTrack>> availableTracks;
        std::optional<UpdateTrack> currentTrack;
        std::optional<QString> trackNotice;
        std::optional<QString> trackUrl;
        bool clearUpdate = false;
        bool clearNotice = false;
        bool clearError = false;
        bool clearTrackNotice = false;
        bool clearTrackUrl = false;
    };
    // Setting or clearing the error also drops an earlier track-not-published
    // problem unless the same change names a new one.
    UpdateState copyWith(const Change& change) const;
};

}  // namespace tavro
