/*
 * Holds a small media library as one JSON object, `fixture_`, and answers client operations by
 * their name; the query's selection is not looked at. `answer` is const and reads the movies and
 * shows, while `act` serves the other lists, searches the library and makes the changes. Both work
 * on the same object, so a favourite toggled through `act` appears in the next favourites listing
 * from `answer`. The result is an object keyed by the root field, or nothing for a name that is
 * not handled. Rows are shaped on copies, which leaves the fixture intact.
 */
#include "tests/fakes/fake_tavro_library.h"

#include <QByteArray>

#include <algorithm>

namespace tavro::test {

namespace {

using J = nlohmann::ordered_json;

// Most values derive from the arguments: "m1" of 2016 gets tmdbId 1000 + 2016 = 3016, imdbId
// "ttm1" and a poster ending in 00000001.jpg. The poster takes the id's second character, so an id
// needs at least two, and ids that share that character share a poster. The progress turns the
// runtime into seconds: 116 becomes 6960, which is also the position of a watched film.
J movie(const char* id, const char* title, int year, const char* added, const char* category, int runtime,
        bool watched, bool favorite) {
    return J{{"id", id},
             {"title", title},
             {"tmdbId", 1000 + year},
             {"tvdbId", nullptr},
             {"imdbId", std::string("tt") + id},
             {"year", year},
             {"overview", std::string("About ") + title},
             {"runtime", runtime},
             {"genres", J::array({"Drama"})},
             {"contentRating", "PG"},
             {"rating", 7.5},
             {"category", category},
             {"addedAt", added},
             {"artwork",
              {{"posterUrl", std::string("/generated/posters/0a1b-") + "0000000" + id[1] + ".jpg"},
               {"backdropUrl", nullptr},
               {"thumbnailUrl", nullptr},
               {"__typename", "Artwork"}}},
             {"progress",
              {{"positionSeconds", watched ? runtime * 60 : 0},
               {"durationSeconds", runtime * 60},
               {"percentage", watched ? 1.0 : 0.0},
               {"watched", watched},
               {"lastWatchedAt", nullptr},
               {"__typename", "Progress"}}},
             {"watchStatus",
              {{"watched", watched}, {"percentage", 0.0}, {"unwatchedEpisodeCount", nullptr}, {"__typename", "WatchStatus"}}},
             {"isFavorite", favorite},
             {"monitored", true},
             {"files",
              J::array({{{"id", std::string("f-") + id},
                         {"resolution", "1080p"},
                         {"codec", "h264"},
                         {"audioCodec", "aac"},
                         {"hdrFormat", nullptr},
                         {"size", 1000000},
                         {"bitrate", 2500000},
                         {"directPlaySupported", true},
                         {"subtitles", J::array()},
                         {"__typename", "MediaFile"}}})},
             {"cast", J::array()},
             {"trailerUrl", nullptr},
             {"__typename", "Movie"}};
}

// Ids read "s1-e2x1" for season 2, episode 1 of s1, a form that the calendar and continue-watching
// records repeat by hand. The air date puts a 0 before the number, so it is a proper date for
// episodes 1 to 9. `progress` starts as null and becomes an object with the first mark or update
// in `act`.
J episode(const char* show, int season, int number) {
    const std::string id = std::string(show) + "-e" + std::to_string(season) + "x" + std::to_string(number);
    return J{{"id", id},
             {"seasonNumber", season},
             {"episodeNumber", number},
             {"title", "Episode " + std::to_string(number)},
             {"overview", nullptr},
             {"airDate", "2024-01-0" + std::to_string(number)},
             {"runtime", 42},
             {"monitored", true},
             {"thumbnailUrl", nullptr},
             {"hasFile", true},
             {"progress", nullptr},
             {"files", J::array({{{"id", "f-" + id}, {"__typename", "MediaFile"}}})},
             {"__typename", "Episode"}};
}

// The counts are written out, not computed: the 2 seasons, the 4 episodes and the unwatched counts
// of 4 and 2 have to change along with the loops. The `seasons` member also serves `act` as the
// sign that a record is a show and not a movie.
J show(const char* id, const char* title, int year, const char* added, const char* category) {
    J seasons = J::array();
    J episodes = J::array();
    for (int s = 1; s <= 2; ++s) {
        seasons.push_back({{"seasonNumber", s},
                           {"episodeCount", 2},
                           {"airedEpisodeCount", 2},
                           {"hasFiles", true},
                           {"watchStatus",
                            {{"watched", false}, {"percentage", 0.0}, {"unwatchedEpisodeCount", 2}, {"__typename", "WatchStatus"}}},
                           {"__typename", "Season"}});
        // Episodes form one flat list in season order, e1x1, e1x2, e2x1, e2x2, and carry their own
        // season number; the season objects hold counts and flags but no episodes.
        for (int e = 1; e <= 2; ++e) episodes.push_back(episode(id, s, e));
    }
    return J{{"id", id},
             {"title", title},
             {"tmdbId", 2000 + year},
             {"tvdbId", 3000 + year},
             {"imdbId", nullptr},
             {"year", year},
             {"overview", std::string("About ") + title},
             {"status", "continuing"},
             {"genres", J::array({"Comedy"})},
             {"contentRating", "TV-14"},
             {"rating", 8},
             {"category", category},
             {"addedAt", added},
             {"seasonCount", 2},
             {"episodeCount", 4},
             {"artwork", {{"posterUrl", nullptr}, {"backdropUrl", nullptr}, {"thumbnailUrl", nullptr}, {"__typename", "Artwork"}}},
             {"watchStatus",
              {{"watched", false}, {"percentage", 0.0}, {"unwatchedEpisodeCount", 4}, {"__typename", "WatchStatus"}}},
             {"isFavorite", false},
             {"seasons", seasons},
             {"episodes", episodes},
             {"cast", J::array()},
             {"trailerUrl", nullptr},
             {"similar", J::array()},
             {"nextEpisode", nullptr},
             {"nextUp", nullptr},
             {"__typename", "TvShow"}};
}

// The sort key of a record for a sort field wire name.
J sortKey(const J& item, const std::string& field) {
    // Any other name, TITLE included, sorts by title. A missing member gets a default: shows have
    // no runtime, so all count as 0 and a RUNTIME sort leaves them in fixture order. Added dates
    // compare as text, which is also time order because they share one ISO form in UTC.
    if (field == "YEAR") return item.value("year", J(0));
    if (field == "ADDED_AT") return item.value("addedAt", J(""));
    if (field == "RUNTIME") return item.value("runtime", J(0));
    if (field == "RATING") return item.value("rating", J(0));
    return item.value("title", J(""));
}

// Keeps only the members a listing selects.
J listingRow(const J& item, const char* type) {
    // The item must have each member read here, since operator[] on a const object does not add a
    // missing key. Movies and shows both carry them, with null for an id they do not have.
    return J{{"id", item["id"]},        {"title", item["title"]},         {"year", item["year"]},
             {"type", type},            {"tmdbId", item["tmdbId"]},       {"tvdbId", item["tvdbId"]},
             {"imdbId", item["imdbId"]}, {"artwork", item["artwork"]},    {"addedAt", item["addedAt"]},
             {"watchStatus", item["watchStatus"]}, {"__typename", "MediaItem"}};
}

std::vector<J> sortedFiltered(const J& items, const J& variables) {
    std::vector<J> out;
    // An absent or null category lets everything through. "MOVIE" keeps Arrival, Brazil, Dune and
    // Fargo and drops Coco and Akira, which have categories of their own.
    const J category = variables.value("category", J());
    for (const J& item : items)
        if (category.is_null() || item["category"] == category) out.push_back(item);
    const J sort = variables.value("sort", J::object());
    // A sort that is absent or null means title, ascending.
    const std::string field = sort.is_object() ? sort.value("field", std::string("TITLE")) : "TITLE";
    const bool desc = sort.is_object() && sort.value("direction", std::string("ASC")) == "DESC";
    std::stable_sort(out.begin(), out.end(), [&](const J& a, const J& b) {
        // Descending swaps the operands instead of negating the result. A negated `<` would put
        // equal keys before each other, which std::stable_sort does not allow; swapped, ties keep
        // their fixture order in both directions.
        return desc ? sortKey(b, field) < sortKey(a, field) : sortKey(a, field) < sortKey(b, field);
    });
    return out;
}

// Absent, null and non-integer values give the fallback, so each operation names its own page
// size.
int firstOf(const J& variables, int fallback) {
    const J first = variables.value("first", J());
    return first.is_number_integer() ? first.get<int>() : fallback;
}

// The offset cursor form of the client: Base64 of "cursor:<index of the last row delivered>".
int offsetAfter(const J& variables) {
    const J after = variables.value("after", J());
    if (!after.is_string()) return 0;
    // A cursor that decodes to "cursor:19" makes the next page start at 20. No cursor, or a text
    // without the prefix, starts at 0. The 7 below is the length of that prefix.
    const QByteArray text = QByteArray::fromBase64(QByteArray::fromStdString(after.get<std::string>()));
    if (!text.startsWith("cursor:")) return 0;
    return text.mid(7).toInt() + 1;
}

}  // namespace

FakeTavroLibrary::FakeTavroLibrary() : fixture_(defaultFixture()) {}

// Records refer to each other by id across the lists, so an id changed in one place has to be
// changed in the collection, the calendar and the continue-watching entries too. Each call builds
// a new object, so changes made through one library do not show in another.
J FakeTavroLibrary::defaultFixture() {
    J movies = J::array({
        movie("m1", "Arrival", 2016, "2024-03-01T10:00:00Z", "MOVIE", 116, true, false),
        movie("m2", "Brazil", 1985, "2024-01-15T10:00:00Z", "MOVIE", 142, false, true),
        movie("m3", "Coco", 2017, "2024-05-20T10:00:00Z", "CARTOON_MOVIE", 105, false, true),
        movie("m4", "Dune", 2021, "2024-02-11T10:00:00Z", "MOVIE", 155, false, false),
        movie("m5", "Akira", 1988, "2024-04-02T10:00:00Z", "ANIME_MOVIE", 124, false, false),
        movie("m6", "Fargo", 1996, "2024-06-30T10:00:00Z", "MOVIE", 98, true, false),
    });
    J shows = J::array({show("s1", "Dark", 2017, "2024-02-01T10:00:00Z", "TV_SHOW"),
                        show("s2", "Mushishi", 2005, "2024-03-03T10:00:00Z", "ANIME_SERIES")});
    // The entries are not in date order, and one has no air date. The films m7 and m8 are not
    // among the movies, so looking them up by id finds nothing.
    J calendar = J::array({
        {{"id", "s1-e2x1"}, {"kind", "episode"}, {"airDate", "2024-05-02"}, {"title", "Episode 1"}, {"seasonNumber", 2},
         {"episodeNumber", 1}, {"mediaItemId", "s1"}, {"mediaItemTitle", "Dark"}, {"artwork", nullptr},
         {"files", J::array()}, {"__typename", "CalendarEntry"}},
        {{"id", "cal-m7"}, {"kind", "movie"}, {"airDate", nullptr}, {"title", "Unscheduled"}, {"seasonNumber", nullptr},
         {"episodeNumber", nullptr}, {"mediaItemId", "m7"}, {"mediaItemTitle", "Unscheduled"}, {"artwork", nullptr},
         {"files", J::array()}, {"__typename", "CalendarEntry"}},
        {{"id", "cal-m8"}, {"kind", "movie"}, {"airDate", "2024-05-01"}, {"title", "Premiere"}, {"seasonNumber", nullptr},
         {"episodeNumber", nullptr}, {"mediaItemId", "m8"}, {"mediaItemTitle", "Premiere"}, {"artwork", nullptr},
         {"files", J::array()}, {"__typename", "CalendarEntry"}},
    });
    // The items are bare ids of movies and shows alike, which CollectionItems resolves. itemCount
    // is written by hand and has to match their number.
    J collections = J::array({{{"id", "c1"}, {"name", "Favourite films"}, {"description", "Picked"}, {"type", "manual"},
                               {"visibility", "PRIVATE"}, {"itemCount", 3}, {"posterPaths", J::array()},
                               {"items", J::array({"m1", "m3", "s1"})}, {"__typename", "Collection"}}});
    // These records hold more members than any one device query returns; `act` picks them by
    // operation.
    J devices = J::array({
        {{"id", "d1"}, {"deviceName", "Living room"}, {"platform", "linux"}, {"nodeId", "node-living"},
         {"isRevoked", false}, {"online", true}, {"lastSeenAt", "2024-06-01T10:00:00Z"},
         {"createdAt", "2024-01-01T10:00:00Z"}, {"__typename", "Device"}},
        {{"id", "d2"}, {"deviceName", "Old phone"}, {"platform", "ios"}, {"nodeId", "node-old"}, {"isRevoked", true},
         {"online", false}, {"lastSeenAt", nullptr}, {"createdAt", "2023-01-01T10:00:00Z"}, {"__typename", "Device"}},
    });
    // The numbers agree with the library: Brazil runs 142 * 60 = 8520 seconds, of which 600 are
    // about 0.07, and its tmdbId is 1000 + 1985 = 2985. An episode entry also names its show, by
    // which RemoveFromContinueWatching can match it.
    J continueWatching = J::array({
        {{"id", "m2"}, {"type", "MOVIE"}, {"title", "Brazil"}, {"tmdbId", 2985}, {"tvdbId", nullptr},
         {"imdbId", "ttm2"}, {"showId", nullptr}, {"showTitle", nullptr}, {"seasonNumber", nullptr},
         {"episodeNumber", nullptr}, {"lastActivityAt", "2024-06-02T10:00:00Z"}, {"artwork", nullptr},
         {"progress", {{"positionSeconds", 600}, {"durationSeconds", 8520}, {"percentage", 0.07}, {"watched", false},
                       {"lastWatchedAt", nullptr}, {"__typename", "Progress"}}},
         {"files", J::array({{{"id", "f-m2"}, {"__typename", "MediaFile"}}})}, {"__typename", "ContinueWatchingItem"}},
        {{"id", "s1-e1x2"}, {"type", "EPISODE"}, {"title", "Episode 2"}, {"tmdbId", nullptr}, {"tvdbId", nullptr},
         {"imdbId", nullptr}, {"showId", "s1"}, {"showTitle", "Dark"}, {"seasonNumber", 1}, {"episodeNumber", 2},
         {"lastActivityAt", "2024-06-01T10:00:00Z"}, {"artwork", nullptr},
         {"progress", {{"positionSeconds", 60}, {"durationSeconds", 2520}, {"percentage", 0.02}, {"watched", false},
                       {"lastWatchedAt", nullptr}, {"__typename", "Progress"}}},
         {"files", J::array()}, {"__typename", "ContinueWatchingItem"}},
    });
    return J{{"movies", movies},         {"shows", shows},     {"calendar", calendar},
             {"collections", collections}, {"devices", devices}, {"continueWatching", continueWatching}};
}

// Searches movies first, then shows. The pointer leads into `fixture_`, so writing through it
// makes a change last; it holds until the lists themselves change. A null id, as from a variable
// that was not sent, matches no record and gives nullptr.
J* FakeTavroLibrary::itemById(const J& id) {
    for (const char* list : {"movies", "shows"})
        for (J& item : fixture_[list])
            if (item["id"] == id) return &item;
    return nullptr;
}

// Names are tested from top to bottom, and prefix tests let one branch serve a query together with
// its NoIds twin. Marks, progress updates and the favourite toggle also return nothing when their
// id is unknown.
std::optional<J> FakeTavroLibrary::act(const QString& operation, const J& variables) {
    // Takes the row by value, so erasing the ids does not touch the fixture. Under a name without
    // the NoIds ending the row comes back unchanged.
    const auto noIds = [&operation](J row) {
        if (operation.endsWith(QLatin1String("NoIds")))
            for (const char* key : {"tmdbId", "tvdbId", "imdbId"}) row.erase(key);
        return row;
    };
    const auto rowOf = [](const J& item) {
        return listingRow(item, item.contains("seasons") ? "TV_SHOW" : "MOVIE");
    };
    // A fixture without the list gets an empty one, so the branches need no check. The result is a
    // reference, which is how device changes last. ordered_json keeps object members in a vector,
    // so adding another key can move the lists and invalidate a reference taken earlier.
    const auto list = [this](const char* key) -> J& {
        if (!fixture_.contains(key)) fixture_[key] = J::array();
        return fixture_[key];
    };
    if (operation.startsWith(QLatin1String("TavroContinueWatching"))) {
        J rows = J::array();
        for (const J& entry : list("continueWatching")) rows.push_back(noIds(entry));
        return J{{"continueWatching", rows}};
    }
    if (operation == u"RemoveFromContinueWatching") {
        J& entries = list("continueWatching");
        const J id = variables.value("mediaItemId", J());
        // An entry goes when the id is its own or its show's: removing "s1" drops the entry
        // s1-e1x2. Comparing the sizes afterwards tells whether anything matched.
        const auto before = entries.size();
        J kept = J::array();
        for (const J& entry : entries)
            if (entry["id"] != id && entry.value("showId", J()) != id) kept.push_back(entry);
        const bool removed = kept.size() != before;
        entries = kept;
        return J{{"removeFromContinueWatching", {{"mediaItemId", id}, {"removed", removed}, {"__typename", "Removal"}}}};
    }
    if (operation.startsWith(QLatin1String("RecentlyAddedFull"))) {
        // Movies and shows are joined before the sort, so the limit applies to the newest of both.
        // With first = 4 the default fixture gives Fargo, Coco, Akira and Mushishi.
        std::vector<J> rows;
        for (const char* key : {"movies", "shows"})
            for (const J& item : list(key)) rows.push_back(noIds(rowOf(item)));
        std::stable_sort(rows.begin(), rows.end(), [](const J& a, const J& b) { return b["addedAt"] < a["addedAt"]; });
        // The minimum keeps resize from growing the vector, which would pad the answer with null
        // rows.
        rows.resize(std::min(rows.size(), std::size_t(firstOf(variables, 20))));
        return J{{"recentlyAdded", rows}};
    }
    if (operation.startsWith(QLatin1String("Search"))) {
        // Blanks around the query are dropped. An empty query is contained in every title and so
        // finds all records.
        const QString query = QString::fromStdString(variables.value("query", std::string())).trimmed();
        J sections = J::array();
        // "ar" finds Arrival and Fargo in the movie section and Dark in the show section. A kind
        // without hits gets no section.
        for (const auto& [key, type] : {std::pair{"movies", "MOVIE"}, std::pair{"shows", "TV_SHOW"}}) {
            J results = J::array();
            for (const J& item : list(key)) {
                if (!QString::fromStdString(item["title"].get<std::string>()).contains(query, Qt::CaseInsensitive)) continue;
                J row = noIds(rowOf(item));
                row["type"] = type;
                results.push_back(row);
            }
            if (!results.empty())
                sections.push_back({{"type", type}, {"totalCount", results.size()}, {"results", results},
                                    {"__typename", "SearchSection"}});
        }
        return J{{"search", {{"totalCount", sections.size()}, {"sections", sections}, {"__typename", "SearchResults"}}}};
    }
    if (operation == u"ToggleFavorite") {
        // Serves shows as well, since itemById looks through both lists. A record without the
        // member counts as no favourite, so its first toggle makes it one.
        J* item = itemById(variables.value("mediaItemId", J()));
        if (!item) return std::nullopt;
        (*item)["isFavorite"] = !(*item).value("isFavorite", false);
        return J{{"toggleFavorite",
                  {{"isFavorite", (*item)["isFavorite"]}, {"mediaItemId", (*item)["id"]}, {"__typename", "Favorite"}}}};
    }
    if (operation == u"MarkMovieWatched" || operation == u"MarkMovieUnwatched") {
        J* item = itemById(variables.value("movieId", J()));
        if (!item) return std::nullopt;
        // Two flags are kept in step: the unwatched listing reads the one in watchStatus, and the
        // detail query returns progress as well. Position and percentages stay as they were.
        const bool watched = operation == u"MarkMovieWatched";
        (*item)["watchStatus"]["watched"] = watched;
        (*item)["progress"]["watched"] = watched;
        const std::string root = watched ? "markMovieWatched" : "markMovieUnwatched";
        return J{{root, {{"id", (*item)["id"]}, {"title", (*item)["title"]}, {"__typename", "Movie"}}}};
    }
    if (operation == u"MarkSeasonWatched" || operation == u"MarkSeasonUnwatched") {
        J* item = itemById(variables.value("showId", J()));
        if (!item) return std::nullopt;
        const bool watched = operation == u"MarkSeasonWatched";
        // Changes the flag of the matching season; the episodes and the show's own watchStatus,
        // which the unwatched listing reads, keep their values. A season number the show lacks
        // changes nothing and still answers the show.
        for (J& season : (*item)["seasons"])
            if (season["seasonNumber"] == variables.value("seasonNumber", J())) season["watchStatus"]["watched"] = watched;
        const std::string root = watched ? "markSeasonWatched" : "markSeasonUnwatched";
        return J{{root, {{"id", (*item)["id"]}, {"title", (*item)["title"]}, {"__typename", "TvShow"}}}};
    }
    if (operation == u"MarkEpisodeWatched" || operation == u"MarkEpisodeUnwatched" ||
        operation == u"UpdateEpisodeProgress" || operation == u"UpdateMovieProgress") {
        const bool film = operation == u"UpdateMovieProgress";
        const J id = variables.value(film ? "movieId" : "episodeId", J());
        // One record serves all four operations. A position that was not sent is 0, a duration
        // that was not sent is null, and the percentage is 0.0 whatever the position. `watched` is
        // true for MarkEpisodeWatched alone, so a progress update stores false.
        J progress = {{"positionSeconds", variables.value("positionSeconds", J(0))},
                      {"durationSeconds", variables.value("durationSeconds", J())},
                      {"percentage", 0.0},
                      {"watched", operation == u"MarkEpisodeWatched"},
                      {"lastWatchedAt", nullptr},
                      {"__typename", "Progress"}};
        // Films are found by id through itemById, while episodes lie inside their shows and need
        // the loop below. Only progress is replaced here; watchStatus keeps its value.
        if (film) {
            J* item = itemById(id);
            if (!item) return std::nullopt;
            (*item)["progress"] = progress;
            return J{{"updateMovieProgress", progress}};
        }
        for (J& show : list("shows"))
            for (J& episode : show["episodes"])
                if (episode["id"] == id) {
                    if (operation.startsWith(QLatin1String("Mark"))) {
                        // A mark keeps a position that is already there and changes just the flag.
                        // The new record is used when the episode has no progress yet.
                        if (!episode["progress"].is_object()) episode["progress"] = progress;
                        episode["progress"]["watched"] = operation == u"MarkEpisodeWatched";
                        const std::string root = operation == u"MarkEpisodeWatched" ? "markEpisodeWatched"
                                                                                    : "markEpisodeUnwatched";
                        return J{{root, {{"id", id}, {"title", episode["title"]}, {"__typename", "Episode"}}}};
                    }
                    // Unlike a mark, an update replaces the whole record, the watched flag
                    // included.
                    episode["progress"] = progress;
                    return J{{"updateEpisodeProgress", progress}};
                }
        return std::nullopt;
    }
    if (operation == u"Calendar") return J{{"calendar", list("calendar")}};
    if (operation == u"Collections") {
        J rows = J::array();
        // The loop variable is a copy. Erasing `items` through a reference would empty the
        // collections for CollectionItems.
        for (J collection : list("collections")) {
            collection.erase("items");
            rows.push_back(collection);
        }
        return J{{"collections", rows}};
    }
    if (operation.startsWith(QLatin1String("CollectionItems"))) {
        J rows = J::array();
        const std::size_t first = std::size_t(firstOf(variables, 50));
        for (const J& collection : list("collections")) {
            if (collection["id"] != variables.value("collectionId", J())) continue;
            for (const J& id : collection.value("items", J::array())) {
                // The limit counts delivered rows, and ids without a record are passed over
                // without using it up. For c1 with first = 2 this gives Arrival and Coco.
                if (rows.size() >= first) break;
                if (J* item = itemById(id)) rows.push_back(noIds(rowOf(*item)));
            }
        }
        return J{{"collectionItems", rows}};
    }
    if (operation == u"DevicesList" || operation == u"Devices" || operation == u"OnlineDevices") {
        // The three names ask for different members of the same records. A member that a record
        // lacks is answered as null, and revoked devices stay in the list with isRevoked true.
        const std::vector<const char*> fields =
            operation == u"DevicesList"
                ? std::vector<const char*>{"id", "deviceName", "platform", "lastSeenAt", "isRevoked", "createdAt"}
                : operation == u"Devices"
                      ? std::vector<const char*>{"id", "deviceName", "platform", "nodeId", "isRevoked"}
                      : std::vector<const char*>{"id", "deviceName", "platform", "nodeId", "isRevoked", "online"};
        J rows = J::array();
        for (const J& device : list("devices")) {
            J row = J::object();
            for (const char* field : fields) row[field] = device.value(field, J());
            row["__typename"] = "Device";
            rows.push_back(row);
        }
        return J{{"devices", rows}};
    }
    if (operation == u"RevokeDevice") {
        for (J& device : list("devices"))
            if (device["id"] == variables.value("id", J())) {
                // Set before the answer is built, so the returned device and later lists both show
                // it as revoked. An unknown id is answered with success false, where the marks
                // above return nothing.
                device["isRevoked"] = true;
                return J{{"revokeDevice", {{"success", true}, {"device", device}, {"__typename", "RevokeDevicePayload"}}}};
            }
        return J{{"revokeDevice", {{"success", false}, {"device", nullptr}, {"__typename", "RevokeDevicePayload"}}}};
    }
    if (operation == u"RegisterDeviceNode") {
        const J node = variables.value("nodeId", J());
        J& devices = list("devices");
        // The number in the id is the size of the list before the insertion: with the two default
        // devices the first registration becomes "d-self-2" and the next "d-self-3". No operation
        // here removes a device, so these ids do not repeat. Registering the same node twice gives
        // two records.
        devices.push_back({{"id", "d-self-" + std::to_string(devices.size())}, {"deviceName", "This device"},
                           {"platform", "linux"}, {"nodeId", node}, {"isRevoked", false}, {"online", true},
                           {"lastSeenAt", nullptr}, {"createdAt", "2024-06-03T10:00:00Z"}, {"__typename", "Device"}});
        return J{{"registerDeviceNode", {{"id", devices.back()["id"]}, {"nodeId", node}, {"__typename", "Device"}}}};
    }
    return std::nullopt;
}

std::optional<J> FakeTavroLibrary::answer(const QString& operation, const J& variables) const {
    // Both lists must exist in the fixture: on a const object operator[] cannot create them, as
    // the `list` helper in `act` does.
    const J& movies = fixture_["movies"];
    const J& shows = fixture_["shows"];
    // Returns a copy, or null for an unknown id, so a detail query then answers null under its
    // field instead of returning nothing.
    const auto byId = [](const J& items, const J& id) -> J {
        for (const J& item : items)
            if (item["id"] == id) return item;
        return J(nullptr);
    };
    if (operation == u"MoviesFiltered" || operation == u"TvShowsFiltered") {
        const bool films = operation == u"MoviesFiltered";
        const std::vector<J> rows = sortedFiltered(films ? movies : shows, variables);
        const J after = variables.value("after", J());
        std::size_t start = 0;
        // The cursor is the row's index in the filtered and sorted list, so it has a meaning only
        // with the same category and sort. After "e:1" the page starts at 2. If no number follows
        // the first two characters, stoul throws.
        if (after.is_string()) start = std::stoul(after.get<std::string>().substr(2)) + 1;  // "e:<index>"
        const std::size_t count = std::size_t(firstOf(variables, 20));
        J edges = J::array();
        for (std::size_t i = start; i < rows.size() && i < start + count; ++i) {
            J node = rows[i];
            // Erasing an absent key does nothing, so the same three calls suit movies, which have
            // no episodes or seasons, and shows, which have no files of their own.
            node.erase("files");
            node.erase("episodes");
            node.erase("seasons");
            edges.push_back({{"node", node}, {"cursor", "e:" + std::to_string(i)}, {"__typename", "Edge"}});
        }
        // With six films and first = 2, the cursor "e:3" gives start 4, and 4 + 2 < 6 is false, so
        // this is the last page.
        const bool more = start + count < rows.size();
        const std::string end = edges.empty() ? std::string() : edges.back()["cursor"].get<std::string>();
        // An empty page has a null endCursor. totalCount is the number of filtered rows over all
        // pages.
        return J{{films ? "movies" : "tvShows",
                  {{"edges", edges},
                   {"pageInfo",
                    {{"hasNextPage", more}, {"hasPreviousPage", start > 0}, {"startCursor", nullptr},
                     {"endCursor", edges.empty() ? J(nullptr) : J(end)}, {"__typename", "PageInfo"}}},
                   {"totalCount", rows.size()},
                   {"__typename", "Connection"}}}};
    }
    if (operation.startsWith(QLatin1String("UnwatchedListing")) || operation.startsWith(QLatin1String("FavoritesListing"))) {
        const bool unwatched = operation.startsWith(QLatin1String("Unwatched"));
        const J types = variables.value("types", J::array({"MOVIE"}));
        // The first type alone decides between the two lists; without the variable the listing is
        // of movies.
        const bool films = types.is_array() && !types.empty() && types[0] == "MOVIE";
        std::vector<J> kept;
        // Rows are filtered before the page is cut, so cursors count the rows that passed. By
        // title the default fixture gives Akira, Brazil, Coco and Dune as unwatched, and Brazil
        // and Coco as favourites. A film marked watched between two pages moves the rows behind it
        // up by one.
        for (const J& item : sortedFiltered(films ? movies : shows, variables)) {
            const bool watched = item["watchStatus"].value("watched", false);
            if (unwatched ? !watched : item.value("isFavorite", false)) kept.push_back(listingRow(item, films ? "MOVIE" : "TV_SHOW"));
        }
        const std::size_t start = std::size_t(offsetAfter(variables));
        const std::size_t count = std::size_t(firstOf(variables, 20));
        J rows = J::array();
        for (std::size_t i = start; i < kept.size() && i < start + count; ++i) {
            J row = kept[i];
            // The twin selects no external ids.
            if (operation.endsWith(QLatin1String("NoIds")))
                for (const char* key : {"tmdbId", "tvdbId", "imdbId"}) row.erase(key);
            rows.push_back(row);
        }
        return J{{unwatched ? "unwatched" : "favorites", rows}};
    }
    if (operation == u"MovieDetail" || operation == u"MovieMediaInfo") {
        return J{{"movie", byId(movies, variables.value("id", J()))}};
    }
    if (operation == u"TvShowDetail") {
        J found = byId(shows, variables.value("id", J()));
        // Erased from the copy that `byId` gave. The seasons stay, and their episodes are answered
        // by SeasonEpisodes.
        if (found.is_object()) found.erase("episodes");
        return J{{"tvShow", found}};
    }
    if (operation == u"SeasonEpisodes" || operation == u"EpisodeDetail") {
        J list = J::array();
        J one = nullptr;
        for (const J& s : shows) {
            // Each episode is copied, so the `show` that EpisodeDetail adds does not get into the
            // fixture.
            for (J e : s["episodes"]) {
                if (operation == u"EpisodeDetail" && e["id"] == variables.value("id", J())) {
                    e["show"] = {{"id", s["id"]}, {"title", s["title"]}, {"artwork", s["artwork"]}, {"__typename", "Show"}};
                    one = e;
                }
                // Show "s1" with season 2 gives s1-e2x1 and s1-e2x2. A pair that matches nothing
                // gives an empty list, whereas an unknown id in EpisodeDetail gives null.
                if (s["id"] == variables.value("showId", J()) && e["seasonNumber"] == variables.value("seasonNumber", J()))
                    list.push_back(e);
            }
        }
        if (operation == u"EpisodeDetail") return J{{"episode", one}};
        return J{{"seasonEpisodes", list}};
    }
    if (operation == u"TrendingInLibrary") {
        J rows = J::array();
        const bool films = variables.value("type", std::string("MOVIE")) == "MOVIE";
        // The rank is the place in the fixture, counted from 1: Arrival is 1 and Brazil 2.
        // Watching or favouring a film does not move it.
        int rank = 1;
        for (const J& item : films ? movies : shows) {
            J row = listingRow(item, films ? "MOVIE" : "TV_SHOW");
            row["trendingRank"] = rank++;
            rows.push_back(row);
        }
        return J{{"trendingInLibrary", rows}};
    }
    return std::nullopt;
}

}  // namespace tavro::test
