#pragma once

// The one list of subtitle tracks the player offers, whatever plays: the
// tracks the server describes for the file, and the tracks the engine lists
// by itself (in direct play, the file's own streams). Engine-listed tracks
// get the id "eng_" followed by the engine's id; server tracks keep theirs.
#include "player/domain/media_track.h"

#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tavro {

inline const QString kEngineSubtitlePrefix = QStringLiteral("eng_");

bool isMpvNativeSubtitleTrackId(const QString& id);
// The engine's own id of an "eng_" id; none for other ids.
std::optional<QString> mpvIdOfSubtitleTrack(const QString& id);
// A decimal integer ("12", "-3"), else none.
std::optional<qint64> decimalIntegerOf(const QString& text);
// The track's format is a bitmap format (PGS, VobSub, ...).
bool isImageSubtitleTrack(const SubtitleTrack& track);
// An embedded stream with a numeric id: the server can cut it into a sidecar.
bool isImageSidecarCandidate(const SubtitleTrack& track);

// What the screen is selecting, or has selected.
struct TargetTrack {
    SubtitleTrack track;
    friend bool operator==(const TargetTrack&, const TargetTrack&) = default;
};
struct TargetOff {
    friend bool operator==(const TargetOff&, const TargetOff&) = default;
};
using SubtitleSelectionTarget = std::variant<TargetTrack, TargetOff>;

// False once the screen is gone; otherwise true unless the pick equals what
// is being selected or was selected.
bool shouldStartSubtitleSelection(bool mounted, const std::optional<SubtitleSelectionTarget>& current,
                                  const SubtitleSelectionTarget& picked);

// An engine track the screen added itself ("eng_" id), and the server track
// it came from (none for a track the engine listed).
struct SubAddedTrack {
    QString mpvId;
    std::optional<QString> serverId;
    friend bool operator==(const SubAddedTrack&, const SubAddedTrack&) = default;
};

// The added records whose id the engine still lists, by id (a later record
// for an id replaces an earlier one).
std::map<QString, SubAddedTrack> subAddedMpvTracks(const std::vector<SubAddedTrack>& added,
                                                  const std::vector<SubtitleTrack>& engineTracks);
// The engine's tracks with each added track shown as the embedded server
// track it came from (each server track once); empty when the engine lists
// nothing of its own.
std::vector<SubtitleTrack> presentSubAddedAsServerTracks(const std::vector<SubAddedTrack>& added,
                                                         const std::vector<SubtitleTrack>& engineTracks,
                                                         const std::vector<SubtitleTrack>& serverTracks);
// Direct play with engine tracks: those, then the server's external files.
// Otherwise the server's selectable tracks.
std::vector<SubtitleTrack> resolveSubtitleTracks(bool directPlay, const std::vector<SubtitleTrack>& presented,
                                                 const std::vector<SubtitleTrack>& serverTracks);
// Deliverable text tracks, and bitmap tracks the server can cut into
// sidecars when those are allowed; in order.
std::vector<SubtitleTrack> selectableTracks(const std::vector<SubtitleTrack>& tracks, bool allowImageSidecars);

// Element by element, by id.
bool sameTrackIds(const std::vector<SubtitleTrack>& a, const std::vector<SubtitleTrack>& b);

}  // namespace tavro
