/*
 * Turns a Jellyfin server's JSON into the player's own items, versions, streams, libraries and
 * segments. jellyfinDetail builds on jellyfinSummary and calls jellyfinVersion for each media
 * source, which in turn calls jellyfinStream for each stream. Two sorts of reader run through it:
 * text, integer, number and list throw JsonFormatError on a wrong type, while textIfText, isTrue,
 * objectOrEmpty and names treat it as absent. Which sort a field uses decides whether one odd
 * value fails the whole conversion or just leaves that field out. Objects that lack an id or are
 * of an unknown kind give nothing.
 */
#include "player/core/sources/jellyfin/jellyfin_mapping.h"

#include "player/domain/json_fields.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <limits>

namespace tavro {

namespace {

constexpr qint64 ticksPerSecond = 10'000'000;
constexpr qint64 ticksPerMillisecond = 10'000;

// Static, because objectOrEmpty hands out references to it that must outlive the call.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// A missing key, a JSON null and a parent that is not an object all give a null pointer, so
// callers need a single test. The pointer leads into `object` and is good only while that lives
// unchanged.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw JsonFormatError(std::string("\"") + key + "\" is not " + expected);
}

std::optional<QString> text(const Json& object, const char* key) {
    return jellyfinText(object, key);
}

// A text only when it is one.
std::optional<QString> textIfText(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> wholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            // A larger unsigned value would turn negative in the cast below.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
            return static_cast<qint64>(u);
        }
        return value.get<qint64>();
    }
    const double d = value.get<double>();
    // The bound of 9.0e18 lies under the largest qint64, about 9.22e18, which keeps the cast from
    // double defined.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<qint64>(d);
}

// Passes an empty value through, so it can wrap wholeNumber directly. 3000000000 gives nothing
// instead of a wrapped negative number.
std::optional<int> intInRange(std::optional<qint64> value) {
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*value);
}

// Read as a whole number: absent gives none, another type fails, a number
// that is not whole or beyond int gives none.
std::optional<int> integer(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) wrongType(key, "a number");
    return intInRange(wholeNumber(*value));
}

std::optional<double> number(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) wrongType(key, "a number");
    return value->get<double>();
}

// Only a JSON true counts. The number 1, the text "true" and a missing key all read as false,
// without an error.
bool isTrue(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// The member when it is an object, else an empty object.
const Json& objectOrEmpty(const Json& object, const char* key) {
    // The reference points into `object` or at the shared empty object, so value() can be called
    // on it without a further type check.
    const Json* value = member(object, key);
    return value && value->is_object() ? *value : emptyObject();
}

// The member as a list: absent gives an empty list, another type fails.
std::vector<Json> list(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return {};
    if (!value->is_array()) wrongType(key, "a list");
    return std::vector<Json>(value->begin(), value->end());
}

// Elements that are not texts are skipped, but a member that is not a list still throws, through
// list().
std::vector<QString> texts(const Json& object, const char* key) {
    std::vector<QString> out;
    for (const auto& element : list(object, key)) {
        if (element.is_string()) out.push_back(QString::fromStdString(element.get<std::string>()));
    }
    return out;
}

// Encodes a slash or a question mark too, so an id stays one step of a path and a tag stays one
// query value.
QString segment(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The path has no host and starts at the server. Item "ab" with tag "t1" and type "Primary" gives
// "/Items/ab/Images/Primary?tag=t1".
ArtworkRef image(const QString& itemId, const char* type, const QString& tag) {
    return ArtworkRef{QStringLiteral("/Items/") + segment(itemId) + QStringLiteral("/Images/") +
                      QString::fromLatin1(type) + QStringLiteral("?tag=") + segment(tag)};
}

std::optional<QString> isoDate(const Json& object, const char* key) {
    const auto value = textIfText(object, key);
    if (!value || value->isEmpty()) return std::nullopt;
    // Ten characters are the length of YYYY-MM-DD, so the time of day is cut off. The text is not
    // checked to be a date, and a shorter one stays whole.
    return value->left(10);
}

std::optional<ItemRef> jref(const SourceId& sourceId, ItemKind kind, const Json& object, const char* key) {
    const auto id = textIfText(object, key);
    if (!id) return std::nullopt;
    return ItemRef{sourceId, kind, *id};
}

// More lenient than texts(): a member that is not a list gives an empty result here, and elements
// without a textual Name are passed over.
std::vector<QString> names(const Json& object, const char* key) {
    std::vector<QString> out;
    const Json* value = member(object, key);
    if (!value || !value->is_array()) return out;
    for (const auto& element : *value) {
        if (const auto name = textIfText(element, "Name")) out.push_back(*name);
    }
    return out;
}

std::vector<Person> actors(const Json& object) {
    std::vector<Person> out;
    const Json* value = member(object, "People");
    if (!value || !value->is_array()) return out;
    for (const auto& element : *value) {
        // An entry without a Type compares unequal as well, so it is skipped like a director or a
        // writer.
        if (!element.is_object() || textIfText(element, "Type") != QStringLiteral("Actor")) continue;
        const auto name = textIfText(element, "Name");
        if (!name) continue;
        Person person{*name, textIfText(element, "Role"), std::nullopt};
        const auto id = textIfText(element, "Id");
        const auto tag = textIfText(element, "PrimaryImageTag");
        // The photo's address needs both the person's id and the image tag; with one of them
        // missing the actor is kept without a photo.
        if (id && tag) person.photo = image(*id, "Primary", *tag);
        out.push_back(std::move(person));
    }
    return out;
}

std::optional<QString> trailerUrl(const Json& object) {
    const Json* value = member(object, "RemoteTrailers");
    if (!value || !value->is_array() || value->empty()) return std::nullopt;
    // Only the first trailer is looked at. If it has no Url the result is empty, even when a later
    // one has.
    return textIfText(value->front(), "Url");
}

// Divides by 1000 and rounds halves away from zero: 1499 gives 1, 1500 gives 2 and -1500 gives -2.
std::optional<qint64> kilobits(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) wrongType(key, "a number");
    if (const auto whole = wholeNumber(*value)) {
        // Quotient and remainder are taken apart because adding 500 before the division could
        // overflow near the limit of qint64.
        const qint64 q = *whole / 1000;
        const qint64 r = *whole % 1000;
        return q + (r >= 500 ? 1 : (r <= -500 ? -1 : 0));
    }
    // Reached by numbers with a fraction and by those too large for qint64; the check below turns
    // the latter away.
    const double d = value->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<qint64>(std::round(d / 1000.0));
}

}  // namespace

// An empty text is returned as such, so callers that want it to count as absent must test for it
// themselves.
std::optional<QString> jellyfinText(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongType(key, "a text");
    return QString::fromStdString(value->get<std::string>());
}

// The comparison is case-sensitive. A type not listed gives nothing, which makes jellyfinSummary
// drop the whole item.
std::optional<ItemKind> jellyfinItemKind(const std::optional<QString>& type) {
    if (!type) return std::nullopt;
    if (*type == u"Movie") return ItemKind::movie;
    if (*type == u"Series") return ItemKind::show;
    if (*type == u"Season") return ItemKind::season;
    if (*type == u"Episode") return ItemKind::episode;
    if (*type == u"Video" || *type == u"MusicVideo") return ItemKind::video;
    if (*type == u"Folder" || *type == u"CollectionFolder") return ItemKind::folder;
    return std::nullopt;
}

std::optional<LibraryKind> jellyfinLibraryKind(const std::optional<QString>& collectionType) {
    // No collection type and an unknown one differ: a view without one is shown as videos, while
    // one such as "music" gives nothing and jellyfinLibrary leaves it out.
    if (!collectionType) return LibraryKind::videos;
    if (*collectionType == u"movies") return LibraryKind::movies;
    if (*collectionType == u"tvshows") return LibraryKind::shows;
    if (*collectionType == u"homevideos" || *collectionType == u"musicvideos" || *collectionType == u"mixed")
        return LibraryKind::videos;
    return std::nullopt;
}

// Takes the value itself, not an object and a key. Callers pass a null Json for a missing key, and
// that gives nothing here, as does any other value that is not a number.
std::optional<int> jellyfinSeconds(const Json& ticks) {
    if (!ticks.is_number()) return std::nullopt;
    if (const auto whole = wholeNumber(ticks)) {
        qint64 seconds = *whole / ticksPerSecond;
        const qint64 rest = *whole % ticksPerSecond;
        // Rounds halves away from zero. 15,000,000 ticks leave a rest of 5,000,000, which doubled
        // reaches a full second, so the result is 2; 14,999,999 ticks give 1. The rest stays below
        // 10,000,000 in size, so doubling it cannot overflow.
        if (rest * 2 >= ticksPerSecond) ++seconds;
        if (rest * 2 <= -ticksPerSecond) --seconds;
        return intInRange(seconds);
    }
    const double d = ticks.get<double>() / static_cast<double>(ticksPerSecond);
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(std::round(d));
}

// Anything not named here, "subrip" and a missing codec included, becomes "srt". jellyfinStream
// uses the result both as the codec and as the file ending of an external subtitle.
QString jellyfinSubtitleExtension(const std::optional<QString>& codec) {
    const QString lower = codec.value_or(QString()).toLower();
    if (lower == u"webvtt" || lower == u"vtt") return QStringLiteral("vtt");
    if (lower == u"ass") return QStringLiteral("ass");
    if (lower == u"ssa") return QStringLiteral("ssa");
    return QStringLiteral("srt");
}

ExternalIds jellyfinExternalIds(const Json& providerIds) {
    const Json& ids = providerIds.is_object() ? providerIds : emptyObject();
    const auto nonEmpty = [&ids](const char* key) -> std::optional<QString> {
        auto value = textIfText(ids, key);
        // An empty id is treated as none, so it cannot be matched against another item's empty id.
        if (!value || value->isEmpty()) return std::nullopt;
        return value;
    };
    return ExternalIds{nonEmpty("Tmdb"), nonEmpty("Tvdb"), nonEmpty("Imdb")};
}

// Built on first use and kept until the program ends, so the reference stays good; jellyfinLibrary
// copies the list into each library. The community rating is the one entry without a shared
// counterpart.
const std::vector<SortOption>& jellyfinSortOptions() {
    static const std::vector<SortOption> options{
        {QStringLiteral("SortName"), SortName::title, false, SharedSort::title},
        {QStringLiteral("DateCreated"), SortName::recentlyAdded, true, SharedSort::added},
        {QStringLiteral("PremiereDate"), SortName::releaseDate, true, SharedSort::released},
        {QStringLiteral("CommunityRating"), SortName::rating, true, std::nullopt},
    };
    return options;
}

const std::vector<FilterOption>& jellyfinFilterOptions() {
    static const std::vector<FilterOption> options{
        {QStringLiteral("IsUnplayed"), FilterName::unwatched, std::nullopt},
        {QStringLiteral("IsResumable"), FilterName::inProgress, std::nullopt},
    };
    return options;
}

// Only Id and a known Type are required; every other field may be missing. A field read by a
// strict reader still throws when its type is wrong, so a number as Name fails the item instead of
// giving "Untitled".
std::optional<ItemSummary> jellyfinSummary(const SourceId& sourceId, const Json& item) {
    if (!item.is_object()) return std::nullopt;
    const auto id = text(item, "Id");
    const auto kind = jellyfinItemKind(text(item, "Type"));
    if (!id || !kind) return std::nullopt;
    const Json& tags = objectOrEmpty(item, "ImageTags");
    const Json* backdrops = member(item, "BackdropImageTags");
    const Json& userData = objectOrEmpty(item, "UserData");
    const bool episode = *kind == ItemKind::episode;

    ItemSummary s;
    s.ref = ItemRef{sourceId, *kind, *id};
    s.title = text(item, "Name").value_or(QStringLiteral("Untitled"));
    s.externalIds = jellyfinExternalIds(item.value("ProviderIds", Json()));
    if (episode) {
        s.subtitle = episodeSubtitle(integer(item, "ParentIndexNumber"), integer(item, "IndexNumber"));
        s.showTitle = text(item, "SeriesName");
    }
    s.year = integer(item, "ProductionYear");

    const auto ownPrimary = textIfText(tags, "Primary");
    const auto ownThumb = textIfText(tags, "Thumb");
    const auto seriesId = textIfText(item, "SeriesId");
    const auto seriesPoster = textIfText(item, "SeriesPrimaryImageTag");
    // An episode shows its series' poster when both the series id and the tag are there, and its
    // own picture then serves as the backdrop below. Other items use their own Primary image, then
    // Thumb.
    if (episode && seriesId && seriesPoster)
        s.poster = image(*seriesId, "Primary", *seriesPoster);
    else if (ownPrimary)
        s.poster = image(*id, "Primary", *ownPrimary);
    else if (ownThumb)
        s.poster = image(*id, "Thumb", *ownThumb);

    std::optional<QString> firstBackdrop;
    // The type checks come before front() is read as a text, since calling front() on an empty
    // list is not allowed.
    if (backdrops && backdrops->is_array() && !backdrops->empty() && backdrops->front().is_string())
        firstBackdrop = QString::fromStdString(backdrops->front().get<std::string>());
    if (episode && ownPrimary)
        s.backdrop = image(*id, "Primary", *ownPrimary);
    else if (firstBackdrop)
        s.backdrop = image(*id, "Backdrop", *firstBackdrop);
    else if (ownThumb)
        s.backdrop = image(*id, "Thumb", *ownThumb);

    s.durationSeconds = jellyfinSeconds(item.value("RunTimeTicks", Json()));
    s.userState.watched = isTrue(userData, "Played");
    // objectOrEmpty has made sure of an object here; value() would throw on anything else.
    const auto progress = jellyfinSeconds(userData.value("PlaybackPositionTicks", Json()));
    // A position of 0 means not started and is left unset. Rounding counts too: 4,000,000 ticks,
    // or 0.4 seconds, become 0 and leave no progress.
    if (progress && *progress != 0) s.userState.progressSeconds = progress;
    s.childCount = integer(item, "ChildCount");
    s.index = integer(item, "IndexNumber");
    if (episode) s.parentIndex = integer(item, "ParentIndexNumber");
    s.overview = text(item, "Overview");
    s.airDate = isoDate(item, "PremiereDate");
    // Set from the item's own id without a look at MediaSources, which only jellyfinDetail reads.
    s.defaultVersionId = *id;
    s.sortTitle = text(item, "SortName");
    s.addedAt = json::instantOf(item.value("DateLastMediaAdded", Json()));
    // The creation date is a fallback for when the first field is missing or gives no instant.
    if (!s.addedAt) s.addedAt = json::instantOf(item.value("DateCreated", Json()));
    s.lastPlayedAt = json::instantOf(userData.value("LastPlayedDate", Json()));
    return s;
}

// An item that gives no summary gives no detail either. Id and kind are then taken from the
// summary, so both agree on what the item is.
std::optional<ItemDetail> jellyfinDetail(const SourceId& sourceId, const Json& item) {
    auto summary = jellyfinSummary(sourceId, item);
    if (!summary) return std::nullopt;
    const Json& userData = objectOrEmpty(item, "UserData");
    const QString itemId = summary->ref.id;
    const ItemKind kind = summary->ref.kind;

    ItemDetail d;
    d.summary = *summary;
    d.overview = text(item, "Overview");
    d.genres = texts(item, "Genres");
    // Holds everyone listed, whatever their role; the cast below is narrowed to actors.
    d.people = names(item, "People");
    const auto studios = names(item, "Studios");
    if (!studios.empty()) d.studio = studios.front();
    d.tags = texts(item, "Tags");
    d.rating = number(item, "CommunityRating");
    for (const auto& source : list(item, "MediaSources")) {
        if (!source.is_object()) continue;
        // A media source without an Id is skipped, while a wrongly typed field inside one throws
        // and fails the whole detail.
        if (auto version = jellyfinVersion(itemId, source)) d.versions.push_back(std::move(*version));
    }
    d.cast = actors(item);
    d.trailerUrl = trailerUrl(item);
    d.contentRating = text(item, "OfficialRating");
    d.isFavorite = isTrue(userData, "IsFavorite");
    // A season refers to its show only; an episode refers to both its show and its season.
    if (kind == ItemKind::episode || kind == ItemKind::season) d.show = jref(sourceId, ItemKind::show, item, "SeriesId");
    if (kind == ItemKind::episode) d.season = jref(sourceId, ItemKind::season, item, "SeasonId");
    return d;
}

std::optional<MediaVersion> jellyfinVersion(const QString& itemId, const Json& mediaSource) {
    // Also turns away a value that is not an object, which value() further down would throw on.
    const auto id = text(mediaSource, "Id");
    if (!id) return std::nullopt;
    std::vector<Json> streams;
    for (const auto& stream : list(mediaSource, "MediaStreams")) {
        if (stream.is_object()) streams.push_back(stream);
    }
    const Json* video = nullptr;
    const Json* audio = nullptr;
    // The two pointers lead into `streams`, so the vector must be complete before this loop and
    // must not grow after it. The first stream of each type describes the version.
    for (const auto& stream : streams) {
        const auto type = text(stream, "Type");
        if (!video && type == QStringLiteral("Video")) video = &stream;
        if (!audio && type == QStringLiteral("Audio")) audio = &stream;
    }

    MediaVersion v;
    v.id = *id;
    // The server may name several containers in one text; "mov,mp4,m4a" gives "mov".
    if (const auto container = text(mediaSource, "Container")) v.container = container->section(u',', 0, 0);
    if (video) v.videoCodec = text(*video, "Codec");
    if (audio) v.audioCodec = text(*audio, "Codec");
    if (video) v.height = integer(*video, "Height");
    v.bitrateKbps = kilobits(mediaSource, "Bitrate");
    v.durationSeconds = jellyfinSeconds(mediaSource.value("RunTimeTicks", Json()));
    // The item's id forms the path, and the media source's id in the query picks the version.
    v.streamPath = QStringLiteral("/Videos/") + segment(itemId) + QStringLiteral("/stream?static=true&mediaSourceId=") +
                   segment(*id);
    for (const auto& stream : streams) {
        if (auto info = jellyfinStream(itemId, *id, stream)) v.streams.push_back(std::move(*info));
    }
    return v;
}

// Video streams and other types give nothing, so a version's stream list holds only audio and
// subtitles. Video is described by the version's own codec and height.
std::optional<MediaStreamInfo> jellyfinStream(const QString& itemId, const QString& mediaSourceId, const Json& stream) {
    const auto type = text(stream, "Type");
    MediaStreamKind kind;
    if (type == QStringLiteral("Audio"))
        kind = MediaStreamKind::audio;
    else if (type == QStringLiteral("Subtitle"))
        kind = MediaStreamKind::subtitle;
    else
        return std::nullopt;
    const Json* indexValue = member(stream, "Index");
    // The index becomes the stream's id and part of the subtitle path, so a stream without a
    // usable one is dropped. Even 2.0 is refused, as JSON reads it as a float.
    if (!indexValue || !indexValue->is_number_integer()) return std::nullopt;
    const auto index = wholeNumber(*indexValue);
    if (!index) return std::nullopt;
    const bool external = kind == MediaStreamKind::subtitle && isTrue(stream, "IsExternal");
    const auto codec = text(stream, "Codec");
    const QString extension = jellyfinSubtitleExtension(codec);

    MediaStreamInfo info;
    info.id = QString::number(*index);
    info.kind = kind;
    // An external subtitle is reported in the format its path asks for: "subrip" becomes "srt",
    // matching the ending "/Stream.srt". An embedded stream keeps the server's codec name.
    info.codec = external ? std::optional<QString>(extension) : codec;
    info.language = text(stream, "Language");
    info.title = text(stream, "DisplayTitle");
    info.isDefault = isTrue(stream, "IsDefault");
    if (external)
        info.externalPath = QStringLiteral("/Videos/") + segment(itemId) + u'/' + segment(mediaSourceId) +
                            QStringLiteral("/Subtitles/") + info.id + QStringLiteral("/Stream.") + extension;
    return info;
}

std::optional<Library> jellyfinLibrary(const SourceId& sourceId, const Json& view) {
    if (!view.is_object()) return std::nullopt;
    const auto id = text(view, "Id");
    const auto kind = jellyfinLibraryKind(text(view, "CollectionType"));
    if (!id || !kind) return std::nullopt;
    Library library;
    library.ref = LibraryRef{sourceId, *id};
    // Unlike an item, a library without a name gets no substitute title.
    library.title = text(view, "Name");
    library.kind = *kind;
    library.scenes = false;
    library.sortOptions = jellyfinSortOptions();
    library.filterOptions = jellyfinFilterOptions();
    return library;
}

std::vector<MediaSegment> jellyfinSegments(const Json& answer) {
    std::vector<MediaSegment> out;
    // An answer that is not an object gives an empty list, but an Items member that is not a list
    // throws.
    for (const auto& element : list(answer.is_object() ? answer : emptyObject(), "Items")) {
        if (!element.is_object()) continue;
        const auto type = text(element, "Type");
        // A missing or unlisted type keeps this value, and the segment is not dropped for that.
        SegmentType kind = SegmentType::unknown;
        if (type == QStringLiteral("Intro")) kind = SegmentType::intro;
        if (type == QStringLiteral("Outro")) kind = SegmentType::credits;
        if (type == QStringLiteral("Commercial")) kind = SegmentType::commercial;
        const auto ticks = [&element](const char* key) -> qint64 {
            const Json* value = member(element, key);
            if (!value) return 0;
            if (!value->is_number()) wrongType(key, "a number");
            // Ticks become whole milliseconds with the rest cut off: 12,345,678 ticks give 1234. A
            // missing time or a number that is not whole counts as 0, and isUsable() then decides
            // whether the segment stays.
            return wholeNumber(*value).value_or(0) / ticksPerMillisecond;
        };
        MediaSegment segmentValue{kind, ticks("StartTicks"), ticks("EndTicks")};
        if (segmentValue.isUsable()) out.push_back(segmentValue);
    }
    return out;
}

}  // namespace tavro
