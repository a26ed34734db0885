/*
 * Translates parsed Plex JSON into domain records. plexSummary is the gate: it decides whether an
 * entry is an item at all, and plexDetail builds on its result, adding people, versions and links
 * to the parent items. Small readers at the top settle how absent, null and wrongly typed members
 * are treated, and the mappings choose among them field by field, so swapping one reader for
 * another changes which inputs throw and which read as none. No state is kept between calls apart
 * from the constant sort list.
 */
#include "player/core/sources/plex/plex_mapping.h"

#include "player/domain/json_fields.h"

#include <QTimeZone>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavro {

namespace {

// A non-object, an absent key and a JSON null all give a null pointer, so callers handle them as
// one case. The pointer borrows from `object` and is valid only while that value lives unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void typeError(const char* key, const char* expected) {
    throw JsonFormatError(std::string("\"") + key + "\" is not " + expected);
}

using json::optionalInt;
using json::optionalNumber;
using json::optionalText;

// A number that does not fit an int reads as none instead of wrapping: 3000000000 gives none, not
// a negative index.
std::optional<int> smallInt(const Json& object, const char* key) {
    const auto n = optionalInt(object, key);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*n);
}

// Absent and null mean false, but a wrongly typed value throws: the number 1 is not taken as true.
bool flag(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return false;
    if (!v->is_boolean()) typeError(key, "a boolean");
    return v->get<bool>();
}

// A list member: empty unless it is an array; only its object elements.
std::vector<const Json*> objects(const Json& object, const char* key) {
    // The collected pointers borrow from `object`, which must outlive the list.
    std::vector<const Json*> out;
    const Json* v = member(object, key);
    if (!v || !v->is_array()) return out;
    for (const auto& element : *v) {
        if (element.is_object()) out.push_back(&element);
    }
    return out;
}

// Ids may be text or whole numbers, and both end up as text: 77 and "77" give the same id. Any
// other type throws, while an absent id is simply none.
std::optional<QString> idText(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    if (const auto n = jsonInt(*v)) return QString::number(*n);
    typeError(key, "an id");
}

std::optional<QDateTime> epoch(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double ms = std::round(v->get<double>() * 1000.0);
    // The range is checked before the cast below, because casting a double that does not fit
    // qint64 is undefined.
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// Goes through plexSeconds, so a duration of the wrong type reads as none, unlike the members read
// with optionalInt.
std::optional<int> seconds(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v) return std::nullopt;
    return plexSeconds(*v);
}

std::vector<QString> tags(const Json& object, const char* key) {
    std::vector<QString> out;
    for (const Json* element : objects(object, key)) {
        const auto tag = element->find("tag");
        if (tag != element->end() && tag->is_string()) out.push_back(QString::fromStdString(tag->get<std::string>()));
    }
    return out;
}

// An entry without a text "tag" has no name to show and is dropped; a missing "role" or "thumb"
// does not drop it.
std::vector<Person> roles(const Json& object, const char* key) {
    std::vector<Person> out;
    for (const Json* element : objects(object, key)) {
        const auto tag = element->find("tag");
        if (tag == element->end() || !tag->is_string()) continue;
        out.push_back(Person{QString::fromStdString(tag->get<std::string>()), optionalText(*element, "role"),
                             json::artworkOf(*element, "thumb")});
    }
    return out;
}

// Looks at the first part of the first media entry and tries no later one. An entry that is not an
// object gives none here, whereas plexVersion throws for such a part.
std::optional<QString> firstPartId(const Json& metadata) {
    const Json* media = member(metadata, "Media");
    if (!media || !media->is_array() || media->empty() || !(*media)[0].is_object()) return std::nullopt;
    const Json* parts = member((*media)[0], "Part");
    if (!parts || !parts->is_array() || parts->empty() || !(*parts)[0].is_object()) return std::nullopt;
    return idText((*parts)[0], "id");
}

// The choice depends on the presence of `first`, not on what artworkOf makes of it: once the key
// is there and not null, `second` is not consulted.
std::optional<ArtworkRef> artOr(const Json& m, const char* first, const char* second) {
    if (member(m, first)) return json::artworkOf(m, first);
    return json::artworkOf(m, second);
}

}  // namespace

std::optional<int> plexSeconds(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double s = std::round(value.get<double>() / 1000.0);
    // The limits keep the cast to int defined; a longer span reads as none instead of a wrapped
    // number.
    if (!std::isfinite(s) || s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(s);
}

// The comparison is exact and case-sensitive. A type outside this list, such as "artist" or
// "track", gives none, and plexSummary then rejects the whole entry.
std::optional<ItemKind> plexItemKind(const std::optional<QString>& type) {
    if (!type) return std::nullopt;
    if (*type == u"movie") return ItemKind::movie;
    if (*type == u"show") return ItemKind::show;
    if (*type == u"season") return ItemKind::season;
    if (*type == u"episode") return ItemKind::episode;
    if (*type == u"clip") return ItemKind::video;
    return std::nullopt;
}

ExternalIds plexExternalIds(const Json& guids) {
    ExternalIds ids;
    if (!guids.is_array()) return ids;
    for (const auto& element : guids) {
        if (!element.is_object()) continue;
        const auto id = element.find("id");
        if (id == element.end() || !id->is_string()) continue;
        const QString value = QString::fromStdString(id->get<std::string>());
        const qsizetype at = value.indexOf(QStringLiteral("://"));
        if (at <= 0 || at + 3 >= value.size()) continue;
        const QString scheme = value.left(at);
        const QString rest = value.mid(at + 3);
        // A scheme that already has an id keeps it, so the order of the list decides between
        // duplicates. Unknown schemes fall through unnoticed.
        if (scheme == u"tmdb" && !ids.tmdb) ids.tmdb = rest;
        else if (scheme == u"tvdb" && !ids.tvdb) ids.tvdb = rest;
        else if (scheme == u"imdb" && !ids.imdb) ids.imdb = rest;
    }
    return ids;
}

// Item lists and plexDetail share this mapping. Rejection is by empty result, but a known member
// of the wrong type still throws, so a caller has to expect both outcomes.
std::optional<ItemSummary> plexSummary(const SourceId& sourceId, const Json& m) {
    if (!m.is_object()) return std::nullopt;
    const auto kind = plexItemKind(optionalText(m, "type"));
    const auto ratingKey = m.find("ratingKey");
    // "ratingKey" is tested by hand rather than with idText, so a numeric key rejects the entry
    // instead of being converted or throwing.
    if (!kind || ratingKey == m.end() || !ratingKey->is_string()) return std::nullopt;

    ItemSummary s;
    s.ref = ItemRef{sourceId, *kind, QString::fromStdString(ratingKey->get<std::string>())};
    if (*kind == ItemKind::show || *kind == ItemKind::season) {
        // Shows and seasons count as watched when their viewed leaves reach the total. The leaves
        // >= 1 test matters for empty ones: without it 0 of 0 would count as watched.
        const qint64 leaves = optionalInt(m, "leafCount").value_or(0);
        s.userState.watched = leaves >= 1 && optionalInt(m, "viewedLeafCount").value_or(0) >= leaves;
    } else {
        s.userState.watched = optionalInt(m, "viewCount").value_or(0) > 0;
    }
    s.title = optionalText(m, "title").value_or(QString());
    if (const Json* guid = member(m, "Guid")) s.externalIds = plexExternalIds(*guid);
    s.index = smallInt(m, "index");
    s.parentIndex = smallInt(m, "parentIndex");
    if (*kind == ItemKind::episode) {
        s.subtitle = episodeSubtitle(s.parentIndex, s.index);
        s.showTitle = optionalText(m, "grandparentTitle");
        // For an episode the show's picture is the poster and its own thumbnail the backdrop; each
        // falls back to the next best key, so an episode with just "thumb" uses it for both.
        s.poster = artOr(m, "grandparentThumb", "thumb");
        s.backdrop = artOr(m, "thumb", "art");
    } else {
        s.poster = json::artworkOf(m, "thumb");
        s.backdrop = json::artworkOf(m, "art");
    }
    s.year = smallInt(m, "year");
    s.durationSeconds = seconds(m, "duration");
    s.userState.progressSeconds = seconds(m, "viewOffset");
    // The presence of "childCount" decides. If it is there but out of int range the result is
    // none, and "leafCount" is not tried.
    s.childCount = member(m, "childCount") ? smallInt(m, "childCount") : smallInt(m, "leafCount");
    s.overview = optionalText(m, "summary");
    s.airDate = optionalText(m, "originallyAvailableAt");
    // Read with the same idText as the id in plexVersion, so when the first media entry has a
    // usable part, this equals the id of that entry's version.
    s.defaultVersionId = firstPartId(m);
    s.sortTitle = optionalText(m, "titleSort");
    s.addedAt = epoch(m, "addedAt");
    s.lastPlayedAt = epoch(m, "lastViewedAt");
    return s;
}

// Describes a media entry through its first part; further parts are not represented. Without a
// part, or without a part id, there is no version, and plexDetail leaves the entry out.
std::optional<MediaVersion> plexVersion(const Json& media) {
    const Json* parts = member(media, "Part");
    if (!parts || !parts->is_array() || parts->empty()) return std::nullopt;
    const Json& part = (*parts)[0];
    if (!part.is_object()) throw JsonFormatError("\"Part\" holds an entry that is not an object");
    const auto id = idText(part, "id");
    if (!id) return std::nullopt;

    MediaVersion v;
    v.id = *id;
    // The part's own container wins over the one on the media entry, as does its duration below.
    v.container = member(part, "container") ? optionalText(part, "container") : optionalText(media, "container");
    v.videoCodec = optionalText(media, "videoCodec");
    v.audioCodec = optionalText(media, "audioCodec");
    v.height = smallInt(media, "height");
    v.bitrateKbps = optionalInt(media, "bitrate");
    v.durationSeconds = member(part, "duration") ? seconds(part, "duration") : seconds(media, "duration");
    v.streamPath = optionalText(part, "key");
    for (const Json* stream : objects(part, "Stream")) {
        const auto type = optionalInt(*stream, "streamType");
        // An absent "streamType" compares unequal to both numbers and is skipped too. After this
        // line, type is either 2 or 3, which the choice of kind below relies on.
        if (type != 2 && type != 3) continue;
        MediaStreamInfo info;
        // A stream without an id is kept with an empty one, unlike a part without an id.
        info.id = idText(*stream, "id").value_or(QString());
        info.kind = type == 2 ? MediaStreamKind::audio : MediaStreamKind::subtitle;
        info.codec = optionalText(*stream, "codec");
        info.language = optionalText(*stream, "languageCode");
        info.title = optionalText(*stream, "displayTitle");
        info.isDefault = flag(*stream, "selected") || flag(*stream, "default");
        info.externalPath = optionalText(*stream, "key");
        v.streams.push_back(std::move(info));
    }
    return v;
}

// Everything after the summary check may assume that `m` is an object with a known type and a text
// "ratingKey".
ItemDetail plexDetail(const SourceId& sourceId, const Json& m) {
    auto summary = plexSummary(sourceId, m);
    if (!summary) {
        // A non-object has no type to look up, so the message says "null". The type is also named
        // when the key was at fault: a movie without "ratingKey" ends in ": movie".
        const auto type = m.is_object() ? jsonText(m, "type") : std::nullopt;
        throw std::invalid_argument("not a playable Plex item: " + type.value_or(QStringLiteral("null")).toStdString());
    }
    ItemDetail d;
    d.summary = *summary;
    d.overview = optionalText(m, "summary");
    d.genres = tags(m, "Genre");
    d.people = tags(m, "Role");
    // Directors follow the cast names and duplicates stay, so a person with both jobs appears
    // twice in this list.
    for (auto& name : tags(m, "Director")) d.people.push_back(std::move(name));
    d.studio = optionalText(m, "studio");
    // The audience rating is preferred whenever it is present: 8.25 wins over a "rating" of 7.5.
    d.rating = member(m, "audienceRating") ? optionalNumber(m, "audienceRating") : optionalNumber(m, "rating");
    for (const Json* media : objects(m, "Media")) {
        if (auto version = plexVersion(*media)) d.versions.push_back(std::move(*version));
    }
    d.cast = roles(m, "Role");
    d.contentRating = optionalText(m, "contentRating");
    // Builds a reference within the same source. A key that is absent or not text gives none, so a
    // broken parent link does not fail the whole detail.
    const auto refOf = [&](const char* key, ItemKind kind) -> std::optional<ItemRef> {
        const auto it = m.find(key);
        if (it == m.end() || !it->is_string()) return std::nullopt;
        return ItemRef{sourceId, kind, QString::fromStdString(it->get<std::string>())};
    };
    // "parentRatingKey" changes meaning with the kind: for a season it names the show, for an
    // episode the season, with the show one level higher.
    if (summary->ref.kind == ItemKind::season) {
        d.show = refOf("parentRatingKey", ItemKind::show);
    } else if (summary->ref.kind == ItemKind::episode) {
        d.show = refOf("grandparentRatingKey", ItemKind::show);
        d.season = refOf("parentRatingKey", ItemKind::season);
    }
    return d;
}

const std::vector<SortOption>& plexSortOptions() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<SortOption> options{
        {QStringLiteral("titleSort"), SortName::title, false, SharedSort::title},
        {QStringLiteral("addedAt"), SortName::recentlyAdded, true, SharedSort::added},
        {QStringLiteral("originallyAvailableAt"), SortName::releaseDate, true, SharedSort::released},
        {QStringLiteral("audienceRating"), SortName::rating, true, std::nullopt},
        {QStringLiteral("lastViewedAt"), SortName::lastWatched, true, std::nullopt},
    };
    return options;
}

std::optional<Library> plexLibrary(const SourceId& sourceId, const Json& d) {
    const auto key = d.find("key");
    if (key == d.end() || !key->is_string()) return std::nullopt;
    const auto type = optionalText(d, "type");
    LibraryKind kind;
    if (type == QStringLiteral("movie")) {
        const auto agent = d.find("agent");
        // The agent is always reduced to text, so an odd type cannot throw: a missing one becomes
        // "null", which does not contain "none", and the library counts as movies. An agent such
        // as "tv.plex.agents.none" makes it a library of plain videos.
        const QString agentText = agent == d.end() ? QStringLiteral("null")
                                  : agent->is_string() ? QString::fromStdString(agent->get<std::string>())
                                                       : QString::fromStdString(agent->dump());
        kind = agentText.contains(QStringLiteral("none")) ? LibraryKind::videos : LibraryKind::movies;
    } else if (type == QStringLiteral("show")) {
        kind = LibraryKind::shows;
    } else {
        return std::nullopt;
    }
    Library library;
    library.ref = LibraryRef{sourceId, QString::fromStdString(key->get<std::string>())};
    library.title = optionalText(d, "title");
    library.kind = kind;
    library.scenes = false;
    library.sortOptions = plexSortOptions();
    library.filterOptions = {FilterOption{QStringLiteral("unwatched"), FilterName::unwatched, std::nullopt}};
    return library;
}

std::vector<MediaSegment> plexSegments(const Json& m) {
    std::vector<MediaSegment> out;
    const Json* markers = member(m, "Marker");
    if (!markers) return out;
    // An absent or null list means no segments, but any other type that is not an array is an
    // error here, unlike in objects().
    if (!markers->is_array()) typeError("Marker", "a list");
    for (const auto& marker : *markers) {
        if (!marker.is_object()) continue;
        const auto type = jsonText(marker, "type");
        // An unrecognised type stays unknown, and isUsable below decides whether such a segment is
        // kept.
        SegmentType segment = SegmentType::unknown;
        if (type == QStringLiteral("intro")) segment = SegmentType::intro;
        else if (type == QStringLiteral("credits")) segment = SegmentType::credits;
        else if (type == QStringLiteral("commercial")) segment = SegmentType::commercial;
        const auto offset = [&marker](const char* key) -> qint64 {
            const Json* v = member(marker, key);
            if (!v) return 0;
            if (!v->is_number()) typeError(key, "a number");
            // Whole numbers are taken directly, since a detour through double would lose digits
            // above 2^53. Fractions are cut towards zero, so 10.9 becomes 10.
            if (const auto whole = jsonInt(*v)) return *whole;
            const double ms = v->get<double>();
            // Out of range (or not finite) reads as 0, never as an undefined cast.
            return std::isfinite(ms) && std::fabs(ms) < 9e15 ? static_cast<qint64>(ms) : 0;
        };
        MediaSegment s{segment, offset("startTimeOffset"), offset("endTimeOffset")};
        if (s.isUsable()) out.push_back(s);
    }
    return out;
}

}  // namespace tavro
