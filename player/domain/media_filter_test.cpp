/*
 * Checks the text and JSON forms in which a library sort and a saved filter are stored, and what
 * comes back when the stored text is damaged. Sorts go through encode and decode, and filters
 * through toJson and fromJson, which carry the sort as one encoded string. The random seed takes
 * part in equality but is in neither form, so two filters that differ only by seed become equal
 * once stored.
 */
#include "player/domain/media_filter.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(LibrarySort, EncodeAndDecode) {
    const LibrarySort byTitle{SortField::title, SortDirection::asc, std::nullopt};
    EXPECT_EQ(byTitle.encode(), QStringLiteral("TITLE:ASC"));
    // Every field is paired with both directions, so a new enumerator without a working wire name
    // fails here.
    for (const auto field : enumValues<SortField>()) {
        for (const auto direction : enumValues<SortDirection>()) {
            const LibrarySort s{field, direction, std::nullopt};
            EXPECT_EQ(LibrarySort::decode(s.encode()), s) << s.encode().toStdString();
        }
    }
    // Seed 123 is lost on the way: the text holds only field and direction, so decoding gives
    // random without a seed.
    const LibrarySort random{SortField::random, SortDirection::desc, 123};
    EXPECT_EQ(LibrarySort::decode(random.encode()), (LibrarySort{SortField::random, SortDirection::desc, std::nullopt}));

    const LibrarySort fallback;
    // A half that is valid is not kept: "TITLE:up" gives addedAt descending, not title. Wire names
    // are case-sensitive, so "title" is as unknown as "up".
    for (const auto* bad : {"", "TITLE", "TITLE:ASC:X", "title:ASC", "TITLE:up", ":"}) {
        EXPECT_EQ(LibrarySort::decode(QString::fromLatin1(bad)), fallback) << bad;
    }
    EXPECT_EQ(LibrarySort::decode(std::nullopt), fallback);
    EXPECT_EQ(fallback.toString(), QStringLiteral("LibrarySort(ADDED_AT, DESC, seed: null)"));
}

TEST(MediaFilter, JsonFormAndFallbacks) {
    const MediaFilter f{MediaKind::shows, MediaCategoryFilter::animeSeries, WatchScope::unwatched,
                        LibrarySort{SortField::rating, SortDirection::asc, 99}};
    EXPECT_EQ(f.toJson().dump(), R"({"kind":"shows","category":"animeSeries","watch":"unwatched","sort":"RATING:ASC"})");
    EXPECT_EQ(MediaFilter{}.toJson().dump(), R"({"kind":"movies","category":null,"watch":"all","sort":"ADDED_AT:DESC"})");

    struct Row {
        const char* json;
        MediaFilter expected;
    };
    // The kind is settled before the category is judged. "movie" is dropped under shows, yet kept
    // in the second row, where the unknown "series" has already fallen back to movies.
    const Row rows[] = {
        {R"({"kind":"shows","category":"movie","watch":"all","sort":"TITLE:ASC"})",
         {MediaKind::shows, std::nullopt, WatchScope::all, {SortField::title, SortDirection::asc, std::nullopt}}},
        {R"({"kind":"series","category":"movie","watch":"nope","sort":"junk"})",
         {MediaKind::movies, MediaCategoryFilter::movie, WatchScope::all, {}}},
        {R"({})", {}},
        {R"({"kind":null,"category":"bogus","watch":"favorites","sort":null})",
         {MediaKind::movies, std::nullopt, WatchScope::favorites, {}}},
    };
    for (const auto& row : rows) EXPECT_EQ(MediaFilter::fromJson(Json::parse(row.json)), row.expected) << row.json;
    // Unlike an unknown name, a value of the wrong JSON type is an error, not a fallback.
    EXPECT_THROW(MediaFilter::fromJson(Json::parse(R"({"kind":1})")), JsonFormatError);
    EXPECT_THROW(MediaFilter::fromJson(Json::parse(R"({"sort":{"field":"TITLE"}})")), JsonFormatError);
}

TEST(MediaFilter, SeedMattersUntilStored) {
    MediaFilter a;
    a.sort = LibrarySort{SortField::random, SortDirection::desc, 1};
    MediaFilter b = a.copyWith({.sort = LibrarySort{SortField::random, SortDirection::desc, 2}});
    EXPECT_NE(a, b);
    EXPECT_EQ(MediaFilter::fromJson(a.toJson()), MediaFilter::fromJson(b.toJson()));
    EXPECT_EQ(qHash(MediaFilter::fromJson(a.toJson())), qHash(MediaFilter::fromJson(b.toJson())));
}

TEST(MediaFilter, CopyWithCategory) {
    const MediaFilter f{MediaKind::movies, MediaCategoryFilter::movie, WatchScope::all, {}};
    // clearCategory wins over a category given in the same change. It is needed because an empty
    // category in Changes means "keep", as the favorites case below shows.
    EXPECT_EQ(f.copyWith({.category = MediaCategoryFilter::animeMovie, .clearCategory = true}).category, std::nullopt);
    EXPECT_EQ(f.copyWith({.category = MediaCategoryFilter::animeMovie}).category, MediaCategoryFilter::animeMovie);
    EXPECT_EQ(f.copyWith({.watch = WatchScope::favorites}).category, MediaCategoryFilter::movie);
    EXPECT_EQ(f.toString(), QStringLiteral("MediaFilter(movies, movie, all, LibrarySort(ADDED_AT, DESC, seed: null))"));
}

}  // namespace
}  // namespace tavro
