#pragma once

// Starting playback outside the player: the resume question, the watch marks
// on artwork and the smart play button's choice of file.
#include "player/domain/media_track.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// The share of the item already watched, in whole percent (halves away from
// zero), 0..100; 0 without a duration.
int resumePercent(qint64 positionSeconds, qint64 durationSeconds);
// The bar's value, 0..1; 0 without a duration.
double resumeFraction(qint64 positionSeconds, qint64 durationSeconds);
// "0:07", "1:05", "1:02:05".
QString formatResumeTime(qint64 seconds);

// The filled share of a progress overlay from a percent: clamped to 0..100,
// anything that is not a number counts as 0.
double progressOverlayFraction(double percent);

enum class WatchMark { none, countPill, dot };
WatchMark watchMarkFor(const std::optional<WatchStatus>& status);
// The percent to draw under artwork, or none.
std::optional<double> watchProgressFor(const std::optional<WatchStatus>& status);

// The smart play button's pick of the file that suits this device. Each new
// detection supersedes the ones before it: an older answer that arrives late
// is dropped, so the newest detection sets the file.
class BestFileDetector {
public:
    using Picker = std::function<QCoro::Task<std::optional<MediaFile>>(std::vector<MediaFile> files, double width)>;

    BestFileDetector(Picker picker, std::function<void(std::optional<MediaFile>)> onBest);
    ~BestFileDetector();

    // Runs a detection for these files at this screen width; an empty list
    // changes nothing.
    void detect(std::vector<MediaFile> files, double screenWidth);

private:
    Picker picker_;
    std::function<void(std::optional<MediaFile>)> onBest_;
    std::shared_ptr<std::uint64_t> generation_;
};

}  // namespace tavro
