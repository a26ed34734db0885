/*
 * Pins down how library records compare, how they are written and read as JSON, and how media
 * kinds and categories map to server texts. JSON is compared as dumped text, so member order is
 * part of what is tested. Reading tests separate input that yields none from input that raises
 * JsonFormatError.
 */
#include "player/domain/library.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(BrowseQuery, FilterIdsCompareAsSets) {
    BrowseQuery a;
    // The ids go in as b, a here and as a, b below, so equality and hash must not depend on
    // insertion order.
    a.filterIds.insert(QStringLiteral("b"));
    a.filterIds.insert(QStringLiteral("a"));
    BrowseQuery b;
    b.filterIds.insert(QStringLiteral("a"));
    b.filterIds.insert(QStringLiteral("b"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The optional<bool> is wrapped into the outer optional of copyWith, so it counts as a change
    // to true; the filter ids are not passed and stay.
    const BrowseQuery desc = a.copyWith(std::optional<bool>(true));
    EXPECT_NE(desc, a);
    EXPECT_EQ(desc.filterIds, a.filterIds);
    // An empty optional<bool> is wrapped as well, which clears the direction and gives back a
    // query equal to the first. A bare std::nullopt would mean no change.
    EXPECT_EQ(desc.copyWith(std::optional<bool>()), a);
}

TEST(SortOption, JsonAlwaysWritesShared) {
    const SortOption plain{QStringLiteral("ADDED_AT"), SortName::dateAdded, true, std::nullopt};
    // The missing shared sort is written as null instead of being left out.
    EXPECT_EQ(plain.toJson().dump(), R"({"id":"ADDED_AT","name":"dateAdded","descendingByDefault":true,"shared":null})");
    const SortOption shared{QStringLiteral("t"), SortName::title, false, SharedSort::title};
    EXPECT_EQ(shared.toJson().dump(), R"({"id":"t","name":"title","descendingByDefault":false,"shared":"title"})");
    EXPECT_EQ(SortOption::tryFromJson(plain.toJson()), plain);
    EXPECT_EQ(SortOption::tryFromJson(shared.toJson()), shared);
}

TEST(SortOption, ReadingRules) {
    // An unknown name, an id that is a number and a missing name each drop the option without
    // raising.
    EXPECT_EQ(SortOption::tryFromJson(Json::parse(R"({"id":"x","name":"bogus"})")), std::nullopt);
    EXPECT_EQ(SortOption::tryFromJson(Json::parse(R"({"id":1,"name":"title"})")), std::nullopt);
    EXPECT_EQ(SortOption::tryFromJson(Json::parse(R"({"id":"x"})")), std::nullopt);
    const auto minimal = SortOption::tryFromJson(Json::parse(R"({"id":"x","name":"random","shared":null})"));
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->descendingByDefault);
    EXPECT_FALSE(minimal->shared);
    // Here id and name are valid, so the bad optional member raises instead of yielding none.
    EXPECT_THROW(SortOption::tryFromJson(Json::parse(R"({"id":"x","name":"title","shared":"newest"})")),
                 JsonFormatError);
    EXPECT_THROW(SortOption::tryFromJson(Json::parse(R"({"id":"x","name":"title","descendingByDefault":"no"})")),
                 JsonFormatError);
}

TEST(LibraryRef, JsonRequiresTexts) {
    const LibraryRef ref{SourceId{QStringLiteral("a:b:c")}, QStringLiteral("7")};
    EXPECT_EQ(ref.toJson().dump(), R"({"sourceId":"a:b:c","id":"7"})");
    EXPECT_EQ(LibraryRef::fromJson(ref.toJson()), ref);
    // The number 7 is not converted to the text "7".
    EXPECT_THROW(LibraryRef::fromJson(Json::parse(R"({"sourceId":"a","id":7})")), JsonFormatError);
    EXPECT_THROW(LibraryRef::fromJson(Json::parse(R"({"id":"7"})")), JsonFormatError);
}

TEST(MediaCategoryFilter, KindsAndServerValues) {
    EXPECT_EQ(categoriesForKind(MediaKind::shows),
              (std::vector<MediaCategoryFilter>{MediaCategoryFilter::tvShow, MediaCategoryFilter::animeSeries,
                                                MediaCategoryFilter::cartoonSeries}));
    EXPECT_EQ(serverValue(MediaCategoryFilter::cartoonMovie), QStringLiteral("CARTOON_MOVIE"));
    EXPECT_EQ(serverValue(MediaKind::shows), QStringLiteral("TV_SHOW"));
    // Names match exactly, so "series" falls back to movies, as a missing name does.
    EXPECT_EQ(mediaKindFromName(QStringLiteral("series")), MediaKind::movies);
    EXPECT_EQ(mediaKindFromName(std::nullopt), MediaKind::movies);
    EXPECT_EQ(mediaKindFromName(QStringLiteral("shows")), MediaKind::shows);
}

TEST(FilterOption, ExactlyOneOfNameAndCategory) {
    EXPECT_TRUE((FilterOption{QStringLiteral("f"), FilterName::unwatched, std::nullopt}).isValid());
    EXPECT_TRUE((FilterOption{QStringLiteral("f"), std::nullopt, MediaCategoryFilter::movie}).isValid());
    // An option with both or neither can still be built; the rule shows only when isValid is
    // asked.
    EXPECT_FALSE((FilterOption{QStringLiteral("f"), FilterName::unwatched, MediaCategoryFilter::movie}).isValid());
    EXPECT_FALSE((FilterOption{QStringLiteral("f"), std::nullopt, std::nullopt}).isValid());
}

}  // namespace
}  // namespace tavro
