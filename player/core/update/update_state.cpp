/*
 * Builds the next update state from the current one and a change, leaving the original untouched;
 * omitted fields carry over and clearing flags win over given values.
 */
#include "player/core/update/update_state.h"

namespace tavro {

namespace {
template <typename T>
std::optional<T> clearedOr(bool clear, const std::optional<T>& given, const std::optional<T>& old) {
    if (clear) return std::nullopt;
    return given ? given : old;
}
}  // namespace

UpdateState UpdateState::copyWith(const Change& c) const {
    UpdateState next = *this;
    // An update given as an empty inner optional clears the field too, just as the flag does.
    if (c.clearUpdate) next.availableUpdate.reset();
    else if (c.availableUpdate) next.availableUpdate = *c.availableUpdate;
    next.currentVersion = c.currentVersion.value_or(currentVersion);
    next.manualCheck = c.manualCheck.value_or(manualCheck);
    next.isChecking = c.isChecking.value_or(isChecking);
    next.isApplying = c.isApplying.value_or(isApplying);
    next.downloadProgress = c.downloadProgress.value_or(downloadProgress);
    next.restartRequired = c.restartRequired.value_or(restartRequired);
    next.notice = clearedOr(c.clearNotice, c.notice, notice);
    next.error = clearedOr(c.clearError, c.error, error);
    // Once the change touches the error, the old value no longer counts: clearError alone gives
    // none, clearError with dev gives dev, and isChecking alone keeps the old value.
    next.trackNotPublished = (c.clearError || c.error) ? c.trackNotPublished
                                                       : (c.trackNotPublished ? c.trackNotPublished : trackNotPublished);
    next.availableTracks = c.availableTracks.value_or(availableTracks);
    next.currentTrack = c.currentTrack.value_or(currentTrack);
    next.trackNotice = clearedOr(c.clearTrackNotice, c.trackNotice, trackNotice);
    next.trackUrl = clearedOr(c.clearTrackUrl, c.trackUrl, trackUrl);
    return next;
}

}  // namespace tavro
