#pragma once

// Which subtitle track plays when the user has not picked one, and how a
// choice survives a change of stream. A user's pick always wins; a choice
// carried over a stream change comes next; then the file's stored
// preference; otherwise the screen mirrors the engine. These are the pure
// rules; the screen applies them.
#include "player/core/playback/subtitle_preference.h"
// SubtitleStreamIndices: engine track id (without "eng_") to the stream
// index of that subtitle stream in the file.
#include "player/core/player/glue/subtitle_glue.h"
#include "player/core/player/player_notices.h"
#include "player/domain/media_track.h"
#include "player/foundation/json/json.h"

#include <QMap>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace tavro {


// What was on screen before a stream change.
struct IntentTrack {
    SubtitleTrack track;  // always a server track
    friend bool operator==(const IntentTrack&, const IntentTrack&) = default;
};
struct IntentOff {
    friend bool operator==(const IntentOff&, const IntentOff&) = default;
};
// The stored preference had been applied: apply it again.
struct IntentPreference {
    friend bool operator==(const IntentPreference&, const IntentPreference&) = default;
};
// An engine track that no server track can stand for.
struct IntentUnmappable {
    friend bool operator==(const IntentUnmappable&, const IntentUnmappable&) = default;
};
using SubtitleIntent = std::variant<IntentTrack, IntentOff, IntentPreference, IntentUnmappable>;

struct RestoreTrack {
    SubtitleTrack track;
    friend bool operator==(const RestoreTrack&, const RestoreTrack&) = default;
};
struct RestoreOff {
    friend bool operator==(const RestoreOff&, const RestoreOff&) = default;
};
struct RestoreUnavailable {
    SubtitleNotice notice = SubtitleNotice::notCarried;
    friend bool operator==(const RestoreUnavailable&, const RestoreUnavailable&) = default;
};
using SubtitleRestore = std::variant<RestoreTrack, RestoreOff, RestoreUnavailable>;

// The stored preference of a server answer: mode "OFF" (any case) is off;
// "TRACK" with a language that is not blank is that track; anything else
// none.
std::optional<SubtitlePreference> subtitlePreferenceFrom(std::optional<bool> forced, std::optional<bool> hearingImpaired,
                                                         std::optional<QString> language, std::optional<QString> mode,
                                                         std::optional<QString> trackTitle);
// The "preferredSubtitle" map of the file `fileId` in data[root]["files"].
std::optional<Json> preferredSubtitleJsonForFile(const Json& data, const QString& fileId, const QString& root);

// The best track of the preference's language: forced flag 8, hearing
// impaired flag 4, exact title 2, not forced 1; the first among equals.
std::optional<SubtitleTrack> matchSubtitlePreference(const PreferTrack& preference,
                                                     const std::vector<SubtitleTrack>& tracks);
// The server's match when the selectable list has it (or its engine twin),
// else the best match in the selectable list.
std::optional<SubtitleTrack> preferenceTarget(const PreferTrack& preference,
                                              const std::vector<SubtitleTrack>& serverTracks,
                                              const SubtitleStreamIndices& streamIndices,
                                              const std::vector<SubtitleTrack>& selectable);
SubtitleRestore carriedPreferenceRestore(const std::optional<SubtitlePreference>& preference,
                                         const std::vector<SubtitleTrack>& serverTracks,
                                         const SubtitleStreamIndices& streamIndices,
                                         const std::vector<SubtitleTrack>& selectable);
// The engine's own track of an embedded server stream with a numeric id.
std::optional<SubtitleTrack> nativeTwinOf(const SubtitleTrack& track, const SubtitleStreamIndices& streamIndices,
                                          const std::vector<SubtitleTrack>& tracks);
// Equal once trimmed and lower-cased; an empty or "und" side fits anything.
bool subtitleLanguagesCompatible(const std::optional<QString>& a, const std::optional<QString>& b);
// In direct play an embedded server track must wait until the engine lists
// the file's own streams, unless the 5-s backstop has fired.
bool preferenceWaitsForMpv(bool backstopFired, bool engineListsSubtitles, bool directPlay, const SubtitleTrack& track);
std::optional<SubtitleIntent> subtitleIntentBeforeSwitch(const std::optional<SubtitleTrack>& track,
                                                         std::optional<int> streamIndex,
                                                         const std::vector<SubtitleTrack>& serverTracks, bool userChose,
                                                         bool preferenceApplied = false);
SubtitleRestore resolveSubtitleIntent(const SubtitleIntent& intent, const SubtitleStreamIndices& streamIndices,
                                      const std::vector<SubtitleTrack>& selectable);
// Whether the restore took: the selected track is the restored one, or
// nothing is selected for off.
bool subtitleRestoreConsumed(const SubtitleRestore& restore, const std::optional<SubtitleTrack>& selected);

}  // namespace tavro
