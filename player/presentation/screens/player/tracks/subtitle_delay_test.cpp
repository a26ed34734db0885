/*
 * Drives the delay controller through fake hooks that record the delays sent, the saves requested
 * and the notices shown. The tests change the fixture's fields between calls to act as a new
 * track, a failing save or offline playback, then compare the recordings with hand-computed
 * offsets.
 */
#include "player/presentation/screens/player/tracks/subtitle_delay.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

SubtitleTrack track(QString id, QString format = QStringLiteral("srt")) {
    SubtitleTrack t;
    t.trackId = id;
    t.format = format;
    return t;
}

// The hooks capture this and read the fields when called, so a test can alter them at any point.
// The controller is declared last: the fields its hooks use are then constructed before it and
// destroyed after it.
struct DelayFixture : ::testing::Test {
    std::optional<SubtitleTrack> current = track(QStringLiteral("7"));
    QList<int> applied;
    QList<std::pair<int, QString>> saves;
    WriteOutcome outcome = WriteOutcome::done;
    bool canSave = true;
    bool mounted = true;
    QList<std::pair<SubtitleDelayNotice, ToastKind>> notices;
    SubtitleDelayController delay{SubtitleDelayController::Hooks{
        [this] { return current; },
        [this](int ms) -> QCoro::Task<void> {
            applied << ms;
            co_return;
        },
        [this](int offset, QString ref) -> QCoro::Task<WriteOutcome> {
            saves << std::pair{offset, ref};
            co_return outcome;
        },
        [this] { return canSave; },
        [this](SubtitleDelayNotice n, ToastKind k) { notices << std::pair{n, k}; },
        [this] { return mounted; },
        [] {},
    }};
    void run(QCoro::Task<void> task) { test::runTask(std::move(task)); }
};

// Tracks "eng_2" and "9" do have stored offsets, so their 0 comes from the kind of track; "8" gets
// 0 because it has no entry.
TEST(SubtitleDelayRules, SavingAndBakedOffsets) {
    EXPECT_FALSE(canSaveSubtitleDelay(std::nullopt));
    EXPECT_FALSE(canSaveSubtitleDelay(QStringLiteral("eng_2")));
    EXPECT_TRUE(canSaveSubtitleDelay(QStringLiteral("7")));
    const QMap<QString, int> offsets = {{"7", 200}, {"eng_2", 300}, {"9", 50}};
    EXPECT_EQ(bakedSubtitleOffsetMs(offsets, track("7")), 200);
    EXPECT_EQ(bakedSubtitleOffsetMs(offsets, track("eng_2")), 0);
    EXPECT_EQ(bakedSubtitleOffsetMs(offsets, track("9", QStringLiteral("pgs"))), 0);
    EXPECT_EQ(bakedSubtitleOffsetMs(offsets, std::nullopt), 0);
    EXPECT_EQ(bakedSubtitleOffsetMs(offsets, track("8")), 0);
}

TEST_F(DelayFixture, NudgesAddToTheStoredOffsetMinusWhatTheTextHolds) {
    delay.setOffsets({{"7", 200}, {"eng_2", 200}});
    run(delay.onTrackChanged());
    run(delay.nudge(100));
    run(delay.nudge(100));
    // With 200 baked: 200 + 0 - 200 = 0, then 100 and 200 as the nudge grows. The notices show the
    // totals 300 and 400 instead.
    EXPECT_EQ(applied, (QList<int>{0, 100, 200})) << "server text track: 200 already in the text";
    EXPECT_EQ(notices[0].first, subtitleDelayNudgeNotice(300));
    EXPECT_EQ(notices[1].first, subtitleDelayNudgeNotice(400));
    EXPECT_EQ(delay.delayValue()->value(), 400);

    current = track(QStringLiteral("eng_2"));
    run(delay.onTrackChanged(true));
    // 200 stored + 200 nudge - 0 baked = 400.
    EXPECT_EQ(applied.last(), 400) << "engine track: nothing baked, the nudge kept";
    run(delay.onTrackChanged());
    EXPECT_EQ(applied.last(), 200) << "another track starts from its own offset";
    run(delay.resetNudge());
    // The five calls are three track changes and two nudges.
    EXPECT_EQ(applied.size(), 5) << "reset with no nudge does nothing";
    // The nudge sends 200 - 350 = -150, so the 200 checked afterwards can only come from the
    // reset.
    run(delay.nudge(-350));
    run(delay.resetNudge());
    EXPECT_EQ(applied.last(), 200);
}

TEST_F(DelayFixture, SavingStoresTotalsAndReportsEachOutcome) {
    delay.setOffsets({{"7", 200}});
    run(delay.onTrackChanged());
    run(delay.nudge(-350));
    run(delay.save());
    // What is sent is the new total, 200 - 350 = -150, not the shift itself.
    EXPECT_EQ(saves, (QList<std::pair<int, QString>>{{-150, "7"}}));
    EXPECT_EQ(delay.offsets().value("7"), -150);
    EXPECT_EQ(delay.pendingNudge(), 0);
    EXPECT_EQ(notices.last(), (std::pair{subtitleDelaySavedNotice(), ToastKind::success}));
    // -150 stored + 0 nudge - 200 baked equals the delay before the save, so the subtitles do not
    // jump.
    EXPECT_EQ(applied.last(), -350) << "the loaded text still holds 200";

    run(delay.nudge(50));
    outcome = WriteOutcome::failed;
    run(delay.save());
    EXPECT_EQ(notices.last(), (std::pair{SubtitleDelayNotice{SubtitleDelayNoticeKind::saveFailed, 0}, ToastKind::error}));
    EXPECT_EQ(delay.pendingNudge(), 50) << "a failed save keeps the shift";
    const auto count = notices.size();
    outcome = WriteOutcome::unavailable;
    run(delay.save());
    // An unavailable save adds no notice, neither success nor error.
    EXPECT_EQ(notices.size(), count);

    canSave = false;
    run(delay.save());
    current = track(QStringLiteral("eng_3"));
    canSave = true;
    run(delay.save());
    // The three are the done, failed and unavailable attempts; the last two calls never reached
    // the hook.
    EXPECT_EQ(saves.size(), 3) << "no save while the copy plays offline, none for an engine track";
}

// Before setOffsets() both calls must return without reaching a hook that records.
TEST_F(DelayFixture, NothingWithoutOffsetsOrATrack) {
    run(delay.nudge(100));
    run(delay.save());
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(saves.isEmpty());
    // An empty map still counts as loaded, so the value becomes 0 and not none.
    delay.setOffsets({});
    run(delay.sync());
    EXPECT_EQ(delay.delayValue()->value(), 0);
    current.reset();
    run(delay.sync());
    EXPECT_FALSE(delay.delayValue()->value());
    run(delay.nudge(100));
    // Both entries come from the two sync() calls, as sync() applies a delay even without a track;
    // the nudge added nothing.
    EXPECT_EQ(applied.size(), 2);
}

}  // namespace
}  // namespace tavro
