#pragma once

// The current speed of each running download, from the bytes held reported
// after every chunk: samples at least 500 ms apart over the last 5 seconds.
#include "player/foundation/async/clock.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace tavro {

class DownloadSpeedTracker {
public:
    explicit DownloadSpeedTracker(Clock& clock = Clock::system()) : clock_(clock) {}

    // The process's one tracker.
    static DownloadSpeedTracker& instance();

    void recordProgress(const QString& taskId, qint64 bytesHeld);
    // Bytes per second over the window; 0 when it cannot be told.
    double getSpeedBytesPerSecond(const QString& taskId) const;
    // Time left at the current speed, to the nearest second; none when unknown.
    std::optional<std::chrono::seconds> getEta(const QString& taskId, qint64 totalBytes) const;
    void clearTask(const QString& taskId);

private:
    struct Sample {
        qint64 atMs;
        qint64 bytes;
    };
    Clock& clock_;
    QHash<QString, std::vector<Sample>> samples_;
};

}  // namespace tavro
