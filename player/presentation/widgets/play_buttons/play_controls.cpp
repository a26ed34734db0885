/*
 * Turns a stored position, a duration or a watch status into the numbers, text and marks the play
 * buttons and artwork show, and runs the search for the best file. The formatting functions are
 * pure and bring odd input into range. The detector shares one counter with its running tasks and
 * compares it when an answer arrives.
 */
#include "player/presentation/widgets/play_buttons/play_controls.h"

#include "player/foundation/async/spawn.h"

#include <algorithm>
#include <cmath>

namespace tavro {

int resumePercent(qint64 positionSeconds, qint64 durationSeconds) {
    if (durationSeconds < 1) return 0;
    // The division is done in doubles, so 1 s of 200 s is 0.5 and rounds to 1; 5000 s of 3600 s
    // gives 138.9 and is held at 100.
    const double share = std::clamp(double(positionSeconds) / double(durationSeconds) * 100.0, 0.0, 100.0);
    return int(std::lround(share));
}

double resumeFraction(qint64 positionSeconds, qint64 durationSeconds) {
    if (durationSeconds < 1) return 0;
    return std::clamp(double(positionSeconds) / double(durationSeconds), 0.0, 1.0);
}

QString formatResumeTime(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    const qint64 h = seconds / 3600;
    // Minutes wrap at the hour: 3725 s is 62 minutes, which leaves 2 beside h = 1.
    const qint64 m = (seconds / 60) % 60;
    const qint64 s = seconds % 60;
    auto two = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (h == 0) return QString::number(m) + u':' + two(s);
    return QString::number(h) + u':' + two(m) + u':' + two(s);
}

double progressOverlayFraction(double percent) {
    // Clamping would let NaN through. NaN > 0 is false, so NaN and minus infinity give 0, plus
    // infinity 1.
    if (!std::isfinite(percent)) return percent > 0 ? 1.0 : 0.0;
    return std::clamp(percent, 0.0, 100.0) / 100.0;
}

WatchMark watchMarkFor(const std::optional<WatchStatus>& status) {
    if (!status) return WatchMark::none;
    if (status->isUnwatchedContainer()) return WatchMark::countPill;
    if (status->isUntouched()) return WatchMark::dot;
    return WatchMark::none;
}

std::optional<double> watchProgressFor(const std::optional<WatchStatus>& status) {
    if (!status || !status->isInProgress()) return std::nullopt;
    return status->percentage;
}

BestFileDetector::BestFileDetector(Picker picker, std::function<void(std::optional<MediaFile>)> onBest)
    : picker_(std::move(picker)), onBest_(std::move(onBest)), generation_(std::make_shared<std::uint64_t>(0)) {}

// Answers that arrive after the button is gone find no generation to match.
BestFileDetector::~BestFileDetector() = default;

void BestFileDetector::detect(std::vector<MediaFile> files, double screenWidth) {
    // Leaves before the counter moves, so a detection under way stays current.
    if (files.empty()) return;
    const std::uint64_t ticket = ++*generation_;
    std::weak_ptr<std::uint64_t> generation = generation_;
    // Copies keep the task independent of this object, which may be destroyed while the picker is
    // awaited.
    auto picker = picker_;
    auto onBest = onBest_;
    spawnGuarded(QStringLiteral("best file detection"),
                 [picker, onBest, generation, ticket, files = std::move(files), screenWidth]() -> QCoro::Task<void> {
                     auto best = co_await picker(files, screenWidth);
                     auto current = generation.lock();
                     // With two detections running the counter is 2, so the answer holding ticket
                     // 1 is dropped.
                     if (!current || *current != ticket) co_return;
                     onBest(best);
                 });
}

}  // namespace tavro
