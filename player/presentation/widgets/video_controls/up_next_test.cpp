// When the next item is offered, which one, and the countdown on fake time.
#include "player/foundation/async/fake_clock.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/video_controls/up_next.h"
#include "player/presentation/widgets/video_controls/up_next_countdown.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Each row sits on or one second beside a boundary, so an off-by-one in the comparison fails a
// named row.
TEST(UpNextPolicy, OffersInTheLastMinuteOrOnceCreditsStart) {
    const MediaSegment creditsAt4130{SegmentType::credits, (41 * 60 + 30) * 1000, 45 * 60 * 1000};
    const MediaSegment creditsAt4430{SegmentType::credits, (44 * 60 + 30) * 1000, 45 * 60 * 1000};
    // An intro is passed in the first row to show that segments other than credits leave the
    // last-minute rule in force.
    const MediaSegment intro{SegmentType::intro, 0, 60'000};
    struct Row {
        const char* name;
        seconds duration, position;
        std::vector<MediaSegment> segments;
        bool scene, expected;
    };
    // At 43:59 there are 61 s left, just outside the window. With credits at 44:30, 44:00 is
    // refused although 60 s remain, because credits replace the time rule. A zero duration must be
    // refused explicitly, since 0 s minus 10 s would otherwise count as little time left. For the
    // five-minute scene the window is 10 % of 300 s, so 30 s left is inside and 31 s is not.
    const Row rows[] = {
        {"44:00 of 45:00", 45min, 44min, {intro}, false, true},
        {"43:59 of 45:00", 45min, 43min + 59s, {}, false, false},
        {"credits reached at 41:30", 45min, 41min + 30s, {creditsAt4130}, false, true},
        {"before credits at 41:29", 45min, 41min + 29s, {creditsAt4130}, false, false},
        {"credits at 44:30 wait although 60 s remain", 45min, 44min, {creditsAt4430}, false, false},
        {"credits at 44:30 reached", 45min, 44min + 30s, {creditsAt4430}, false, true},
        {"unknown duration", 0s, 10s, {}, false, false},
        {"5-minute scene, 30 s left", 5min, 4min + 30s, {}, true, true},
        {"5-minute scene, 31 s left", 5min, 4min + 29s, {}, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(shouldOfferUpNext(r.duration, r.position, r.segments, r.scene), r.expected);
    }
}

TEST(UpNextPolicy, SceneWindows) {
    // The four lengths cover the plain share and both limits: 300 s gives 30 s, 60 s gives 6 s and
    // is raised to 10 s, 1200 s gives 120 s and is cut to 60 s, and 600 s lands exactly on the
    // upper limit.
    EXPECT_EQ(sceneUpNextWindow(5min), microseconds(30s));
    EXPECT_EQ(sceneUpNextWindow(60s), microseconds(10s));
    EXPECT_EQ(sceneUpNextWindow(20min), microseconds(60s));
    EXPECT_EQ(sceneUpNextWindow(10min), microseconds(60s));
    EXPECT_TRUE(hasCreditsSegment({MediaSegment{SegmentType::credits, 1, 2}}));
    EXPECT_FALSE(hasCreditsSegment({MediaSegment{SegmentType::intro, 1, 2}}));
}

// Builds an untitled episode of season 2 with the id "e" plus its number. It has one file unless
// the caller passes an empty list to make it unplayable.
UpNextCandidate candidate(int episode, QStringList files = {QStringLiteral("f")}) {
    return UpNextCandidate{QStringLiteral("e%1").arg(episode), 2, episode, std::nullopt, files, std::nullopt};
}

TEST(UpNextPolicy, NextInSeasonAndPremiere) {
    const std::vector<UpNextCandidate> season{candidate(1), candidate(2, {}), candidate(3, {"a", "b"})};
    // The second argument is a position in the list, not an episode number, so 2 is the last entry
    // here.
    EXPECT_FALSE(resolveInSeasonNext(season, 2)) << "the last episode has no next";
    // Position 0 leads to episode 2, which has no files. The result is empty rather than a jump
    // ahead to the playable episode 3.
    EXPECT_FALSE(resolveInSeasonNext(season, 0)) << "a candidate without files is never offered";
    // Adding one to -1 would give the valid position 0, so a negative position has to be refused
    // before the step.
    EXPECT_FALSE(resolveInSeasonNext(season, -1));
    const auto next = resolveInSeasonNext(season, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->itemId, "e3");
    // Of the files "a" and "b" the first is the one to play.
    EXPECT_EQ(next->fileId, "a");
    EXPECT_FALSE(next->seasonPremiere);

    // The list is out of order on purpose: 0 is passed over as unnumbered, and 1 wins over the
    // earlier listed 2.
    const auto premiere = resolveSeasonPremiere({candidate(0), candidate(2), candidate(1)});
    ASSERT_TRUE(premiere);
    EXPECT_EQ(premiere->episodeNumber, 1);
    EXPECT_TRUE(premiere->seasonPremiere);
    EXPECT_FALSE(resolveSeasonPremiere({candidate(0)}));
    // A first episode without files yields no premiere either.
    EXPECT_FALSE(resolveSeasonPremiere({candidate(1, {})}));
}

TEST(UpNextTarget, TextsOfEpisodesAndSceneNeighbours) {
    // A fixed English locale keeps the expected texts independent of the machine's language.
    const auto l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
    UpNextTarget episode;
    episode.seasonNumber = 10;
    episode.episodeNumber = 11;
    // With two digits in both numbers the code is S10E11. Without a title, the route title falls
    // back to this code and the card to the episode number.
    EXPECT_EQ(episode.episodeCode(), "S10E11");
    EXPECT_EQ(episode.routeTitle(), "S10E11");
    EXPECT_EQ(episode.cardTitle(*l10n), "Episode 11");
    episode.title = QStringLiteral("Pilot");
    EXPECT_EQ(episode.routeTitle(), "S10E11 - Pilot");
    EXPECT_EQ(episode.pillLabel(*l10n), "Next up · S10E11");
    episode.seasonPremiere = true;
    EXPECT_EQ(episode.eyebrow(*l10n), "Next season");

    SequenceNeighbour neighbour;
    neighbour.item.title = QStringLiteral("Scene two");
    neighbour.item.subtitle = QStringLiteral("Studio");
    // The default version becomes the file id of the target, which is how a scene names what to
    // play.
    neighbour.item.defaultVersionId = QStringLiteral("v2");
    const auto scene = UpNextTarget::forNeighbour(neighbour);
    EXPECT_EQ(scene.routeTitle(), "Scene two");
    EXPECT_EQ(scene.fileId, "v2");
    EXPECT_EQ(scene.pillLabel(*l10n), "Next up · Scene two");
    EXPECT_EQ(scene.secondaryLine(), QStringLiteral("Studio"));
}

// Counts callback runs. The tests declare it before the countdown that captures it by reference,
// so it outlives that countdown.
struct Elapsed {
    int count = 0;
};

TEST(UpNextCountdown, TicksTenSecondsAndElapsesOnce) {
    FakeClock clock;
    Elapsed elapsed;
    // The fake clock serves as both timer factory and clock, so one advance moves the ticks and
    // the input timestamps together.
    UpNextCountdown countdown([&] { ++elapsed.count; }, clock, clock);
    countdown.start();
    clock.advance(9s);
    EXPECT_EQ(countdown.remaining(), 1s);
    EXPECT_EQ(elapsed.count, 0);
    clock.advance(1s);
    EXPECT_EQ(elapsed.count, 1);
    EXPECT_TRUE(countdown.isDone());
    // Another ten seconds prove that the callback does not repeat, and the timer count below
    // proves that elapsing dropped the timer.
    clock.advance(10s);
    EXPECT_EQ(elapsed.count, 1);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(UpNextCountdown, HoldsStopTheClockAndReleaseResumes) {
    FakeClock clock;
    Elapsed elapsed;
    UpNextCountdown countdown([&] { ++elapsed.count; }, clock, clock);
    countdown.start();
    clock.advance(6s);
    countdown.hold(UpNextHold::engaged);
    // The timer keeps firing while held, but each tick returns early. Six seconds were used before
    // the hold, so 4 s are still left after these twenty.
    clock.advance(20s);
    EXPECT_EQ(countdown.remaining(), 4s);
    countdown.release(UpNextHold::engaged);
    clock.advance(3s);
    EXPECT_EQ(elapsed.count, 0);
    clock.advance(1s);
    EXPECT_EQ(elapsed.count, 1);
}

TEST(UpNextCountdown, RecentInputDefersTheAdvanceByATick) {
    FakeClock clock;
    Elapsed elapsed;
    UpNextCountdown countdown([&] { ++elapsed.count; }, clock, clock);
    countdown.start();
    // Nine whole ticks have run by 9.5 s, leaving 1 s, and the input is stamped between two ticks.
    clock.advance(9500ms);
    countdown.noteInput();
    clock.advance(500ms);
    EXPECT_EQ(countdown.remaining(), 0s);
    EXPECT_EQ(elapsed.count, 0);
    // The tick at 11 s finds the time already at zero and only retries the advance. The input is
    // now 1.5 s old, beyond the one-second grace.
    clock.advance(1s);
    EXPECT_EQ(elapsed.count, 1);
}

TEST(UpNextCountdown, ReleasingTheLastHoldAtZeroElapsesAtOnce) {
    FakeClock clock;
    Elapsed elapsed;
    UpNextCountdown countdown([&] { ++elapsed.count; }, clock, clock);
    countdown.start();
    clock.advance(9s);
    countdown.hold(UpNextHold::paused);
    countdown.hold(UpNextHold::engaged);
    // Setting the time to zero does not advance by itself, so the releases below are what trigger
    // it.
    countdown.setRemaining(0s);
    countdown.release(UpNextHold::paused);
    EXPECT_EQ(elapsed.count, 0) << "still engaged";
    // The clock has not moved since the ninth second, so this advance comes from the release and
    // not from a tick.
    countdown.release(UpNextHold::engaged);
    EXPECT_EQ(elapsed.count, 1);

    Elapsed cancelled;
    UpNextCountdown other([&] { ++cancelled.count; }, clock, clock);
    other.start();
    other.cancel();
    clock.advance(20s);
    EXPECT_EQ(cancelled.count, 0);
}

TEST(UpNextCountdown, TrackingCountdownOnlyFollowsTheTimeLeft) {
    FakeClock clock;
    auto tracking = UpNextCountdown::tracking(60s, clock, clock);
    QSignalSpy changes(tracking.get(), &UpNextCountdown::changed);
    tracking->start();
    EXPECT_EQ(clock.pendingTimers(), 0u);
    // 90 s is clamped to the 60 s total, which equals the current value, so no signal is sent.
    tracking->setRemaining(90s);
    EXPECT_EQ(tracking->remaining(), 60s);
    tracking->setRemaining(-5s);
    EXPECT_EQ(tracking->remaining(), 0s);
    tracking->setRemaining(-5s);
    EXPECT_EQ(changes.count(), 1) << "60 s is the start; only the drop to 0 notifies";
    EXPECT_EQ(tracking->fraction(), 0);
    // Releasing a hold that was never set does nothing. The later hold and release at zero do
    // reach the elapse check, which refuses a tracking countdown.
    tracking->release(UpNextHold::paused);
    tracking->hold(UpNextHold::paused);
    tracking->release(UpNextHold::paused);
    EXPECT_FALSE(tracking->isDone()) << "a tracking countdown never elapses";
    tracking->setRemaining(30s);
    EXPECT_DOUBLE_EQ(tracking->fraction(), 0.5);
}

}  // namespace
}  // namespace tavro
