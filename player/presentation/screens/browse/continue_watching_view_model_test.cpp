// The continue-watching listing over the real registry, SQLite cache and
// watchers with a scripted source: removal hides a whole show at once and
// refreshes the listing, a refusal brings the entry back with a toast, the
// menu offers removal only where the source allows it, and the states.
#include "player/presentation/screens/browse/continue_watching_view_model.h"

#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Reads the ids in display order, so comparisons check the order as well as the contents.
QStringList rowIdsOf(const PosterListModel& model) {
    QStringList ids;
    for (const auto& item : model.items()) ids << item.ref.id;
    return ids;
}

QStringList actionsOf(const QVariantList& entries) {
    QStringList actions;
    for (const auto& entry : entries) actions << entry.toMap().value(QStringLiteral("action")).toString();
    return actions;
}

// Three sources cover the cases: "acc" lists two episodes of one show and a movie, "quiet" lists
// nothing, and "broken" fails its listing.
class ContinueWatchingViewModelTest : public ::testing::Test {
protected:
    // Declared first because the world holds its address, and the sources below are in turn made
    // by the world; members are built in this order.
    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
    std::shared_ptr<test::FakeMediaSource> source = world.addSource(QStringLiteral("acc"));
    std::shared_ptr<test::FakeMediaSource> quiet = world.addSource(QStringLiteral("quiet"));
    std::shared_ptr<test::FakeMediaSource> broken = world.addSource(QStringLiteral("broken"));
    ItemRef show{source->id(), ItemKind::show, QStringLiteral("sh")};

    void SetUp() override {
        for (const char* id : {"e1", "e2"}) {
            ItemSummary episode = test::summary(source->id(), QString::fromLatin1(id), ItemKind::episode);
            // Both episodes point to the same show, so removing one must hide the other; the movie
            // below has no show and is matched by its own ref.
            episode.showRef = show;
            episode.showTitle = QStringLiteral("The Show");
            source->continueWatchingItems.push_back(episode);
        }
        ItemSummary movie = test::summary(source->id(), QStringLiteral("m1"));
        movie.defaultVersionId = QStringLiteral("f1");
        source->continueWatchingItems.push_back(movie);
        // Refuses the movie alone, which gives the tests an entry whose menu must lack the
        // removal.
        source->canRemove = [](const ItemSummary& item) { return item.ref.id != u"m1"; };
        broken->failAll(QStringLiteral("continueWatching"),
                        std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
        world.start();
    }

    // Returns only after the listing has loaded, so tests can use indexes straight away: 0 and 1
    // are the episodes, 2 is the movie.
    std::unique_ptr<SourceContinueWatchingViewModel> open() {
        auto model = std::make_unique<SourceContinueWatchingViewModel>(world.container(), source->id());
        // EXPECT rather than ASSERT, as GoogleTest's fatal assertions need a function that returns
        // void.
        EXPECT_TRUE(test::spinUntil([&] { return model->state() == QStringLiteral("items"); }));
        return model;
    }
};

TEST_F(ContinueWatchingViewModelTest, RemovingAnEpisodeHidesItsShowAtOnceAndRefreshesTheListing) {
    auto model = open();
    ASSERT_EQ(rowIdsOf(*model->posters()), (QStringList{"e1", "e2", "m1"}));
    EXPECT_EQ(actionsOf(model->menuEntries(0)), (QStringList{"play", "goToShow", "removeFromContinueWatching"}));
    EXPECT_EQ(actionsOf(model->menuEntries(2)), (QStringList{"play", "movieDetails"}));

    // Counted before the removal, so a higher number later proves that the listing was fetched
    // again.
    const int fetches = source->started(QStringLiteral("continueWatching"));
    // The delay runs on the fake clock, so the source's answer stays pending until the test
    // advances it and the checks in between see the hidden entry before any answer.
    source->delay(QStringLiteral("removeFromContinueWatching"), 200ms);
    model->choose(0, QStringLiteral("removeFromContinueWatching"));
    EXPECT_EQ(rowIdsOf(*model->posters()), QStringList{"m1"});
    // The request has already reached the source when choose returns, as the removal task runs up
    // to its first suspension without waiting for the event loop.
    ASSERT_EQ(source->removedRefs.size(), 1u);
    // The source is asked to forget the show, although the entry chosen was episode e1.
    EXPECT_EQ(source->removedRefs[0], show);

    clock.advance(200ms);
    // Only a successful removal invalidates the listing, so the new fetch also shows that the
    // answer was taken as a success.
    ASSERT_TRUE(test::spinUntil([&] { return source->started(QStringLiteral("continueWatching")) > fetches; }));
    world.turn();
    EXPECT_EQ(rowIdsOf(*model->posters()), QStringList{"m1"});
    // The movie cannot be removed: choosing it anyway changes nothing.
    model->remove(0);
    EXPECT_EQ(rowIdsOf(*model->posters()), QStringList{"m1"});
    // Still the one request from before: remove() stops when removeRefOf gives nothing, before the
    // source is asked.
    EXPECT_EQ(source->removedRefs.size(), 1u);
}

TEST_F(ContinueWatchingViewModelTest, ARefusedRemovalBringsTheEntryBackWithAToast) {
    auto model = open();
    QSignalSpy toasts(model.get(), &SourceContinueWatchingViewModel::toastRequested);
    source->failAll(QStringLiteral("removeFromContinueWatching"),
                    std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    // Keeps the refusal back for 100 ms of fake time, so the hidden state can be seen before the
    // entry returns.
    source->delay(QStringLiteral("removeFromContinueWatching"), 100ms);
    model->remove(1);
    // Index 1 is e2, yet e1 has gone too, since the two share a show.
    EXPECT_EQ(rowIdsOf(*model->posters()), QStringList{"m1"});
    clock.advance(100ms);
    ASSERT_TRUE(test::spinUntil([&] { return toasts.count() == 1; }));
    EXPECT_EQ(toasts[0][0].toString(), QStringLiteral("Could not remove from Continue Watching"));
    // One ref taken out of removed_ restores both episodes, in their former places, because
    // publish() filters the untouched listing again.
    EXPECT_EQ(rowIdsOf(*model->posters()), (QStringList{"e1", "e2", "m1"}));
}

TEST_F(ContinueWatchingViewModelTest, WhereTapsAndMenuEntriesLead) {
    auto model = open();
    QSignalSpy pushes(model.get(), &SourceContinueWatchingViewModel::pushRequested);
    model->play(2);
    model->choose(0, QStringLiteral("goToShow"));
    model->choose(2, QStringLiteral("movieDetails"));
    model->choose(2, QStringLiteral("no such action"));
    // Four calls but three locations: the unknown action must push nothing.
    ASSERT_EQ(pushes.count(), 3);
    // Only the start is compared, as the location goes on with further query parameters; the file
    // id is checked on its own.
    EXPECT_TRUE(pushes[0][0].toString().startsWith(QStringLiteral("/s/acc:owner:s1/player/m1?kind=movie")))
        << pushes[0][0].toString().toStdString();
    // The player is given the item's file: without one it has nothing to play.
    EXPECT_TRUE(pushes[0][0].toString().contains(QStringLiteral("&fileId=f1&"))) << pushes[0][0].toString().toStdString();
    EXPECT_EQ(pushes[1][0].toString(), QStringLiteral("/s/acc:owner:s1/episode/e1"));
    EXPECT_EQ(pushes[2][0].toString(), QStringLiteral("/s/acc:owner:s1/movie/m1"));
}

TEST_F(ContinueWatchingViewModelTest, EmptyAndFailedListings) {
    // Built directly rather than through open(), which waits for "items", a state this source
    // never reaches.
    SourceContinueWatchingViewModel empty(world.container(), quiet->id());
    ASSERT_TRUE(test::spinUntil([&] { return empty.state() == QStringLiteral("empty"); }));
    SourceContinueWatchingViewModel failed(world.container(), broken->id());
    ASSERT_TRUE(test::spinUntil([&] { return failed.state() == QStringLiteral("error"); }));
    EXPECT_EQ(failed.errorText(), QStringLiteral("Failed to load continue watching"));
    // The failure is lifted and an item supplied before retry(), so the change from "error" to
    // "items" can only come from a new fetch.
    broken->succeed(QStringLiteral("continueWatching"));
    broken->continueWatchingItems = {test::summary(broken->id(), QStringLiteral("m9"))};
    failed.retry();
    ASSERT_TRUE(test::spinUntil([&] { return failed.state() == QStringLiteral("items"); }));
}

}  // namespace
}  // namespace tavro
