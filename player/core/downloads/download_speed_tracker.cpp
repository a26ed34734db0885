/*
 * Keeps a short, time-ordered list of byte counts for each task id and derives the current speed
 * and the time left from it. Samples come in through recordProgress, the speed is the slope
 * between the oldest and newest one still held, and getEta divides the bytes still missing by that
 * speed. A speed of 0 stands for each case in which no figure can be given, and getEta turns it
 * into an empty result.
 */
#include "player/core/downloads/download_speed_tracker.h"

#include <QDebug>

#include <cmath>

namespace tavro {

namespace {
constexpr qint64 kMinGapMs = 500;
constexpr qint64 kWindowMs = 5000;
}  // namespace

DownloadSpeedTracker& DownloadSpeedTracker::instance() {
    static DownloadSpeedTracker tracker;
    return tracker;
}

void DownloadSpeedTracker::recordProgress(const QString& taskId, qint64 bytesHeld) {
    // Monotonic time: a wall-clock change must not bend the speed.
    const qint64 now = clock_.monotonicMs();
    std::vector<Sample>& list = samples_[taskId];
    // The gap is measured from the last stored sample, not from the last call, so a stream of
    // rapid reports still gets a sample through once 500 ms have passed.
    if (!list.empty() && now - list.back().atMs < kMinGapMs) return;
    list.push_back(Sample{now, bytesHeld});
    // The sample just added has age 0 and survives, so the list is never empty here. One exactly
    // 5000 ms old stays too.
    std::erase_if(list, [now](const Sample& s) { return s.atMs < now - kWindowMs; });
    qDebug().noquote() << QStringLiteral("[SpeedTracker] recordProgress(%1): %2 bytes, %3 samples")
                              .arg(taskId)
                              .arg(bytesHeld)
                              .arg(list.size());
}

double DownloadSpeedTracker::getSpeedBytesPerSecond(const QString& taskId) const {
    const auto it = samples_.constFind(taskId);
    const qsizetype count = it == samples_.cend() ? 0 : qsizetype(it->size());
    if (count < 2) {
        qDebug().noquote()
            << QStringLiteral("[SpeedTracker] getSpeed(%1): insufficient samples (%2)").arg(taskId).arg(count);
        return 0;
    }
    const Sample& oldest = it->front();
    const Sample& newest = it->back();
    const qint64 elapsed = newest.atMs - oldest.atMs;
    if (elapsed < kMinGapMs) {
        qDebug().noquote()
            << QStringLiteral("[SpeedTracker] getSpeed(%1): elapsed too short (%2ms)").arg(taskId).arg(elapsed);
        return 0;
    }
    // A count that fell, as after a restart from zero, gives 0 and not a negative speed.
    if (newest.bytes <= oldest.bytes) {
        qDebug().noquote() << QStringLiteral("[SpeedTracker] getSpeed(%1): no byte delta (oldest=%2, newest=%3)")
                                  .arg(taskId)
                                  .arg(oldest.bytes)
                                  .arg(newest.bytes);
        return 0;
    }
    // For example, 1,000,000 bytes over 1000 ms gives 1,000,000 / 1.0 bytes per second.
    const double speed = double(newest.bytes - oldest.bytes) / (double(elapsed) / 1000.0);
    qDebug().noquote() << QStringLiteral("[SpeedTracker] getSpeed(%1): %2 MB/s")
                              .arg(taskId)
                              .arg(speed / (1024.0 * 1024.0), 0, 'f', 2);
    return speed;
}

std::optional<std::chrono::seconds> DownloadSpeedTracker::getEta(const QString& taskId, qint64 totalBytes) const {
    const double speed = getSpeedBytesPerSecond(taskId);
    if (speed <= 0 || totalBytes <= 0) return std::nullopt;
    const auto it = samples_.constFind(taskId);
    if (it == samples_.cend() || it->empty()) return std::nullopt;
    // Counted from the newest stored sample, so a report dropped for coming too soon does not
    // shorten the estimate.
    const qint64 remaining = totalBytes - it->back().bytes;
    if (remaining <= 0) return std::nullopt;
    return std::chrono::seconds(std::llround(double(remaining) / speed));
}

void DownloadSpeedTracker::clearTask(const QString& taskId) { samples_.remove(taskId); }

}  // namespace tavro
