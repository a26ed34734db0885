// The All-servers grid, search and collections over the real registry,
// merged reader and scripted sources on fake time: a sort picked while the
// first page loads wins, pages come one at a time and stop when nothing is
// left, the search waits for typing to pause and only the newest query
// answers, and collections come source after source.
#include "player/core/browse/all_servers_views.h"
#include "player/foundation/async/spawn.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

Library moviesLibrary(const SourceId& id, bool byDate = true) {
    Library library;
    library.ref = LibraryRef{id, QStringLiteral("films")};
    library.kind = LibraryKind::movies;
    SortOption title;
    title.id = QStringLiteral("title");
    title.shared = SharedSort::title;
    library.sortOptions = {title};
    if (byDate) {
        SortOption added;
        added.id = QStringLiteral("added");
        added.shared = SharedSort::added;
        library.sortOptions.push_back(added);
    }
    return library;
}

class AllServersViewsTest : public ::testing::Test {
protected:
    // Lets fake time pass in steps until `done` holds (10 s of real time at most).
    bool advanceUntil(const std::function<bool()>& done) {
        return test::spinUntil(
            [&] {
                if (done()) return true;
                clock.advance(50ms);
                return done();
            },
            10s);
    }

    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<test::FakeMediaSource> den = world.addSource(QStringLiteral("den"));
    std::shared_ptr<test::FakeMediaSource> attic = world.addSource(QStringLiteral("attic"));
};

TEST_F(AllServersViewsTest, GridTakesTheLatestSortAndPagesOneAtATime) {
    den->libraryList = {moviesLibrary(den->id())};
    den->libraryItems[QStringLiteral("films")] = test::many(den->id(), 100, QStringLiteral("d"));
    attic->libraryList = {moviesLibrary(attic->id(), false)};
    attic->libraryItems[QStringLiteral("films")] = test::many(attic->id(), 10, QStringLiteral("a"));
    den->delay(QStringLiteral("browse"), 100ms);
    world.start();
    auto& container = world.container();
    std::optional<AsyncValue<AllServersGridState>> seen;
    auto sub = container.listen(
        allServersGridProvider(LibraryKind::movies),
        [&](const auto&, const AsyncValue<AllServersGridState>& v) { seen = v; }, {.fireImmediately = true});
    auto notifier = container.notifier(allServersGridProvider(LibraryKind::movies));

    // Date added is picked while the first page in title order loads: only
    // the new sort's grid is kept.
    world.turn();
    notifier->setSort(SharedSort::added);
    ASSERT_TRUE(advanceUntil([&] { return seen && seen->isData(); }));
    EXPECT_EQ(seen->value().sort, SharedSort::added);
    EXPECT_EQ(seen->value().items.size(), 60u);
    // The attic cannot sort by date added: skipped, not failed.
    EXPECT_EQ(seen->value().skipped, std::vector<SourceId>{attic->id()});
    EXPECT_TRUE(seen->value().failed.empty());

    // Two scrolls while a page loads ask once.
    const int before = den->started(QStringLiteral("browse"));
    spawnGuarded(QStringLiteral("page"), notifier->loadMore());
    spawnGuarded(QStringLiteral("page"), notifier->loadMore());
    ASSERT_TRUE(test::spinUntil([&] { return seen->value().loadingMore; }));
    ASSERT_TRUE(advanceUntil([&] { return !seen->value().loadingMore; }));
    EXPECT_EQ(seen->value().items.size(), 100u);
    EXPECT_EQ(den->started(QStringLiteral("browse")) - before, 1);

    // Nothing is left: no further request.
    const int after = den->started(QStringLiteral("browse"));
    test::runTask(notifier->loadMore());
    EXPECT_EQ(den->started(QStringLiteral("browse")), after);
}

// End on the grid: every page left comes in one go, published once, and the
// grid then says that no page is to come.
TEST_F(AllServersViewsTest, LoadToEndReadsEveryPageLeftAndPublishesOnce) {
    den->libraryList = {moviesLibrary(den->id())};
    den->libraryItems[QStringLiteral("films")] = test::many(den->id(), 500, QStringLiteral("d"));
    attic->libraryList = {moviesLibrary(attic->id())};
    attic->libraryItems[QStringLiteral("films")] = test::many(attic->id(), 130, QStringLiteral("a"));
    world.start();
    auto& container = world.container();
    std::vector<AllServersGridState> seen;
    auto sub = container.listen(
        allServersGridProvider(LibraryKind::movies),
        [&](const auto&, const AsyncValue<AllServersGridState>& v) {
            if (v.isData()) seen.push_back(v.value());
        },
        {.fireImmediately = true});
    ASSERT_TRUE(advanceUntil([&] { return !seen.empty(); }));
    EXPECT_TRUE(seen.back().hasMore);
    seen.clear();

    auto notifier = container.notifier(allServersGridProvider(LibraryKind::movies));
    test::runTask(notifier->loadToEnd());
    ASSERT_TRUE(advanceUntil([&] { return !seen.empty() && !seen.back().loadingMore; }));
    EXPECT_EQ(seen.back().items.size(), 630u);
    EXPECT_FALSE(seen.back().hasMore);
    // The flag that a load runs, then the whole grid: no state in between.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen.front().loadingMore);
    const int browsed = den->started(QStringLiteral("browse"));
    test::runTask(notifier->loadToEnd());
    EXPECT_EQ(den->started(QStringLiteral("browse")), browsed) << "nothing left to ask for";
}

TEST_F(AllServersViewsTest, SearchWaitsForTypingToPauseAndTheNewestQueryWins) {
    den->searchItems = {test::summary(den->id(), QStringLiteral("dune"))};
    world.start();
    auto& container = world.container();
    AllServersSearchState seen;
    auto sub = container.listen(
        allServersSearchProvider, [&](const auto&, const AllServersSearchState& v) { seen = v; },
        {.fireImmediately = true});
    auto search = container.notifier(allServersSearchProvider);

    search->query(QStringLiteral("du"));
    clock.advance(300ms);
    search->query(QStringLiteral(" dun "));
    clock.advance(399ms);
    world.turn();
    EXPECT_TRUE(den->searchQueries.empty());
    clock.advance(1ms);
    ASSERT_TRUE(test::spinUntil([&] { return seen && seen->isData(); }));
    EXPECT_EQ(den->searchQueries, std::vector<QString>{QStringLiteral("dun")});
    EXPECT_EQ(attic->searchQueries, std::vector<QString>{QStringLiteral("dun")});
    EXPECT_EQ(seen->value().value.sections.at(MergedSection::movies).size(), 1u);

    // Spaces only: idle at once.
    search->query(QStringLiteral("   "));
    EXPECT_FALSE(seen.has_value());

    // A slow search overtaken by a newer keystroke never shows.
    den->delay(QStringLiteral("search"), 5s);
    search->query(QStringLiteral("a"));
    clock.advance(400ms);
    ASSERT_TRUE(test::spinUntil([&] { return seen && seen->isLoading(); }));
    clock.advance(2s);
    den->delay(QStringLiteral("search"), 0ms);
    den->searchItems = {test::summary(den->id(), QStringLiteral("alien"))};
    search->query(QStringLiteral("al"));
    clock.advance(400ms);
    ASSERT_TRUE(test::spinUntil([&] { return seen && seen->isData(); }));
    EXPECT_EQ(seen->value().value.sections.at(MergedSection::movies).front().ref.id, QStringLiteral("alien"));
    clock.advance(5s);  // the first search answers now: dropped
    world.turn();
    EXPECT_EQ(seen->value().value.sections.at(MergedSection::movies).front().ref.id, QStringLiteral("alien"));
    EXPECT_EQ(search->lastQuery(), QStringLiteral("al"));
}

TEST_F(AllServersViewsTest, CollectionsComeSourceAfterSourceWithFailures) {
    den->collectionList = {SourceCollection{den->id(), QStringLiteral("c1"), QStringLiteral("Noir")}};
    attic->failAll(QStringLiteral("collections"), std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    world.start();
    const auto result = test::runTask(world.container().future(allServersCollectionsProvider));
    ASSERT_EQ(result.value.size(), 1u);
    EXPECT_EQ(result.value[0].name, QStringLiteral("Noir"));
    EXPECT_EQ(result.failed, std::vector<SourceId>{attic->id()});
}

}  // namespace
}  // namespace tavro
