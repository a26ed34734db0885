// What plays next and when, on a fake clock: the credits countdown, the
// prompt that follows the time left, completion, cancelling, the following
// season's premiere, offline playback and the previous item.
#include "player/presentation/screens/player/up_next/up_next_controller.h"

#include "player/domain/detail_view.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// Builds an episode whose id and file id follow from its numbers: episode(1, 3) gets the id
// "s1e3", the title "Title 3" and the file id "fs1e3". Passing std::nullopt as the file leaves the
// file list empty, which stands for an episode that cannot be played.
PlaybackEpisode episode(int season, int number, std::optional<QString> file = QStringLiteral("f")) {
    PlaybackEpisode e;
    e.id = QStringLiteral("s%1e%2").arg(season).arg(number);
    e.seasonNumber = season;
    e.episodeNumber = number;
    e.title = QStringLiteral("Title %1").arg(number);
    std::vector<std::optional<QString>> files;
    if (file) files.push_back(*file + e.id);
    e.fileIds = files;
    return e;
}

// Supplies the controller's callbacks from plain fields. The lambdas read those fields when they
// are called, so a test can change season, offline, downloaded or show after the controller exists
// and the next call sees the new value.
class UpNext : public ::testing::Test {
protected:
    struct Navigation {
        QString episodeId, fileId, title;
        int season = 0;
    };

    UpNextController::Callbacks callbacks() {
        UpNextController::Callbacks c;
        c.fetchSeason = [this](int season) -> QCoro::Task<std::optional<std::vector<PlaybackEpisode>>> {
            // Recorded before the lookup, so a request for a season that is not there is counted
            // too.
            fetched.push_back(season);
            co_return seasons.count(season) ? std::optional(seasons[season]) : std::nullopt;
        };
        c.isEpisodeDownloaded = [this](QString id) -> QCoro::Task<bool> { co_return downloaded.contains(id); };
        c.navigateToEpisode = [this](QString id, QString file, QString title, int season) -> QCoro::Task<void> {
            navigations.push_back({id, file, title, season});
            co_return;
        };
        c.navigateToSequence = [](SequenceNeighbour) -> QCoro::Task<void> { co_return; };
        // Holds one listener at a time: a later subscription takes the place of the earlier one.
        // Tests call playingListener directly to pause and resume.
        c.playbackState = [this]() -> std::optional<PlayingFeed> {
            PlayingFeed feed;
            feed.playing = playing;
            feed.subscribe = [this](std::function<void(bool)> listener) {
                playingListener = std::move(listener);
                return std::function<void()>([this] { playingListener = nullptr; });
            };
            return feed;
        };
        c.showTitle = [this] { return show; };
        c.isEpisode = [] { return true; };
        c.hasShowId = [] { return true; };
        c.currentSeasonNumber = [this] { return season; };
        c.playingLocalFile = [this] { return offline; };
        c.isMounted = [] { return true; };
        c.onChanged = [] {};
        return c;
    }

    // The same fake clock serves as timer factory and as clock, so one advance() moves the timers
    // and the time read together.
    std::unique_ptr<UpNextController> make(std::vector<PlaybackEpisode> list, const QString& playing) {
        auto controller = std::make_unique<UpNextController>(callbacks(), clock, clock);
        controller->setSeason(std::move(list), playing);
        return controller;
    }

    FakeClock clock;
    std::map<int, std::vector<PlaybackEpisode>> seasons;
    std::vector<int> fetched;
    QSet<QString> downloaded;
    std::vector<Navigation> navigations;
    bool playing = true;
    std::function<void(bool)> playingListener;
    std::optional<int> season = 1;
    bool offline = false;
    std::optional<QString> show;
};

// The playing episode is the middle one, so both directions exist. With credits reported, a single
// tick is enough to show the prompt.
TEST_F(UpNext, CreditsCountdownAdvancesUnlessPausedOrCancelled) {
    auto controller = make({episode(1, 1), episode(1, 2), episode(1, 3)}, QStringLiteral("s1e2"));
    EXPECT_TRUE(controller->hasNext());
    EXPECT_TRUE(controller->hasPrevious());
    controller->onPositionTick(true);
    ASSERT_TRUE(controller->shown());
    EXPECT_EQ(controller->target()->itemId, QStringLiteral("s1e3"));

    // Paused, the countdown waits; playing again, it runs out and advances once.
    playingListener(false);
    // Longer than the whole countdown, which the 11 s below are enough to run out; only the pause
    // can explain that nothing navigates.
    clock.advance(20s);
    EXPECT_TRUE(navigations.empty());
    playingListener(true);
    clock.advance(11s);
    test::spinUntil([&] { return !navigations.empty(); }, 1s);
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].episodeId, QStringLiteral("s1e3"));
    EXPECT_EQ(navigations[0].fileId, QStringLiteral("fs1e3"));
    // No show title is set here, so the title takes the short form built from the season, the
    // episode and its own title.
    EXPECT_EQ(navigations[0].title, QStringLiteral("S1E3 - Title 3"));
    // A completion while that navigation is under way does nothing more.
    controller->trackEnd(100s, 99s);
    controller->onPlaybackCompleted(true);
    // The condition never holds, so this waits out the full 50 ms and gives a stray second
    // navigation time to appear before the count is checked.
    test::spinUntil([] { return false; }, 50ms);
    EXPECT_EQ(navigations.size(), 1u);

    // Cancelled, neither the countdown nor the end advances.
    auto cancelled = make({episode(1, 1), episode(1, 2)}, QStringLiteral("s1e1"));
    cancelled->onPositionTick(true);
    cancelled->cancel();
    EXPECT_FALSE(cancelled->shown());
    clock.advance(15s);
    cancelled->trackEnd(100s, 100s);
    cancelled->onPlaybackCompleted(false);
    // Another tick with credits would normally show the prompt; after cancel() it must stay away.
    cancelled->onPositionTick(true);
    test::spinUntil([] { return false; }, 50ms);
    // The one entry is the first controller's; the cancelled one has added none.
    EXPECT_EQ(navigations.size(), 1u);
    EXPECT_FALSE(cancelled->shown());
}

// Here 600 s less 545 s leaves 55 s, and the prompt shows that figure. Its countdown only mirrors
// the position, so 120 s on the clock advance nothing; the end of the media has to.
TEST_F(UpNext, WithoutCreditsThePromptFollowsTheTimeLeftAndTheEndAdvances) {
    auto controller = make({episode(1, 1), episode(1, 2)}, QStringLiteral("s1e1"));
    controller->trackEnd(600s, 545s);
    controller->onPositionTick(false);
    ASSERT_TRUE(controller->shown());
    EXPECT_TRUE(controller->countdown()->trackOnly());
    EXPECT_EQ(controller->countdown()->remaining(), 55s);
    clock.advance(120s);
    EXPECT_TRUE(navigations.empty());
    // An end reported far from the known end is not the end.
    controller->trackEnd(600s, 590s);
    controller->onPlaybackCompleted(false);
    EXPECT_TRUE(navigations.empty());
    // Two seconds short of 600 s counts as the end where ten did not, so the tolerance lies
    // between the two. The refused completion must not be marked as handled, or this one would be
    // ignored.
    controller->trackEnd(600s, 598s);
    controller->onPlaybackCompleted(false);
    test::spinUntil([&] { return !navigations.empty(); }, 1s);
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].episodeId, QStringLiteral("s1e2"));
}

TEST_F(UpNext, WhatComesAfterTheLastEpisode) {
    // Neither sorted nor free of a special: taking the first entry would give s3e0, and merely
    // skipping episode 0 would give s3e2. The expected premiere is s3e1, the lowest regular
    // number.
    seasons[3] = {episode(3, 0), episode(3, 2), episode(3, 1)};
    auto last = make({episode(2, 1), episode(2, 2)}, QStringLiteral("s2e2"));
    season = 2;
    // hasNext() looks at the loaded season only, so it stays false even though a following season
    // can be offered.
    EXPECT_FALSE(last->hasNext());
    // The first tick only asks for season 2 + 1 = 3; the prompt comes with a later tick, once that
    // list has been stored.
    last->onPositionTick(true);
    EXPECT_FALSE(last->shown());
    EXPECT_EQ(fetched, std::vector<int>{3});
    last->onPositionTick(true);
    ASSERT_TRUE(last->shown());
    EXPECT_EQ(last->target()->itemId, QStringLiteral("s3e1"));
    EXPECT_TRUE(last->target()->seasonPremiere);
    // An explicit next does not reach into the next season unless offered.
    last->cancel();

    // Specials never roll over; a next episode without a file offers nothing.
    season = 0;
    auto special = make({episode(0, 1)}, QStringLiteral("s0e1"));
    special->onPositionTick(true);
    // Two ticks, because a premiere needs the second one to show; after a single tick the check
    // below would prove nothing.
    special->onPositionTick(true);
    EXPECT_FALSE(special->shown());
    season = 1;
    auto noFile = make({episode(1, 1), episode(1, 2, std::nullopt)}, QStringLiteral("s1e1"));
    noFile->onPositionTick(true);
    EXPECT_FALSE(noFile->shown());
    // An explicit next refuses an episode without a file just as the prompt does.
    test::runTask(noFile->playNext());
    EXPECT_TRUE(navigations.empty());
    // Still the single request from the first part: the second tick reused the stored list, and
    // neither the special nor the episode without a file asked for another season.
    EXPECT_EQ(fetched, std::vector<int>{3});
}

// With the show known, next and previous open their episode under the title
// the show page gives it, not a second form of it.
TEST_F(UpNext, NextAndPreviousTitleTheEpisodeAsTheShowPageDoes) {
    show = QStringLiteral("Harbour Lights");
    auto controller = make({episode(1, 1), episode(1, 2), episode(1, 3)}, QStringLiteral("s1e2"));
    test::runTask(controller->playNext());
    // Navigating does not move the controller's own position, which setSeason() determines. It
    // still stands at s1e2, so previous leads to episode 1 and not back to 2.
    test::runTask(controller->playPrevious());
    ASSERT_EQ(navigations.size(), 2u);
    // Pairs each navigation with its episode number: the first came from playNext() and opened 3,
    // the second from playPrevious() and opened 1.
    for (const auto& [index, number] : {std::pair{0, 3}, std::pair{1, 1}}) {
        EpisodeView fromShowPage;
        fromShowPage.showTitle = *show;
        fromShowPage.seasonNumber = 1;
        fromShowPage.episodeNumber = number;
        EXPECT_EQ(navigations[std::size_t(index)].title, fromShowPage.fullTitle());
        // The literal pins the format as well, for example "Harbour Lights - S01E03"; comparing
        // with fullTitle() alone would let both change together.
        EXPECT_EQ(navigations[std::size_t(index)].title, QStringLiteral("Harbour Lights - S01E0%1").arg(number));
    }
}

TEST_F(UpNext, OfflineOffersOnlyWhatIsDownloadedAndPreviousTakesTheEntryBefore) {
    offline = true;
    auto controller = make({episode(1, 1), episode(1, 2), episode(1, 3)}, QStringLiteral("s1e2"));
    // Nothing is downloaded yet, so no prompt appears. That must not count as a dismissal, since
    // the same tick succeeds once s1e3 is in the set.
    controller->onPositionTick(true);
    test::spinUntil([] { return false; }, 50ms);
    EXPECT_FALSE(controller->shown());
    downloaded.insert(QStringLiteral("s1e3"));
    controller->onPositionTick(true);
    EXPECT_TRUE(test::spinUntil([&] { return controller->shown(); }, 1s));

    // Previous is not held to the downloads: s1e1 is not in the set and still opens.
    test::runTask(controller->playPrevious());
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_EQ(navigations[0].episodeId, QStringLiteral("s1e1"));
    EXPECT_EQ(navigations[0].title, QStringLiteral("S1E1 - Title 1"));
    EXPECT_EQ(navigations[0].season, 1);

    // The playing episode missing from the list: neither way exists.
    auto lost = make({episode(1, 1)}, QStringLiteral("elsewhere"));
    EXPECT_FALSE(lost->hasNext());
    EXPECT_FALSE(lost->hasPrevious());
}

}  // namespace
}  // namespace tavro
