// The home rows: the merge over hand-made feed values (loading, failure,
// limits, the hero, copies of one title on two servers), then the feeds and
// the rows over the real registry, cache and watchers with scripted sources
// on fake time (preview keys and rebuilds, facet-less sources, a failing
// server, pull to refresh).
#include "player/core/browse/home_feeds.h"
#include "player/core/browse/home_rows.h"
#include "player/core/browse/source_libraries.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::summary;

// The two ids differ only in their first part, so a comparison that looked at the rest alone would
// mix the sources up.
const SourceId kA{QStringLiteral("a:owner:s1")};
const SourceId kB{QStringLiteral("b:owner:s1")};

template <typename T>
AsyncValue<std::vector<T>> data(std::vector<T> items = {}) {
    return AsyncValue<std::vector<T>>::data(std::move(items));
}
// The default type covers the item feeds, so a bare failure() will do for them; a library list
// needs failure<Library>().
template <typename T = ItemSummary>
AsyncValue<std::vector<T>> failure() {
    return AsyncValue<std::vector<T>>::error(std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
}

// A source whose every feed answered empty.
HomeFeeds settledFeeds(const SourceId& id, const QString& name = QStringLiteral("Den")) {
    HomeFeeds feeds;
    feeds.sourceId = id;
    feeds.serverName = name;
    // Libraries, continue watching and recently added must all be settled, or buildHomeRows stops
    // at its loading check. Each test then replaces just the feeds it is about.
    feeds.continueWatching = data<ItemSummary>();
    feeds.recentlyAdded = data<ItemSummary>();
    feeds.favorites = data<ItemSummary>();
    feeds.libraries = data<Library>();
    feeds.trendingMovies = data<RankedItem>();
    feeds.trendingShows = data<RankedItem>();
    return feeds;
}

ItemSummary dated(const SourceId& id, const QString& name, ItemKind kind, int day) {
    ItemSummary item = summary(id, name, kind);
    // The day is a day of January 2026, so it must lie between 1 and 31; a higher day is a newer
    // item.
    item.addedAt = QDateTime(QDate(2026, 1, day), QTime(12, 0), Qt::UTC);
    return item;
}

std::vector<RankedItem> ranked(const SourceId& id, int count, const QString& prefix) {
    std::vector<RankedItem> out;
    // Names count from 0 and ranks from 1: a count of 3 with prefix a gives a0, a1 and a2 at ranks
    // 1, 2 and 3.
    for (int i = 0; i < count; ++i) out.push_back(RankedItem{summary(id, prefix + QString::number(i)), i + 1});
    return out;
}

// Without sorts the library has no preview sort. The title repeats the id, so tests only need to
// name one of them.
Library library(const SourceId& id, const QString& libraryId, std::vector<SortOption> sorts = {}) {
    Library out;
    out.ref = LibraryRef{id, libraryId};
    out.title = libraryId;
    out.sortOptions = std::move(sorts);
    return out;
}

std::exception_ptr kindOf(SourceErrorKind kind) { return std::make_exception_ptr(SourceException(kind)); }
// The pointer must not be null, as rethrowing a null one is undefined. An exception of another
// type is not caught here and escapes into the test.
SourceErrorKind errorKind(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SourceException& e) {
        return e.kind();
    }
}

// Follows the checks of buildHomeRows in order: first what holds the page, then what drops a
// source, then which error the page shows.
TEST(HomeRowsMerge, LoadingAndFailureDecideThePage) {
    // No source at all: nothing to show, not an error.
    const HomeRows none = buildHomeRows({});
    EXPECT_FALSE(none.loading);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.error);
    EXPECT_TRUE(none.failedSources.empty());

    // Any source whose libraries are still loading holds the whole page.
    HomeFeeds ready = settledFeeds(kA);
    // Gives the ready source something to show, so the empty page below proves that its items are
    // held back while the other source loads.
    ready.recentlyAdded = data(std::vector<ItemSummary>{summary(kA, QStringLiteral("heat"))});
    HomeFeeds waiting = settledFeeds(kB);
    waiting.libraries = AsyncValue<std::vector<Library>>::loading();
    const HomeRows loading = buildHomeRows({ready, waiting});
    EXPECT_TRUE(loading.loading);
    EXPECT_TRUE(loading.isEmpty());
    // The names are filled in before the loading check, so both sources are known already.
    EXPECT_EQ(loading.serverNames.size(), 2u);

    // A reload over an old error is neither failed nor settled; over old data it is settled.
    waiting.libraries = failure<Library>().asLoading();
    // The value has an error and is loading, so failed() is false, and with no data settled() is
    // false too: the page waits again.
    EXPECT_TRUE(buildHomeRows({ready, waiting}).loading);
    waiting.libraries = data<Library>().asLoading();
    EXPECT_FALSE(buildHomeRows({ready, waiting}).loading);

    // Favourites, trending and previews never hold the page.
    HomeFeeds slowExtras = settledFeeds(kA);
    slowExtras.favorites = AsyncValue<std::vector<ItemSummary>>::loading();
    slowExtras.trendingMovies = AsyncValue<std::vector<RankedItem>>::loading();
    EXPECT_FALSE(buildHomeRows({slowExtras}).loading);

    // One source whose libraries failed: its failure is the page's error.
    HomeFeeds broken = settledFeeds(kA);
    // Uses a kind other than unreachable, which failure() and the fallback in buildHomeRows both
    // give, so the check can tell that the libraries' own error came through.
    broken.libraries = AsyncValue<std::vector<Library>>::error(kindOf(SourceErrorKind::unauthorized));
    const HomeRows failedPage = buildHomeRows({broken});
    ASSERT_TRUE(failedPage.error);
    EXPECT_EQ(errorKind(failedPage.error), SourceErrorKind::unauthorized);
    EXPECT_EQ(failedPage.failedSources, std::vector<SourceId>{kA});

    // Continue watching failed but recently added answered: still usable.
    HomeFeeds half = settledFeeds(kA);
    half.continueWatching = failure();
    half.recentlyAdded = data(std::vector<ItemSummary>{summary(kA, QStringLiteral("heat"))});
    const HomeRows halfRows = buildHomeRows({half});
    EXPECT_TRUE(halfRows.failedSources.empty());
    EXPECT_EQ(test::idsOf(halfRows.recentMovies), std::vector<QString>{QStringLiteral("heat")});

    // Both failed, and nothing else usable: the continue-watching error.
    half.recentlyAdded = failure();
    // The recently added error is unreachable and this one is server, so the expected kind shows
    // which of the two was chosen.
    half.continueWatching = AsyncValue<std::vector<ItemSummary>>::error(kindOf(SourceErrorKind::server));
    EXPECT_EQ(errorKind(buildHomeRows({half}).error), SourceErrorKind::server);
}

// A failed source must cost only its own rows: the other keeps its libraries, its server name and
// the label.
TEST(HomeRowsMerge, TwoSourcesOneFailingAreLabelledAndMerged) {
    HomeFeeds films = settledFeeds(kA, QStringLiteral("Films"));
    HomeFeeds den = settledFeeds(kB, QStringLiteral("Den"));
    den.libraries = failure<Library>();
    // One library for each state a preview can be in: with items, answered empty, loading and
    // failed.
    films.libraries = data(std::vector<Library>{library(kA, QStringLiteral("movies")), library(kA, QStringLiteral("empty")),
                                                library(kA, QStringLiteral("slow")), library(kA, QStringLiteral("bad"))});
    films.previews = {{LibraryRef{kA, QStringLiteral("movies")}, data(std::vector<ItemSummary>{summary(kA, QStringLiteral("x"))})},
                      {LibraryRef{kA, QStringLiteral("empty")}, data<ItemSummary>()},
                      {LibraryRef{kA, QStringLiteral("slow")}, AsyncValue<std::vector<ItemSummary>>::loading()},
                      {LibraryRef{kA, QStringLiteral("bad")}, failure()}};
    const HomeRows rows = buildHomeRows({films, den});
    // The page error is set only when no source is usable, and here one still is.
    EXPECT_FALSE(rows.error);
    EXPECT_EQ(rows.failedSources, std::vector<SourceId>{kB});
    // The label counts every source in scope, so it stays on although only one of the two
    // delivered.
    EXPECT_TRUE(rows.labelled());
    // The empty preview has no row; loading and failed previews keep theirs, empty.
    ASSERT_EQ(rows.libraryRows.size(), 3u);
    EXPECT_EQ(rows.libraryRows[0].library.ref.id, QStringLiteral("movies"));
    EXPECT_EQ(rows.libraryRows[0].serverName, QStringLiteral("Films"));
    EXPECT_EQ(rows.libraryRows[0].items.size(), 1u);
    EXPECT_EQ(rows.libraryRows[1].library.ref.id, QStringLiteral("slow"));
    EXPECT_TRUE(rows.libraryRows[1].items.empty());
    EXPECT_TRUE(rows.libraryRows[2].items.empty());
    // The failed source is listed too, which lets a refresh built from these ids ask it again.
    EXPECT_EQ(rows.sourceIds(), (std::vector<SourceId>{kA, kB}));

    // With one source, rows carry no server name.
    EXPECT_EQ(buildHomeRows({films}).libraryRows[0].serverName, std::nullopt);
}

TEST(HomeRowsMerge, TrendingNeedsFiveTitlesAndStopsAtTwenty) {
    struct Case {
        int a, b;
        std::size_t shown;
    };
    // The sums are 4, 4, 5, 25 and 25: just below the minimum, exactly on it, and above the cap
    // from one source or from both. buildHomeRows passes no limit for trending, so the cut to 20
    // comes from mergeRanked.
    for (const Case& c : {Case{2, 2, 0}, Case{4, 0, 0}, Case{3, 2, 5}, Case{25, 0, 20}, Case{12, 13, 20}}) {
        HomeFeeds one = settledFeeds(kA);
        HomeFeeds two = settledFeeds(kB);
        one.trendingMovies = data(ranked(kA, c.a, QStringLiteral("a")));
        two.trendingMovies = data(ranked(kB, c.b, QStringLiteral("b")));
        const HomeRows rows = buildHomeRows({one, two});
        EXPECT_EQ(rows.trendingMovies.size(), c.shown) << c.a << "+" << c.b;
        // Only movies were supplied, so this catches the two trending lists being swapped or
        // mixed.
        EXPECT_TRUE(rows.trendingShows.empty());
    }
}

TEST(HomeRowsMerge, HeroRecentSplitAndCopiesOfOneTitle) {
    HomeFeeds a = settledFeeds(kA);
    HomeFeeds b = settledFeeds(kB);
    // Recently added: a show newest, then movies; no continue watching, no
    // recent movie on b.
    a.recentlyAdded = data(std::vector<ItemSummary>{dated(kA, QStringLiteral("show"), ItemKind::show, 20),
                                                    dated(kA, QStringLiteral("ep"), ItemKind::episode, 10)});
    EXPECT_EQ(buildHomeRows({a}).hero->ref.id, QStringLiteral("show"));  // no movie: the first of any kind

    // Both copies carry the same external id, which makes them one title. The copy on b is newer
    // by a day and has 600 seconds of progress against 10.
    ItemSummary heatA = dated(kA, QStringLiteral("heatA"), ItemKind::movie, 5);
    heatA.externalIds.tmdb = QStringLiteral("949");
    heatA.userState.progressSeconds = 10;
    ItemSummary heatB = dated(kB, QStringLiteral("heatB"), ItemKind::movie, 6);
    heatB.externalIds.tmdb = QStringLiteral("949");
    heatB.userState.progressSeconds = 600;
    a.recentlyAdded = data(std::vector<ItemSummary>{dated(kA, QStringLiteral("show"), ItemKind::show, 20), heatA});
    b.recentlyAdded = data(std::vector<ItemSummary>{heatB});
    HomeRows rows = buildHomeRows({a, b});
    // One Heat: b's copy with more progress, in the place of the newer copy.
    EXPECT_EQ(test::idsOf(rows.recentMovies), std::vector<QString>{QStringLiteral("heatB")});
    // The show is dated the 20th, far newer than either copy of the film, which makes the hero
    // check below meaningful: the film is chosen over a newer item.
    EXPECT_EQ(test::idsOf(rows.recentShows), std::vector<QString>{QStringLiteral("show")});
    // The count is stored under the surviving copy and tells how many others were folded into it:
    // two copies give 1.
    EXPECT_EQ(rows.duplicateCounts.value(heatB.ref), 1);
    EXPECT_EQ(rows.hero->ref.id, QStringLiteral("heatB"));  // a recent movie before other kinds

    // Continue watching wins the hero and is cut to 20, newest played first.
    std::vector<ItemSummary> watching;
    // Items w0 to w24 are played on 1 to 25 February and listed oldest first, so the merge has to
    // reorder them. The newest is w24, and the cut to 20 drops w0 to w4.
    for (int i = 0; i < 25; ++i) {
        ItemSummary item = summary(kA, QStringLiteral("w%1").arg(i));
        item.lastPlayedAt = QDateTime(QDate(2026, 2, 1 + i), QTime(8, 0), Qt::UTC);
        watching.push_back(item);
    }
    // The recently added film stays in place, so the hero has to move from heatB to w24 because of
    // precedence, not for want of a film.
    a.continueWatching = data(watching);
    rows = buildHomeRows({a, b});
    EXPECT_EQ(rows.continueWatching.size(), 20u);
    EXPECT_EQ(rows.hero->ref.id, QStringLiteral("w24"));
    EXPECT_FALSE(rows.isEmpty());
}

TEST(HomeFeedKeys, PreviewSortAndQueryKeys) {
    Library films = library(kA, QStringLiteral("f"),
                            {SortOption{QStringLiteral("t"), SortName::title},
                             SortOption{QStringLiteral("added"), SortName::recentlyAdded, true},
                             SortOption{QStringLiteral("added2"), SortName::recentlyAdded}});
    // Two options share the recently added name; the first in list order is taken, so added2 is
    // ignored.
    EXPECT_EQ(libraryPreviewSortId(films), QStringLiteral("added"));
    EXPECT_EQ(libraryPreviewSortId(library(kA, QStringLiteral("g"))), std::nullopt);
    // Pins the text of the cache key. No direction and no sort are written as null rather than
    // left out, and the page size is part of the key.
    EXPECT_EQ(SourceKeys::browse(films.ref, libraryPreviewQuery(std::nullopt)).canonical(),
              QStringLiteral("a:owner:s1/browse({\"descending\":null,\"filterIds\":[],\"library\":\"f\",\"pageSize\":20,"
                             "\"sortId\":null})"));
    QStringList keys;
    for (const QueryKey& key : homeQueryKeys({kA})) keys << key.canonical();
    // The order matters to this comparison: homeQueryKeys lists them as libraries, continue
    // watching, recently added, favourites.
    EXPECT_EQ(keys, (QStringList{"a:owner:s1/libraries({})", "a:owner:s1/continueWatching({})",
                                 "a:owner:s1/recentlyAdded({})", "a:owner:s1/favorites({\"row\":\"home\"})"}));
}

class HomeProvidersTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Holds a pointer to the clock, so the clock is declared first and, as members are destroyed
    // in reverse order, outlives the world.
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<test::FakeMediaSource> films = world.addSource(QStringLiteral("films"));
    std::shared_ptr<test::FakeMediaSource> den = world.addSource(QStringLiteral("den"));
    // Declared after the world, so it is destroyed before the container it listens to.
    ProviderSubscription<HomeRows> subscription;

    HomeRows watch(const HomeScope& scope) {
        // Kept in the member rather than a local, so the page is still being listened to after
        // this function returns and tests can read later changes.
        subscription = world.container().listen(homeRowsProvider(scope), [](const auto&, const HomeRows&) {},
                                                 {.fireImmediately = true});
        world.turn();
        EXPECT_TRUE(test::spinUntil([&] { return !subscription.read().loading; }));
        // The page stops loading before its previews and other optional feeds have to answer, so
        // one more turn lets them arrive.
        world.turn();
        return subscription.read();
    }
};

TEST_F(HomeProvidersTest, FeedsOfOneSourceWithoutFacetsAskNothing) {
    films->libraryList = {library(films->id(), QStringLiteral("m"), {SortOption{QStringLiteral("new"), SortName::recentlyAdded}})};
    // More items than one preview page holds, so the 20 below shows the page size at work.
    films->libraryItems[QStringLiteral("m")] = test::many(films->id(), 30);
    films->recentlyAddedItems = {summary(films->id(), QStringLiteral("heat"))};
    films->withhold<FavoritesListing>();
    world.start();

    const HomeRows rows = watch(HomeScope::oneServer(films->id()));
    EXPECT_FALSE(rows.labelled());
    ASSERT_EQ(rows.libraryRows.size(), 1u);
    EXPECT_EQ(rows.libraryRows[0].items.size(), 20u);  // the preview is one page of 20
    // Exactly one call: while the library list was loading the preview asked nothing, so there was
    // no earlier request without the sort.
    ASSERT_EQ(films->browseCalls.size(), 1u);
    EXPECT_EQ(films->browseCalls[0].query.sortId, QStringLiteral("new"));
    // The direction is left unset, even though a sort was chosen.
    EXPECT_EQ(films->browseCalls[0].query.descending, std::nullopt);
    EXPECT_EQ(rows.hero->ref.id, QStringLiteral("heat"));
    // Trending and favourites are not offered: empty rows, no request.
    EXPECT_EQ(films->started(QStringLiteral("trending")), 0);
    EXPECT_EQ(films->started(QStringLiteral("favorites")), 0);
}

TEST_F(HomeProvidersTest, APreviewIsRebuiltOnlyWhenItsSortChanges) {
    films->libraryList = {library(films->id(), QStringLiteral("m")), library(films->id(), QStringLiteral("s"))};
    films->libraryItems[QStringLiteral("m")] = test::many(films->id(), 3);
    world.start();
    auto preview = world.container().listen(sourceLibraryPreviewProvider(LibraryRef{films->id(), QStringLiteral("m")}),
                                            [](const auto&, const auto&) {}, {.fireImmediately = true});
    // Lets the test see the new library list itself, since the preview gives no sign when a change
    // does not concern it.
    auto libraries = world.container().listen(sourceLibrariesProvider(films->id()), [](const auto&, const auto&) {},
                                              {.fireImmediately = true});
    ASSERT_TRUE(test::spinUntil([&] { return preview.read().hasValue(); }));
    // The baseline for the counts below: one browse, without a sort, as the library offers none
    // yet.
    ASSERT_EQ(films->browseCalls.size(), 1u);
    EXPECT_EQ(films->browseCalls[0].query.sortId, std::nullopt);

    // Another library renamed: the libraries refetch, the preview stays.
    films->libraryList[1].title = QStringLiteral("Shows");
    world.container().invalidate(sourceLibrariesProvider(films->id()));
    world.turn();
    // Waits until the renamed library is visible. Without this the count below could be checked
    // before the change had arrived and would prove nothing.
    ASSERT_TRUE(test::spinUntil([&] { return libraries.read().isData() && libraries.read().value()[1].title == QStringLiteral("Shows"); }));
    // Gives an unwanted rebuild the chance to send its request before the calls are counted.
    world.turn();
    EXPECT_EQ(films->browseCalls.size(), 1u);

    // This library learns to sort by date added: a new preview in that order.
    films->libraryList[0].sortOptions = {SortOption{QStringLiteral("added"), SortName::recentlyAdded, true}};
    world.container().invalidate(sourceLibrariesProvider(films->id()));
    // The sort goes from none to added, so the projection differs and the preview is built again
    // with a new query.
    ASSERT_TRUE(test::spinUntil([&] { return films->browseCalls.size() == 2; }));
    EXPECT_EQ(films->browseCalls[1].query.sortId, QStringLiteral("added"));
}

TEST_F(HomeProvidersTest, AllServersWithAFailingServerAndPullToRefresh) {
    films->libraryList = {library(films->id(), QStringLiteral("m"))};
    films->libraryItems[QStringLiteral("m")] = {summary(films->id(), QStringLiteral("heat"))};
    films->recentlyAddedItems = {summary(films->id(), QStringLiteral("heat"))};
    // Only the library list fails, and that alone is enough to leave the whole server out.
    den->failAll(QStringLiteral("libraries"), kindOf(SourceErrorKind::unreachable));
    world.start();

    HomeRows rows = watch(HomeScope::allServers());
    EXPECT_EQ(rows.failedSources, std::vector<SourceId>{den->id()});
    EXPECT_TRUE(rows.labelled());
    ASSERT_EQ(rows.libraryRows.size(), 1u);
    // Only one server delivered rows, yet the name is there, because two are in scope.
    EXPECT_EQ(rows.libraryRows[0].serverName, QStringLiteral("Server s1"));

    // The den comes back: a pull to refresh asks again and the rows follow.
    den->succeed(QStringLiteral("libraries"));
    den->libraryList = {library(den->id(), QStringLiteral("d"))};
    den->libraryItems[QStringLiteral("d")] = {summary(den->id(), QStringLiteral("alien"))};
    // Taken before the refresh, so the check below counts only the requests the refresh caused.
    const int before = films->started(QStringLiteral("recentlyAdded"));
    // The ids come from the page that had a failed server, so the den is among those asked again.
    auto refresh = test::startTask(refreshHome(world.container(), rows.sourceIds()));
    ASSERT_TRUE(test::spinUntil([&] { return refresh->done; }));
    EXPECT_FALSE(refresh->failed());
    // One request and no more: the refresh invalidates the feed once, and the page still listening
    // to it makes it fetch again.
    EXPECT_EQ(films->started(QStringLiteral("recentlyAdded")), before + 1);
    // The refresh ends with the library lists, not with the page, so the second row is waited for
    // separately. It appears even while the den's preview is loading.
    ASSERT_TRUE(test::spinUntil([&] { return subscription.read().libraryRows.size() == 2; }));
    EXPECT_TRUE(subscription.read().failedSources.empty());
}

}  // namespace
}  // namespace tavro
