/*
 * Answers the playback operations of the fake server from the library's fixture and one optional
 * media description, and fits the fixture's times to that media. An operation name selects a
 * branch, which finds the film or episode by its id or by a file id and builds the reply around
 * it. A null root in the reply means the item was not found, while an empty optional means the
 * operation is not answered here. The set operations only echo their variables, so later reads do
 * not see them.
 */
#include "tests/fakes/fake_tavro_playback.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace tavro::test {

namespace {

using J = nlohmann::ordered_json;

// The film or episode `id` of the library, with the show of an episode.
struct Found {
    // Both point into the library's own fixture, so they own nothing and last only while its
    // arrays are not resized. Both are null when nothing matched; show stays null for a film.
    J* item = nullptr;
    J* show = nullptr;
};

// Ids are compared as JSON values, so the string "5" does not match the number 5. The first match
// wins.
Found movieById(FakeTavroLibrary& library, const J& id) {
    for (J& movie : library.fixture()["movies"])
        if (movie["id"] == id) return {&movie, nullptr};
    return {};
}

Found episodeById(FakeTavroLibrary& library, const J& id) {
    for (J& show : library.fixture()["shows"])
        for (J& episode : show["episodes"])
            if (episode["id"] == id) return {&episode, &show};
    return {};
}

// The film or episode one of whose files is `fileId`.
Found itemOfFile(FakeTavroLibrary& library, const J& fileId) {
    // An item without a files list counts as having none.
    const auto holds = [&fileId](const J& item) {
        const J files = item.value("files", J::array());
        return std::any_of(files.begin(), files.end(), [&](const J& file) { return file.value("id", J()) == fileId; });
    };
    // Films are searched first, so a file id that a film and an episode share resolves to the
    // film.
    for (J& movie : library.fixture()["movies"])
        if (holds(movie)) return {&movie, nullptr};
    for (J& show : library.fixture()["shows"])
        for (J& episode : show["episodes"])
            if (holds(episode)) return {&episode, &show};
    return {};
}

// Null when the item has no files or its first file has no id; the caller takes that as nothing to
// play.
J firstFileId(const J& item) {
    const J files = item.value("files", J::array());
    return files.empty() ? J(nullptr) : files.front().value("id", J(nullptr));
}

// Zero and negative measures become null, so an unknown size or bitrate is not reported as 0.
// Callers cast an integer to qint64 to pick the second overload, since a plain int would be
// ambiguous between the two.
J orNull(double value) { return value > 0 ? J(value) : J(nullptr); }
J orNull(qint64 value) { return value > 0 ? J(value) : J(nullptr); }

J candidatesFor(const FakeTavroMedia& media, const J& fileId) {
    // Only the suffix decides the container, in either case: "clip.MKV" gives video/x-matroska,
    // and any other suffix is announced as mp4. The file is not opened, and the codecs below are
    // fixed.
    const bool matroska = QFileInfo(media.path).suffix().compare(QLatin1String("mkv"), Qt::CaseInsensitive) == 0;
    J direct = {{"strategy", "DIRECT_PLAY"},
                {"mime", matroska ? "video/x-matroska" : "video/mp4"},
                {"container", matroska ? "mkv" : "mp4"},
                {"videoCodec", "h264"},
                {"audioCodec", "aac"},
                {"__typename", "StreamingCandidate"}};
    J transcode = {{"strategy", "TRANSCODE"}, {"mime", "application/x-mpegURL"}, {"container", "ts"},
                   {"videoCodec", "h264"},    {"audioCodec", "aac"},             {"__typename", "StreamingCandidate"}};
    return J{{"streamingCandidates",
              {{"fileId", fileId},
               {"candidates", J::array({direct, transcode})},
               {"metadata",
                {{"duration", orNull(media.seconds)},
                 {"width", orNull(qint64(media.width))},
                 {"height", orNull(qint64(media.height))},
                 {"bitrate", orNull(media.bitsPerSecond)},
                 {"hdrFormat", nullptr},
                 {"dolbyVisionProfile", nullptr},
                 {"preferredAudioLanguages", J::array()},
                 {"__typename", "Metadata"}}},
               {"__typename", "StreamingCandidates"}}}};
}

// The item's files, each with `field` set to `value`.
J filesWith(const J& item, const char* field, const J& value) {
    J files = J::array();
    for (const J& file : item.value("files", J::array()))
        files.push_back({{"id", file.value("id", J())}, {field, value}, {"__typename", "MediaFile"}});
    return files;
}

}  // namespace

// The variables must be a JSON object, because value() throws on any other type, null included.
std::optional<J> fakeTavroPlaybackAnswer(FakeTavroLibrary& library, const std::optional<FakeTavroMedia>& media,
                                         const QString& operation, const J& variables) {
    const J id = variables.value("id", J());
    if (operation == u"StreamingCandidates") {
        if (!media) return std::nullopt;
        const std::string type = variables.value("contentType", std::string());
        // Stays null for an unknown id, an unknown content type or an item without files, and all
        // three end in the same null reply. For type "file" the id already is the file id and is
        // only checked to exist.
        J fileId = nullptr;
        if (type == "file" && itemOfFile(library, id).item) fileId = id;
        if (type == "movie") {
            if (const Found found = movieById(library, id); found.item) fileId = firstFileId(*found.item);
        }
        if (type == "episode") {
            if (const Found found = episodeById(library, id); found.item) fileId = firstFileId(*found.item);
        }
        if (fileId.is_null()) return J{{"streamingCandidates", nullptr}};
        return candidatesFor(*media, fileId);
    }
    const bool film = operation.startsWith(QLatin1String("Movie")) || operation == u"NowPlayingMovie";
    const char* root = film ? "movie" : "episode";
    if (operation == u"MovieSegments" || operation == u"EpisodeSegments" || operation == u"MovieSubtitlePreference" ||
        operation == u"EpisodeSubtitlePreference") {
        const Found found = film ? movieById(library, id) : episodeById(library, id);
        if (!found.item) return J{{root, nullptr}};
        const bool segments = operation.endsWith(QLatin1String("Segments"));
        // The four operations share one shape: each file carries either an empty segments list or
        // a null preferredSubtitle.
        return J{{root,
                  {{"id", id},
                   {"files", segments ? filesWith(*found.item, "segments", J::array())
                                      : filesWith(*found.item, "preferredSubtitle", nullptr)},
                   {"__typename", film ? "Movie" : "Episode"}}}};
    }
    if (operation == u"NowPlayingMovie") {
        const Found found = movieById(library, id);
        if (!found.item) return J{{"movie", nullptr}};
        return J{{"movie", {{"year", (*found.item)["year"]}, {"artwork", (*found.item)["artwork"]}, {"__typename", "Movie"}}}};
    }
    if (operation == u"NowPlayingEpisode") {
        const Found found = episodeById(library, id);
        if (!found.item) return J{{"episode", nullptr}};
        // Reads through a const reference do not add missing keys, so the episode must have all
        // three fields read below.
        const J& episode = *found.item;
        return J{{"episode",
                  {{"seasonNumber", episode["seasonNumber"]},
                   {"episodeNumber", episode["episodeNumber"]},
                   {"title", episode["title"]},
                   {"show", {{"title", (*found.show)["title"]}, {"artwork", (*found.show)["artwork"]}, {"__typename", "Show"}}},
                   {"__typename", "Episode"}}}};
    }
    if (operation == u"SubtitleTrackSettings") return J{{"subtitleTrackSettings", J::array()}};
    if (operation == u"SetSubtitleOffset") {
        return J{{"setSubtitleOffset",
                  {{"trackRef", variables.value("trackRef", J())},
                   {"offsetMs", variables.value("offsetMs", J(0))},
                   {"__typename", "SubtitleTrackSetting"}}}};
    }
    if (operation == u"SetSubtitlePreference" || operation == u"SetAudioLanguagePreference") {
        const Found found = itemOfFile(library, variables.value("fileId", J()));
        // A preference set on an episode's file is reported against the id of its show, one on a
        // film's file against the film, and an unknown file gives null.
        const J item = found.show ? (*found.show)["id"] : found.item ? (*found.item)["id"] : J(nullptr);
        if (operation == u"SetAudioLanguagePreference") {
            const J language = variables.value("language", J());
            // The language "en" gives the list ["en"]; a null or missing language gives an empty
            // list.
            return J{{"setAudioLanguagePreference",
                      {{"mediaItemId", item},
                       {"language", language},
                       {"preferredAudioLanguages", language.is_string() ? J::array({language}) : J::array()},
                       {"__typename", "AudioLanguagePreference"}}}};
        }
        J preference = {{"mode", variables.value("mode", J("OFF"))}};
        // All four keys are present in the reply, null where the caller left them out.
        for (const char* key : {"language", "forced", "hearingImpaired", "trackTitle"})
            preference[key] = variables.value(key, J(nullptr));
        preference["__typename"] = "SubtitlePreference";
        return J{{"setSubtitlePreference",
                  {{"mediaItemId", item}, {"preference", preference}, {"__typename", "SubtitlePreferenceResult"}}}};
    }
    return std::nullopt;
}

// Overwrites the fixture's times, so a later call with longer media does not bring back positions
// cut by an earlier one.
void fitLibraryToMedia(FakeTavroLibrary& library, double seconds) {
    const int whole = int(std::lround(seconds));
    // Runtime is in whole minutes and at least 1: 95 seconds round to 2, and 20 seconds would
    // round to 0 but give 1.
    const int minutes = std::max(1, int(std::lround(seconds / 60)));
    const auto fit = [&](J& item) {
        if (item.contains("runtime")) item["runtime"] = minutes;
        J& progress = item["progress"];
        if (!progress.is_object()) return;
        const bool watched = progress.value("watched", false);
        progress["durationSeconds"] = whole;
        // A watched item sits at the end; any other is held to the first half, so there is still
        // something left to play. With 95 seconds, a position of 1200 becomes 47 and one of 10
        // stays 10.
        progress["positionSeconds"] = watched ? whole : std::min(progress.value("positionSeconds", 0), whole / 2);
    };
    J& fixture = library.fixture();
    for (J& movie : fixture["movies"]) fit(movie);
    for (J& show : fixture["shows"])
        for (J& episode : show["episodes"]) fit(episode);
    // These rows hold their own progress, apart from the films and episodes, so they need the same
    // fit. The check keeps operator[] from adding the key to a fixture without it.
    if (fixture.contains("continueWatching"))
        for (J& row : fixture["continueWatching"]) fit(row);
}

}  // namespace tavro::test
