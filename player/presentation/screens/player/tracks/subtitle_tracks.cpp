/*
 * Builds the list of subtitle tracks on offer from two sources, the engine's own listing and the
 * server's description of the file. presentSubAddedAsServerTracks turns engine tracks back into
 * the server tracks they came from, and its result is meant as the presented argument of
 * resolveSubtitleTracks. That function either extends the presented list with external files or
 * falls back to selectableTracks. The functions keep no state and return new values, so callers
 * must run them again when either source changes.
 */
#include "player/presentation/screens/player/tracks/subtitle_tracks.h"

#include <algorithm>

namespace tavro {

bool isMpvNativeSubtitleTrackId(const QString& id) { return id.startsWith(kEngineSubtitlePrefix); }

std::optional<QString> mpvIdOfSubtitleTrack(const QString& id) {
    if (!isMpvNativeSubtitleTrackId(id)) return std::nullopt;
    return id.mid(kEngineSubtitlePrefix.size());
}

std::optional<qint64> decimalIntegerOf(const QString& text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
    // The empty string and a lone sign both end here.
    if (i == text.size()) return std::nullopt;
    // The characters are checked by hand because toLongLong alone would also accept surrounding
    // spaces, so " 3" gives none here.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9') return std::nullopt;
    // A string of digits can still be too large for qint64; the parse then fails and the answer is
    // none.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

bool isImageSubtitleTrack(const SubtitleTrack& track) { return isImageSubtitleFormat(track.format); }

bool isImageSidecarCandidate(const SubtitleTrack& track) {
    return track.embedded && decimalIntegerOf(track.trackId).has_value();
}

bool shouldStartSubtitleSelection(bool mounted, const std::optional<SubtitleSelectionTarget>& current,
                                  const SubtitleSelectionTarget& picked) {
    if (!mounted) return false;
    // With no current target even a pick of "off" starts a selection.
    return !(current && *current == picked);
}

std::map<QString, SubAddedTrack> subAddedMpvTracks(const std::vector<SubAddedTrack>& added,
                                                  const std::vector<SubtitleTrack>& engineTracks) {
    std::map<QString, SubAddedTrack> byId;
    for (const auto& record : added) {
        const bool listed = std::any_of(engineTracks.begin(), engineTracks.end(),
                                        [&](const SubtitleTrack& t) { return t.trackId == record.mpvId; });
        if (listed) byId[record.mpvId] = record;
    }
    return byId;
}

std::vector<SubtitleTrack> presentSubAddedAsServerTracks(const std::vector<SubAddedTrack>& added,
                                                         const std::vector<SubtitleTrack>& engineTracks,
                                                         const std::vector<SubtitleTrack>& serverTracks) {
    const auto byId = subAddedMpvTracks(added, engineTracks);
    // This also holds for an empty engine list, so both cases return an empty list and
    // resolveSubtitleTracks falls back to the server's tracks.
    const bool allAdded = std::all_of(engineTracks.begin(), engineTracks.end(),
                                      [&](const SubtitleTrack& t) { return byId.contains(t.trackId); });
    if (allAdded) return {};
    std::vector<SubtitleTrack> presented;
    std::vector<QString> placed;
    for (const auto& track : engineTracks) {
        const auto record = byId.find(track.trackId);
        if (record == byId.end()) {
            presented.push_back(track);
            continue;
        }
        if (!record->second.serverId) continue;
        const auto server = std::find_if(serverTracks.begin(), serverTracks.end(), [&](const SubtitleTrack& s) {
            return s.trackId == *record->second.serverId;
        });
        // An external file is dropped here because resolveSubtitleTracks appends the deliverable
        // ones itself; kept, it would be listed twice.
        if (server == serverTracks.end() || !server->embedded) continue;
        if (std::find(placed.begin(), placed.end(), server->trackId) != placed.end()) continue;
        placed.push_back(server->trackId);
        presented.push_back(*server);
    }
    return presented;
}

std::vector<SubtitleTrack> resolveSubtitleTracks(bool directPlay, const std::vector<SubtitleTrack>& presented,
                                                 const std::vector<SubtitleTrack>& serverTracks) {
    if (directPlay && !presented.empty()) {
        std::vector<SubtitleTrack> list = presented;
        // Embedded server tracks are left out, since in direct play the engine lists the file's
        // own streams.
        for (const auto& track : serverTracks)
            if (!track.embedded && track.deliverable) list.push_back(track);
        return list;
    }
    return selectableTracks(serverTracks, !directPlay);
}

std::vector<SubtitleTrack> selectableTracks(const std::vector<SubtitleTrack>& tracks, bool allowImageSidecars) {
    std::vector<SubtitleTrack> list;
    for (const auto& track : tracks) {
        const bool image = isImageSubtitleTrack(track);
        // For a bitmap track the deliverable flag plays no part: a PGS stream with id "5" passes
        // when sidecars are allowed, one with id "pgs-x" does not.
        if ((!image && track.deliverable) || (image && allowImageSidecars && isImageSidecarCandidate(track)))
            list.push_back(track);
    }
    return list;
}

bool sameTrackIds(const std::vector<SubtitleTrack>& a, const std::vector<SubtitleTrack>& b) {
    // The four-iterator form also compares lengths, so a list is not the same as a longer one that
    // begins with it.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SubtitleTrack& x, const SubtitleTrack& y) { return x.trackId == y.trackId; });
}

}  // namespace tavro
