// Paged listings over the real registry, SQLite cache, fetch log and watchers,
// with a scripted source on fake time.
#include "player/core/browse/source_pages.h"
#include "player/core/queries/invalidator.h"
#include "player/core/queries/source_rules.h"
#include "player/core/queries/watcher_registry.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeMediaSource;
using test::startTask;

// One source holds 500 films, and each browse call takes 100 ms of fake time to answer. A test
// starts the world, watches a listing, then advances the clock by 100 ms for a page to arrive.
// With the default query a page holds 60 items.
class SourcePagesTest : public ::testing::Test {
protected:
    // Declaration order matters: the world is built on the clock, the source comes from the world,
    // and library and listing take their ids from the source. Destruction runs backwards, so the
    // subscription goes before the world.
    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<FakeMediaSource> source = world.addSource(QStringLiteral("acc"));
    LibraryRef library{source->id(), QStringLiteral("films")};
    SourcePages listing{LibraryPages{library, BrowseQuery{}}};
    std::vector<AsyncValue<PagedItems>> seen;
    ProviderSubscription<AsyncValue<PagedItems>> subscription;

    void SetUp() override {
        source->libraryItems[library.id] = test::many(source->id(), 500);
        source->delay(QStringLiteral("browse"), 100ms);
    }

    // Replaces the fixture's one subscription, so current() speaks of the listing watched last.
    // The state at the time of subscribing is recorded in seen as well.
    void watch(const SourcePages& pages) {
        subscription = world.container().listen(
            sourcePagesProvider(pages), [this](const auto&, const AsyncValue<PagedItems>& v) { seen.push_back(v); },
            {.fireImmediately = true});
        world.turn();
    }
    PagedItems current() const { return subscription.read().value(); }
    std::shared_ptr<SourcePagesNotifier> notifier(const SourcePages& pages) {
        return world.container().notifier(sourcePagesProvider(pages));
    }
    // Every browse start must follow the end of the one before.
    static bool oneAtATime(const QStringList& events) {
        // Counts browse calls begun and not yet done: a start, its end and another start give 1,
        // 0, 1, while two starts in a row give 2 and fail.
        int open = 0;
        for (const auto& e : events) {
            if (!e.startsWith(QStringLiteral("browse"))) continue;
            open += e.endsWith(QStringLiteral(" done")) ? -1 : 1;
            if (open > 1) return false;
        }
        return true;
    }
};

// Needs a value that holds an error, hence the hasError assertions before its uses. An exception
// of another type passes through to the test.
SourceErrorKind errorKindOf(const AsyncValue<PagedItems>& value) {
    try {
        std::rethrow_exception(value.error());
    } catch (const SourceException& e) {
        return e.kind();
    }
}

// Nine requests, because eight full pages of 60 make 480 items and the ninth brings the last 20.
TEST_F(SourcePagesTest, ScrollingAFiveHundredItemLibraryToTheEndFetchesNinePagesOneAfterAnother) {
    world.start();
    watch(listing);
    EXPECT_TRUE(subscription.read().isLoading());
    clock.advance(100ms);
    ASSERT_EQ(current().items.size(), 60u);
    EXPECT_EQ(current().total, 500);

    auto pages = notifier(listing);
    while (current().nextCursor) {
        auto asked = startTask(pages->loadMore());
        // The flag is published before append first suspends, so it shows as soon as the task has
        // started, with no time passed.
        EXPECT_TRUE(current().loadingMore);
        auto again = startTask(pages->loadMore());  // while a page loads: returns at once
        EXPECT_TRUE(again->done);
        clock.advance(100ms);
        ASSERT_TRUE(asked->done);
        EXPECT_FALSE(current().loadingMore);
    }
    EXPECT_EQ(current().items.size(), 500u);
    EXPECT_EQ(current().items.back().ref.id, QStringLiteral("m499"));
    EXPECT_EQ(source->started(QStringLiteral("browse")), 9);
    EXPECT_TRUE(oneAtATime(source->events)) << source->events.join(u'\n').toStdString();
}

// End on a long listing: the pages left come one after another and the list
// is published once, whole; a page that fails keeps those read before it
// with its own cursor, so scrolling goes on from there.
TEST_F(SourcePagesTest, LoadToEndReadsEveryPageLeftAndKeepsThoseBeforeAFailure) {
    world.start();
    watch(listing);
    clock.advance(100ms);
    ASSERT_EQ(current().items.size(), 60u);
    auto pages = notifier(listing);

    // Cleared so that the count of two below takes in only what loadToEnd publishes.
    seen.clear();
    auto toEnd = startTask(pages->loadToEnd());
    EXPECT_TRUE(current().loadingMore);
    EXPECT_TRUE(startTask(pages->loadMore())->done) << "a scroll meanwhile asks for nothing";
    // After the first page 440 items are left, seven pages of 60 and one of 20, so eight steps are
    // enough. The turn in each step lets append get past its wait between pages and ask for the
    // next one.
    for (int i = 0; i < 8 && !toEnd->done; ++i) {
        clock.advance(100ms);
        world.turn();
    }
    ASSERT_TRUE(toEnd->done);
    EXPECT_EQ(current().items.size(), 500u);
    EXPECT_EQ(current().items.back().ref.id, QStringLiteral("m499"));
    EXPECT_FALSE(current().nextCursor);
    EXPECT_FALSE(current().loadingMore);
    EXPECT_EQ(seen.size(), 2u) << "the loading flag, then the whole list";
    EXPECT_TRUE(oneAtATime(source->events)) << source->events.join(u'\n').toStdString();

    // Some pages in, the source fails: those read stay, and the failed
    // page's cursor with them.
    source->libraryItems[QStringLiteral("long")] = test::many(source->id(), 500);
    // A second library is needed: the first has been read to its end, where loadToEnd returns at
    // once.
    const SourcePages longer{LibraryPages{LibraryRef{source->id(), QStringLiteral("long")}, BrowseQuery{}}};
    watch(longer);
    clock.advance(100ms);
    ASSERT_EQ(current().items.size(), 60u);
    auto partly = startTask(notifier(longer)->loadToEnd());
    for (int i = 0; i < 3; ++i) {
        clock.advance(100ms);
        world.turn();
    }
    source->failAll(QStringLiteral("browse"), std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    for (int i = 0; i < 3 && !partly->done; ++i) {
        clock.advance(100ms);
        world.turn();
    }
    ASSERT_TRUE(partly->done);
    // The bounds and the multiple of 60 hold whichever page meets the failure, so the test does
    // not depend on the exact count.
    const std::size_t read = current().items.size();
    EXPECT_GT(read, 60u);
    EXPECT_LT(read, 500u);
    EXPECT_EQ(read % 60, 0u);
    ASSERT_TRUE(current().nextCursor);
    // The fake's cursor is the number of items before the next page, as text: after 180 items it
    // reads "180".
    EXPECT_EQ(current().nextCursor->value, QString::number(read));
    EXPECT_FALSE(current().loadingMore);
    EXPECT_FALSE(subscription.read().hasError());
}

TEST_F(SourcePagesTest, ReopeningShowsTheCachedFirstPageBeforeAnyFetchAnswers) {
    world.start();
    watch(listing);
    clock.advance(100ms);
    world.turn();
    // With its only subscription closed the provider is disposed, so the list shown next cannot
    // come from the old notifier's state.
    subscription.close();
    world.turn();

    seen.clear();
    watch(listing);
    // The clock has not moved since watch, and browse needs 100 ms to answer, so these items can
    // only be the cached ones.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(current().items.size(), 60u);
    EXPECT_EQ(source->started(QStringLiteral("browse")), 2) << "the fresh first page is asked for";
    EXPECT_FALSE(source->events.last().endsWith(QStringLiteral(" done"))) << "and has not answered yet";
}

// Two ways of invalidating are compared: by the source's rules, which reaches the query and is
// refused, and on the provider itself, which builds the listing anew.
TEST_F(SourcePagesTest, AnAppendedListIgnoresItsQueryUntilTheProviderIsRebuilt) {
    world.start();
    watch(listing);
    clock.advance(100ms);
    auto more = startTask(notifier(listing)->loadMore());
    clock.advance(100ms);
    ASSERT_EQ(current().items.size(), 120u);

    // A watched mark elsewhere invalidates the source's listings: refused here.
    auto invalidated =
        startTask(world.container().read(invalidatorProvider)->invalidate(SourceRules::watchedChanged(source->id())));
    world.turn();
    clock.advance(100ms);
    EXPECT_TRUE(invalidated->done);
    // The two calls are the first page and the appended one. A count that stands still shows that
    // no refetch was started, not merely that its answer was dropped.
    EXPECT_EQ(source->started(QStringLiteral("browse")), 2);
    EXPECT_EQ(current().items.size(), 120u);

    // The provider itself invalidated: from the first page again.
    world.container().invalidate(sourcePagesProvider(listing));
    world.turn();
    clock.advance(100ms);
    EXPECT_EQ(current().items.size(), 60u);
    EXPECT_FALSE(notifier(listing)->appended());
    // The first build came with the subscription, the second with the invalidation.
    EXPECT_EQ(notifier(listing)->generation(), 2);
}

TEST_F(SourcePagesTest, AFailedPageRestoresTheListSilentlyAndTheQueryIsLiveAgain) {
    world.start();
    watch(listing);
    clock.advance(100ms);
    // Compared as a whole later, so the cursor, the total and the loading flag must come back
    // along with the items.
    const PagedItems base = current();

    source->failAll(QStringLiteral("browse"), std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    auto more = startTask(notifier(listing)->loadMore());
    clock.advance(100ms);
    ASSERT_TRUE(more->done);
    // append catches the source's exception, so the caller's task ends normally.
    EXPECT_FALSE(more->failed());
    EXPECT_EQ(current(), base);
    EXPECT_FALSE(subscription.read().hasError());

    // The next answer of the query replaces the list again.
    source->succeed(QStringLiteral("browse"));
    source->libraryItems[library.id][0].title = QStringLiteral("Renamed");
    // Aims at this listing's own key. The refetch is allowed because the failed append cleared the
    // appended flag.
    auto refetched = startTask(world.container().read(invalidatorProvider)->invalidate({listing.key().target()}));
    world.turn();
    clock.advance(100ms);
    EXPECT_EQ(current().items.front().title, QStringLiteral("Renamed"));
    EXPECT_EQ(current().items.size(), 60u);
}

TEST_F(SourcePagesTest, APageThatArrivesAfterARebuildIsDropped) {
    world.start();
    watch(listing);
    clock.advance(100ms);
    // Asked for in the first generation, and rebuilt before its 100 ms are over. Without the
    // generation check the late page would be published on top of the old list, giving 120 items.
    auto more = startTask(notifier(listing)->loadMore());
    world.container().invalidate(sourcePagesProvider(listing));
    world.turn();
    clock.advance(100ms);
    ASSERT_TRUE(more->done);
    EXPECT_EQ(current().items.size(), 60u);
    EXPECT_FALSE(current().loadingMore);
}

// The browse counts 1, 2 and 3 come from the three first pages alone; a loadMore that did ask for
// something would raise them.
TEST_F(SourcePagesTest, LoadMoreDoesNothingWhileLoadingAfterAnErrorOrOnTheLastPage) {
    source->libraryItems[QStringLiteral("short")] = test::many(source->id(), 10);
    source->libraryItems[QStringLiteral("broken")] = test::many(source->id(), 100);
    const SourcePages shortList{LibraryPages{LibraryRef{source->id(), QStringLiteral("short")}, BrowseQuery{}}};
    const SourcePages broken{LibraryPages{LibraryRef{source->id(), QStringLiteral("broken")}, BrowseQuery{}}};
    world.start();

    watch(listing);  // still loading
    EXPECT_TRUE(startTask(notifier(listing)->loadMore())->done);
    EXPECT_EQ(source->started(QStringLiteral("browse")), 1);

    watch(shortList);
    clock.advance(100ms);
    // Ten items fit in the first page, so it comes without a cursor.
    ASSERT_FALSE(current().nextCursor);
    EXPECT_TRUE(startTask(notifier(shortList)->loadMore())->done);
    EXPECT_EQ(source->started(QStringLiteral("browse")), 2);

    // Set only now, because the two listings before it need their first page to succeed.
    source->failAll(QStringLiteral("browse"), std::make_exception_ptr(SourceException(SourceErrorKind::server)));
    watch(broken);
    clock.advance(100ms);
    ASSERT_TRUE(subscription.read().hasError());
    EXPECT_TRUE(startTask(notifier(broken)->loadMore())->done);
    EXPECT_EQ(source->started(QStringLiteral("browse")), 3);
}

TEST_F(SourcePagesTest, ListingsAreOneWhenTheirKindsAndKeysAreEqual) {
    BrowseQuery a;
    // The same two ids are put in here and below in opposite order, which must not make two
    // listings.
    a.filterIds = {QStringLiteral("unwatched"), QStringLiteral("favorites")};
    BrowseQuery b;
    b.filterIds.insert(QStringLiteral("favorites"));
    b.filterIds.insert(QStringLiteral("unwatched"));
    BrowseQuery smallPages = b;
    smallPages.pageSize = 20;
    const SourcePages first{LibraryPages{library, a}};
    const SourcePages second{LibraryPages{library, b}};
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first), qHash(second));
    EXPECT_NE(first, (SourcePages{LibraryPages{library, smallPages}}));
    // Both hold nothing but the same source id, so only the kind tells them apart.
    EXPECT_NE((SourcePages{FavoritePages{source->id()}}), (SourcePages{UnwatchedPages{source->id()}}));
    EXPECT_EQ((SourcePages{CollectionPages{source->id(), QStringLiteral("c")}}).key(),
              SourceKeys::collectionItems(source->id(), QStringLiteral("c")));

    world.start();
    watch(first);
    // Equal listings lead to the same notifier object, so views that name them differently share
    // one list and its appended pages.
    EXPECT_EQ(notifier(first), notifier(second));
}

TEST_F(SourcePagesTest, MissingFacetsAndMissingSourcesAreErrors) {
    // The source itself is still there, so build succeeds; the error is thrown by the fetch and
    // arrives through the watcher.
    source->withhold<Collections>();
    world.start();
    watch(SourcePages{CollectionPages{source->id(), QStringLiteral("c1")}});
    world.turn();
    ASSERT_TRUE(subscription.read().hasError());
    EXPECT_EQ(errorKindOf(subscription.read()), SourceErrorKind::unsupported);

    // No source has this id, so build itself returns the error and no page is ever asked for.
    watch(SourcePages{UnwatchedPages{SourceId{QStringLiteral("gone:owner:s1")}}});
    ASSERT_TRUE(subscription.read().hasError());
    EXPECT_EQ(errorKindOf(subscription.read()), SourceErrorKind::notFound);
}

}  // namespace
}  // namespace tavro
