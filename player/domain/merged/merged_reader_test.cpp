/*
 * Runs the reader against fake sources on a clock moved by hand, so time limits are tested without
 * real waiting. A test fills the fakes with items, delays or errors, starts a row as a probe,
 * moves or flushes the clock and then reads the probe's value. The clock must move before the
 * value is read, since that is what lets the fakes answer. Expected rows follow from the source
 * order a, b, c and from dates, titles or shared external ids set on the items.
 */
#include "player/domain/merged/merged_reader.h"

#include "player/domain/merged/fake_merged_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeMergedSource;
using test::startTask;
using test::idsOf;
using test::summary;
using Ids = std::vector<QString>;

// Two items given the same id here count as one title in the merges, even when their refs and
// titles differ.
ItemSummary tmdb(ItemSummary s, const QString& id) {
    s.externalIds.tmdb = id;
    return s;
}

// Larger values are newer, so the item with the largest `ms` should lead a newest-first row.
ItemSummary added(ItemSummary s, qint64 ms) {
    s.addedAt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return s;
}

std::exception_ptr unreachable() {
    return std::make_exception_ptr(SourceException(SourceErrorKind::unreachable));
}

class MergedReaderTest : public ::testing::Test {
protected:
    // Declared before the sources because their initialisers take it; members are initialised in
    // the order of declaration.
    FakeClock clock;
    std::shared_ptr<FakeMergedSource> a = std::make_shared<FakeMergedSource>(QStringLiteral("a"), clock);
    std::shared_ptr<FakeMergedSource> b = std::make_shared<FakeMergedSource>(QStringLiteral("b"), clock);
    std::shared_ptr<FakeMergedSource> c = std::make_shared<FakeMergedSource>(QStringLiteral("c"), clock);

    // Gives a new reader on the same three sources each time. The order a, b, c is the source
    // order the expectations rely on.
    LiveMergedReader reader() { return LiveMergedReader({a, b, c}, clock); }
};

TEST_F(MergedReaderTest, DefaultsAreAnEightSecondLimitAndPagesOfForty) {
    // Built without a timer factory to exercise the default arguments; no row is started, so no
    // time passes.
    LiveMergedReader live({a});
    EXPECT_EQ(live.timeout(), 8000ms);
    EXPECT_EQ(live.pageSize(), 40);
}

TEST_F(MergedReaderTest, ASlowSourceIsReportedFailedAtEightSecondsWhileTheOthersMerge) {
    // B's item is the newest, so it would lead the row if its answer were still used.
    a->recentlyAddedItems = {added(summary(a->id(), "a1"), 3000)};
    b->recentlyAddedItems = {added(summary(b->id(), "b1"), 9000)};
    c->recentlyAddedItems = {added(summary(c->id(), "c1"), 1000)};
    // 60 s is far over the limit and 2 s well within it, so B alone should time out.
    b->delay("recentlyAdded", 60s);
    c->delay("recentlyAdded", 2s);
    test::LogCapture log;
    // The reader itself may go (its source list changed) while the row loads.
    auto row = startTask(reader().recentlyAdded());

    // A and C have answered by now, but the row still waits for B, 1 ms short of the limit.
    clock.advance(7999ms);
    EXPECT_FALSE(row->done);
    clock.advance(1ms);
    ASSERT_TRUE(row->done);
    EXPECT_EQ(idsOf(row->value().value), (Ids{"a1", "c1"}));
    EXPECT_EQ(row->value().failed, std::vector<SourceId>{b->id()});
    EXPECT_TRUE(row->value().unsupported.empty());
    // The log names the source by its full id and gives the limit that was passed to the reader.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("All servers: b:owner:s1 failed: timed out after 8000 ms")))
        << log.joined().toStdString();

    // The abandoned call ends later without touching the finished row.
    clock.advance(60s);
    EXPECT_EQ(row->value().value.size(), 2u);
}

// What a row answered, whatever its value type.
struct RowOutcome {
    std::vector<SourceId> failed;
    std::vector<SourceId> unsupported;
    Ids ids;
};

// The caller supplies the ids because the value differs by row: a list of items, a list of
// collections or a map of sections.
template <typename T>
RowOutcome outcomeOf(const MergedResult<T>& row, Ids answered) {
    return RowOutcome{row.failed, row.unsupported, std::move(answered)};
}

// Each row asks one facet: a source without it is unsupported, a source whose
// call fails is failed, and neither stops the row.
TEST(MergedReaderRows, EveryRowSeparatesUnsupportedFromFailedSources) {
    struct Case {
        // The name under which the fake is told to fail, so it must match the call that `read`
        // sets off. It also labels a failing case.
        QString operation;
        std::function<void(FakeMergedSource&)> withhold;
        std::function<QCoro::Task<RowOutcome>(LiveMergedReader&)> read;
    };
    // The coroutine lambdas capture nothing, so their frames depend on no closure, just on the
    // reader passed in. That reader must live until the probe is done.
    const std::vector<Case> cases{
        {"continueWatching", [](FakeMergedSource& s) { s.withhold<ContinueWatching>(); },
         [](LiveMergedReader& r) -> QCoro::Task<RowOutcome> {
             auto row = co_await r.continueWatching();
             co_return outcomeOf(row, idsOf(row.value));
         }},
        {"recentlyAdded", [](FakeMergedSource& s) { s.withhold<RecentlyAdded>(); },
         [](LiveMergedReader& r) -> QCoro::Task<RowOutcome> {
             auto row = co_await r.recentlyAdded();
             co_return outcomeOf(row, idsOf(row.value));
         }},
        {"favorites", [](FakeMergedSource& s) { s.withhold<FavoritesListing>(); },
         [](LiveMergedReader& r) -> QCoro::Task<RowOutcome> {
             auto row = co_await r.favorites();
             co_return outcomeOf(row, idsOf(row.value));
         }},
        {"collections", [](FakeMergedSource& s) { s.withhold<Collections>(); },
         [](LiveMergedReader& r) -> QCoro::Task<RowOutcome> {
             auto row = co_await r.collections();
             Ids answered;
             for (const auto& collection : row.value) answered.push_back(collection.id);
             co_return outcomeOf(row, answered);
         }},
        {"search", [](FakeMergedSource& s) { s.withhold<Searchable>(); },
         [](LiveMergedReader& r) -> QCoro::Task<RowOutcome> {
             auto row = co_await r.search(QStringLiteral("q"));
             Ids answered;
             for (const auto& [section, list] : row.value.sections)
                 for (const auto& found : list) answered.push_back(found.ref.id);
             co_return outcomeOf(row, answered);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation.toStdString());
        // A new clock and new sources for each case, so that a withheld facet, an error or a call
        // count does not carry over to the next one.
        FakeClock clock;
        auto none = std::make_shared<FakeMergedSource>(QStringLiteral("none"), clock);
        auto bad = std::make_shared<FakeMergedSource>(QStringLiteral("bad"), clock);
        auto good = std::make_shared<FakeMergedSource>(QStringLiteral("good"), clock);
        for (auto* source : {none.get(), bad.get(), good.get()}) {
            // The item id is the account id plus "1", so the source "good" gives "good1". The
            // other two hold items as well, and a leak from them would show up as "none1" or
            // "bad1".
            const ItemSummary one = summary(source->id(), source->id().accountId() + "1");
            source->continueWatchingItems = source->recentlyAddedItems = source->searchItems = source->favoriteItems =
                {one};
            source->collectionList = {SourceCollection{source->id(), one.ref.id, "Collection"}};
        }
        c.withhold(*none);
        bad->failAll(c.operation, unreachable());
        LiveMergedReader live({none, bad, good}, clock);
        test::LogCapture log;
        auto probe = startTask(c.read(live));
        clock.flush();
        ASSERT_TRUE(probe->done);
        const RowOutcome& outcome = probe->value();
        // Both lists are compared whole, so a source reported under the wrong heading, or under
        // both, fails the case.
        EXPECT_EQ(outcome.unsupported, std::vector<SourceId>{none->id()});
        EXPECT_EQ(outcome.failed, std::vector<SourceId>{bad->id()});
        EXPECT_EQ(outcome.ids, Ids{"good1"});
        // Tells something in the favourites case: a source without the facet is not called at all.
        EXPECT_EQ(none->favoritesCalls, 0);
        // A call that throws is logged with the message of its error, where a late one is logged
        // with the time limit.
        const QString logged = QStringLiteral("All servers: bad:owner:s1 failed: Could not reach this server.");
        EXPECT_TRUE(log.lines().contains(logged)) << log.joined().toStdString();
    }
}

TEST_F(MergedReaderTest, FavoritesGatherEveryPageUpTo500ASourceUnderOneLimit) {
    // Numbers are padded to three digits, a000 to a619, so that text order equals number order.
    // Unpadded, "a10" would come before "a2".
    for (int n = 0; n < 620; ++n)
        a->favoriteItems.push_back(summary(a->id(), QStringLiteral("a%1").arg(n, 3, 10, QLatin1Char('0'))));
    a->favoritesPageSize = 120;  // five pages reach 600 > 500: no sixth
    b->favoriteItems = {tmdb(summary(b->id(), "a000"), "7"), summary(b->id(), "b")};
    // A title far from that of A's copy, so the match has to come from the shared external id.
    b->favoriteItems[0].title = QStringLiteral("zz copy");
    a->favoriteItems[0] = tmdb(a->favoriteItems[0], "7");
    // Three pages of 3 s each: the whole paging overruns the limit.
    c->favoriteItems = {summary(c->id(), "c1"), summary(c->id(), "c2"), summary(c->id(), "c3")};
    c->favoritesPageSize = 1;
    c->delay("favorites", 3s);

    auto live = reader();
    auto row = startTask(live.favorites());
    clock.advance(8s);
    ASSERT_TRUE(row->done);
    const auto& result = row->value();
    EXPECT_EQ(a->favoritesCalls, 5);
    // C's first two pages arrived at 3 s and 6 s, yet neither c1 nor c2 is in the row: a source
    // that runs out of time contributes nothing.
    EXPECT_EQ(result.failed, std::vector<SourceId>{c->id()});
    // 500 of A (a000..a499), B's "b", and B's copy of a000 folded into it.
    ASSERT_EQ(result.value.size(), 501u);
    EXPECT_EQ(result.value.front().ref, (ItemRef{a->id(), ItemKind::movie, "a000"}));
    EXPECT_EQ(result.value[499].ref.id, "a499");
    EXPECT_EQ(result.value.back().ref.id, "b");
    // The count is of copies folded in, without the one that is shown.
    EXPECT_EQ(result.duplicates.value(ItemRef{a->id(), ItemKind::movie, "a000"}), 1);
}

TEST_F(MergedReaderTest, RecentlyAddedKeepsFortyAndContinueWatchingTwentyWithDuplicates) {
    for (int n = 0; n < 100; ++n) {
        // Odd numbers go to A and even ones to B, so the last item of A is 99 and the last of B is
        // 98. The `back()` calls below rely on this.
        auto& source = n % 2 ? *a : *b;
        auto i = added(summary(source.id(), QString::number(n)), 1'000'000 + n);
        // Play dates fall as n grows while added dates rise, so the same items must come out in
        // opposite orders: one row starts at the high numbers, the other at 0.
        i.lastPlayedAt = QDateTime::fromMSecsSinceEpoch(5'000'000 - n, Qt::UTC);
        source.recentlyAddedItems.push_back(i);
        source.continueWatchingItems.push_back(i);
    }
    // 99 (A) and 98 (B) are one film; B's copy has progress and wins.
    a->recentlyAddedItems.back() = tmdb(a->recentlyAddedItems.back(), "1");
    b->recentlyAddedItems.back() = tmdb(b->recentlyAddedItems.back(), "1");
    b->recentlyAddedItems.back().userState.progressSeconds = 120;
    c->withhold<RecentlyAdded>();

    auto live = reader();
    auto recent = startTask(live.recentlyAdded());
    // Both rows are in flight on one reader at once and must not affect each other.
    auto watching = startTask(live.continueWatching());
    clock.flush();
    ASSERT_TRUE(recent->done && watching->done);
    // 100 items less one folded copy leave 99, which are cut to 40.
    ASSERT_EQ(recent->value().value.size(), 40u);
    // 99 is missing because it was folded into 98, so the row goes on with 97.
    EXPECT_EQ(idsOf({recent->value().value.begin(), recent->value().value.begin() + 3}), (Ids{"98", "97", "96"}));
    EXPECT_EQ(recent->value().duplicates.value(ItemRef{b->id(), ItemKind::movie, "98"}), 1);
    EXPECT_EQ(recent->value().unsupported, std::vector<SourceId>{c->id()});

    ASSERT_EQ(watching->value().value.size(), 20u);
    EXPECT_EQ(idsOf({watching->value().value.begin(), watching->value().value.begin() + 3}), (Ids{"0", "1", "2"}));
    // The shared id was set on the recently added copies alone, so 98 and 99 remain separate films
    // in this row.
    EXPECT_TRUE(watching->value().duplicates.isEmpty());
}

// Across servers as on one: a film stopped in its last minute would start
// over, so it is not listed.
TEST_F(MergedReaderTest, ContinueWatchingLeavesOutWhatPlayWouldStartOver) {
    // Each film lasts 150 s: stopped at 96 it has 54 s left, inside the last minute, while at 75
    // it has 75 s left and at 60 it has 90 s.
    auto entry = [](const SourceId& id, const char* name, int progress, qint64 at) {
        ItemSummary item = summary(id, QString::fromLatin1(name));
        item.durationSeconds = 150;
        item.userState.progressSeconds = progress;
        item.lastPlayedAt = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
        return item;
    };
    a->continueWatchingItems = {entry(a->id(), "a-near-the-end", 96, 3000), entry(a->id(), "a-halfway", 75, 2000)};
    // The two entries to be dropped, at 3000 and 4000, have the latest play dates, so either would
    // lead the row if it were kept.
    b->continueWatchingItems = {entry(b->id(), "b-halfway", 60, 2500), entry(b->id(), "b-at-the-start", 10, 4000)};
    auto live = reader();
    auto watching = startTask(live.continueWatching());
    clock.flush();
    ASSERT_TRUE(watching->done);
    EXPECT_EQ(idsOf(watching->value().value), (Ids{"b-halfway", "a-halfway"}));
}

TEST_F(MergedReaderTest, SearchInterleavesSourcesPerSectionAndDropsSeasonsAndFolders) {
    a->searchItems = {tmdb(summary(a->id(), "m1"), "1"), summary(a->id(), "m2"), summary(a->id(), "s1", ItemKind::show),
                      summary(a->id(), "season", ItemKind::season)};
    b->searchItems = {summary(b->id(), "m3"), summary(b->id(), "e1", ItemKind::episode),
                      summary(b->id(), "folder", ItemKind::folder)};
    c->searchItems = {summary(c->id(), "v1", ItemKind::video), tmdb(summary(c->id(), "m4"), "1"),
                      summary(c->id(), "m5")};

    auto live = reader();
    auto found = startTask(live.search(QStringLiteral("x")));
    clock.flush();
    const auto& result = found->value();
    // Shows, episodes and videos come from one source each. The season and the folder must not
    // open a section of their own.
    std::vector<MergedSection> sections;
    for (const auto& [section, list] : result.value.sections) sections.push_back(section);
    EXPECT_EQ(sections, (std::vector<MergedSection>{MergedSection::movies, MergedSection::shows,
                                                    MergedSection::episodes, MergedSection::videos}));
    // Round robin: m1 m3 m4 | m2 m5; m4 is a copy of m1.
    EXPECT_EQ(idsOf(result.value.sections.at(MergedSection::movies)), (Ids{"m1", "m3", "m2", "m5"}));
    // m4 comes after m1 in the interleaved order, so it is counted under m1's ref.
    EXPECT_EQ(result.duplicates.value(ItemRef{a->id(), ItemKind::movie, "m1"}), 1);

    // The reader shares these fakes, so changing them is seen by its next search. A season alone
    // is a valid answer with nothing to list, and so not a failure.
    a->searchItems = {summary(a->id(), "only", ItemKind::season)};
    b->searchItems.clear();
    c->searchItems.clear();
    auto seasons = startTask(live.search(QStringLiteral("x")));
    clock.flush();
    EXPECT_TRUE(seasons->value().value.sections.empty());
    EXPECT_TRUE(seasons->value().failed.empty());
}

TEST_F(MergedReaderTest, CollectionsAreConcatenatedInSourceOrderWithoutDeduplication) {
    // Same id and name as A's first collection, so any de-duplication would drop one of them.
    c->collectionList = {SourceCollection{c->id(), "1", "Same"}};
    a->collectionList = {SourceCollection{a->id(), "1", "Same"}, SourceCollection{a->id(), "2", "Other"}};
    a->delay("collections", 3s);  // answers last, still comes first
    auto live = reader();
    auto row = startTask(live.collections());
    // 3 s is within the 8 s limit, so A counts as answered. B answers with an empty list and adds
    // nothing.
    clock.advance(3s);
    ASSERT_TRUE(row->done);
    std::vector<SourceId> owners;
    for (const auto& collection : row->value().value) owners.push_back(collection.sourceId);
    EXPECT_EQ(owners, (std::vector<SourceId>{a->id(), a->id(), c->id()}));
    EXPECT_TRUE(row->value().duplicates.isEmpty());
}

}  // namespace
}  // namespace tavro
