/*
 * Decides which subtitle track to select from a stored preference or from the choice made before a
 * stream change. Before the change, subtitleIntentBeforeSwitch() records the choice in terms of
 * server tracks; afterwards resolveSubtitleIntent() looks for it in the new selectable list, while
 * a stored preference goes through carriedPreferenceRestore(). Both rest on nativeTwinOf(), which
 * ties a server track to the engine's track by stream index. The functions keep no state, so the
 * caller carries the intent across the change.
 */
#include "player/presentation/screens/player/tracks/subtitle_selection.h"

#include "player/domain/language_equivalents.h"
#include "player/presentation/screens/player/tracks/subtitle_tracks.h"

#include <algorithm>

namespace tavro {

namespace {

std::optional<SubtitleTrack> withId(const std::vector<SubtitleTrack>& tracks, const QString& id) {
    const auto it =
        std::find_if(tracks.begin(), tracks.end(), [&](const SubtitleTrack& t) { return t.trackId == id; });
    if (it == tracks.end()) return std::nullopt;
    return *it;
}

// A missing language becomes an empty string, which subtitleLanguagesCompatible() accepts as
// fitting any other.
QString normalizedLanguage(const std::optional<QString>& language) {
    return language.value_or(QString()).trimmed().toLower();
}

}  // namespace

// A missing mode is treated as an empty one and gives none. "TRACK" with a blank language also
// gives none, not off, so it does not switch subtitles off. Missing flags count as false, and the
// language is passed on untrimmed.
std::optional<SubtitlePreference> subtitlePreferenceFrom(std::optional<bool> forced, std::optional<bool> hearingImpaired,
                                                         std::optional<QString> language, std::optional<QString> mode,
                                                         std::optional<QString> trackTitle) {
    const QString m = mode.value_or(QString()).toUpper();
    if (m == QStringLiteral("OFF")) return PreferOff{};
    if (m == QStringLiteral("TRACK") && language && !language->trimmed().isEmpty())
        return PreferTrack{*language, forced.value_or(false), hearingImpaired.value_or(false), trackTitle};
    return std::nullopt;
}

// Each level's type is checked before it is searched, so an answer of the wrong shape yields none
// instead of an exception. File entries that are no objects or have no string id are skipped.
std::optional<Json> preferredSubtitleJsonForFile(const Json& data, const QString& fileId, const QString& root) {
    if (!data.is_object()) return std::nullopt;
    const auto entry = data.find(root.toStdString());
    if (entry == data.end() || !entry->is_object()) return std::nullopt;
    const auto files = entry->find("files");
    if (files == entry->end() || !files->is_array()) return std::nullopt;
    const std::string id = fileId.toStdString();
    for (const auto& file : *files) {
        if (!file.is_object()) continue;
        const auto fileIdIt = file.find("id");
        if (fileIdIt == file.end() || !fileIdIt->is_string() || fileIdIt->get_ref<const std::string&>() != id) continue;
        const auto preferred = file.find("preferredSubtitle");
        if (preferred != file.end() && preferred->is_object()) return *preferred;
        // The first entry with the id decides; later ones are not searched.
        return std::nullopt;
    }
    return std::nullopt;
}

// The weights make the forced flag outrank everything else together: for a forced preference, a
// forced track that matches nothing more scores 8, while an unforced one with matching hearing
// impaired flag and title scores 4 + 2 + 1 = 7.
std::optional<SubtitleTrack> matchSubtitlePreference(const PreferTrack& preference,
                                                     const std::vector<SubtitleTrack>& tracks) {
    const SubtitleTrack* best = nullptr;
    // Starts below zero so that a track of the right language that scores 0 is still chosen over
    // none.
    int bestScore = -1;
    for (const auto& track : tracks) {
        if (!subtitlePreferenceLanguageEquals(track.language.value_or(QString()), preference.language)) continue;
        int score = 0;
        if (track.forced == preference.forced) score += 8;
        if (track.hearingImpaired == preference.hearingImpaired) score += 4;
        // An empty stored title is ignored, otherwise tracks with an empty title would gain points
        // for it.
        if (preference.trackTitle && !preference.trackTitle->isEmpty() && track.title == preference.trackTitle)
            score += 2;
        if (!track.forced) score += 1;
        // Strictly greater, so a later track with the same score does not replace an earlier one.
        if (score > bestScore) {
            best = &track;
            bestScore = score;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// The server list is matched first, and its winner is then looked up in the selectable list by id
// or by stream. When neither finds it, the selectable tracks are scored themselves, which may
// settle on a different track of the language.
std::optional<SubtitleTrack> preferenceTarget(const PreferTrack& preference,
                                              const std::vector<SubtitleTrack>& serverTracks,
                                              const SubtitleStreamIndices& streamIndices,
                                              const std::vector<SubtitleTrack>& selectable) {
    if (const auto server = matchSubtitlePreference(preference, serverTracks)) {
        if (auto same = withId(selectable, server->trackId)) return same;
        if (auto twin = nativeTwinOf(*server, streamIndices, selectable)) return twin;
    }
    return matchSubtitlePreference(preference, selectable);
}

SubtitleRestore carriedPreferenceRestore(const std::optional<SubtitlePreference>& preference,
                                         const std::vector<SubtitleTrack>& serverTracks,
                                         const SubtitleStreamIndices& streamIndices,
                                         const std::vector<SubtitleTrack>& selectable) {
    // Off needs no lookup and must be handled before std::get below, which throws if the variant
    // holds anything but PreferTrack.
    if (preference && std::holds_alternative<PreferOff>(*preference)) return RestoreOff{};
    if (preference) {
        if (auto target = preferenceTarget(std::get<PreferTrack>(*preference), serverTracks, streamIndices, selectable))
            return RestoreTrack{*target};
    }
    // Reached both without a preference and when no selectable track fits it.
    return RestoreUnavailable{SubtitleNotice::notCarried};
}

// For example, embedded server track "3" has "eng_2" as its twin when streamIndices maps 2 to 3
// and the languages fit. A track that is not embedded, or whose id is no decimal number, has none.
std::optional<SubtitleTrack> nativeTwinOf(const SubtitleTrack& track, const SubtitleStreamIndices& streamIndices,
                                          const std::vector<SubtitleTrack>& tracks) {
    if (!track.embedded) return std::nullopt;
    const auto index = decimalIntegerOf(track.trackId);
    if (!index) return std::nullopt;
    for (const auto& candidate : tracks) {
        const auto engineId = mpvIdOfSubtitleTrack(candidate.trackId);
        if (!engineId) continue;
        const auto mapped = streamIndices.find(*engineId);
        if (mapped == streamIndices.end() || mapped->second != *index) continue;
        // An equal index alone is not enough: with clearly different languages the search moves
        // on.
        if (subtitleLanguagesCompatible(candidate.language, track.language)) return candidate;
    }
    return std::nullopt;
}

// Codes are compared as plain text, so "en" and "eng" do not fit each other.
bool subtitleLanguagesCompatible(const std::optional<QString>& a, const std::optional<QString>& b) {
    const QString x = normalizedLanguage(a);
    const QString y = normalizedLanguage(b);
    if (x.isEmpty() || y.isEmpty() || x == QStringLiteral("und") || y == QStringLiteral("und")) return true;
    return x == y;
}

// Any one of these lifts the wait: no direct play, subtitles listed by the engine, the fired
// backstop, or a track that is not embedded or is the engine's own.
bool preferenceWaitsForMpv(bool backstopFired, bool engineListsSubtitles, bool directPlay, const SubtitleTrack& track) {
    return directPlay && !engineListsSubtitles && !backstopFired && track.embedded &&
           !isMpvNativeSubtitleTrackId(track.trackId);
}

std::optional<SubtitleIntent> subtitleIntentBeforeSwitch(const std::optional<SubtitleTrack>& track,
                                                         std::optional<int> streamIndex,
                                                         const std::vector<SubtitleTrack>& serverTracks, bool userChose,
                                                         bool preferenceApplied) {
    // Comes before the track is looked at, so an applied preference is evaluated anew against the
    // next stream rather than pinned to the track it had led to.
    if (!userChose && preferenceApplied) return IntentPreference{};
    if (!track) {
        if (userChose) return IntentOff{};
        // No track without a user's choice is no decision, so there is nothing to carry over; only
        // a deliberate off is kept.
        return std::nullopt;
    }
    // The reverse of nativeTwinOf(): with streamIndex 3, the embedded server track "3" stands in
    // for the engine track if the languages fit. Without an index or a match, the choice cannot be
    // expressed as a server track.
    if (isMpvNativeSubtitleTrackId(track->trackId)) {
        if (!streamIndex) return IntentUnmappable{};
        for (const auto& server : serverTracks) {
            if (!server.embedded) continue;
            const auto id = decimalIntegerOf(server.trackId);
            if (!id || *id != *streamIndex) continue;
            if (!subtitleLanguagesCompatible(server.language, track->language)) continue;
            return IntentTrack{server};
        }
        return IntentUnmappable{};
    }
    return IntentTrack{*track};
}

SubtitleRestore resolveSubtitleIntent(const SubtitleIntent& intent, const SubtitleStreamIndices& streamIndices,
                                      const std::vector<SubtitleTrack>& selectable) {
    if (std::holds_alternative<IntentOff>(intent)) return RestoreOff{};
    // IntentPreference ends here as well as IntentUnmappable, since this function is given no
    // preference to evaluate.
    if (!std::holds_alternative<IntentTrack>(intent)) return RestoreUnavailable{SubtitleNotice::notCarried};
    const auto& track = std::get<IntentTrack>(intent).track;
    // The same id is tried before the twin, so the server's own track wins when both are
    // selectable.
    if (auto same = withId(selectable, track.trackId)) return RestoreTrack{*same};
    // A track from outside the file has no stream in it that an engine track could share.
    if (!track.embedded) return RestoreUnavailable{SubtitleNotice::notCarried};
    if (auto twin = nativeTwinOf(track, streamIndices, selectable)) return RestoreTrack{*twin};
    const bool anyNative = std::any_of(selectable.begin(), selectable.end(), [](const SubtitleTrack& t) {
        return isMpvNativeSubtitleTrackId(t.trackId);
    });
    // The special notice needs both a bitmap track and a list without any engine track; if the
    // engine does list some, the plain notice is used.
    if (isImageSubtitleTrack(track) && !anyNative) return RestoreUnavailable{SubtitleNotice::imageOnlyAtOriginal};
    return RestoreUnavailable{SubtitleNotice::notCarried};
}

// RestoreUnavailable never counts as taken, whatever is selected.
bool subtitleRestoreConsumed(const SubtitleRestore& restore, const std::optional<SubtitleTrack>& selected) {
    if (const auto* track = std::get_if<RestoreTrack>(&restore)) return selected && selected->trackId == track->track.trackId;
    if (std::holds_alternative<RestoreOff>(restore)) return !selected;
    return false;
}

}  // namespace tavro
