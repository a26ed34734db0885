/*
 * Checks speed and remaining time against a fake clock that moves only when told, so exact figures
 * can be expected. The clock runs on across task ids within a test, which makes the order of the
 * steps matter.
 */
#include "player/core/downloads/download_speed_tracker.h"

#include "player/foundation/async/fake_clock.h"

#include <gtest/gtest.h>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

TEST(DownloadSpeedTracker, SpeedOverTheWindow) {
    FakeClock clock;
    DownloadSpeedTracker tracker(clock);
    const QString id = QStringLiteral("t");
    tracker.recordProgress(id, 0);
    clock.advance(300ms);
    tracker.recordProgress(id, 999);  // too soon: not recorded
    EXPECT_EQ(tracker.getSpeedBytesPerSecond(id), 0);
    clock.advance(700ms);
    tracker.recordProgress(id, 1048576);
    // The samples are 0 bytes at 0 ms and 1048576 at 1000 ms; the report at 300 ms left none.
    EXPECT_DOUBLE_EQ(tracker.getSpeedBytesPerSecond(id), 1048576.0);

    // A restarted file counts down: no speed until the old samples leave.
    const QString restarted = QStringLiteral("r");
    tracker.recordProgress(restarted, 5000);
    clock.advance(1s);
    tracker.recordProgress(restarted, 10);
    EXPECT_EQ(tracker.getSpeedBytesPerSecond(restarted), 0);
    clock.advance(4500ms);
    tracker.recordProgress(restarted, 910);  // the 5000 sample is now out of the window
    // Now is 6500 ms, so samples before 1500 ms are gone: (910 - 10) bytes over 4.5 s is 200.
    EXPECT_DOUBLE_EQ(tracker.getSpeedBytesPerSecond(restarted), 200.0);

    // Six seconds of silence leave one sample.
    clock.advance(6s);
    tracker.recordProgress(id, 5000);
    EXPECT_EQ(tracker.getSpeedBytesPerSecond(id), 0);
    tracker.clearTask(id);
    EXPECT_EQ(tracker.getEta(id, 100), std::nullopt);
}

TEST(DownloadSpeedTracker, RemainingTime) {
    FakeClock clock;
    DownloadSpeedTracker tracker(clock);
    const QString id = QStringLiteral("t");
    tracker.recordProgress(id, 3'000'000);
    clock.advance(1s);
    tracker.recordProgress(id, 4'000'000);
    // One million bytes in one second, with six million left, takes 6 s.
    EXPECT_EQ(tracker.getEta(id, 10'000'000), std::chrono::seconds(6));
    // Nothing remains when the total equals the bytes held.
    EXPECT_EQ(tracker.getEta(id, 4'000'000), std::nullopt);
    EXPECT_EQ(tracker.getEta(id, 0), std::nullopt);
    EXPECT_EQ(tracker.getEta(QStringLiteral("other"), 10), std::nullopt);
}

}  // namespace
