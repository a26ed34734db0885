#pragma once

#include "player/domain/enum_names.h"

#include <QString>

#include <optional>

namespace tavro {

// The release track that update checks follow, in this order (the track
// picker compares positions).
enum class UpdateTrack { stable, beta, dev };
// The wire names the host's updater channel carries.
TAVRO_ENUM_NAMES(UpdateTrack, "stable", "beta", "dev");

inline QString wireName(UpdateTrack track) { return toName(track); }

// The track whose wire name is exactly `text` (case-sensitive); none for any
// other text or none. Callers read none as stable.
inline std::optional<UpdateTrack> updateTrackFromWireName(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return enumFromName<UpdateTrack>(*text);
}

// The track a version text implies by its pre-release word (the text after
// the first "-" up to the next "."; its leading letters, lower-cased, when it
// starts with letters): no word is stable, "beta" beta, "dev" or "alpha" dev,
// any other word none.
std::optional<UpdateTrack> impliedTrack(const QString& version);

// Whether the chosen track installs nothing older than the running build:
// the track the build implies, when the chosen one is more stable than it.
std::optional<UpdateTrack> downgradeBlockedBy(UpdateTrack chosen, const QString& version);

// What a manual "check for updates" does with the installed backend.
enum class ManualCheckBehaviour {
    // No check row; only availability is checked (at start-up too).
    unavailable,
    // Checks and installs in one step, asking first; no start-up check.
    checksAndInstalls,
    // Checks and installs in one step without asking; checks at start-up.
    installsWithoutAsking,
    // Hands the request to the host's software-update dialog; no start-up check.
    delegatesToHost,
};

// Whether the app checks for updates by itself at start-up.
constexpr bool checksAtStartUp(ManualCheckBehaviour behaviour) {
    return behaviour == ManualCheckBehaviour::unavailable || behaviour == ManualCheckBehaviour::installsWithoutAsking;
}

}  // namespace tavro
