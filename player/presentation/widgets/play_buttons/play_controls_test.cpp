// The resume question, watch marks and the smart play button's detection.
#include "player/presentation/widgets/play_buttons/play_controls.h"
#include "player/foundation/async/completer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace tavro {
namespace {

// Covers both sides of the rounding (0.5 % gives 1, 0.4 % gives 0), the zero duration that must
// not divide, a position past the end, and the change from m:ss to h:mm:ss at 3600 s.
TEST(ResumeDialog, PercentBarAndTimes) {
    EXPECT_EQ(resumePercent(1800, 3600), 50);
    EXPECT_DOUBLE_EQ(resumeFraction(1800, 3600), 0.5);
    EXPECT_EQ(resumePercent(5, 0), 0);
    EXPECT_EQ(resumeFraction(5, 0), 0);
    EXPECT_EQ(resumePercent(5000, 3600), 100);
    EXPECT_EQ(resumeFraction(5000, 3600), 1);
    EXPECT_EQ(resumePercent(1, 200), 1) << "0.5 % rounds away from zero";
    EXPECT_EQ(resumePercent(5, 1000), 1);
    EXPECT_EQ(resumePercent(4, 1000), 0);
    EXPECT_EQ(formatResumeTime(7), "0:07");
    EXPECT_EQ(formatResumeTime(65), "1:05");
    EXPECT_EQ(formatResumeTime(1800), "30:00");
    EXPECT_EQ(formatResumeTime(3600), "1:00:00");
    EXPECT_EQ(formatResumeTime(3725), "1:02:05");
}

TEST(WatchMarks, DotPillOrProgress) {
    EXPECT_EQ(watchMarkFor(std::nullopt), WatchMark::none);
    EXPECT_EQ(watchMarkFor(WatchStatus{true, 100, std::nullopt}), WatchMark::none);
    EXPECT_EQ(watchMarkFor(WatchStatus{false, 30, 3}), WatchMark::countPill);
    EXPECT_EQ(watchMarkFor(WatchStatus{false, std::nullopt, std::nullopt}), WatchMark::dot);
    EXPECT_EQ(watchProgressFor(WatchStatus{false, 40, std::nullopt}), 40);
    // The same 40 percent as the line before; only the first field differs, and it alone takes the
    // progress away.
    EXPECT_EQ(watchProgressFor(WatchStatus{true, 40, std::nullopt}), std::nullopt);

    EXPECT_DOUBLE_EQ(progressOverlayFraction(40), 0.4);
    EXPECT_EQ(progressOverlayFraction(-5), 0);
    EXPECT_EQ(progressOverlayFraction(250), 1);
    EXPECT_EQ(progressOverlayFraction(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(SmartPlayButton, TheNewestDetectionWinsEvenWhenAnOlderAnswersLate) {
    // One gate per detection, keyed by its screen width, lets the test choose the order in which
    // the answers arrive.
    std::map<double, std::shared_ptr<Completer>> gates;
    std::optional<MediaFile> shown;
    int answers = 0;
    BestFileDetector detector(
        [&](std::vector<MediaFile> files, double width) -> QCoro::Task<std::optional<MediaFile>> {
            auto gate = std::make_shared<Completer>();
            gates[width] = gate;
            auto waiter = gate->wait();
            co_await waiter;
            // The width decides the file, so the id shown tells which detection answered: 800
            // gives "sd", 1920 gives "uhd".
            co_return width > 1000 ? files.back() : files.front();
        },
        [&](std::optional<MediaFile> best) {
            shown = best;
            ++answers;
        });
    const std::vector<MediaFile> files{MediaFile{QStringLiteral("sd")}, MediaFile{QStringLiteral("uhd")}};
    detector.detect(files, 800);   // older
    detector.detect(files, 1920);  // newer
    // The newer detection holds ticket 2, equal to the counter, so its answer goes through.
    // Nothing runs an event loop here: the checks below need complete() to resume the waiting
    // picker before it returns.
    gates[1920]->complete();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, "uhd");
    gates[800]->complete();  // the older answer arrives late
    EXPECT_EQ(shown->id, "uhd");
    // Counts callback calls, which shows that the late answer was dropped before the callback and
    // not merely overwritten.
    EXPECT_EQ(answers, 1);

    detector.detect({}, 500);  // no files: nothing changes
    // A missing gate proves that the picker was not even called.
    EXPECT_EQ(gates.count(500), 0u);
}

}  // namespace
}  // namespace tavro
