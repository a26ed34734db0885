/*
 * Serves movie and show lookups under "/tmdb/" from titles a test adds. One handler picks the
 * reply by path: a search, a movie, a show or one season's episodes, with 404 for the rest. The
 * scripted status, body and delay are laid over that choice, so they affect every route alike.
 */
#include "tests/fakes/fake_relay_tmdb.h"

namespace tavro::test {

namespace {

using Json = nlohmann::ordered_json;

// 2010 becomes "2010-01-01"; without a year the date is an empty string, not null.
std::string date(std::optional<int> year) {
    return year ? std::to_string(*year) + "-01-01" : std::string();
}

}  // namespace

FakeRelayTmdb::FakeRelayTmdb(TimerFactory& timers) : server_(timers) {
    server_.onRequest("GET", "/tmdb/*", [this](const RecordedRequest& request) { return answer(request); });
}

void FakeRelayTmdb::addMovie(qint64 id, const QString& title, std::optional<int> year, int runtimeMinutes) {
    movies_[id] = Title{id, title, year, runtimeMinutes, {}};
}

void FakeRelayTmdb::addShow(qint64 id, const QString& name, std::optional<int> firstAirYear, std::map<int, int> episodes,
                            int episodeRuntime) {
    // `episodes` maps a season number to its episode count; the episodes themselves are made up
    // when the season is asked for. Adding an id again replaces the show.
    shows_[id] = Title{id, name, firstAirYear, episodeRuntime, std::move(episodes)};
}

// Matches by prefix, so "/tmdb/movies" counts searches and single movies together.
int FakeRelayTmdb::count(const QByteArray& pathPrefix) const {
    int n = 0;
    for (const RecordedRequest& r : server_.requests())
        if (r.path.startsWith(pathPrefix)) ++n;
    return n;
}

FakeResponse FakeRelayTmdb::answer(const RecordedRequest& request) const {
    // Wrapped in a lambda so that each early return, errors included, still passes through the
    // body and delay steps at the end.
    FakeResponse response = [&]() -> FakeResponse {
        if (status_) return FakeResponse::text("failing", status_);
        const QString path = QString::fromUtf8(request.path);
        const QUrlQuery query = request.queryItems();
        const QString wanted = query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded);
        // A case-insensitive substring test: "off" finds "The Office", and a request without a
        // query finds every title. Other parameters, such as a year, do not narrow the results.
        auto matches = [&](const Title& t) { return t.title.contains(wanted, Qt::CaseInsensitive); };
        // Has to come before the split below: "/tmdb/movies/search" also has three parts and would
        // be looked up as a movie id.
        if (path == u"/tmdb/movies/search" || path == u"/tmdb/tv/search") {
            const bool tv = path == u"/tmdb/tv/search";
            Json results = Json::array();
            for (const auto& [id, t] : tv ? shows_ : movies_) {
                if (!matches(t)) continue;
                // Shows and movies differ in their field names: "name" and "first_air_date"
                // against "title" and "release_date".
                Json r{{"id", id}, {tv ? "name" : "title", t.title.toStdString()}, {"poster_path", "/p" + std::to_string(id) + ".jpg"}};
                r[tv ? "first_air_date" : "release_date"] = date(t.year);
                results.push_back(r);
            }
            return FakeResponse::json(Json{{"results", results}});
        }
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);  // tmdb, movies|tv, ...
        if (parts.size() == 3 && parts[1] == u"movies") {
            auto it = movies_.find(parts[2].toLongLong());
            if (it == movies_.end()) return FakeResponse::text("none", 404);
            const Title& t = it->second;
            return FakeResponse::json(Json{{"id", t.id},
                                           {"title", t.title.toStdString()},
                                           {"release_date", date(t.year)},
                                           {"overview", "About " + t.title.toStdString()},
                                           {"poster_path", "/p" + std::to_string(t.id) + ".jpg"},
                                           {"backdrop_path", nullptr},
                                           {"runtime", t.runtime}});
        }
        // "/tmdb/tv/shows/5" has four parts and asks for the show; "/tmdb/tv/shows/5/2" has a
        // fifth, the season number.
        if (parts.size() >= 4 && parts[1] == u"tv" && parts[2] == u"shows") {
            auto it = shows_.find(parts[3].toLongLong());
            if (it == shows_.end()) return FakeResponse::text("none", 404);
            const Title& t = it->second;
            if (parts.size() == 4)
                return FakeResponse::json(Json{{"id", t.id},
                                               {"name", t.title.toStdString()},
                                               {"first_air_date", date(t.year)},
                                               {"overview", ""},
                                               {"poster_path", "/s" + std::to_string(t.id) + ".jpg"},
                                               {"episode_run_time", Json::array({t.runtime})}});
            auto season = t.episodes.find(parts[4].toInt());
            if (season == t.episodes.end()) return FakeResponse::text("no such season", 404);
            // A season added with a count of 3 lists episodes 1 to 3, and a count of 0 gives an
            // empty list, not 404. Their runtime is null, so a length can only come from the
            // show's "episode_run_time".
            Json episodes = Json::array();
            for (int e = 1; e <= season->second; ++e)
                episodes.push_back(Json{{"episode_number", e},
                                        {"name", "Episode " + std::to_string(e) + " of " + t.title.toStdString()},
                                        {"air_date", "2011-01-01"},
                                        {"runtime", nullptr}});
            return FakeResponse::json(Json{{"episodes", episodes}});
        }
        return FakeResponse::text("unknown", 404);
    }();
    // Only the body is replaced: a 404 or a failing status keeps its code.
    if (body_) response.body = *body_;
    response.delay = delay_;
    return response;
}

}  // namespace tavro::test
