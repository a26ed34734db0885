// The per-source query families and the write invalidations, over the real
// watchers with a scripted source.
#include "player/core/browse/source_queries.h"
#include "player/core/queries/watcher_registry.h"
#include "player/domain/calendar_timeline.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeMediaSource;

// Member order matters: the world takes the clock's address, the source comes from the world, and
// the show needs the source's id. Tests script the source first and then call world.start().
class SourceQueriesTest : public ::testing::Test {
protected:
    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<FakeMediaSource> source = world.addSource(QStringLiteral("acc"));
    ItemRef show{source->id(), ItemKind::show, QStringLiteral("show")};

    // Listens and runs one turn so that the first answer is in. The caller must keep the returned
    // subscription, because these providers are disposed once nothing listens.
    template <typename P>
    auto watch(const P& provider) {
        auto sub = world.container().listen(provider, [](const auto&, const auto&) {});
        world.turn();
        return sub;
    }
};

TEST_F(SourceQueriesTest, ChildrenFollowTheCursorPastTenPagesAndStopWhereItRepeats) {
    std::vector<ItemSummary> episodes;
    // 100 episodes at 4 a page make 25 pages, so a walk that stopped at some small page limit
    // would come up short.
    for (int i = 0; i < 25 * 4; ++i) episodes.push_back(test::summary(source->id(), QString::number(i), ItemKind::episode));
    source->childrenById[show.id] = episodes;
    source->childrenPageSize = 4;
    world.start();
    auto all = watch(sourceChildrenProvider(show));
    ASSERT_TRUE(all.read().hasValue());
    EXPECT_EQ(all.read().value().size(), 100u) << "25 pages, all shown";

    // A source that hands back an old cursor ends the walk with what it read.
    const ItemRef looping{source->id(), ItemKind::show, QStringLiteral("loop")};
    // Only the looping show gets scripted pages; other items are still paged from the episodes, 4
    // at a time. The hook refers to locals of this test, so it must not be called after the test
    // ends.
    source->childrenHook = [&](const ItemRef& ref, const std::optional<Cursor>& cursor) {
        if (ref.id != looping.id) return FakeMediaSource::pageOf(episodes, cursor, 4);
        Page<ItemSummary> page;
        // No cursor counts as 0, so the requests none, 1, 2, 0 give e0, e1, e2, e0.
        const int at = cursor ? cursor->value.toInt() : 0;
        page.items.push_back(test::summary(source->id(), QStringLiteral("e") + QString::number(at), ItemKind::episode));
        page.nextCursor = Cursor{QString::number((at + 1) % 3)};  // 1, 2, 0, 1 ...
        return page;
    };
    // Has to exist before the looping provider is watched, as the warning is written during that
    // walk.
    test::LogCapture log;
    auto loop = watch(sourceChildrenProvider(looping));
    ASSERT_TRUE(loop.read().hasValue());
    // e0 appears twice because the first request had no cursor: "0" is still new when the third
    // page hands it out. Only cursors are compared, never items.
    EXPECT_EQ(test::idsOf(loop.read().value()),
              (std::vector<QString>{QStringLiteral("e0"), QStringLiteral("e1"), QStringLiteral("e2"),
                                    QStringLiteral("e0")}));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("handed back cursor \"1\" again after 4 pages"))) << log.joined().toStdString();
}

TEST_F(SourceQueriesTest, RowsOfAMissingFacetAreOneEmptyListWithoutAWatcher) {
    source->withhold<Calendar>();
    source->withhold<Collections>();
    source->withhold<ContinueWatching>();
    world.start();
    auto registry = world.container().read(watcherRegistryProvider);
    auto calendar = watch(sourceCalendarProvider(source->id()));
    auto collections = watch(sourceCollectionsProvider(source->id()));
    auto continuing = watch(sourceContinueWatchingProvider(source->id()));
    EXPECT_TRUE(calendar.read().isData() && calendar.read().value().empty());
    EXPECT_TRUE(collections.read().isData() && collections.read().value().empty());
    EXPECT_TRUE(continuing.read().isData() && continuing.read().value().empty());
    // The registry is asked by key, so a watcher created in spite of the missing facet would be
    // found here.
    EXPECT_FALSE(registry->lookup(SourceKeys::collections(source->id())));
    EXPECT_FALSE(registry->lookup(SourceKeys::continueWatching(source->id())));
    // No call reached the source at all, which also covers the calendar, whose key is not looked
    // up above.
    EXPECT_TRUE(source->events.isEmpty());
}

TEST_F(SourceQueriesTest, TheCalendarAsksForItsWindowAroundToday) {
    // The wall time is built in local time and the query converts back to local time, so the date
    // is 10 March in whatever zone the test runs.
    clock.setWallTime(QDateTime(QDate(2026, 3, 10), QTime(15, 30)).toMSecsSinceEpoch());
    world.start();
    auto calendar = watch(sourceCalendarProvider(source->id()));
    // The window runs from 30 days before the date to 90 days after it.
    EXPECT_EQ(source->events.value(0), QStringLiteral("calendar 2026-02-08/2026-06-08"));
    const auto [start, end] = calendarWindow(QDate(2026, 3, 10));
    EXPECT_EQ(start.time(), QTime(0, 0));
    EXPECT_EQ(end.date(), QDate(2026, 6, 8));
    // The key is rebuilt here from the date alone. Finding the watcher under it shows that the
    // time of day, 15:30, did not slip into the key.
    EXPECT_TRUE(world.container().read(watcherRegistryProvider)->lookup(SourceKeys::calendar(source->id(), start, end)));
}

TEST_F(SourceQueriesTest, WritesRefetchTheirSourcesQueries) {
    source->details[show.id] = ItemDetail{test::summary(source->id(), show.id, ItemKind::show)};
    source->continueWatchingItems = {test::summary(source->id(), QStringLiteral("e1"), ItemKind::episode)};
    auto other = world.addSource(QStringLiteral("other"));
    world.start();
    auto item = watch(sourceItemProvider(show));
    auto continuing = watch(sourceContinueWatchingProvider(source->id()));
    // Kept alive although it is not read again: without a listener the other source would have
    // nothing to refetch, and the last check would prove nothing.
    auto elsewhere = watch(sourceContinueWatchingProvider(other->id()));
    // The baseline: watching ran each fetch once, so the counts below go up by one per
    // invalidation that reaches the query.
    ASSERT_EQ(source->started(QStringLiteral("item")), 1);

    invalidateSourceItemWrites(world.container(), show);
    world.turn();
    EXPECT_EQ(source->started(QStringLiteral("item")), 2);
    EXPECT_EQ(source->started(QStringLiteral("continueWatching")), 2);

    // The narrower rule: continue watching goes from 2 to 3 while the item stays at 2.
    invalidateSourceContinueWatchingContainerWrites(world.container(), show);
    world.turn();
    EXPECT_EQ(source->started(QStringLiteral("item")), 2);
    EXPECT_EQ(source->started(QStringLiteral("continueWatching")), 3);
    EXPECT_EQ(other->started(QStringLiteral("continueWatching")), 1) << "another source is left alone";
}

// The row lists only what plays on from where it stopped: a film stopped in
// its last minute would start over, and a next episode without progress
// starts at its beginning as it says.
TEST_F(SourceQueriesTest, ContinueWatchingLeavesOutWhatPlayWouldStartOver) {
    auto entry = [this](const char* id, std::optional<int> progress) {
        ItemSummary item = test::summary(source->id(), QString::fromLatin1(id));
        item.durationSeconds = 150;
        item.userState.progressSeconds = progress;
        return item;
    };
    // Of 150 s, 96 leaves 54 s, less than a minute, and 20 is too near the start, so both are
    // dropped. 75 is kept, and so is the entry with no progress at all.
    source->continueWatchingItems = {entry("stopped-at-1m36", 96), entry("halfway", 75), entry("next-episode", std::nullopt),
                                     entry("first-seconds", 20)};
    world.start();
    auto continuing = watch(sourceContinueWatchingProvider(source->id()));
    ASSERT_TRUE(continuing.read().isData());
    EXPECT_EQ(test::idsOf(continuing.read().value()),
              (std::vector<QString>{QStringLiteral("halfway"), QStringLiteral("next-episode")}));
}

TEST_F(SourceQueriesTest, AnUnknownSourceFailsEveryFamilyWithNotFound) {
    world.start();
    // Never added to the world, so requireSource finds nothing and throws during the build. One
    // family below is keyed by the source id itself, the other by an item that carries it.
    const SourceId gone{QStringLiteral("gone:owner:s1")};
    auto libraries = watch(sourceLibrariesProvider(gone));
    auto children = watch(sourceChildrenProvider(ItemRef{gone, ItemKind::show, QStringLiteral("x")}));
    ASSERT_TRUE(libraries.read().hasError());
    ASSERT_TRUE(children.read().hasError());
    try {
        // The state holds an exception pointer, so it is rethrown to read its kind. An exception
        // of another type would escape the catch and fail the test.
        std::rethrow_exception(libraries.read().error());
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::notFound);
    }
}

}  // namespace
}  // namespace tavro
