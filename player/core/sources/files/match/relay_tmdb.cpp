/*
 * Asks the relay for films and series over HTTP and turns its JSON answers into match records. A
 * public lookup builds a path, awaits getOrNull for the body and converts it inside guarded, so
 * transport, status, parsing and shape problems all surface as RelayUnavailable. The small readers
 * at the top decide how strict a field is: some fail the whole payload, others drop the value. The
 * members are set in the constructor and only read afterwards, so lookups share no changing state.
 */
#include "player/core/sources/files/match/relay_tmdb.h"

#include "player/core/relay/relay_settings.h"
#include "player/foundation/http/http_client.h"
#include "player/foundation/json/json.h"

#include <limits>

namespace tavro {

namespace {

// A payload that does not have the expected shape.
class PayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// JSON null counts as absent, so the readers built on this need no null check of their own. The
// pointer refers into `object` and is valid only while that object lives unchanged.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Text or absent; another type fails the payload.
std::optional<QString> textOrAbsent(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw PayloadError(std::string(key) + " is not a text");
    return QString::fromStdString(value->get<std::string>());
}

// Kept only when a non-empty text.
std::optional<QString> nonEmptyText(const Json& object, const char* key) {
    // Unlike textOrAbsent, a value of another type is dropped here and does not fail the payload.
    const Json* value = member(object, key);
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

qint64 requiredInteger(const Json& object, const char* key) {
    const Json* value = member(object, key);
    auto number = value ? jsonInt(*value) : std::nullopt;
    if (!number) throw PayloadError(std::string(key) + " is not an integer");
    return *number;
}

int requiredInt32(const Json& object, const char* key) {
    qint64 value = requiredInteger(object, key);
    // The check must come before the cast: 4294967296 fits in qint64, but narrowing it to int
    // would give 0 and pass as a real number.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw PayloadError(std::string(key) + " is out of range");
    return static_cast<int>(value);
}

// Kept only when an integer of at least 1 (and one that fits).
std::optional<int> positiveInt(const Json* value) {
    auto number = value ? jsonInt(*value) : std::nullopt;
    if (!number || *number < 1 || *number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*number);
}

// Reads the leading four digits only: "1999-02-03" builds 1, 19, 199, 1999. "199" is too short and
// "abcd-01-01" has no digits, so both give no year instead of a failure.
std::optional<int> yearOf(const std::optional<QString>& date) {
    if (!date || date->size() < 4) return std::nullopt;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        const QChar c = date->at(i);
        // The explicit range admits ASCII digits only; the subtraction below would give wrong
        // values for the digits of other scripts.
        if (c < u'0' || c > u'9') return std::nullopt;
        year = year * 10 + (c.unicode() - u'0');
    }
    return year;
}

const Json& listOrEmpty(const Json& object, const char* key) {
    // Static because the function returns a reference: a local array would be gone before the
    // caller's loop reads it.
    static const Json empty = Json::array();
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

const Json& requireElementObject(const Json& element) {
    if (!element.is_object()) throw PayloadError("an element is not an object");
    return element;
}

// Every conversion of a payload into records runs here.
template <typename F>
auto guarded(F convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (const std::exception& e) {
        throw RelayUnavailable(QStringLiteral("unexpected payload: ") + QString::fromUtf8(e.what()));
    }
}

// The three keys differ between films and series, the rest of the shape is shared. One bad element
// fails the whole search; a missing or non-array "results" gives an empty list.
std::vector<TmdbCandidate> candidatesOf(const Json& payload, const char* titleKey, const char* originalKey,
                                        const char* dateKey) {
    std::vector<TmdbCandidate> out;
    for (const Json& element : listOrEmpty(payload, "results")) {
        const Json& result = requireElementObject(element);
        TmdbCandidate candidate;
        candidate.id = requiredInteger(result, "id");
        candidate.title = textOrAbsent(result, titleKey).value_or(QString());
        candidate.originalTitle = textOrAbsent(result, originalKey);
        // Two rules apply in turn: a date that is not text fails the payload, while a text without
        // a leading year just leaves the year unset.
        candidate.year = yearOf(textOrAbsent(result, dateKey));
        candidate.posterPath = textOrAbsent(result, "poster_path");
        out.push_back(std::move(candidate));
    }
    return out;
}

QString yearText(std::optional<int> year) { return year ? QString::number(*year) : QString(); }

}  // namespace

std::shared_ptr<RelayTmdb> makeRelayTmdb() { return std::make_shared<RelayTmdb>(relayOrigin()); }

RelayTmdb::RelayTmdb(QString origin, std::shared_ptr<HttpClient> client, TimerFactory& timers)
    : base_(std::move(origin)), client_(std::move(client)), timers_(timers) {
    // Request paths start with "/", so a slash kept here would double it. An origin of just "/"
    // becomes empty and counts as not configured.
    if (base_.endsWith(u'/')) base_.chop(1);
    if (!client_) client_ = std::make_shared<HttpClient>(nullptr, timers_);
}

RelayTmdb::~RelayTmdb() = default;

// Returns the body as a JSON object, or nullopt solely for a 404 with `allowNotFound`; everything
// else throws. Callers that pass false may therefore dereference the result unchecked. The
// arguments are taken by value so that they live in the coroutine across the await.
QCoro::Task<std::optional<Json>> RelayTmdb::getOrNull(QString path,
                                                      std::vector<std::pair<QString, QString>> parameters,
                                                      bool allowNotFound) {
    // Every parameter fully percent-encoded: a title's "+" or "&" must reach
    // the service as itself.
    QByteArray query;
    for (const auto& [key, value] : parameters) {
        if (!query.isEmpty()) query += '&';
        query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    // The text is already encoded, so strict mode takes it as it stands; malformed input makes the
    // URL invalid, which is checked before sending.
    QUrl url(base_ + path, QUrl::StrictMode);
    if (!query.isEmpty()) url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    HttpClientRequest request;
    request.url = url;
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kTimeout);
    HttpClientResponse response;
    try {
        // Thrown inside the try so that the handler below adds the path and turns it into
        // RelayUnavailable like any other failure.
        if (!url.isValid() || base_.isEmpty()) throw std::runtime_error("no relay origin");
        response = co_await client_->send(std::move(request));
    } catch (const HttpFailure& failure) {
        if (failure.kind() == HttpFailureKind::httpStatus) {
            if (allowNotFound && failure.status() == 404) co_return std::nullopt;
            // An exception thrown from a handler is not caught by the handlers next to it, so this
            // message is not wrapped a second time.
            throw RelayUnavailable(path + QStringLiteral(": HTTP ") + QString::number(failure.status()));
        }
        throw RelayUnavailable(path + QStringLiteral(": ") + failure.message());
    } catch (const std::exception& e) {
        throw RelayUnavailable(path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    // Covers a status that send returns without throwing: anything but 200 fails before its body
    // is parsed.
    if (response.status != 200)
        throw RelayUnavailable(path + QStringLiteral(": HTTP ") + QString::number(response.status));
    try {
        Json body = parseJson(response.body);
        // The conversions look up keys in the top value, so an array such as [1,2] is refused here
        // as unreadable.
        if (!body.is_object()) throw std::runtime_error("the top is not an object");
        co_return body;
    } catch (const std::exception& e) {
        throw RelayUnavailable(path + QStringLiteral(": unreadable body: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::vector<TmdbCandidate>> RelayTmdb::searchMovies(QString query, std::optional<int> year) {
    std::vector<std::pair<QString, QString>> parameters{{QStringLiteral("query"), query}};
    if (year) parameters.emplace_back(QStringLiteral("year"), yearText(year));
    const QString path = QStringLiteral("/tmdb/movies/search");
    auto payload = co_await getOrNull(path, parameters, false);
    co_return guarded([&] { return candidatesOf(*payload, "title", "original_title", "release_date"); });
}

QCoro::Task<std::vector<TmdbCandidate>> RelayTmdb::searchShows(QString query, std::optional<int> year) {
    std::vector<std::pair<QString, QString>> parameters{{QStringLiteral("query"), query}};
    if (year) parameters.emplace_back(QStringLiteral("first_air_date_year"), yearText(year));
    const QString path = QStringLiteral("/tmdb/tv/search");
    auto payload = co_await getOrNull(path, parameters, false);
    co_return guarded([&] { return candidatesOf(*payload, "name", "original_name", "first_air_date"); });
}

QCoro::Task<MatchedMovie> RelayTmdb::movie(qint64 tmdbId) {
    const QString path = QStringLiteral("/tmdb/movies/") + QString::number(tmdbId);
    const std::vector<std::pair<QString, QString>> none;
    auto payload = co_await getOrNull(path, none, false);
    co_return guarded([&] {
        const Json& p = *payload;
        const Json* title = member(p, "title");
        // A film without a title is useless as a match, so this fails where a search candidate
        // would fall back to an empty title. An empty text is still accepted.
        if (!title || !title->is_string()) throw PayloadError("title is not a text");
        MatchedMovie movie;
        movie.tmdbId = tmdbId;
        movie.title = QString::fromStdString(title->get<std::string>());
        // Reads "release_date" strictly, so a number there fails the film before the lenient read
        // further down could drop it.
        movie.year = yearOf(textOrAbsent(p, "release_date"));
        movie.overview = nonEmptyText(p, "overview");
        movie.posterPath = textOrAbsent(p, "poster_path");
        movie.backdropPath = textOrAbsent(p, "backdrop_path");
        movie.runtimeMinutes = positiveInt(member(p, "runtime"));
        movie.releaseDate = nonEmptyText(p, "release_date");
        return movie;
    });
}

QCoro::Task<MatchedShow> RelayTmdb::show(qint64 tmdbId, std::vector<int> seasons) {
    const QString showPath = QStringLiteral("/tmdb/tv/shows/") + QString::number(tmdbId);
    const std::vector<std::pair<QString, QString>> none;
    // The series is asked first: an unknown id fails here, before any season request is sent.
    auto series = co_await getOrNull(showPath, none, false);
    // The first entry of the list stands in for episodes without a runtime of their own. An empty
    // list, or a first entry of 0, gives no fallback.
    const std::optional<int> fallbackRuntime = guarded([&]() -> std::optional<int> {
        const Json* runTimes = member(*series, "episode_run_time");
        if (!runTimes || !runTimes->is_array() || runTimes->empty()) return std::nullopt;
        return positiveInt(&runTimes->front());
    });
    std::vector<MatchedSeason> fetched;
    for (int season : seasons) {
        const QString seasonPath = showPath + u'/' + QString::number(season);
        // Passing true makes a 404 mean "no such season", while any other failure in a season
        // still fails the whole show.
        auto answer = co_await getOrNull(seasonPath, none, true);
        std::vector<MatchedEpisode> episodes;
        if (answer) {
            episodes = guarded([&] {
                std::vector<MatchedEpisode> out;
                for (const Json& element : listOrEmpty(*answer, "episodes")) {
                    const Json& e = requireElementObject(element);
                    MatchedEpisode episode;
                    // The season number comes from the request, not from the answer, so the
                    // episodes agree with the season they are stored under.
                    episode.season = season;
                    episode.episode = requiredInt32(e, "episode_number");
                    episode.title = nonEmptyText(e, "name");
                    episode.overview = nonEmptyText(e, "overview");
                    episode.stillPath = textOrAbsent(e, "still_path");
                    episode.airDate = nonEmptyText(e, "air_date");
                    episode.runtimeMinutes = positiveInt(member(e, "runtime"));
                    if (!episode.runtimeMinutes) episode.runtimeMinutes = fallbackRuntime;
                    out.push_back(std::move(episode));
                }
                return out;
            });
        }
        // Added even when the answer was a 404, so that an asked season still appears, with no
        // episodes.
        fetched.push_back(MatchedSeason{season, std::move(episodes)});
    }
    co_return guarded([&] {
        const Json& p = *series;
        const Json* name = member(p, "name");
        if (!name || !name->is_string()) throw PayloadError("name is not a text");
        MatchedShow show;
        show.tmdbId = tmdbId;
        show.title = QString::fromStdString(name->get<std::string>());
        show.year = yearOf(textOrAbsent(p, "first_air_date"));
        show.overview = nonEmptyText(p, "overview");
        show.posterPath = textOrAbsent(p, "poster_path");
        show.backdropPath = textOrAbsent(p, "backdrop_path");
        // The episodes are moved out of `fetched`, which is not read again after this loop.
        for (MatchedSeason& s : fetched) show.setSeason(s.number, std::move(s.episodes));
        return show;
    });
}

const Provider<std::shared_ptr<RelayTmdb>> relayTmdbProvider{"relayTmdbProvider",
                                                             [](Ref) { return makeRelayTmdb(); }};

}  // namespace tavro
