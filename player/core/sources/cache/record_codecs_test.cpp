/*
 * Checks the record codecs in three ways: whole answers survive a trip through stored text, absent
 * members read as defaults, and wrong shapes throw while unusable filter options are skipped. The
 * round trips compare with the records' own equality, so a field that is written but not read back
 * shows up only if the sample gives it a value other than its default.
 */
#include "player/core/sources/cache/record_codecs.h"

#include "player/foundation/json/json.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

const SourceId kSource{QStringLiteral("a:p:s")};

// Through the stored text and back, as the persistent cache does.
Json stored(const Json& data) {
    // Dumping and parsing again matters, because comparing the Json value in memory would not show
    // what the text form loses.
    return parseJson(dumpJsonBytes(data));
}

// Mixes set and unset optionals so that one sample covers both the value and the null path. When a
// field is added to the summary codec, give it a value here, otherwise the round trip can't notice
// that it is lost.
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
    // The 123 ms are there on purpose: a time format without fractions would bring back a
    // different value and fail the comparison.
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
    // Set to false and not left unset, so that a reader which confuses "no" with "not stated"
    // fails the comparison.
    version.directPlaySupported = false;
    version.streams.push_back(MediaStreamInfo{QStringLiteral("a1"), MediaStreamKind::subtitle, std::nullopt,
                                              QStringLiteral("en"), std::nullopt, true, std::nullopt});
    detail.versions = {version};
    detail.cast = {Person{QStringLiteral("Ann"), QStringLiteral("Lead"), std::nullopt}};
    detail.isFavorite = true;
    detail.season = ItemRef{kSource, ItemKind::season, QStringLiteral("s1")};
    EXPECT_EQ(decodeDetail(stored(encodeDetail(detail))), detail);

    // The same page is used for both forms: as an object with cursor and total, and below as the
    // bare list of its items.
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

// Pins down the exact stored text, including member order and explicit nulls, and then reads an
// entry that has only the required members.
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
    // The bare item equals one read without any optional member, so leaving a member out means the
    // same as the field's default.
    EXPECT_EQ(read, bare);
}

TEST(RecordCodecs, WrongShapesFailAndUnknownFilterOptionsAreSkipped) {
    const Json summary = itemSummaryToJson(fullSummary());
    // In turn: no object at all, a missing reference, a kind that isn't known, and a title of the
    // wrong type.
    const Json wrong[] = {
        Json(nullptr),
        Json{{"title", "no ref"}},
        Json{{"ref", Json{{"sourceId", "a:p:s"}, {"kind", "album"}, {"externalId", "x"}}}, {"title", "t"}},
        Json{{"ref", summary["ref"]}, {"title", 5}},
    };
    for (const auto& data : wrong) EXPECT_THROW(itemSummaryFromJson(data), JsonFormatError) << data.dump();
    // The two top-level forms are not interchangeable: a list decoder refuses an object, and the
    // page decoder refuses a list.
    EXPECT_THROW(decodeSummaries(Json::object()), JsonFormatError);
    EXPECT_THROW(decodeSummaryPage(Json::array()), JsonFormatError);

    Library library;
    library.ref = LibraryRef{kSource, QStringLiteral("L1")};
    Json stored = libraryToJson(library);
    // Only the last option has exactly one of name and category. The first has both, and the
    // second has neither, because "podcast" is not a known category and reads as unset.
    stored["filterOptions"] = Json::array({Json{{"id", "both"}, {"name", "unwatched"}, {"category", "movie"}},
                                           Json{{"id", "neither"}, {"name", nullptr}, {"category", "podcast"}},
                                           Json{{"id", "ok"}, {"name", nullptr}, {"category", "tvShow"}}});
    auto read = libraryFromJson(stored);
    ASSERT_EQ(read.filterOptions.size(), 1u);
    EXPECT_EQ(read.filterOptions[0].id, QStringLiteral("ok"));
    // The same library was read without error just before, so the throw can only come from the
    // changed kind.
    stored["kind"] = "music";
    EXPECT_THROW(libraryFromJson(stored), JsonFormatError);
}

}  // namespace
}  // namespace tavro
