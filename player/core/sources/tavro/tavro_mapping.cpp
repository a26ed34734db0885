/*
 * Turns the JSON answers of the own server into the player's domain values: item summaries,
 * details, collections, media versions and file information. Small readers at the top decide what
 * bad input does: strict ones throw a type error naming the key, tolerant ones give an empty
 * value, and for both a missing member equals null. The summary functions build on these readers,
 * and the detail functions build on the summaries and add versions, cast or parent references.
 * Entries of an unknown type give no summary instead of an error. The functions keep no state
 * between calls.
 */
#include "player/core/sources/tavro/tavro_mapping.h"

#include "player/domain/json_fields.h"
#include "player/graphql/gql_runtime.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tavro {

namespace {

using gql::throwTypeError;

// One shared object that lives as long as the program, so obj() can return a reference even when
// there is nothing to point to.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// A member that is an object, else the empty object.
const Json& obj(const Json& parent, const char* key) {
    // Lets callers chain reads, as in obj(entry, "artwork") followed by "posterUrl", without a
    // check in between. The result may point into the parent, so the parent must outlive it.
    if (!parent.is_object()) return emptyObject();
    const auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? *it : emptyObject();
}

// Treats a missing key, a null value and a parent that is no object alike, which gives all readers
// below the same notion of absent. The pointer leads into the parent and is valid only as long as
// that is unchanged.
const Json* member(const Json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    return &*it;
}

bool isWhole(const Json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

std::optional<qint64> wholeOf(const Json& v) {
    // Unsigned has to be tested first, because is_number_integer() is also true for unsigned
    // numbers. Without the range check 18446744073709551615 would turn into -1; here it gives no
    // value. Fractions such as 2.5 give none either.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    if (v.is_number_integer()) return v.get<qint64>();
    return std::nullopt;
}

// Strict reads.
std::optional<QString> optText(const Json& parent, const char* key) {
    // Absent is fine, but a value of another type throws, so a number where a text belongs is
    // reported and not converted.
    const Json* v = member(parent, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throwTypeError(key, "a text", *v);
    return QString::fromStdString(v->get<std::string>());
}

// For members an item cannot do without, such as its id: absence throws as well, with null as the
// reported value.
QString text(const Json& parent, const char* key) {
    const auto v = optText(parent, key);
    if (!v) throwTypeError(key, "a text", Json());
    return *v;
}

// A fraction, a text or a number beyond 64 signed bits throws; only a missing or null member gives
// no value.
std::optional<qint64> optWhole64(const Json& parent, const char* key) {
    const Json* v = member(parent, key);
    if (!v) return std::nullopt;
    const auto n = wholeOf(*v);
    if (!n) throwTypeError(key, "an integer", *v);
    return n;
}

// Out-of-range numbers read as absent.
std::optional<int> optWhole(const Json& parent, const char* key) {
    // The type is still checked strictly: 3000000000 reads as absent, while "12" as a text throws.
    const auto n = optWhole64(parent, key);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return std::nullopt;
    return int(*n);
}

std::optional<bool> optBool(const Json& parent, const char* key) {
    const Json* v = member(parent, key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) throwTypeError(key, "a boolean", *v);
    return v->get<bool>();
}

// Whole numbers pass too, so 24 reads as 24.0.
std::optional<double> optNumber(const Json& parent, const char* key) {
    const Json* v = member(parent, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) throwTypeError(key, "a number", *v);
    return v->get<double>();
}

// Checks just the list itself. The elements are copied as they are, nulls included, and the caller
// has to check their types.
std::optional<std::vector<Json>> optList(const Json& parent, const char* key) {
    const Json* v = member(parent, key);
    if (!v) return std::nullopt;
    if (!v->is_array()) throwTypeError(key, "a list", *v);
    return std::vector<Json>(v->begin(), v->end());
}

// Tolerant reads.
std::optional<int> wholeIf(const Json& parent, const char* key) {
    // Unlike optWhole(), a text or a fraction reads as absent here and does not throw.
    const Json* v = member(parent, key);
    if (!v) return std::nullopt;
    const auto n = wholeOf(*v);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return std::nullopt;
    return int(*n);
}

// A missing title becomes an empty text, but a title of another type still throws.
QString titleOf(const Json& parent, const char* key = "title") { return optText(parent, key).value_or(QString()); }

// Text form: a number in decimal, a text as it is.
std::optional<QString> textForm(const Json& parent, const char* key) {
    const Json* v = member(parent, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    if (const auto n = wholeOf(*v)) return QString::number(*n);
    // Reached by fractions and by whole numbers too large for qint64. Seventeen significant digits
    // are enough to tell any two doubles apart.
    if (v->is_number()) return QString::number(v->get<double>(), 'g', 17);
    throwTypeError(key, "a text or number", *v);
}

std::optional<ArtworkRef> art(const Json& parent, const char* key) { return json::artworkOf(parent, key); }

std::optional<QDateTime> dateOf(const Json& parent, const char* key) {
    const Json* v = member(parent, key);
    if (!v || !v->is_string()) return std::nullopt;
    const QString s = QString::fromStdString(v->get<std::string>());
    // Text that is no full timestamp but starts as a valid date counts as midnight in local time,
    // and the result is always in UTC. Anything unreadable, or not a text, reads as absent and
    // does not fail the whole item.
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (!d.isValid()) return std::nullopt;
        t = d.startOfDay(Qt::LocalTime);
    }
    return t.toUTC();
}

ExternalIds idsOf(const Json& entry) {
    // The first two ids may arrive as number or text, so 603 and "603" give equal ids. The third
    // has to be a text.
    return ExternalIds{textForm(entry, "tmdbId"), textForm(entry, "tvdbId"), optText(entry, "imdbId")};
}

UserState watchState(const Json& status) {
    UserState s;
    s.watched = optBool(status, "watched").value_or(false);
    s.unwatchedCount = optWhole(status, "unwatchedEpisodeCount");
    return s;
}

UserState progressState(const Json& progress) {
    UserState s;
    s.watched = optBool(progress, "watched").value_or(false);
    const auto position = wholeIf(progress, "positionSeconds");
    // A position of zero or below leaves progressSeconds empty, so an item that was not started
    // shows no progress.
    if (position && *position > 0) s.progressSeconds = position;
    return s;
}

std::optional<QString> firstFileId(const Json& entry) {
    // A const Json must not be indexed with a key it lacks, so member() is asked first. The null
    // used instead makes _maps() return an empty list.
    const auto files = _maps(member(entry, "files") ? entry["files"] : Json());
    if (files.empty()) return std::nullopt;
    // Only the first object in the list counts: if it has no id, the result is empty and later
    // files are not tried.
    return optText(files.front(), "id");
}

// A missing or malformed list gives no genres, and elements that are no texts are skipped; the
// order stays as sent.
std::vector<QString> genresOf(const Json& parent) {
    std::vector<QString> out;
    const Json* v = member(parent, "genres");
    if (!v || !v->is_array()) return out;
    for (const Json& g : *v)
        if (g.is_string()) out.push_back(QString::fromStdString(g.get<std::string>()));
    return out;
}

std::optional<double> ratingOf(const Json& parent) {
    const Json* v = member(parent, "rating");
    return v && v->is_number() ? std::optional<double>(v->get<double>()) : std::nullopt;
}

std::vector<Person> castOf(const Json& parent) {
    std::vector<Person> out;
    // A person without a name is kept with an empty one, while elements that are no objects are
    // dropped.
    for (const Json& p : _maps(member(parent, "cast") ? parent["cast"] : Json()))
        out.push_back(Person{titleOf(p, "name"), optText(p, "character"), art(p, "profileUrl")});
    return out;
}

std::optional<int> runtimeSeconds(const Json& parent) {
    // The server sends minutes and the summaries hold seconds: 142 becomes 8520.
    const auto minutes = wholeIf(parent, "runtime");
    if (!minutes) return std::nullopt;
    return *minutes * 60;
}

// Adds a zero to 0 through 9 only: 5 gives "05", while 12 and -1 stay as they are.
QString padded(int n) { return n < 10 && n >= 0 ? u'0' + QString::number(n) : QString::number(n); }

// One new episode is named by its number, so season 2 and episode 5 give "S02E05"; if either
// number is missing the label is "1 new episode". A count of 4 gives "4 new episodes", and zero or
// no count gives no label.
std::optional<QString> newContentLabel(const Json& entry) {
    const auto count = wholeIf(entry, "newEpisodeCount");
    if (!count || *count == 0) return std::nullopt;
    if (*count == 1) {
        const auto season = wholeIf(entry, "latestSeasonNumber");
        const auto episode = wholeIf(entry, "latestEpisodeNumber");
        if (season && episode) return u'S' + padded(*season) + u'E' + padded(*episode);
        return QStringLiteral("1 new episode");
    }
    return QString::number(*count) + QStringLiteral(" new episodes");
}

std::optional<int> heightOf(const Json& parent) {
    const Json* v = member(parent, "resolution");
    if (!v || !v->is_string()) return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    // Takes the first run of digits, so "1080p" gives 1080. A text without digits, or with more
    // than an int can hold, gives no height.
    const auto m = digits.match(QString::fromStdString(v->get<std::string>()));
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const int n = m.captured(0).toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

ItemRef refOf(const SourceId& sourceId, ItemKind kind, const QString& id) { return ItemRef{sourceId, kind, id}; }

// What every film or show entry carries: its reference, title, year, the
// poster and backdrop of its artwork and its external ids.
ItemSummary titleSummary(const SourceId& sourceId, ItemKind kind, const Json& entry) {
    ItemSummary s;
    // The id is the one member required here: an entry without it throws, because nothing could
    // refer to the item later.
    s.ref = refOf(sourceId, kind, text(entry, "id"));
    s.title = titleOf(entry);
    s.year = optWhole(entry, "year");
    s.poster = art(obj(entry, "artwork"), "posterUrl");
    s.backdrop = art(obj(entry, "artwork"), "backdropUrl");
    s.externalIds = idsOf(entry);
    return s;
}

// An unknown type gives no value, so the callers leave the entry out and a new type on the server
// does not break a whole listing.
std::optional<ItemKind> listingKind(const Json& entry) {
    const auto type = member(entry, "type");
    if (!type || !type->is_string()) return std::nullopt;
    const std::string t = type->get<std::string>();
    if (t == "MOVIE") return ItemKind::movie;
    if (t == "TV_SHOW") return ItemKind::show;
    return std::nullopt;
}

}  // namespace

// The tolerant way to read a list of objects: anything but an array gives an empty list, and
// elements that are no objects are dropped. The objects are copies, so they do not depend on the
// input's lifetime.
std::vector<Json> _maps(const Json& value) {
    std::vector<Json> out;
    if (!value.is_array()) return out;
    for (const Json& v : value)
        if (v.is_object()) out.push_back(v);
    return out;
}

// Seasons are addressed by show id and number: show "42" and season 3 give "42.s3".
// parseSeasonExternalId() takes this form apart, so the two must change together.
QString seasonExternalId(const QString& showId, int seasonNumber) {
    return showId + QStringLiteral(".s") + QString::number(seasonNumber);
}

std::optional<std::pair<QString, int>> parseSeasonExternalId(const QString& id) {
    // The first group is greedy, so the split falls at the last ".s" with digits after it:
    // "a.s1.s2" gives "a.s1" and 2, and show ids that contain such a piece survive.
    static const QRegularExpression seasonId(QStringLiteral("^(.+)\\.s(\\d+)$"));
    const auto m = seasonId.match(id);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    // The pattern sets no limit on the number of digits, so a value too large for an int is turned
    // down here.
    const int season = m.captured(2).toInt(&ok);
    if (!ok) return std::nullopt;
    return std::pair{m.captured(1), season};
}

std::optional<ArtworkRef> showPoster(const Json& show) { return art(obj(show, "artwork"), "posterUrl"); }

std::optional<ItemSummary> listingSummary(const SourceId& sourceId, const Json& entry) {
    const auto kind = listingKind(entry);
    if (!kind) return std::nullopt;
    ItemSummary s = titleSummary(sourceId, *kind, entry);
    // The label for new episodes makes sense for shows only; a film's subtitle stays empty.
    if (*kind == ItemKind::show) s.subtitle = newContentLabel(entry);
    s.userState = watchState(obj(entry, "watchStatus"));
    s.addedAt = dateOf(entry, "addedAt");
    return s;
}

ItemSummary movieSummary(const SourceId& sourceId, const Json& movie) {
    ItemSummary s = titleSummary(sourceId, ItemKind::movie, movie);
    // The length comes from the item's runtime, not from its progress or files, and movieDetail()
    // passes it on to each version.
    s.durationSeconds = runtimeSeconds(movie);
    s.userState = progressState(obj(movie, "progress"));
    s.overview = optText(movie, "overview");
    s.defaultVersionId = firstFileId(movie);
    s.addedAt = dateOf(movie, "addedAt");
    s.lastPlayedAt = dateOf(obj(movie, "progress"), "lastWatchedAt");
    return s;
}

ItemSummary showSummary(const SourceId& sourceId, const Json& show) {
    ItemSummary s = titleSummary(sourceId, ItemKind::show, show);
    s.userState = watchState(obj(show, "watchStatus"));
    s.childCount = optWhole(show, "seasonCount");
    s.overview = optText(show, "overview");
    s.addedAt = dateOf(show, "addedAt");
    return s;
}

ItemSummary seasonSummary(const SourceId& sourceId, const QString& showId, const Json& season,
                          const std::optional<ArtworkRef>& poster) {
    const auto number = optWhole(season, "seasonNumber");
    // The number is part of the season's reference, so a season without one cannot be mapped. A
    // number outside the int range also ends here, because optWhole() reads it as absent.
    if (!number) throwTypeError("seasonNumber", "an integer", season.is_object() && season.contains("seasonNumber") ? season["seasonNumber"] : Json());
    ItemSummary s;
    s.ref = refOf(sourceId, ItemKind::season, seasonExternalId(showId, *number));
    // Season 0 holds the specials and is named so; any other number gives a name such as "Season
    // 3".
    s.title = *number == 0 ? QStringLiteral("Specials") : QStringLiteral("Season ") + QString::number(*number);
    s.poster = poster;
    s.userState = watchState(obj(season, "watchStatus"));
    s.childCount = optWhole(season, "episodeCount");
    s.index = number;
    return s;
}

ItemSummary episodeSummary(const SourceId& sourceId, const Json& episode, const std::optional<QString>& showTitle) {
    ItemSummary s;
    s.ref = refOf(sourceId, ItemKind::episode, text(episode, "id"));
    s.title = titleOf(episode);
    const auto season = optWhole(episode, "seasonNumber");
    const auto number = optWhole(episode, "episodeNumber");
    s.subtitle = episodeSubtitle(season, number);
    // A title given by the caller wins over the one nested in the episode, which helps when the
    // answer has no "show" member.
    s.showTitle = showTitle ? showTitle : optText(obj(episode, "show"), "title");
    // Episodes bring a single picture, which serves as both poster and backdrop.
    s.poster = art(episode, "thumbnailUrl");
    s.backdrop = art(episode, "thumbnailUrl");
    s.durationSeconds = runtimeSeconds(episode);
    s.userState = progressState(obj(episode, "progress"));
    s.index = number;
    s.parentIndex = season;
    s.overview = optText(episode, "overview");
    s.airDate = optText(episode, "airDate");
    s.defaultVersionId = firstFileId(episode);
    s.lastPlayedAt = dateOf(obj(episode, "progress"), "lastWatchedAt");
    return s;
}

std::optional<ItemSummary> continueWatchingSummary(const SourceId& sourceId, const Json& entry) {
    const Json* type = member(entry, "type");
    if (!type || !type->is_string()) return std::nullopt;
    const std::string t = type->get<std::string>();
    // Other types are left out before any required member is read, so an unknown entry without an
    // id does not throw.
    if (t != "MOVIE" && t != "EPISODE") return std::nullopt;
    const bool episode = t == "EPISODE";
    const Json& progress = obj(entry, "progress");
    ItemSummary s;
    s.ref = refOf(sourceId, episode ? ItemKind::episode : ItemKind::movie, text(entry, "id"));
    s.title = titleOf(entry);
    const auto season = optWhole(entry, "seasonNumber");
    const auto number = optWhole(entry, "episodeNumber");
    if (episode) s.subtitle = episodeSubtitle(season, number);
    s.showTitle = optText(entry, "showTitle");
    s.poster = art(obj(entry, "artwork"), "posterUrl");
    s.backdrop = art(obj(entry, "artwork"), "backdropUrl");
    // This length is already in seconds and is taken as it is, unlike the runtime in minutes used
    // by the other summaries.
    s.durationSeconds = optWhole(progress, "durationSeconds");
    s.userState = progressState(progress);
    s.index = number;
    s.parentIndex = season;
    s.defaultVersionId = firstFileId(entry);
    s.lastPlayedAt = dateOf(entry, "lastActivityAt");
    // The entry's own activity time comes first; the time in the progress object only fills in
    // when that is missing or unreadable.
    if (!s.lastPlayedAt) s.lastPlayedAt = dateOf(progress, "lastWatchedAt");
    // External ids are read for films only. An episode gets a reference to its show instead, whose
    // id may be sent as number or text.
    if (!episode) s.externalIds = idsOf(entry);
    if (episode) {
        if (const auto show = textForm(entry, "showId")) s.showRef = refOf(sourceId, ItemKind::show, *show);
    }
    return s;
}

ItemSummary calendarSummary(const SourceId& sourceId, const Json& entry) {
    // Every kind but "episode" is treated as a film, a missing one included. The distinction
    // matters for the reference: an episode is known by "id", a film by "mediaItemId".
    const bool episode = optText(entry, "kind") == QStringLiteral("episode");
    ItemSummary s;
    s.ref = episode ? refOf(sourceId, ItemKind::episode, text(entry, "id"))
                    : refOf(sourceId, ItemKind::movie, text(entry, "mediaItemId"));
    s.title = titleOf(entry);
    if (episode) s.showTitle = optText(entry, "mediaItemTitle");
    const Json& artwork = obj(entry, "artwork");
    s.poster = art(artwork, "posterUrl");
    s.backdrop = member(artwork, "thumbnailUrl") ? art(artwork, "thumbnailUrl") : art(artwork, "backdropUrl");
    s.index = optWhole(entry, "episodeNumber");
    s.parentIndex = optWhole(entry, "seasonNumber");
    s.airDate = optText(entry, "airDate");
    const auto files = _maps(member(entry, "files") ? entry["files"] : Json());
    for (const Json& f : files) {
        // Comparing the optional with true means that a missing flag does not count as playable.
        // The search stops at the first file that has it set.
        if (optBool(f, "directPlaySupported") == true) {
            s.defaultVersionId = optText(f, "id");
            break;
        }
    }
    // Also reached when the file chosen above has no id; the first file then stands in.
    if (!s.defaultVersionId && !files.empty()) s.defaultVersionId = optText(files.front(), "id");
    return s;
}

std::optional<ItemSummary> searchResultSummary(const SourceId& sourceId, const Json& entry) {
    const auto kind = listingKind(entry);
    if (!kind) return std::nullopt;
    return titleSummary(sourceId, *kind, entry);
}

SourceCollection collectionOf(const SourceId& sourceId, const Json& collection) {
    SourceCollection c;
    c.sourceId = sourceId;
    c.id = text(collection, "id");
    c.name = titleOf(collection, "name");
    c.description = optText(collection, "description");
    // An absent type compares unequal to the text, so such a collection counts as not smart.
    c.smart = optText(collection, "type") == QStringLiteral("smart");
    c.itemCount = optWhole(collection, "itemCount").value_or(0);
    // No list means no posters, but a value that is no list throws. Elements that are empty or no
    // texts are skipped.
    if (const auto posters = optList(collection, "posterPaths")) {
        for (const Json& p : *posters)
            if (p.is_string() && !p.get<std::string>().empty())
                c.posters.push_back(ArtworkRef{QString::fromStdString(p.get<std::string>())});
    }
    return c;
}

MediaVersion mediaVersion(const Json& file, std::optional<int> durationSeconds) {
    MediaVersion v;
    v.id = text(file, "id");
    v.videoCodec = optText(file, "codec");
    v.audioCodec = optText(file, "audioCodec");
    v.height = heightOf(file);
    if (const Json* b = member(file, "bitrate")) {
        const auto bits = wholeOf(*b);
        // Bits per second are rounded to the nearest kilobit: 4500600 gives 4501. Zero, negative
        // or fractional values leave the bitrate empty.
        if (bits && *bits > 0) v.bitrateKbps = qint64(std::llround(double(*bits) / 1000.0));
    }
    v.durationSeconds = durationSeconds;
    if (const Json* size = member(file, "size")) v.sizeBytes = wholeOf(*size);
    v.hdrFormat = optText(file, "hdrFormat");
    v.directPlaySupported = optBool(file, "directPlaySupported");
    for (const Json& sub : _maps(member(file, "subtitles") ? file["subtitles"] : Json())) {
        // Only subtitles that can be fetched on their own become streams. A track is dropped when
        // it is marked embedded or marked not deliverable; a missing flag does not drop it, but a
        // missing url does.
        if (member(sub, "embedded") && sub["embedded"] == Json(true)) continue;
        if (member(sub, "deliverable") && sub["deliverable"] == Json(false)) continue;
        const Json* url = member(sub, "url");
        if (!url || !url->is_string()) continue;
        MediaStreamInfo s;
        s.id = text(sub, "trackId");
        s.kind = MediaStreamKind::subtitle;
        // The codec is fixed and does not depend on the track's format in the answer.
        s.codec = QStringLiteral("vtt");
        s.language = optText(sub, "language");
        s.title = optText(sub, "title");
        s.externalPath = QString::fromStdString(url->get<std::string>());
        v.streams.push_back(std::move(s));
    }
    return v;
}

namespace {

// Shared by films and shows. Seasons and episodes do not pass through here and keep the defaults
// for cast, genres and rating.
void commonDetail(ItemDetail& d, const Json& item) {
    d.overview = optText(item, "overview");
    d.genres = genresOf(item);
    d.rating = ratingOf(item);
    d.contentRating = optText(item, "contentRating");
    d.isFavorite = optBool(item, "isFavorite").value_or(false);
    d.trailerUrl = optText(item, "trailerUrl");
    d.cast = castOf(item);
}

std::vector<MediaVersion> versionsOf(const Json& item, std::optional<int> duration) {
    std::vector<MediaVersion> out;
    for (const Json& f : _maps(member(item, "files") ? item["files"] : Json())) out.push_back(mediaVersion(f, duration));
    return out;
}

}  // namespace

ItemDetail movieDetail(const SourceId& sourceId, const Json& movie) {
    ItemDetail d;
    d.summary = movieSummary(sourceId, movie);
    commonDetail(d, movie);
    // The summary has to be filled before this line, since the versions take their length from it.
    d.versions = versionsOf(movie, d.summary.durationSeconds);
    return d;
}

ItemDetail showDetail(const SourceId& sourceId, const Json& show) {
    ItemDetail d;
    d.summary = showSummary(sourceId, show);
    commonDetail(d, show);
    return d;
}

ItemDetail seasonDetail(const SourceId& sourceId, const Json& show, int seasonNumber) {
    const QString showId = text(show, "id");
    Json season = Json{{"seasonNumber", seasonNumber}};
    for (const Json& s : _maps(member(show, "seasons") ? show["seasons"] : Json())) {
        if (optWhole(s, "seasonNumber") == seasonNumber) {
            // A copy, because the list being walked is a temporary that ends with the loop.
            season = s;
            break;
        }
    }
    ItemDetail d;
    d.summary = seasonSummary(sourceId, showId, season, showPoster(show));
    d.overview = optText(show, "overview");
    d.show = refOf(sourceId, ItemKind::show, showId);
    return d;
}

ItemDetail episodeDetail(const SourceId& sourceId, const Json& episode) {
    ItemDetail d;
    d.summary = episodeSummary(sourceId, episode);
    d.overview = optText(episode, "overview");
    d.versions = versionsOf(episode, d.summary.durationSeconds);
    const Json& show = obj(episode, "show");
    const auto showId = optText(show, "id");
    const auto season = optWhole(episode, "seasonNumber");
    if (showId) d.show = refOf(sourceId, ItemKind::show, *showId);
    // The season's reference is built from the show's id, so it needs both that and the season
    // number; the show's reference needs only the id.
    if (showId && season) d.season = refOf(sourceId, ItemKind::season, seasonExternalId(*showId, *season));
    d.showBackdrop = art(obj(show, "artwork"), "backdropUrl");
    d.showPoster = art(obj(show, "artwork"), "posterUrl");
    return d;
}

// ---- media information --------------------------------------------------------

MediaStreamType _typeFromName(const std::optional<QString>& name) {
    // Letter case does not matter, and an unknown or missing type falls through to video.
    const QString upper = name.value_or(QString()).toUpper();
    if (upper == u"AUDIO") return MediaStreamType::audio;
    if (upper == u"SUBTITLE") return MediaStreamType::subtitle;
    return MediaStreamType::video;
}

MediaStream _streamFromJson(const Json& stream) {
    MediaStream s;
    s.index = optWhole(stream, "index");
    s.type = _typeFromName(optText(stream, "type"));
    s.codec = optText(stream, "codec");
    s.codecLong = optText(stream, "codecLong");
    s.profile = optText(stream, "profile");
    s.level = optWhole(stream, "level");
    s.language = optText(stream, "language");
    s.title = optText(stream, "title");
    // Read in 64 bits, so a bitrate above the int range is kept, whereas the other whole numbers
    // of a stream read as absent when they do not fit.
    s.bitrate = optWhole64(stream, "bitrate");
    s.isDefault = optBool(stream, "isDefault").value_or(false);
    s.isForced = optBool(stream, "isForced").value_or(false);
    s.isHearingImpaired = optBool(stream, "isHearingImpaired").value_or(false);
    s.isCommentary = optBool(stream, "isCommentary").value_or(false);
    s.width = optWhole(stream, "width");
    s.height = optWhole(stream, "height");
    s.frameRate = optNumber(stream, "frameRate");
    s.pixelFormat = optText(stream, "pixelFormat");
    s.bitDepth = optWhole(stream, "bitDepth");
    s.colorSpace = optText(stream, "colorSpace");
    s.colorTransfer = optText(stream, "colorTransfer");
    s.colorPrimaries = optText(stream, "colorPrimaries");
    s.dolbyVisionProfile = optWhole(stream, "dolbyVisionProfile");
    s.aspectRatio = optText(stream, "aspectRatio");
    s.channels = optWhole(stream, "channels");
    s.channelLayout = optText(stream, "channelLayout");
    s.sampleRate = optWhole(stream, "sampleRate");
    return s;
}

SubtitleTrack _externalSubtitleFromJson(const Json& subtitle) {
    SubtitleTrack t;
    // The id may be a number or a text and becomes empty when absent. Language and format have
    // fallbacks too, "und" and "srt".
    t.trackId = textForm(subtitle, "trackId").value_or(QString());
    t.language = optText(subtitle, "language").value_or(QStringLiteral("und"));
    t.title = optText(subtitle, "title");
    t.format = optText(subtitle, "format").value_or(QStringLiteral("srt"));
    t.embedded = optBool(subtitle, "embedded").value_or(false);
    // Set without looking at the JSON, so each subtitle listed as external counts as deliverable.
    t.deliverable = true;
    return t;
}

MediaFileInfo mediaFileInfoFromJson(const Json& file) {
    MediaFileInfo info;
    info.fileName = optText(file, "fileName");
    info.directory = optText(file, "directory");
    info.container = optText(file, "container");
    info.duration = optNumber(file, "duration");
    // File sizes go past the int range at 2 GiB, so this needs the 64-bit reader.
    info.size = optWhole64(file, "size");
    info.bitrate = optWhole64(file, "bitrate");
    info.resolution = optText(file, "resolution");
    info.codec = optText(file, "codec");
    // The streams are assigned only when the server sent a list; an empty list is assigned as
    // such.
    if (const auto streams = optList(file, "streams")) {
        std::vector<MediaStream> out;
        for (const Json& s : *streams) {
            // Strict, unlike _maps(): an element that is no object throws and the whole file
            // information fails, so no track goes missing unnoticed. The external subtitles below
            // follow the same rule.
            if (!s.is_object()) throwTypeError("streams", "an object", s);
            out.push_back(_streamFromJson(s));
        }
        info.streams = std::move(out);
    }
    if (const auto subs = optList(file, "externalSubtitles")) {
        for (const Json& s : *subs) {
            if (!s.is_object()) throwTypeError("externalSubtitles", "an object", s);
            info.externalSubtitles.push_back(_externalSubtitleFromJson(s));
        }
    }
    return info;
}

}  // namespace tavro
