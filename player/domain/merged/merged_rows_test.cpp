/*
 * Tests the merge, de-duplication and comparison functions on small hand-built rows. `item` makes
 * a plain summary, and `withIds`, `withProgress` and `addedAt` each take one by value and return
 * it with one more property, so calls can be nested. Most expectations reduce the result to its
 * item ids with `ids` and compare the whole sequence, which checks order and content at once. The
 * source ids and `kOrder` are shared constants, and each test builds its own rows.
 */
#include "player/domain/merged/merged_rows.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

const SourceId kA{QStringLiteral("a:owner:s1")};
const SourceId kB{QStringLiteral("b:owner:s1")};
const SourceId kC{QStringLiteral("c:owner:s1")};
// The three ids also ascend as text, so the source rank used by the merges and the text comparison
// used by `compareForSort` agree on A, B, C.
const std::vector<SourceId> kOrder{kA, kB, kC};

// Without a title the id doubles as the title. Items made here have no merge key until `withIds`
// adds an external id.
ItemSummary item(const SourceId& source, const QString& id, const QString& title = {},
                 ItemKind kind = ItemKind::movie) {
    ItemSummary s;
    s.ref = ItemRef{source, kind, id};
    s.title = title.isEmpty() ? id : title;
    return s;
}

// The ids come in the order TMDB, TVDB, IMDb; pass `std::nullopt` to skip one in front of another.
ItemSummary withIds(ItemSummary s, std::optional<QString> tmdb, std::optional<QString> tvdb = std::nullopt,
                    std::optional<QString> imdb = std::nullopt) {
    s.externalIds = ExternalIds{std::move(tmdb), std::move(tvdb), std::move(imdb)};
    return s;
}

// Passing 0 is not the same as leaving progress unset; the choice between copies tells the two
// apart.
ItemSummary withProgress(ItemSummary s, int seconds) {
    s.userState.progressSeconds = seconds;
    return s;
}

// `std::nullopt` leaves the item undated, which lets a loop build dated and undated items with the
// same call.
ItemSummary addedAt(ItemSummary s, std::optional<qint64> ms) {
    if (ms) s.addedAt = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    return s;
}

std::vector<QString> ids(const std::vector<ItemSummary>& items) {
    std::vector<QString> out;
    for (const auto& i : items) out.push_back(i.ref.id);
    return out;
}

using Ids = std::vector<QString>;

TEST(MergeKeys, OneKeyPerExternalIdPrefixedWithTheKind) {
    EXPECT_EQ(mergeKeys(withIds(item(kA, "m"), QStringLiteral("603"))), Ids{"movie:tmdb:603"});
    // The same number as for the film above, yet a different key, because the kind differs.
    EXPECT_EQ(mergeKeys(withIds(item(kA, "s", {}, ItemKind::show), QStringLiteral("603"))), Ids{"show:tmdb:603"});
    EXPECT_EQ(mergeKeys(withIds(item(kA, "e", {}, ItemKind::episode), QStringLiteral("1"), QStringLiteral("2"),
                                QStringLiteral("tt3"))),
              (Ids{"episode:tmdb:1", "episode:tvdb:2", "episode:imdb:tt3"}));
    // Absent ids leave no empty entry: a lone IMDb id gives a list of one.
    EXPECT_EQ(mergeKeys(withIds(item(kA, "m"), std::nullopt, std::nullopt, QStringLiteral("tt9"))),
              Ids{"movie:imdb:tt9"});
    EXPECT_TRUE(mergeKeys(item(kA, "m")).empty());
}

TEST(Dedupe, CopyOfTheEarlierSourceWinsAndTakesThePlaceOfTheFirstCopy) {
    // B's copy comes first in the row, A's later; A's source comes first in
    // the order, so A's copy is kept, standing where B's copy stood.
    const auto out = dedupe({item(kC, "x"), withIds(item(kB, "b-film"), QStringLiteral("603")), item(kC, "y"),
                             withIds(item(kA, "a-film"), QStringLiteral("603"))},
                            kOrder);
    // Neither copy has progress, so the source rank decides (A is 0, B is 1). The group's first
    // member is at position 1, which puts "a-film" between "x" and "y".
    EXPECT_EQ(ids(out.items), (Ids{"x", "a-film", "y"}));
    ASSERT_EQ(out.duplicates.size(), 1);
    // The count is filed under the kept copy's ref, not under that of the copy whose place it
    // took.
    EXPECT_EQ(out.duplicates.value(ItemRef{kA, ItemKind::movie, "a-film"}), 1);
}

TEST(Dedupe, WhichCopyIsKept) {
    struct Case {
        const char* name;
        std::vector<ItemSummary> copies;
        QString kept;
    };
    // All copies within a case share one TMDB id and so form one group. Except in the full tie,
    // the expected copy is listed second, so simply keeping the first would fail. In the
    // zero-progress case 0 is compared with -1 for the missing value; in the last case the
    // unlisted source ranks 3 and C ranks 2.
    const std::vector<Case> cases{
        {"more progress wins over an earlier source",
         {withIds(item(kA, "a"), QStringLiteral("1")), withProgress(withIds(item(kB, "b"), QStringLiteral("1")), 120)},
         "b"},
        {"zero progress beats none",
         {withIds(item(kA, "a"), QStringLiteral("1")), withProgress(withIds(item(kB, "b"), QStringLiteral("1")), 0)},
         "b"},
        {"equal progress: the earlier source wins",
         {withProgress(withIds(item(kC, "c"), QStringLiteral("1")), 50),
          withProgress(withIds(item(kB, "b"), QStringLiteral("1")), 50)},
         "b"},
        {"full tie: the earliest position stays",
         {withIds(item(kA, "a1"), QStringLiteral("1")), withIds(item(kA, "a2"), QStringLiteral("1"))},
         "a1"},
        {"a source outside the order ranks after all of it",
         {withIds(item(SourceId{QStringLiteral("z:owner:s1")}, "z"), QStringLiteral("1")),
          withIds(item(kC, "c"), QStringLiteral("1"))},
         "c"},
    };
    for (const auto& c : cases) {
        const auto out = dedupe(c.copies, kOrder);
        // Has to be an assertion that stops the test, because the next lines read `items[0]`.
        ASSERT_EQ(out.items.size(), 1u) << c.name;
        EXPECT_EQ(out.items[0].ref.id, c.kept) << c.name;
        EXPECT_EQ(out.duplicates.value(out.items[0].ref), static_cast<int>(c.copies.size()) - 1) << c.name;
    }
}

TEST(Dedupe, GroupsAreTransitiveOverDifferentIds) {
    // A knows the film by TMDB id, B by TMDB and IMDb id, C by IMDb id only;
    // C's copy comes first and is linked to A's only through B's.
    const auto out = dedupe({withIds(item(kC, "c"), std::nullopt, std::nullopt, QStringLiteral("tt1")),
                             item(kA, "other"), withIds(item(kA, "a"), QStringLiteral("10")),
                             withIds(item(kB, "b"), QStringLiteral("10"), std::nullopt, QStringLiteral("tt1"))},
                            kOrder);
    // The item at position 3 ("b") first joins 2 ("a") through "movie:tmdb:10", then the root 2
    // joins 0 ("c") through "movie:imdb:tt1". The group {0, 2, 3} stands at place 0, and "a" is
    // kept for its source.
    EXPECT_EQ(ids(out.items), (Ids{"a", "other"}));
    EXPECT_EQ(out.duplicates.value(ItemRef{kA, ItemKind::movie, "a"}), 2);
}

TEST(Dedupe, KeepsApartWhatOnlyLooksAlike) {
    // A film and a series with the same TMDB id, and two untagged items with
    // the same title.
    const auto out = dedupe({withIds(item(kA, "film"), QStringLiteral("603")),
                             withIds(item(kB, "series", {}, ItemKind::show), QStringLiteral("603")),
                             item(kA, "u1", QStringLiteral("Same")), item(kB, "u2", QStringLiteral("Same"))},
                            kOrder);
    // The first two differ in the kind prefix of their keys, and the last two have no keys at all,
    // so nothing is joined and the input order comes back.
    EXPECT_EQ(ids(out.items), (Ids{"film", "series", "u1", "u2"}));
    EXPECT_TRUE(out.duplicates.isEmpty());
}

TEST(MergeAlphabetical, SortsBySortTitleCaseInsensitivelyThenSourceThenPosition) {
    // The sort title gives the key "apple, the", ahead of "banana"; the plain title would give
    // "the apple" and put the item after the three "same".
    auto sorted = item(kB, "b-the", QStringLiteral("The Apple"));
    sorted.sortTitle = QStringLiteral("Apple, The");
    // The "same" items sit at positions 2, 1 and 0 of their rows, against the order of their
    // sources, so the test fails if position is compared before source.
    const SourceRows rows{
        {item(kA, "a-zeta", QStringLiteral("zeta")), item(kA, "a-acc", QStringLiteral("\u00c9clair")),
         item(kA, "a-same2", QStringLiteral("same"))},
        {sorted, item(kB, "b-same", QStringLiteral("Same")), item(kB, "b-banana", QStringLiteral("BANANA"))},
        {item(kC, "c-same", QStringLiteral("SAME"))},
    };
    // "éclair" (U+00E9) sorts after "zeta" by code units; the three "same"
    // tie and keep source order.
    EXPECT_EQ(ids(mergeAlphabetical(rows, kOrder).items),
              (Ids{"b-the", "b-banana", "a-same2", "b-same", "c-same", "a-zeta", "a-acc"}));
}

TEST(MergeAlphabetical, DeduplicatesAfterSorting) {
    const SourceRows rows{
        {withIds(item(kA, "a", QStringLiteral("Matrix")), QStringLiteral("603"))},
        {withIds(item(kB, "b", QStringLiteral("A Matrix copy")), QStringLiteral("603")),
         item(kB, "c", QStringLiteral("B"))},
    };
    // The sorted keys are "a matrix copy", "b", "matrix". The kept "Matrix" therefore ends up
    // ahead of "B", although its own title sorts after it.
    const auto out = mergeAlphabetical(rows, kOrder);
    // B's copy sorts first, so A's copy stands in its place.
    EXPECT_EQ(ids(out.items), (Ids{"a", "c"}));
    EXPECT_EQ(out.duplicates.value(ItemRef{kA, ItemKind::movie, "a"}), 1);
}

TEST(MergeNewest, KeepsTheNewestUpToTheLimitWithUndatedItemsLast) {
    SourceRows rows(3);
    // 100 items over three sources, every tenth without a date.
    for (int n = 0; n < 100; ++n) {
        const SourceId& source = kOrder[n % 3];
        const bool dated = n % 10 != 0;
        // Dates rise with `n`, so every source row runs oldest to newest, the reverse of the
        // expected result.
        rows[n % 3].push_back(addedAt(item(source, QString::number(n)),
                                      dated ? std::optional<qint64>(1'000'000 + n * 1000) : std::nullopt));
    }
    const auto out = mergeNewest(rows, kOrder, [](const ItemSummary& s) { return s.addedAt; }, 40);
    ASSERT_EQ(out.items.size(), 40u);
    EXPECT_EQ(out.items.front().ref.id, "99");
    // From 99 down to 56 there are 44 numbers; 90, 80, 70 and 60 are undated, which leaves exactly
    // 40.
    EXPECT_EQ(out.items.back().ref.id, "56");
    for (const auto& i : out.items) EXPECT_TRUE(i.addedAt.has_value());

    // A count equal to the total cuts nothing off, so the 90 dated items fill places 0 to 89 and
    // the undated ones start at 90.
    const auto all = newestFirst(rows, [](const ItemSummary& s) { return s.addedAt; }, 100);
    // The ten undated come last, by source (0, 30, 60, 90 are source A) and
    // then by position.
    Ids tail;
    for (std::size_t k = 90; k < 100; ++k) tail.push_back(all[k].ref.id);
    EXPECT_EQ(tail, (Ids{"0", "30", "60", "90", "10", "40", "70", "20", "50", "80"}));
}

TEST(MergeNewest, EqualDatesKeepSourceOrderAndDuplicatesCoverTheWholeRow) {
    const SourceRows rows{
        {addedAt(item(kA, "a1"), 5), addedAt(withIds(item(kA, "a-old"), QStringLiteral("7")), 1)},
        {addedAt(item(kB, "b1"), 5), addedAt(withIds(item(kB, "b-old"), QStringLiteral("7")), 2)},
    };
    const auto out = mergeNewest(rows, kOrder, [](const ItemSummary& s) { return s.addedAt; }, 2);
    // The sorted row is a1, b1, b-old, a-old. The last two form the third group, just past the
    // limit of 2, and A's copy is the one kept.
    EXPECT_EQ(ids(out.items), (Ids{"a1", "b1"}));
    // The copies were cut off by the limit but still counted.
    EXPECT_EQ(out.duplicates.value(ItemRef{kA, ItemKind::movie, "a-old"}), 1);
    EXPECT_EQ(newestFirst(rows, [](const ItemSummary& s) { return s.addedAt; }, 1).size(), 1u);
}

TEST(MergeRanked, ByRankThenSourceCutToTwenty) {
    std::vector<std::vector<RankedItem>> rows(2);
    // Both sources use the ranks 1 to 15, so each rank is a tie that the source position has to
    // settle.
    for (int r = 1; r <= 15; ++r) {
        rows[0].push_back({item(kA, "a" + QString::number(r)), r});
        rows[1].push_back({item(kB, "b" + QString::number(r)), r});
    }
    // Indexes are one below the rank: these two lines tag b1 and a3 with the same id, leaving 29
    // groups from 30 entries.
    rows[1][0].item = withIds(rows[1][0].item, QStringLiteral("1"));
    rows[0][2].item = withIds(rows[0][2].item, QStringLiteral("1"));
    const auto out = mergeRanked(rows, kOrder);
    // Stops the test on a shorter row, since the next check advances an iterator by 5.
    ASSERT_EQ(out.items.size(), 20u);
    // a3 and b1 are one film: A's copy takes b1's place at rank 1.
    EXPECT_EQ(ids({out.items.begin(), out.items.begin() + 5}), (Ids{"a1", "a3", "a2", "b2", "b3"}));
    EXPECT_EQ(out.duplicates.value(ItemRef{kA, ItemKind::movie, "a3"}), 1);
}

TEST(CompareForSort, ReleasedComparesAirDatesAndYearsAsTextAndPutsMissingKeysLast) {
    auto dated = item(kA, "dated");
    dated.airDate = QStringLiteral("2019-05-01");
    auto yearOnly = item(kA, "year");
    yearOnly.year = 2019;
    auto neither = item(kA, "neither");
    for (bool descending : {false, true}) {
        // "2019" is a prefix of "2019-05-01" and so the smaller text. The result must be negative
        // when ascending and not negative when descending, hence the comparison with
        // `!descending`.
        EXPECT_EQ(compareForSort(yearOnly, dated, SharedSort::released, descending) < 0, !descending);
        // This check and the next expect the same sign in both directions: the item without a key
        // stays last.
        EXPECT_GT(compareForSort(neither, dated, SharedSort::released, descending), 0);
        EXPECT_LT(compareForSort(yearOnly, neither, SharedSort::released, descending), 0);
    }
}

TEST(CompareForSort, TitleAndAddedWithTheirTieBreaks) {
    // By code units a capital "B" comes before a small "a", so the order below depends on
    // lower-casing. The tie-break by source would also put "Banana" first, so it cannot make the
    // test pass by accident.
    auto apple = item(kB, "1", QStringLiteral("apple"));
    auto banana = item(kA, "2", QStringLiteral("Banana"));
    EXPECT_LT(compareForSort(apple, banana, SharedSort::title, false), 0);
    EXPECT_GT(compareForSort(apple, banana, SharedSort::title, true), 0);

    auto early = addedAt(item(kA, "e"), 1000);
    auto late = addedAt(item(kA, "l"), 2000);
    auto undated = item(kA, "u");
    EXPECT_LT(compareForSort(early, late, SharedSort::added, false), 0);
    EXPECT_LT(compareForSort(late, early, SharedSort::added, true), 0);
    // The undated item stays behind even in the descending order that `added` uses by default.
    EXPECT_GT(compareForSort(undated, early, SharedSort::added, true), 0);

    // Equal keys (or none on both sides): source id, then item id, ascending
    // in both directions.
    auto sameA = item(kA, "9", QStringLiteral("Same"));
    auto sameB = item(kB, "1", QStringLiteral("same"));
    auto sameA2 = item(kA, "10", QStringLiteral("same"));
    for (bool descending : {false, true}) {
        EXPECT_LT(compareForSort(sameA, sameB, SharedSort::title, descending), 0);
        EXPECT_LT(compareForSort(sameA2, sameA, SharedSort::title, descending), 0);
        // Neither item has a date, so both keys are missing and the source decides, although "x"
        // sorts after "a".
        EXPECT_LT(compareForSort(item(kA, "x"), item(kB, "a"), SharedSort::added, descending), 0);
    }
    // An item must compare equal to itself, or the function could not serve as the basis of a sort
    // order.
    EXPECT_EQ(compareForSort(sameA, sameA, SharedSort::title, false), 0);
}

TEST(DefaultDescending, OnlyTitleAscends) {
    EXPECT_FALSE(defaultDescending(SharedSort::title));
    EXPECT_TRUE(defaultDescending(SharedSort::added));
    EXPECT_TRUE(defaultDescending(SharedSort::released));
}

TEST(RoundRobin, TakesOneFromEachListPerRoundSkippingExhaustedLists) {
    // Round 0 yields 1, 10, 20, round 1 yields 2, 21, and round 2 yields 3. The type is spelled
    // out because it cannot be deduced from nested braces.
    EXPECT_EQ(roundRobin<int>({{1, 2, 3}, {}, {10}, {20, 21}}), (std::vector<int>{1, 10, 20, 2, 21, 3}));
    // The longest list has length 0, so no round runs.
    EXPECT_TRUE(roundRobin<int>({{}, {}}).empty());
}

TEST(MergedSection, ItemKindsMapToSectionsAndSeasonsAndFoldersToNone) {
    // An optional equals a plain section only when it holds that very value, so an empty result
    // would fail these four checks.
    EXPECT_EQ(sectionOf(ItemKind::movie), MergedSection::movies);
    EXPECT_EQ(sectionOf(ItemKind::show), MergedSection::shows);
    EXPECT_EQ(sectionOf(ItemKind::episode), MergedSection::episodes);
    EXPECT_EQ(sectionOf(ItemKind::video), MergedSection::videos);
    EXPECT_EQ(sectionOf(ItemKind::season), std::nullopt);
    EXPECT_EQ(sectionOf(ItemKind::folder), std::nullopt);
}

}  // namespace
}  // namespace tavro
