#include "player/core/sources/source_cache/record_codecs.h"

#include "player/foundation/json/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro {
namespace {

const SourceId kSource{QStringLiteral("a:p:s")};

// Through the stored text and back, as the persistent cache does.
Json stored(const Json& data) {
    return parseJson(dumpJsonBytes(data));
}

ItemSummary fullSummary() {
    ItemSummary s;
    s.ref = ItemRef{kSource, ItemKind::episode, QStringLiteral("e1")};
    s.title = QStringLiteral("Pilot");
    s.externalIds.tvdb = QStringLiteral("42");
    s.showRef = ItemRef{kSource, ItemKind::show, QStringLiteral("sh")};
    s.year = 2020;
    s.poster = ArtworkRef{QStringLiteral("/p.jpg")};
    s.userState = UserState{true, 30, std::nullopt};
    s.index = 1;
    s.parentIndex = 2;
    s.addedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    return s;
}

TEST(RecordCodecs, EveryAnswerKindRoundTripsThroughStoredText) {
    ItemDetail detail;
    detail.summary = fullSummary();
    detail.genres = {QStringLiteral("Drama")};
    detail.rating = 7.5;
    MediaVersion version;
    version.id = QStringLiteral("v1");
    version.height = 1080;
    version.directPlaySupported = false;
    version.streams.push_back(MediaStreamInfo{QStringLiteral("a1"), MediaStreamKind::subtitle, std::nullopt,
                                              QStringLiteral("en"), std::nullopt, true, std::nullopt});
    detail.versions = {version};
    detail.cast = {Person{QStringLiteral("Ann"), QStringLiteral("Lead"), std::nullopt}};
    detail.isFavorite = true;
    detail.season = ItemRef{kSource, ItemKind::season, QStringLiteral("s1")};
    EXPECT_EQ(decodeDetail(stored(encodeDetail(detail))), detail);

    Page<ItemSummary> page{{fullSummary(), fullSummary()}, Cursor{QStringLiteral("c2")}, 10};
    EXPECT_EQ(decodeSummaryPage(stored(encodeSummaryPage(page))), page);
    EXPECT_EQ(decodeSummaries(stored(encodeSummaries(page.items))), page.items);

    Library library;
    library.ref = LibraryRef{kSource, QStringLiteral("L1")};
    library.kind = LibraryKind::shows;
    library.sortOptions = {SortOption{QStringLiteral("t"), SortName::title, false, SharedSort::title}};
    library.filterOptions = {FilterOption{QStringLiteral("f"), FilterName::unwatched, std::nullopt}};
    EXPECT_EQ(decodeLibraries(stored(encodeLibraries({library}))), std::vector<Library>{library});

    SourceCollection collection{kSource, QStringLiteral("c"), QStringLiteral("Best"), std::nullopt, true, 3,
                                {ArtworkRef{QStringLiteral("x")}}};
    EXPECT_EQ(decodeCollections(stored(encodeCollections({collection}))), std::vector<SourceCollection>{collection});
    std::vector<RankedItem> ranked{RankedItem{fullSummary(), 1}};
    EXPECT_EQ(decodeRanked(stored(encodeRanked(ranked))), ranked);
}

TEST(RecordCodecs, SummaryFormAndDefaults) {
    ItemSummary bare;
    bare.ref = ItemRef{kSource, ItemKind::movie, QStringLiteral("m")};
    bare.title = QStringLiteral("M");
    const Json json = itemSummaryToJson(bare);
    EXPECT_TRUE(json["externalIds"].is_null());
    EXPECT_EQ(dumpJson(json["ref"]), R"({"sourceId":"a:p:s","kind":"movie","externalId":"m"})");
    EXPECT_EQ(dumpJson(json["userState"]), R"({"watched":false,"progressSeconds":null,"unwatchedCount":null})");
    EXPECT_EQ(itemSummaryToJson(fullSummary())["addedAt"], "2023-11-14T22:13:20.123Z");

    Json minimal = Json{{"ref", json["ref"]}, {"title", "M"}};
    auto read = itemSummaryFromJson(minimal);
    EXPECT_FALSE(read.userState.watched);
    EXPECT_TRUE(read.externalIds.isEmpty());
    EXPECT_EQ(read, bare);
}

TEST(RecordCodecs, WrongShapesFailAndUnknownFilterOptionsAreSkipped) {
    const Json summary = itemSummaryToJson(fullSummary());
    const Json wrong[] = {
        Json(nullptr),
        Json{{"title", "no ref"}},
        Json{{"ref", Json{{"sourceId", "a:p:s"}, {"kind", "album"}, {"externalId", "x"}}}, {"title", "t"}},
        Json{{"ref", summary["ref"]}, {"title", 5}},
    };
    for (const auto& data : wrong) EXPECT_THROW(itemSummaryFromJson(data), JsonFormatError) << data.dump();
    EXPECT_THROW(decodeSummaries(Json::object()), JsonFormatError);
    EXPECT_THROW(decodeSummaryPage(Json::array()), JsonFormatError);

    Library library;
    library.ref = LibraryRef{kSource, QStringLiteral("L1")};
    Json stored = libraryToJson(library);
    stored["filterOptions"] = Json::array({Json{{"id", "both"}, {"name", "unwatched"}, {"category", "movie"}},
                                           Json{{"id", "neither"}, {"name", nullptr}, {"category", "podcast"}},
                                           Json{{"id", "ok"}, {"name", nullptr}, {"category", "tvShow"}}});
    auto read = libraryFromJson(stored);
    ASSERT_EQ(read.filterOptions.size(), 1u);
    EXPECT_EQ(read.filterOptions[0].id, QStringLiteral("ok"));
    stored["kind"] = "music";
    EXPECT_THROW(libraryFromJson(stored), JsonFormatError);
}


// Every member of every record set, so the golden texts below show each one.
ItemSummary everyMemberSummary() {
    ItemSummary s;
    s.ref = ItemRef{kSource, ItemKind::episode, QStringLiteral("e1")};
    s.title = QStringLiteral("Pilot");
    s.externalIds = ExternalIds{QStringLiteral("11"), QStringLiteral("22"), QStringLiteral("tt3")};
    s.showRef = ItemRef{kSource, ItemKind::show, QStringLiteral("sh")};
    s.subtitle = QStringLiteral("S1 · E2");
    s.showTitle = QStringLiteral("Shore");
    s.year = 2020;
    s.poster = ArtworkRef{QStringLiteral("/p.jpg")};
    s.backdrop = ArtworkRef{QStringLiteral("/b.jpg")};
    s.durationSeconds = 2700;
    s.userState = UserState{true, 30, 4};
    s.childCount = 8;
    s.index = 2;
    s.parentIndex = 1;
    s.overview = QStringLiteral("It starts.");
    s.airDate = QStringLiteral("2020-01-02");
    s.defaultVersionId = QStringLiteral("v1");
    s.sortTitle = QStringLiteral("pilot");
    s.addedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    s.lastPlayedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC);
    return s;
}

ItemDetail everyMemberDetail() {
    ItemDetail d;
    d.summary = everyMemberSummary();
    d.overview = QStringLiteral("Long text.");
    d.genres = {QStringLiteral("Drama"), QStringLiteral("Sea")};
    d.people = {QStringLiteral("Ann")};
    d.studio = QStringLiteral("Dock");
    d.tags = {QStringLiteral("boats")};
    d.rating = 7.5;
    MediaVersion v;
    v.id = QStringLiteral("v1");
    v.container = QStringLiteral("mkv");
    v.videoCodec = QStringLiteral("hevc");
    v.audioCodec = QStringLiteral("eac3");
    v.height = 2160;
    v.bitrateKbps = 40'000'000'000;
    v.durationSeconds = 2700;
    v.streamPath = QStringLiteral("/s/v1");
    v.streams = {MediaStreamInfo{QStringLiteral("a1"), MediaStreamKind::audio, QStringLiteral("eac3"),
                                 QStringLiteral("en"), QStringLiteral("Main"), true, std::nullopt},
                 MediaStreamInfo{QStringLiteral("t1"), MediaStreamKind::subtitle, QStringLiteral("srt"),
                                 QStringLiteral("de"), QStringLiteral("Forced"), false, QStringLiteral("/x.srt")}};
    v.sizeBytes = 8'000'000'000;
    v.hdrFormat = QStringLiteral("HDR10");
    v.directPlaySupported = true;
    d.versions = {v};
    d.cast = {Person{QStringLiteral("Ann"), QStringLiteral("Lead"), ArtworkRef{QStringLiteral("/ann.jpg")}}};
    d.trailerUrl = QStringLiteral("https://t/1");
    d.contentRating = QStringLiteral("12");
    d.isFavorite = true;
    d.show = ItemRef{kSource, ItemKind::show, QStringLiteral("sh")};
    d.season = ItemRef{kSource, ItemKind::season, QStringLiteral("s1")};
    d.showBackdrop = ArtworkRef{QStringLiteral("/sb.jpg")};
    d.showPoster = ArtworkRef{QStringLiteral("/sp.jpg")};
    return d;
}

Library everyMemberLibrary() {
    Library l;
    l.ref = LibraryRef{kSource, QStringLiteral("L1")};
    l.title = QStringLiteral("Shows");
    l.kind = LibraryKind::shows;
    l.scenes = true;
    l.sortOptions = {SortOption{QStringLiteral("t"), SortName::title, false, SharedSort::title},
                     SortOption{QStringLiteral("r"), SortName::random, true, std::nullopt}};
    l.filterOptions = {FilterOption{QStringLiteral("f"), FilterName::unwatched, std::nullopt},
                       FilterOption{QStringLiteral("c"), std::nullopt, MediaCategoryFilter::animeSeries}};
    return l;
}

SourceCollection everyMemberCollection() {
    return SourceCollection{kSource,
                            QStringLiteral("c"),
                            QStringLiteral("Best"),
                            QStringLiteral("Picked"),
                            true,
                            3,
                            {ArtworkRef{QStringLiteral("x")}, ArtworkRef{QStringLiteral("y")}}};
}

// The stored texts. The cache on disk is read back by later versions, so not
// one byte of these may change.
const std::string kSummaryText =
    R"({"ref":{"sourceId":"a:p:s","kind":"episode","externalId":"e1"},"title":"Pilot",)"
    R"("externalIds":{"tmdb":"11","tvdb":"22","imdb":"tt3"},"subtitle":"S1 · E2","showTitle":"Shore",)"
    R"("year":2020,"poster":"/p.jpg","backdrop":"/b.jpg","durationSeconds":2700,)"
    R"("userState":{"watched":true,"progressSeconds":30,"unwatchedCount":4},"childCount":8,"index":2,)"
    R"("parentIndex":1,"overview":"It starts.","airDate":"2020-01-02","defaultVersionId":"v1",)"
    R"("sortTitle":"pilot","addedAt":"2023-11-14T22:13:20.123Z","lastPlayedAt":"2023-11-14T22:15:00.000Z",)"
    R"("showRef":{"sourceId":"a:p:s","kind":"show","externalId":"sh"}})";
const std::string kBareSummaryText =
    R"({"ref":{"sourceId":"","kind":"movie","externalId":""},"title":"","externalIds":null,"subtitle":null,)"
    R"("showTitle":null,"year":null,"poster":null,"backdrop":null,"durationSeconds":null,)"
    R"("userState":{"watched":false,"progressSeconds":null,"unwatchedCount":null},"childCount":null,)"
    R"("index":null,"parentIndex":null,"overview":null,"airDate":null,"defaultVersionId":null,)"
    R"("sortTitle":null,"addedAt":null,"lastPlayedAt":null,"showRef":null})";
const std::string kDetailText =
    R"({"summary":)" + kSummaryText +
    R"(,"overview":"Long text.","genres":["Drama","Sea"],"people":["Ann"],"studio":"Dock","tags":["boats"],)"
    R"("rating":7.5,"versions":[{"id":"v1","container":"mkv","videoCodec":"hevc","audioCodec":"eac3",)"
    R"("height":2160,"bitrateKbps":40000000000,"durationSeconds":2700,"streamPath":"/s/v1","streams":[)"
    R"({"id":"a1","kind":"audio","codec":"eac3","language":"en","title":"Main","isDefault":true,)"
    R"("externalPath":null},)"
    R"({"id":"t1","kind":"subtitle","codec":"srt","language":"de","title":"Forced","isDefault":false,)"
    R"("externalPath":"/x.srt"}],)"
    R"("sizeBytes":8000000000,"hdrFormat":"HDR10","directPlaySupported":true}],)"
    R"("cast":[{"name":"Ann","role":"Lead","photo":"/ann.jpg"}],"trailerUrl":"https://t/1",)"
    R"("contentRating":"12","isFavorite":true,"show":{"sourceId":"a:p:s","kind":"show","externalId":"sh"},)"
    R"("season":{"sourceId":"a:p:s","kind":"season","externalId":"s1"},"showBackdrop":"/sb.jpg",)"
    R"("showPoster":"/sp.jpg"})";
const std::string kBareDetailText =
    R"({"summary":)" + kBareSummaryText +
    R"(,"overview":null,"genres":[],"people":[],"studio":null,"tags":[],"rating":null,"versions":[],)"
    R"("cast":[],"trailerUrl":null,"contentRating":null,"isFavorite":false,"show":null,"season":null,)"
    R"("showBackdrop":null,"showPoster":null})";
const std::string kLibrariesText =
    R"([{"ref":{"sourceId":"a:p:s","id":"L1"},"title":"Shows","kind":"shows","scenes":true,"sortOptions":[)"
    R"({"id":"t","name":"title","descendingByDefault":false,"shared":"title"},)"
    R"({"id":"r","name":"random","descendingByDefault":true,"shared":null}],"filterOptions":[)"
    R"({"id":"f","name":"unwatched","category":null},{"id":"c","name":null,"category":"animeSeries"}]},)"
    R"({"ref":{"sourceId":"","id":""},"title":null,"kind":"movies","scenes":false,"sortOptions":[],)"
    R"("filterOptions":[]}])";
const std::string kCollectionsText =
    R"([{"sourceId":"a:p:s","id":"c","name":"Best","description":"Picked","smart":true,"itemCount":3,)"
    R"("posters":["x","y"]},)"
    R"({"sourceId":"","id":"","name":"","description":null,"smart":false,"itemCount":0,"posters":[]}])";

// One kind of cached answer: its stored text with every member set, and how
// the cache reads such a text back.
struct AnswerKind {
    const char* name;
    std::function<Json()> encodeFull;
    std::string golden;
    std::function<Json(const Json&)> decodeAndEncode;
    std::function<bool(const Json&)> decodesToFull;
};

template <typename T>
AnswerKind answerKind(const char* name, T full, Json (*encode)(const T&), T (*decode)(const Json&),
                      std::string golden) {
    return AnswerKind{name, [=] { return encode(full); }, std::move(golden),
                      [=](const Json& data) { return encode(decode(data)); },
                      [=](const Json& data) { return decode(data) == full; }};
}

const std::vector<AnswerKind>& answerKinds() {
    static const std::vector<AnswerKind> kinds{
        answerKind<ItemDetail>("detail", everyMemberDetail(), encodeDetail, decodeDetail, kDetailText),
        answerKind<ItemDetail>("bare detail", ItemDetail{}, encodeDetail, decodeDetail, kBareDetailText),
        answerKind<std::vector<ItemSummary>>("summaries", {everyMemberSummary(), ItemSummary{}}, encodeSummaries,
                                             decodeSummaries, "[" + kSummaryText + "," + kBareSummaryText + "]"),
        answerKind<Page<ItemSummary>>("page", {{everyMemberSummary()}, Cursor{QStringLiteral("c2")}, 10},
                                      encodeSummaryPage, decodeSummaryPage,
                                      R"({"items":[)" + kSummaryText + R"(],"nextCursor":"c2","total":10})"),
        answerKind<Page<ItemSummary>>("last page", {}, encodeSummaryPage, decodeSummaryPage,
                                      R"({"items":[],"nextCursor":null,"total":null})"),
        answerKind<std::vector<Library>>("libraries", {everyMemberLibrary(), Library{}}, encodeLibraries,
                                         decodeLibraries, kLibrariesText),
        answerKind<std::vector<SourceCollection>>("collections", {everyMemberCollection(), SourceCollection{}},
                                                  encodeCollections, decodeCollections, kCollectionsText),
        answerKind<std::vector<RankedItem>>("ranked", {RankedItem{everyMemberSummary(), 1}}, encodeRanked,
                                            decodeRanked, R"([{"item":)" + kSummaryText + R"(,"rank":1}])"),
    };
    return kinds;
}

const AnswerKind& kindNamed(const std::string& name) {
    for (const auto& kind : answerKinds()) {
        if (kind.name == name) return kind;
    }
    throw std::logic_error("no answer kind " + name);
}

TEST(RecordCodecs, EveryAnswerKindIsStoredAsItsGoldenText) {
    for (const auto& kind : answerKinds()) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(dumpJson(kind.encodeFull()), kind.golden);
        EXPECT_TRUE(kind.decodesToFull(parseJson(kind.golden)));
        EXPECT_EQ(dumpJson(kind.decodeAndEncode(parseJson(kind.golden))), kind.golden);
    }
}

// One change to a stored text: the member at `path` set to the JSON `value`,
// or removed when `value` is null. The path "" stands for the whole text.
Json edited(Json text, const std::string& path, const char* value) {
    const Json::json_pointer at(path);
    Json op = Json{{"op", "remove"}, {"path", path}};
    if (value) {
        op["op"] = text.contains(at) ? "replace" : "add";
        op["value"] = parseJson(std::string_view(value));
    }
    return text.patch(Json::array({op}));
}

struct Refusal {
    const char* kind;
    const char* path;
    const char* value;  // null: the member removed
};

TEST(RecordCodecs, StoredTextsOfTheWrongShapeAreRefused) {
    const Refusal refusals[] = {
        {"detail", "", "[]"},
        {"detail", "", "null"},
        {"detail", "/summary", nullptr},
        {"detail", "/summary", "null"},
        {"detail", "/summary/ref", nullptr},
        {"detail", "/summary/ref", R"("e1")"},
        {"detail", "/summary/ref/sourceId", nullptr},
        {"detail", "/summary/ref/kind", R"("album")"},
        {"detail", "/summary/ref/kind", "3"},
        {"detail", "/summary/ref/externalId", "7"},
        {"detail", "/summary/title", nullptr},
        {"detail", "/summary/title", "5"},
        {"detail", "/summary/title", "null"},
        {"detail", "/summary/externalIds/imdb", "3"},
        {"detail", "/summary/year", R"("2020")"},
        {"detail", "/summary/year", "2020.0"},
        {"detail", "/summary/poster", "{}"},
        {"detail", "/summary/userState", "true"},
        {"detail", "/summary/userState/watched", "1"},
        {"detail", "/summary/userState/unwatchedCount", R"("4")"},
        {"detail", "/summary/addedAt", R"("yesterday")"},
        {"detail", "/summary/lastPlayedAt", "1700000100000"},
        {"detail", "/summary/showRef", R"("sh")"},
        {"detail", "/summary/showRef/kind", R"("album")"},
        {"detail", "/overview", "[]"},
        {"detail", "/genres", R"("Drama")"},
        {"detail", "/people/0", "1"},
        {"detail", "/rating", R"("7.5")"},
        {"detail", "/versions", "{}"},
        {"detail", "/versions/0", R"("v1")"},
        {"detail", "/versions/0/id", nullptr},
        {"detail", "/versions/0/height", R"("2160")"},
        {"detail", "/versions/0/bitrateKbps", "1.5"},
        {"detail", "/versions/0/streams", "{}"},
        {"detail", "/versions/0/streams/0/kind", R"("video")"},
        {"detail", "/versions/0/streams/0/kind", nullptr},
        {"detail", "/versions/0/streams/0/isDefault", R"("true")"},
        {"detail", "/versions/0/directPlaySupported", R"("yes")"},
        {"detail", "/cast/0", R"("Ann")"},
        {"detail", "/cast/0/name", nullptr},
        {"detail", "/cast/0/photo", "1"},
        {"detail", "/isFavorite", "1"},
        {"detail", "/show", "[]"},
        {"detail", "/season/kind", R"("album")"},
        {"detail", "/showPoster", "true"},
        {"summaries", "", "{}"},
        {"summaries", "/0/ref/kind", R"("album")"},
        {"summaries", "/1", "null"},
        {"page", "", "[]"},
        {"page", "/items", "{}"},
        {"page", "/items/0/title", nullptr},
        {"page", "/nextCursor", "2"},
        {"page", "/total", R"("10")"},
        {"libraries", "", "{}"},
        {"libraries", "/0", R"("L1")"},
        {"libraries", "/0/ref", nullptr},
        {"libraries", "/0/ref", R"("L1")"},
        {"libraries", "/0/ref/id", nullptr},
        {"libraries", "/0/kind", R"("music")"},
        {"libraries", "/0/kind", nullptr},
        {"libraries", "/0/title", "5"},
        {"libraries", "/0/scenes", R"("no")"},
        {"libraries", "/0/sortOptions", "{}"},
        {"libraries", "/0/sortOptions/0/descendingByDefault", R"("no")"},
        {"libraries", "/0/sortOptions/0/shared", R"("alphabet")"},
        {"libraries", "/0/filterOptions", R"("f")"},
        {"collections", "", R"("x")"},
        {"collections", "/0", "[]"},
        {"collections", "/0/sourceId", nullptr},
        {"collections", "/0/name", nullptr},
        {"collections", "/0/description", "1"},
        {"collections", "/0/smart", R"("yes")"},
        {"collections", "/0/itemCount", R"("3")"},
        {"collections", "/0/itemCount", "3.0"},
        {"collections", "/0/posters", R"("x")"},
        {"collections", "/0/posters/0", "5"},
        {"ranked", "", "{}"},
        {"ranked", "/0/item", nullptr},
        {"ranked", "/0/rank", nullptr},
        {"ranked", "/0/rank", R"("1")"},
        {"ranked", "/0/item/ref/kind", R"("album")"},
    };
    for (const auto& r : refusals) {
        const AnswerKind& kind = kindNamed(r.kind);
        const Json data = edited(parseJson(kind.golden), r.path, r.value);
        EXPECT_THROW(kind.decodeAndEncode(data), JsonFormatError) << r.kind << " " << r.path << " " << dumpJson(data);
    }
}

struct Leniency {
    const char* kind;
    const char* path;
    const char* value;       // null: the member removed
    const char* readPath;    // where the decoded answer differs from the golden one
    const char* readValue;   // null: it does not differ
};

TEST(RecordCodecs, WhatStoredTextsMayLackOrAddAndHowItReads) {
    const Leniency cases[] = {
        {"detail", "/summary/extra", "1", "", nullptr},
        {"detail", "/genres", nullptr, "/genres", "[]"},
        {"detail", "/genres", "null", "/genres", "[]"},
        {"detail", "/versions", nullptr, "/versions", "[]"},
        {"detail", "/cast", "null", "/cast", "[]"},
        {"detail", "/isFavorite", nullptr, "/isFavorite", "false"},
        {"detail", "/rating", "7", "/rating", "7.0"},
        {"detail", "/summary/externalIds", R"("x")", "/summary/externalIds", "null"},
        {"detail", "/summary/externalIds", nullptr, "/summary/externalIds", "null"},
        {"detail", "/summary/externalIds", R"({"tmdb":null})", "/summary/externalIds", "null"},
        {"detail", "/summary/externalIds/tvdb", nullptr, "/summary/externalIds/tvdb", "null"},
        {"detail", "/summary/userState", nullptr, "/summary/userState",
         R"({"watched":false,"progressSeconds":null,"unwatchedCount":null})"},
        {"detail", "/summary/userState/watched", "null", "/summary/userState/watched", "false"},
        {"detail", "/summary/addedAt", R"("2023-11-14T23:13:20.123+01:00")", "/summary/addedAt",
         R"("2023-11-14T22:13:20.123Z")"},
        {"detail", "/summary/addedAt", R"("2023-11-14T22:13:20Z")", "/summary/addedAt", R"("2023-11-14T22:13:20.000Z")"},
        {"detail", "/summary/showRef", nullptr, "/summary/showRef", "null"},
        {"detail", "/versions/0/directPlaySupported", nullptr, "/versions/0/directPlaySupported", "null"},
        {"detail", "/versions/0/streams/0/isDefault", nullptr, "/versions/0/streams/0/isDefault", "false"},
        {"summaries", "/0/extra", "1", "", nullptr},
        {"page", "/nextCursor", nullptr, "/nextCursor", "null"},
        {"page", "/items", nullptr, "/items", "[]"},
        {"libraries", "/0/scenes", nullptr, "/0/scenes", "false"},
        {"libraries", "/0/sortOptions", nullptr, "/0/sortOptions", "[]"},
        {"libraries", "/0/sortOptions/0/name", R"("alphabet")", "/0/sortOptions/0", nullptr},
        {"libraries", "/0/sortOptions/0/id", "1", "/0/sortOptions/0", nullptr},
        {"libraries", "/0/sortOptions/0", R"("t")", "/0/sortOptions/0", nullptr},
        {"libraries", "/0/filterOptions/1/category", R"("podcast")", "/0/filterOptions/1", nullptr},
        {"libraries", "/0/filterOptions/0/category", R"("movie")", "/0/filterOptions/0", nullptr},
        {"libraries", "/0/filterOptions/0/id", nullptr, "/0/filterOptions/0", nullptr},
        {"libraries", "/0/filterOptions/0/name", "5", "/0/filterOptions/0", nullptr},
        {"libraries", "/0/filterOptions/0", "7", "/0/filterOptions/0", nullptr},
        {"collections", "/0/itemCount", nullptr, "/0/itemCount", "0"},
        {"collections", "/0/itemCount", "null", "/0/itemCount", "0"},
        {"collections", "/0/posters", nullptr, "/0/posters", "[]"},
        {"ranked", "/0/item/userState", nullptr, "/0/item/userState",
         R"({"watched":false,"progressSeconds":null,"unwatchedCount":null})"},
    };
    for (const auto& c : cases) {
        const AnswerKind& kind = kindNamed(c.kind);
        const Json golden = parseJson(kind.golden);
        // A path with no value stands for an entry of a list that is skipped.
        const Json expected = std::string(c.readPath).empty() ? golden : edited(golden, c.readPath, c.readValue);
        const Json data = edited(golden, c.path, c.value);
        try {
            EXPECT_EQ(dumpJson(kind.decodeAndEncode(data)), dumpJson(expected)) << c.kind << " " << dumpJson(data);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.kind << " " << dumpJson(data) << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace tavro
