/*
 * Runs the merged grid over scripted sources on a fake clock, so paging, delays and timeouts are
 * exact and need no real waiting. A test fills the fixture's sources with libraries and items, has
 * a reader build the grid, and then loads from it. The results are checked through the grid's
 * items, failed sources and duplicate counts, and through the browse calls the sources recorded.
 * Tests with delays start the load themselves and move the clock in steps, while the others use
 * the load() helper.
 */
#include "player/domain/merged/merged_grid.h"

#include "player/domain/merged/fake_merged_source.h"
#include "player/domain/merged/merged_reader.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <set>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeMergedSource;
using test::startTask;
using Ids = std::vector<QString>;

SortOption option(const QString& id, std::optional<SharedSort> shared) {
    SortOption o;
    o.id = id;
    o.shared = shared;
    return o;
}

Library library(const FakeMergedSource& source, const QString& id, LibraryKind kind, std::vector<SortOption> sorts) {
    Library l;
    // The ref includes the source's id, so a library "m" on two sources remains two distinct
    // libraries.
    l.ref = LibraryRef{source.id(), id};
    l.kind = kind;
    l.sortOptions = std::move(sorts);
    return l;
}

ItemSummary movie(const FakeMergedSource& source, const QString& title) {
    return test::summary(source.id(), title);
}

// `count` movies titled <prefix><number, three digits>, numbers first, first + step, ...
std::vector<ItemSummary> movies(const FakeMergedSource& source, const QString& prefix, int count, int first = 0,
                                int step = 1) {
    // Padding to three digits makes text order match number order up to 999: count 3, first 1 and
    // step 2 give 001, 003, 005 after the prefix.
    std::vector<ItemSummary> out;
    for (int n = 0; n < count; ++n)
        out.push_back(movie(source, prefix + QStringLiteral("%1").arg(first + n * step, 3, 10, QLatin1Char('0'))));
    return out;
}

Ids titles(const std::vector<ItemSummary>& items) {
    Ids out;
    for (const auto& i : items) out.push_back(i.title);
    return out;
}

class MergedGridTest : public ::testing::Test {
protected:
    // Declared before the sources because their initialisers use it.
    FakeClock clock;
    std::shared_ptr<FakeMergedSource> a = std::make_shared<FakeMergedSource>(QStringLiteral("a"), clock);
    std::shared_ptr<FakeMergedSource> b = std::make_shared<FakeMergedSource>(QStringLiteral("b"), clock);
    std::shared_ptr<FakeMergedSource> c = std::make_shared<FakeMergedSource>(QStringLiteral("c"), clock);
    std::shared_ptr<FakeMergedSource> d = std::make_shared<FakeMergedSource>(QStringLiteral("d"), clock);

    // One movies library "m" sorted by title on each of the given sources.
    void titleLibraries(std::initializer_list<FakeMergedSource*> sources) {
        for (auto* s : sources)
            s->libraryList = {library(*s, "m", LibraryKind::movies, {option("by-title", SharedSort::title)})};
    }

    std::shared_ptr<MergedGrid> grid(std::vector<std::shared_ptr<MediaSource>> sources, LibraryKind kind,
                                     SharedSort sort) {
        // The reader ends with this call, so the returned grid has to work without it.
        LiveMergedReader reader(std::move(sources), clock);
        auto built = startTask(reader.grid(kind, sort));
        clock.flush();
        return built->value();
    }

    void load(const std::shared_ptr<MergedGrid>& g) {
        // Time is flushed but not advanced here, so this helper suits sources with no delay set.
        auto probe = startTask(g->loadMore());
        clock.flush();
        // A fatal assertion leaves this helper, not the calling test, which goes on with its next
        // statement.
        ASSERT_TRUE(probe->done);
        probe->value();
    }
};

TEST_F(MergedGridTest, StreamsComeFromLibrariesOfTheKindThatOfferTheSort) {
    // The first library offers the title order twice and the first option is expected to win. The
    // shows library has the right order but the wrong kind.
    a->libraryList = {library(*a, "m1", LibraryKind::movies,
                              {option("plain", std::nullopt), option("by-added", SharedSort::added),
                               option("by-title", SharedSort::title), option("by-title-2", SharedSort::title)}),
                      library(*a, "s1", LibraryKind::shows, {option("by-title", SharedSort::title)}),
                      library(*a, "m2", LibraryKind::movies, {option("t2", SharedSort::title)})};
    b->libraryList = {library(*b, "bm", LibraryKind::movies, {option("b-added", SharedSort::added)})};
    c->libraryList = {library(*c, "cs", LibraryKind::shows, {option("by-title", SharedSort::title)})};
    d->failAll("libraries", std::make_exception_ptr(SourceException(SourceErrorKind::server)));

    auto byTitle = grid({a, b, c, d}, LibraryKind::movies, SharedSort::title);
    ASSERT_EQ(byTitle->streams().size(), 2u);
    EXPECT_EQ(byTitle->streams()[0].library, (LibraryRef{a->id(), "m1"}));
    EXPECT_EQ(byTitle->streams()[0].query.sortId, "by-title");
    EXPECT_EQ(byTitle->streams()[0].query.descending, false);
    EXPECT_EQ(byTitle->streams()[0].query.pageSize, 40);
    EXPECT_TRUE(byTitle->streams()[0].query.filterIds.empty());
    EXPECT_EQ(byTitle->streams()[1].library, (LibraryRef{a->id(), "m2"}));
    // B has movies but not by title; C has no movies and is listed nowhere.
    EXPECT_EQ(byTitle->unsupported(), std::vector<SourceId>{b->id()});
    EXPECT_EQ(byTitle->failed(), std::vector<SourceId>{d->id()});
    EXPECT_FALSE(byTitle->descending());
    EXPECT_TRUE(byTitle->items().empty());
    // Building the grid must not fetch pages. The streams are not exhausted yet, so hasMore() is
    // already true with no items.
    EXPECT_TRUE(a->browseCalls.empty());
    EXPECT_TRUE(byTitle->hasMore());

    auto byAdded = grid({a, b, c, d}, LibraryKind::movies, SharedSort::added);
    ASSERT_EQ(byAdded->streams().size(), 2u);
    EXPECT_EQ(byAdded->streams()[0].query.sortId, "by-added");
    EXPECT_EQ(byAdded->streams()[0].query.descending, true);
    EXPECT_EQ(byAdded->streams()[1].library, (LibraryRef{b->id(), "bm"}));
    // One of A's movie libraries lacks this order, but another offers it, and that is enough to
    // keep A off the list.
    EXPECT_TRUE(byAdded->unsupported().empty());
}

TEST_F(MergedGridTest, LoadsMergeSourcesInSortOrderSixtyAtATimeAndSkipCopies) {
    titleLibraries({a.get(), b.get(), c.get()});
    a->libraryItems["m"] = movies(*a, "t", 100, 0, 2);  // t000, t002, ... t198
    b->libraryItems["m"] = movies(*b, "t", 100, 1, 2);  // t001, t003, ... t199
    a->libraryItems["m"][5].externalIds.tmdb = "10";    // t010
    // B's copy of t010 also knows its IMDb id; C knows the film by that id
    // only, so it is a copy through the key B's copy brought in.
    auto copy = movie(*b, "t011x");
    copy.externalIds.tmdb = "10";
    copy.externalIds.imdb = "tt10";
    // Position 6 lies right after t011, so t011x keeps B's list sorted. The merge compares heads
    // and does not sort within a stream.
    b->libraryItems["m"].insert(b->libraryItems["m"].begin() + 6, copy);
    auto far = movie(*c, "t150x");
    far.externalIds.imdb = "tt10";
    // This item sorts at t150x, long after the copy from B has registered the shared id, so the
    // link is in place when it arrives.
    c->libraryItems["m"] = {far};

    auto g = grid({a, b, c}, LibraryKind::movies, SharedSort::title);
    std::vector<std::size_t> loaded;
    while (g->hasMore()) {
        const auto before = g->items().size();
        load(g);
        loaded.push_back(g->items().size() - before);
    }
    // Skipped copies do not count towards a load, so 200 distinct films give three full loads and
    // one of 20.
    EXPECT_EQ(loaded, (std::vector<std::size_t>{60, 60, 60, 20}));
    Ids expected;
    for (int n = 0; n < 200; ++n) expected.push_back(QStringLiteral("t%1").arg(n, 3, 10, QLatin1Char('0')));
    EXPECT_EQ(titles(g->items()), expected);
    EXPECT_EQ(g->duplicates().size(), 1);
    // Both copies are counted under the item shown first, including the one that shares no id with
    // it directly.
    EXPECT_EQ(g->duplicates().value(ItemRef{a->id(), ItemKind::movie, "t010"}), 2);
    // Pages of 40 were asked only when a buffer ran dry.
    EXPECT_EQ(a->browseCalls.size(), 3u);
    // A's 100 films come as pages of 40, 40 and 20, hence three calls, the second starting at 40.
    EXPECT_EQ(a->browseCalls[1].cursor, Cursor{"40"});
    EXPECT_TRUE(g->failed().empty());

    load(g);  // nothing left
    EXPECT_EQ(g->items().size(), 200u);
}

TEST_F(MergedGridTest, TwoQuickLoadsRunOneAfterTheOtherWithNoItemTwice) {
    titleLibraries({a.get(), b.get()});
    a->libraryItems["m"] = movies(*a, "t", 100, 0, 2);
    b->libraryItems["m"] = movies(*b, "t", 100, 1, 2);
    a->delay("browse", 1s);
    b->delay("browse", 1s);
    auto g = grid({a, b}, LibraryKind::movies, SharedSort::title);

    // Both loads are requested before any time passes, so the second has to wait in the queue.
    auto first = startTask(g->loadMore());
    auto second = startTask(g->loadMore());
    // Both first pages are fetched side by side within the same second.
    clock.advance(1s);
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(second->done);
    // The second load went on at once with the 19 buffered items that sort
    // before A's next page, and waits for that page.
    EXPECT_EQ(g->items().size(), 79u);
    // A's first page ends at t078 and B's at t079, so t079 cannot be placed until A's next head is
    // known. After that B runs dry in turn, so two more fetches of one second follow one another,
    // well within these five.
    clock.advance(5s);
    ASSERT_TRUE(second->done);
    second->value();
    ASSERT_EQ(g->items().size(), 120u);
    // A repeated film would still give a size of 120, so the titles are counted again without
    // repeats.
    std::set<QString> distinct;
    for (const auto& i : g->items()) distinct.insert(i.title);
    EXPECT_EQ(distinct.size(), 120u);
    EXPECT_EQ(g->items().back().title, "t119");
}

TEST_F(MergedGridTest, DescendingGridPutsItemsWithoutKeyLast) {
    for (auto* s : {a.get(), b.get()})
        s->libraryList = {library(*s, "m", LibraryKind::movies, {option("new", SharedSort::added)})};
    auto dated = [](ItemSummary s, qint64 ms) {
        s.addedAt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        return s;
    };
    // Both lists already run from newest to oldest with undated films last, as a source offering
    // this order would send them.
    a->libraryItems["m"] = {dated(movie(*a, "a-new"), 300), dated(movie(*a, "a-old"), 100), movie(*a, "a-none")};
    b->libraryItems["m"] = {dated(movie(*b, "b-mid"), 200), movie(*b, "b-none")};
    auto g = grid({a, b}, LibraryKind::movies, SharedSort::added);
    load(g);
    EXPECT_EQ(titles(g->items()), (Ids{"a-new", "b-mid", "a-old", "a-none", "b-none"}));
    // Five items cannot fill a load, so it ended because the streams ran out, and nothing can
    // remain.
    EXPECT_FALSE(g->hasMore());
}

TEST_F(MergedGridTest, ALibraryThatHandsBackItsCursorIsExhaustedAfterThatPage) {
    titleLibraries({a.get()});
    // The hook returns the cursor c1 on every call. The first call was given none, so paging goes
    // on; the second was given c1 and gets it back, which ends the stream.
    a->browseHook = [this](const test::BrowseCall& call) {
        Page<ItemSummary> page;
        page.items = {movie(*a, call.cursor ? "second" : "first")};
        page.nextCursor = Cursor{"c1"};
        return page;
    };
    auto g = grid({a}, LibraryKind::movies, SharedSort::title);
    load(g);
    // The page that repeats the cursor still delivers its items.
    EXPECT_EQ(titles(g->items()), (Ids{"first", "second"}));
    EXPECT_EQ(a->browseCalls.size(), 2u);
    EXPECT_FALSE(g->hasMore());
    // This counts as a normal end of the library, not as a failure of its source.
    EXPECT_TRUE(g->failed().empty());
}

TEST_F(MergedGridTest, ALibraryThatSendsOnlySeenItemsIsGivenUpAfterTwentyPages) {
    // Two such libraries of one source: the source is reported once.
    a->libraryList = {library(*a, "m", LibraryKind::movies, {option("t", SharedSort::title)}),
                      library(*a, "m2", LibraryKind::movies, {option("t", SharedSort::title)})};
    // A fresh cursor on each call keeps the repeated-cursor check from ending the stream, so the
    // limit on empty pages has to.
    int next = 0;
    a->browseHook = [this, &next](const test::BrowseCall& call) {
        Page<ItemSummary> page;
        page.items = {movie(*a, "only-" + call.library)};
        page.nextCursor = Cursor{QString::number(++next)};
        return page;
    };
    b->libraryList = {library(*b, "m", LibraryKind::movies, {option("t", SharedSort::title)})};
    b->libraryItems["m"] = movies(*b, "b", 3);
    test::LogCapture log;
    auto g = grid({a, b}, LibraryKind::movies, SharedSort::title);
    load(g);
    // The film each library did send is kept, although its stream is given up afterwards.
    EXPECT_EQ(titles(g->items()), (Ids{"b000", "b001", "b002", "only-m", "only-m2"}));
    EXPECT_EQ(a->browseCalls.size(), 42u);  // per library: the first page and 20 that brought nothing
    EXPECT_EQ(g->failed(), std::vector<SourceId>{a->id()});
    EXPECT_FALSE(g->hasMore());
    const QString givenUp = QStringLiteral("All servers: a:owner:s1 sent 20 empty pages in a row; giving up on it");
    // The message is logged per stream, so it appears twice although the source is listed once in
    // failed().
    EXPECT_EQ(log.lines().count(givenUp), 2);
}

TEST_F(MergedGridTest, ASlowBrowseIsGivenUpAtTheLimitAndItsBufferedItemsStillMerge) {
    titleLibraries({a.get(), b.get()});
    a->libraryItems["m"] = movies(*a, "a", 100);
    b->libraryItems["m"] = movies(*b, "b", 50);
    auto g = grid({a, b}, LibraryKind::movies, SharedSort::title);
    // B's first page is fetched in this load as well, since the merge needs its head to know that
    // A's films sort first.
    load(g);  // a000..a059
    load(g);  // a060..a099, then b000..b019 from B's first page
    EXPECT_EQ(g->items().back().title, "b019");

    // Set after B's first page has arrived, so the delay hits its second page; b020 to b039 are
    // still buffered.
    b->delay("browse", 30s);
    test::LogCapture log;
    auto third = startTask(g->loadMore());
    // The load merges the 20 buffered films at once and then waits for B's next page. One
    // millisecond before the limit it must still be waiting.
    clock.advance(7999ms);
    EXPECT_FALSE(third->done);
    clock.advance(1ms);
    ASSERT_TRUE(third->done);
    third->value();
    // The 120 films from before plus the 20 that were buffered. The late page adds nothing.
    EXPECT_EQ(g->items().size(), 140u);
    EXPECT_EQ(g->items().back().title, "b039");
    EXPECT_EQ(g->failed(), std::vector<SourceId>{b->id()});
    // B has ten more films, but a stream that was given up is not asked again.
    EXPECT_FALSE(g->hasMore());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("All servers: b:owner:s1 browse failed: timed out after 8000 ms")))
        << log.joined().toStdString();
}

}  // namespace
}  // namespace tavro
