#include "player/core/sources/files/index/index_records.h"

#include "player/foundation/json/canonical_json.h"
#include "player/foundation/json/json.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace tavro {

namespace {

std::optional<int> optionalInt32(const Json& map, const char* key) {
    auto value = json::optionalInt(map, key);
    if (!value) return std::nullopt;
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        throw JsonFormatError(std::string(key) + " is out of range");
    return static_cast<int>(*value);
}

int requireInt32(const Json& map, const char* key) {
    auto value = json::requireInt(map, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw JsonFormatError(std::string(key) + " is out of range");
    return static_cast<int>(value);
}

QDateTime requireTime(const Json& map, const char* key) { return fromEpochMs(json::requireInt(map, key)); }

}  // namespace

qint64 toEpochMs(const QDateTime& time) { return time.toMSecsSinceEpoch(); }

// UTC: no time-zone conversion per record, in either direction.
QDateTime fromEpochMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

ParsedName ParsedName::fromMap(const Json& map) {
    json::requireObject(map, "parsed name");
    return ParsedName{json::requireText(map, "path"),   json::requireBool(map, "isEpisode"),
                      json::requireText(map, "title"),  json::requireText(map, "groupKey"),
                      optionalInt32(map, "year"),       optionalInt32(map, "season"),
                      optionalInt32(map, "episode"),    optionalInt32(map, "episodeEnd")};
}

QByteArray IndexedFile::toJsonText() const {
    // Written straight as text: a scan writes thousands of these at once.
    std::string out;
    out.reserve(384);
    const auto name = [&out](std::string_view key) {
        if (out.size() > 1) out += ',';
        out += '"';
        out += key;
        out += "\":";
    };
    const auto text = [&](std::string_view key, const QString& value) {
        name(key);
        appendJsonString(out, json::utf8(value));
    };
    const auto number = [&](std::string_view key, std::optional<qint64> value) {
        name(key);
        out += value ? std::to_string(*value) : std::string("null");
    };
    const auto boolean = [&](std::string_view key, bool value) {
        name(key);
        out += value ? "true" : "false";
    };
    out += '{';
    text("key", key);
    text("rootId", rootId);
    text("path", path);
    number("size", size);
    number("modified", toEpochMs(modified));
    number("firstSeen", toEpochMs(firstSeen));
    name("parsed");
    if (parsed) {
        std::string outer;
        outer.swap(out);
        out += '{';
        text("path", parsed->path);
        boolean("isEpisode", parsed->isEpisode);
        text("title", parsed->title);
        text("groupKey", parsed->groupKey);
        number("year", parsed->year);
        number("season", parsed->season);
        number("episode", parsed->episode);
        number("episodeEnd", parsed->episodeEnd);
        out += '}';
        outer += out;
        out.swap(outer);
    } else {
        out += "null";
    }
    name("sidecars");
    out += '[';
    for (std::size_t i = 0; i < sidecars.size(); ++i) {
        if (i > 0) out += ',';
        appendJsonString(out, json::utf8(sidecars[i]));
    }
    out += ']';
    name("parsedAs");
    if (parsedAs) appendJsonString(out, json::utf8(toName(*parsedAs)));
    else out += "null";
    out += '}';
    return QByteArray::fromStdString(out);
}

Json IndexedFile::toMap() const { return parseJson(toJsonText()); }

IndexedFile IndexedFile::fromMap(const Json& map) {
    json::requireObject(map, "file");
    IndexedFile file;
    file.key = json::requireText(map, "key");
    file.rootId = json::requireText(map, "rootId");
    file.path = json::requireText(map, "path");
    file.size = json::requireInt(map, "size");
    file.modified = requireTime(map, "modified");
    file.firstSeen = requireTime(map, "firstSeen");
    if (const Json* parsed = json::optionalMember(map, "parsed")) file.parsed = ParsedName::fromMap(*parsed);
    file.sidecars = json::textList(json::requireArray(map, "sidecars"), "sidecars");
    if (auto kind = json::optionalText(map, "parsedAs")) file.parsedAs = enumFromName<FilesLibraryKind>(*kind);
    return file;
}

Json GroupMatch::toMap() const {
    return Json{{"groupKey", json::utf8(groupKey)}, {"isShow", isShow},
                {"tmdbId", json::orNull(tmdbId)},   {"pinned", pinned},
                {"matchedAt", toEpochMs(matchedAt)}, {"pinRevision", json::orNull(pinRevision)}};
}

GroupMatch GroupMatch::fromMap(const Json& map) {
    json::requireObject(map, "group");
    GroupMatch match;
    match.groupKey = json::requireText(map, "groupKey");
    match.isShow = json::requireBool(map, "isShow");
    match.tmdbId = json::optionalInt(map, "tmdbId");
    match.pinned = json::requireBool(map, "pinned");
    match.matchedAt = requireTime(map, "matchedAt");
    // A number; a fractional one is cut to its integer part.
    if (auto revision = json::optionalNumber(map, "pinRevision")) {
        if (isJsonInteger(map.at("pinRevision")))
            match.pinRevision = *json::optionalInt(map, "pinRevision");
        else if (*revision >= -9.2e18 && *revision <= 9.2e18)
            match.pinRevision = static_cast<qint64>(*revision);
        else
            throw JsonFormatError("pinRevision is out of range");
    }
    return match;
}

Json MatchedMovie::toMap() const {
    return Json{{"tmdbId", tmdbId},
                {"title", json::utf8(title)},
                {"year", json::orNull(year)},
                {"overview", json::orNull(overview)},
                {"posterPath", json::orNull(posterPath)},
                {"backdropPath", json::orNull(backdropPath)},
                {"runtimeMinutes", json::orNull(runtimeMinutes)},
                {"releaseDate", json::orNull(releaseDate)}};
}

MatchedMovie MatchedMovie::fromMap(const Json& map) {
    json::requireObject(map, "movie");
    return MatchedMovie{json::requireInt(map, "tmdbId"),           json::requireText(map, "title"),
                        optionalInt32(map, "year"),                json::optionalText(map, "overview"),
                        json::optionalText(map, "posterPath"),     json::optionalText(map, "backdropPath"),
                        optionalInt32(map, "runtimeMinutes"),      json::optionalText(map, "releaseDate")};
}

Json MatchedEpisode::toMap() const {
    return Json{{"season", season},
                {"episode", episode},
                {"title", json::orNull(title)},
                {"overview", json::orNull(overview)},
                {"stillPath", json::orNull(stillPath)},
                {"airDate", json::orNull(airDate)},
                {"runtimeMinutes", json::orNull(runtimeMinutes)}};
}

MatchedEpisode MatchedEpisode::fromMap(const Json& map) {
    json::requireObject(map, "episode");
    return MatchedEpisode{requireInt32(map, "season"),          requireInt32(map, "episode"),
                          json::optionalText(map, "title"),     json::optionalText(map, "overview"),
                          json::optionalText(map, "stillPath"), json::optionalText(map, "airDate"),
                          optionalInt32(map, "runtimeMinutes")};
}

const MatchedSeason* MatchedShow::season(int number) const {
    for (const MatchedSeason& s : seasons)
        if (s.number == number) return &s;
    return nullptr;
}

void MatchedShow::setSeason(int number, std::vector<MatchedEpisode> episodes) {
    for (MatchedSeason& s : seasons) {
        if (s.number == number) {
            s.episodes = std::move(episodes);
            return;
        }
    }
    seasons.push_back(MatchedSeason{number, std::move(episodes)});
}

Json MatchedShow::toMap() const {
    Json numbers = Json::array();
    Json episodes = Json::array();
    for (const MatchedSeason& s : seasons) {
        numbers.push_back(s.number);
        for (const MatchedEpisode& e : s.episodes) episodes.push_back(e.toMap());
    }
    return Json{{"tmdbId", tmdbId},
                {"title", json::utf8(title)},
                {"year", json::orNull(year)},
                {"overview", json::orNull(overview)},
                {"posterPath", json::orNull(posterPath)},
                {"backdropPath", json::orNull(backdropPath)},
                {"seasonNumbers", std::move(numbers)},
                {"episodes", std::move(episodes)}};
}

MatchedShow MatchedShow::fromMap(const Json& map) {
    json::requireObject(map, "show");
    MatchedShow show;
    show.tmdbId = json::requireInt(map, "tmdbId");
    show.title = json::requireText(map, "title");
    show.year = optionalInt32(map, "year");
    show.overview = json::optionalText(map, "overview");
    show.posterPath = json::optionalText(map, "posterPath");
    show.backdropPath = json::optionalText(map, "backdropPath");
    if (const Json* numbers = json::optionalMember(map, "seasonNumbers")) {
        if (!numbers->is_array()) throw JsonFormatError("seasonNumbers is not a list");
        for (const Json& n : *numbers) {
            auto number = jsonInt(n);
            if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
                throw JsonFormatError("seasonNumbers holds a value that is not a season number");
            if (!show.season(static_cast<int>(*number))) show.seasons.push_back({static_cast<int>(*number), {}});
        }
    }
    for (const Json& e : json::requireArray(map, "episodes")) {
        MatchedEpisode episode = MatchedEpisode::fromMap(e);
        auto it = std::find_if(show.seasons.begin(), show.seasons.end(),
                               [&](const MatchedSeason& s) { return s.number == episode.season; });
        if (it == show.seasons.end()) it = show.seasons.insert(show.seasons.end(), MatchedSeason{episode.season, {}});
        it->episodes.push_back(std::move(episode));
    }
    return show;
}

}  // namespace tavro
