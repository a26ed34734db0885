/*
 * Turns the media records kept by the source cache into JSON and back, with a writer and a reader
 * for each record that must use the same keys. The encode and decode functions at the end handle
 * whole answers; they call the per-record pairs, which in turn rest on the small helpers at the
 * top for enums, times, artwork and lists. An absent optional value is written as null, and null
 * and a missing member read back alike. A missing or misshapen required member throws
 * JsonFormatError and fails the whole answer, while unusable sort and filter options of a library
 * are dropped one by one. Nothing is shared between calls.
 */
#include "player/core/sources/cache/record_codecs.h"

#include <QDateTime>

namespace tavro {

namespace {

using json::optionalInt;
using json::optionalText;
using json::orNull;
using json::utf8;

// For enums a record can't do without. The text is looked up with enumFromName, and a name it
// doesn't know throws with both key and name in the message, so an item whose kind is "album"
// fails instead of getting a default kind.
template <typename E>
E requireEnum(const Json& object, const char* key) {
    const QString name = json::requireText(object, key);
    auto value = enumFromName<E>(name.toStdString());
    if (!value) throw JsonFormatError(std::string("unknown ") + key + " \"" + name.toStdString() + "\"");
    return *value;
}

// The lenient counterpart of requireEnum: a missing member, a null, a value that is no string and
// an unknown name all give nullopt. The caller can't tell these cases apart and has to decide
// whether the record still makes sense without the value, as filterFromJson does through isValid.
template <typename E>
std::optional<E> optionalEnum(const Json& object, const char* key) {
    const Json* member = json::optionalMember(object, key);
    if (!member || !member->is_string()) return std::nullopt;
    return enumFromName<E>(member->get<std::string>());
}

Json art(const std::optional<ArtworkRef>& ref) {
    return ref ? Json(utf8(ref->value)) : Json(nullptr);
}
std::optional<ArtworkRef> readArt(const Json& object, const char* key) {
    auto text = optionalText(object, key);
    if (!text) return std::nullopt;
    return ArtworkRef{*text};
}

std::optional<int> optionalInt32(const Json& object, const char* key) {
    auto value = optionalInt(object, key);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

// Converts to UTC first, so the stored text doesn't depend on the time zone of the machine.
// Milliseconds are kept: 1700000000123 ms since the epoch becomes "2023-11-14T22:13:20.123Z".
Json time(const std::optional<QDateTime>& at) {
    return at ? Json(utf8(at->toUTC().toString(Qt::ISODateWithMs))) : Json(nullptr);
}
// No text means no time, but text that doesn't parse throws; a damaged date is not quietly turned
// into an absent one.
std::optional<QDateTime> readTime(const Json& object, const char* key) {
    auto text = optionalText(object, key);
    if (!text) return std::nullopt;
    auto at = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!at.isValid()) throw JsonFormatError(std::string(key) + " is not an ISO-8601 date-time");
    return at;
}

// Absent or null gives no reference. One that is present has to be complete, since itemRefFromJson
// throws on a missing part or an unknown kind.
std::optional<ItemRef> optionalRef(const Json& object, const char* key) {
    const Json* member = json::optionalMember(object, key);
    if (!member) return std::nullopt;
    return itemRefFromJson(*member);
}

// An empty vector is written as an empty list, not as null. readTexts accepts either and returns
// an empty vector for both.
Json texts(const std::vector<QString>& values) {
    Json out = Json::array();
    for (const auto& value : values) out.push_back(utf8(value));
    return out;
}
std::vector<QString> readTexts(const Json& object, const char* key) {
    const Json* member = json::optionalMember(object, key);
    if (!member) return {};
    return json::textList(*member, key);
}

// A missing or null list reads as empty, any other value that is no list throws. What readOne
// throws is not caught, so one bad element fails the whole list. A caller that wants to skip
// elements passes a readOne that returns an optional and filters afterwards, as libraryFromJson
// does.
template <typename T, typename F>
std::vector<T> readList(const Json& object, const char* key, F readOne) {
    std::vector<T> out;
    const Json* member = json::optionalMember(object, key);
    if (!member) return out;
    if (!member->is_array()) throw JsonFormatError(std::string(key) + " is not a list");
    for (const auto& element : *member) out.push_back(readOne(element));
    return out;
}

template <typename T, typename F>
Json writeList(const std::vector<T>& values, F writeOne) {
    Json out = Json::array();
    for (const auto& value : values) out.push_back(writeOne(value));
    return out;
}

// For answers that are a list themselves and not a member of an object. There is no "missing" case
// here to read as empty, so null throws too, unlike in readList.
template <typename T, typename F>
std::vector<T> readTopList(const Json& data, F readOne) {
    if (!data.is_array()) throw JsonFormatError("the cached answer is not a list");
    std::vector<T> out;
    for (const auto& element : data) out.push_back(readOne(element));
    return out;
}

// An empty set is written as one null instead of an object with three nulls. externalIdsFromJson
// maps that null back to an empty set, so the round trip holds.
Json externalIdsToJson(const ExternalIds& ids) {
    if (ids.isEmpty()) return nullptr;
    Json out = Json::object();
    out["tmdb"] = orNull(ids.tmdb);
    out["tvdb"] = orNull(ids.tvdb);
    out["imdb"] = orNull(ids.imdb);
    return out;
}
// Takes a pointer so that the result of optionalMember can be passed straight in. A null pointer
// gives an empty set, and so does a value that is no object: external ids never make an item
// unreadable by their outer shape.
ExternalIds externalIdsFromJson(const Json* json) {
    if (!json || !json->is_object()) return {};
    return ExternalIds{optionalText(*json, "tmdb"), optionalText(*json, "tvdb"), optionalText(*json, "imdb")};
}

Json personToJson(const Person& p) {
    Json out = Json::object();
    out["name"] = utf8(p.name);
    out["role"] = orNull(p.role);
    out["photo"] = art(p.photo);
    return out;
}
// Only the name is required; a person without role or photo is valid.
Person personFromJson(const Json& j) {
    json::requireObject(j, "person");
    return Person{json::requireText(j, "name"), optionalText(j, "role"), readArt(j, "photo")};
}

Json streamToJson(const MediaStreamInfo& s) {
    Json out = Json::object();
    out["id"] = utf8(s.id);
    out["kind"] = toStdName(s.kind);
    out["codec"] = orNull(s.codec);
    out["language"] = orNull(s.language);
    out["title"] = orNull(s.title);
    out["isDefault"] = s.isDefault;
    out["externalPath"] = orNull(s.externalPath);
    return out;
}
// The id and a known kind are required. A missing isDefault reads as false, the other members stay
// unset.
MediaStreamInfo streamFromJson(const Json& j) {
    json::requireObject(j, "stream");
    MediaStreamInfo s;
    s.id = json::requireText(j, "id");
    s.kind = requireEnum<MediaStreamKind>(j, "kind");
    s.codec = optionalText(j, "codec");
    s.language = optionalText(j, "language");
    s.title = optionalText(j, "title");
    s.isDefault = json::optionalBool(j, "isDefault", false);
    s.externalPath = optionalText(j, "externalPath");
    return s;
}

Json versionToJson(const MediaVersion& v) {
    Json out = Json::object();
    out["id"] = utf8(v.id);
    out["container"] = orNull(v.container);
    out["videoCodec"] = orNull(v.videoCodec);
    out["audioCodec"] = orNull(v.audioCodec);
    out["height"] = orNull(v.height);
    out["bitrateKbps"] = orNull(v.bitrateKbps);
    out["durationSeconds"] = orNull(v.durationSeconds);
    out["streamPath"] = orNull(v.streamPath);
    out["streams"] = writeList(v.streams, streamToJson);
    out["sizeBytes"] = orNull(v.sizeBytes);
    out["hdrFormat"] = orNull(v.hdrFormat);
    out["directPlaySupported"] = orNull(v.directPlaySupported);
    return out;
}
// Only the id is required. A missing "streams" gives a version with no streams, but a single
// unreadable stream fails the version and with it the item detail.
MediaVersion versionFromJson(const Json& j) {
    json::requireObject(j, "version");
    MediaVersion v;
    v.id = json::requireText(j, "id");
    v.container = optionalText(j, "container");
    v.videoCodec = optionalText(j, "videoCodec");
    v.audioCodec = optionalText(j, "audioCodec");
    v.height = optionalInt32(j, "height");
    v.bitrateKbps = optionalInt(j, "bitrateKbps");
    v.durationSeconds = optionalInt32(j, "durationSeconds");
    v.streamPath = optionalText(j, "streamPath");
    v.streams = readList<MediaStreamInfo>(j, "streams", streamFromJson);
    v.sizeBytes = optionalInt(j, "sizeBytes");
    v.hdrFormat = optionalText(j, "hdrFormat");
    // Three states have to survive here: true, false and not stated. json::optionalBool takes a
    // fallback and would merge "not stated" with one of the others, so the member is checked and
    // read by hand.
    if (const Json* direct = json::optionalMember(j, "directPlaySupported")) {
        if (!direct->is_boolean()) throw JsonFormatError("directPlaySupported is not a boolean");
        v.directPlaySupported = direct->get<bool>();
    }
    return v;
}

Json filterToJson(const FilterOption& f) {
    Json out = Json::object();
    out["id"] = utf8(f.id);
    out["name"] = f.name ? Json(toStdName(*f.name)) : Json(nullptr);
    out["category"] = f.category ? Json(toStdName(*f.category)) : Json(nullptr);
    return out;
}
// Returns nullopt where the other readers throw, so that one unusable option doesn't cost the
// whole library. For example, a null name with the category "podcast" leaves both fields unset,
// since optionalEnum doesn't know that category, and isValid then refuses the option. With the
// category "tvShow" one field is set and the option is kept.
std::optional<FilterOption> filterFromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id");
    if (id == j.end() || !id->is_string()) return std::nullopt;
    FilterOption f{QString::fromStdString(id->get<std::string>()), optionalEnum<FilterName>(j, "name"),
                   optionalEnum<MediaCategoryFilter>(j, "category")};
    if (!f.isValid()) return std::nullopt;
    return f;
}

}  // namespace

Json itemRefToJson(const ItemRef& ref) {
    // Members are dumped in the order in which they are assigned, and a test compares the dumped
    // text of this object, so reordering these lines changes the stored form.
    Json out = Json::object();
    out["sourceId"] = utf8(ref.sourceId.value);
    out["kind"] = toStdName(ref.kind);
    out["externalId"] = utf8(ref.id);
    return out;
}

// All three parts are required and the kind must be known. The summary, detail and optional
// reference readers all come through here, so a stricter check would reach each of them. Note that
// the id is stored under "externalId", not "id".
ItemRef itemRefFromJson(const Json& j) {
    json::requireObject(j, "item reference");
    return ItemRef{SourceId{json::requireText(j, "sourceId")}, requireEnum<ItemKind>(j, "kind"),
                   json::requireText(j, "externalId")};
}

Json itemSummaryToJson(const ItemSummary& s) {
    Json out = Json::object();
    out["ref"] = itemRefToJson(s.ref);
    out["title"] = utf8(s.title);
    out["externalIds"] = externalIdsToJson(s.externalIds);
    out["subtitle"] = orNull(s.subtitle);
    out["showTitle"] = orNull(s.showTitle);
    out["year"] = orNull(s.year);
    out["poster"] = art(s.poster);
    out["backdrop"] = art(s.backdrop);
    out["durationSeconds"] = orNull(s.durationSeconds);
    // The user state is always written as an object, even when nothing has been watched; only its
    // two numbers can be null.
    Json state = Json::object();
    state["watched"] = s.userState.watched;
    state["progressSeconds"] = orNull(s.userState.progressSeconds);
    state["unwatchedCount"] = orNull(s.userState.unwatchedCount);
    out["userState"] = std::move(state);
    out["childCount"] = orNull(s.childCount);
    out["index"] = orNull(s.index);
    out["parentIndex"] = orNull(s.parentIndex);
    out["overview"] = orNull(s.overview);
    out["airDate"] = orNull(s.airDate);
    out["defaultVersionId"] = orNull(s.defaultVersionId);
    out["sortTitle"] = orNull(s.sortTitle);
    out["addedAt"] = time(s.addedAt);
    out["lastPlayedAt"] = time(s.lastPlayedAt);
    out["showRef"] = s.showRef ? itemRefToJson(*s.showRef) : Json(nullptr);
    return out;
}

// Only "ref" and "title" are required. Everything else falls back to an unset value, so an entry
// holding just those two reads as a bare, unwatched item. A new field should be read as optional
// as well, or entries stored without it will no longer decode.
ItemSummary itemSummaryFromJson(const Json& j) {
    json::requireObject(j, "item summary");
    ItemSummary s;
    s.ref = itemRefFromJson(json::requireMember(j, "ref"));
    s.title = json::requireText(j, "title");
    s.externalIds = externalIdsFromJson(json::optionalMember(j, "externalIds"));
    s.subtitle = optionalText(j, "subtitle");
    s.showTitle = optionalText(j, "showTitle");
    s.year = optionalInt32(j, "year");
    s.poster = readArt(j, "poster");
    s.backdrop = readArt(j, "backdrop");
    s.durationSeconds = optionalInt32(j, "durationSeconds");
    // Without a stored user state the default one stays in place. If it is present it must be an
    // object, otherwise the summary fails.
    if (const Json* state = json::optionalMember(j, "userState")) {
        json::requireObject(*state, "user state");
        s.userState.watched = json::optionalBool(*state, "watched", false);
        s.userState.progressSeconds = optionalInt32(*state, "progressSeconds");
        s.userState.unwatchedCount = optionalInt32(*state, "unwatchedCount");
    }
    s.childCount = optionalInt32(j, "childCount");
    s.index = optionalInt32(j, "index");
    s.parentIndex = optionalInt32(j, "parentIndex");
    s.overview = optionalText(j, "overview");
    s.airDate = optionalText(j, "airDate");
    s.defaultVersionId = optionalText(j, "defaultVersionId");
    s.sortTitle = optionalText(j, "sortTitle");
    s.addedAt = readTime(j, "addedAt");
    s.lastPlayedAt = readTime(j, "lastPlayedAt");
    s.showRef = optionalRef(j, "showRef");
    return s;
}

// The overview is stored twice, once here and once inside the summary. They are separate fields
// and are read back separately, so neither fills in for the other.
Json itemDetailToJson(const ItemDetail& d) {
    Json out = Json::object();
    out["summary"] = itemSummaryToJson(d.summary);
    out["overview"] = orNull(d.overview);
    out["genres"] = texts(d.genres);
    out["people"] = texts(d.people);
    out["studio"] = orNull(d.studio);
    out["tags"] = texts(d.tags);
    out["rating"] = orNull(d.rating);
    out["versions"] = writeList(d.versions, versionToJson);
    out["cast"] = writeList(d.cast, personToJson);
    out["trailerUrl"] = orNull(d.trailerUrl);
    out["contentRating"] = orNull(d.contentRating);
    out["isFavorite"] = d.isFavorite;
    out["show"] = d.show ? itemRefToJson(*d.show) : Json(nullptr);
    out["season"] = d.season ? itemRefToJson(*d.season) : Json(nullptr);
    out["showBackdrop"] = art(d.showBackdrop);
    out["showPoster"] = art(d.showPoster);
    return out;
}

// Only the summary is required, and it must pass itemSummaryFromJson. Missing lists become empty
// and a missing isFavorite reads as false, but a present version, cast member or reference with a
// wrong shape fails the whole detail.
ItemDetail itemDetailFromJson(const Json& j) {
    json::requireObject(j, "item detail");
    ItemDetail d;
    d.summary = itemSummaryFromJson(json::requireMember(j, "summary"));
    d.overview = optionalText(j, "overview");
    d.genres = readTexts(j, "genres");
    d.people = readTexts(j, "people");
    d.studio = optionalText(j, "studio");
    d.tags = readTexts(j, "tags");
    d.rating = json::optionalNumber(j, "rating");
    d.versions = readList<MediaVersion>(j, "versions", versionFromJson);
    d.cast = readList<Person>(j, "cast", personFromJson);
    d.trailerUrl = optionalText(j, "trailerUrl");
    d.contentRating = optionalText(j, "contentRating");
    d.isFavorite = json::optionalBool(j, "isFavorite", false);
    d.show = optionalRef(j, "show");
    d.season = optionalRef(j, "season");
    d.showBackdrop = readArt(j, "showBackdrop");
    d.showPoster = readArt(j, "showPoster");
    return d;
}

// The reference and the sort options write themselves through their own toJson, so their keys are
// not set here. Filter options use filterToJson above.
Json libraryToJson(const Library& l) {
    Json out = Json::object();
    out["ref"] = l.ref.toJson();
    out["title"] = orNull(l.title);
    out["kind"] = toStdName(l.kind);
    out["scenes"] = l.scenes;
    out["sortOptions"] = writeList(l.sortOptions, [](const SortOption& o) { return o.toJson(); });
    out["filterOptions"] = writeList(l.filterOptions, filterToJson);
    return out;
}

Library libraryFromJson(const Json& j) {
    json::requireObject(j, "library");
    Library l;
    l.ref = LibraryRef::fromJson(json::requireObject(json::requireMember(j, "ref"), "library reference"));
    l.title = optionalText(j, "title");
    // An unknown kind throws, and through decodeLibraries it fails the complete list of libraries,
    // not just this one.
    l.kind = requireEnum<LibraryKind>(j, "kind");
    l.scenes = json::optionalBool(j, "scenes", false);
    // Each element is read into an optional, and the empty ones are left out. The options that
    // remain keep their stored order, and the same is done for the filters below.
    for (auto& option : readList<std::optional<SortOption>>(j, "sortOptions", SortOption::tryFromJson)) {
        if (option) l.sortOptions.push_back(*option);
    }
    for (auto& option : readList<std::optional<FilterOption>>(j, "filterOptions", filterFromJson)) {
        if (option) l.filterOptions.push_back(*option);
    }
    return l;
}

Json collectionToJson(const SourceCollection& c) {
    Json out = Json::object();
    out["sourceId"] = utf8(c.sourceId.value);
    out["id"] = utf8(c.id);
    out["name"] = utf8(c.name);
    out["description"] = orNull(c.description);
    out["smart"] = c.smart;
    out["itemCount"] = c.itemCount;
    out["posters"] = writeList(c.posters, [](const ArtworkRef& a) { return Json(utf8(a.value)); });
    return out;
}

// Source id, id and name are required. The posters are stored as plain texts, without an object
// around them, and are wrapped into ArtworkRef again here.
SourceCollection collectionFromJson(const Json& j) {
    json::requireObject(j, "collection");
    SourceCollection c;
    c.sourceId = SourceId{json::requireText(j, "sourceId")};
    c.id = json::requireText(j, "id");
    c.name = json::requireText(j, "name");
    c.description = optionalText(j, "description");
    c.smart = json::optionalBool(j, "smart", false);
    // A missing count reads as 0, so afterwards it can't be told from an empty collection.
    c.itemCount = static_cast<int>(optionalInt(j, "itemCount").value_or(0));
    for (const auto& text : readTexts(j, "posters")) c.posters.push_back(ArtworkRef{text});
    return c;
}

Json encodeDetail(const ItemDetail& detail) {
    return itemDetailToJson(detail);
}
ItemDetail decodeDetail(const Json& data) {
    return itemDetailFromJson(data);
}

Json encodeSummaries(const std::vector<ItemSummary>& items) {
    return writeList(items, itemSummaryToJson);
}
std::vector<ItemSummary> decodeSummaries(const Json& data) {
    return readTopList<ItemSummary>(data, itemSummaryFromJson);
}

Json encodeSummaryPage(const Page<ItemSummary>& page) {
    Json out = Json::object();
    out["items"] = encodeSummaries(page.items);
    out["nextCursor"] = page.nextCursor ? Json(utf8(page.nextCursor->value)) : Json(nullptr);
    out["total"] = orNull(page.total);
    return out;
}
// The page has to be an object, so a bare list as written by encodeSummaries is refused. A missing
// "items" gives an empty page, where decodeSummaries would throw for data that is no list.
Page<ItemSummary> decodeSummaryPage(const Json& data) {
    json::requireObject(data, "page");
    Page<ItemSummary> page;
    page.items = readList<ItemSummary>(data, "items", itemSummaryFromJson);
    // The cursor is set only when text was stored; null leaves it unset, matching how
    // encodeSummaryPage writes a page without one.
    if (auto cursor = optionalText(data, "nextCursor")) page.nextCursor = Cursor{*cursor};
    page.total = optionalInt32(data, "total");
    return page;
}

Json encodeLibraries(const std::vector<Library>& libraries) {
    return writeList(libraries, libraryToJson);
}
std::vector<Library> decodeLibraries(const Json& data) {
    return readTopList<Library>(data, libraryFromJson);
}

Json encodeCollections(const std::vector<SourceCollection>& collections) {
    return writeList(collections, collectionToJson);
}
std::vector<SourceCollection> decodeCollections(const Json& data) {
    return readTopList<SourceCollection>(data, collectionFromJson);
}

// RankedItem writes its own members and is handed the summary writer for the item inside it.
// decodeRanked passes the matching reader, and the two have to be changed together so that the
// nested item keeps one form.
Json encodeRanked(const std::vector<RankedItem>& items) {
    return writeList(items, [](const RankedItem& r) { return r.toJson(itemSummaryToJson); });
}
std::vector<RankedItem> decodeRanked(const Json& data) {
    return readTopList<RankedItem>(data, [](const Json& j) { return RankedItem::fromJson(j, itemSummaryFromJson); });
}

}  // namespace tavro
