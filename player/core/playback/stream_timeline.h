#pragma once

// Maps the engine's clock to the media's real clock, for streams that start
// at an offset (a server session started at the resume point).
#include <QString>

#include <chrono>
#include <optional>

namespace tavro {

struct StreamTimeline {
    // Real media time at the engine's time zero.
    std::chrono::microseconds startOffset{0};
    // Real duration of the media, when known.
    std::optional<std::chrono::microseconds> totalDuration;

    std::chrono::microseconds toReal(std::chrono::microseconds playerTime) const { return startOffset + playerTime; }
    std::chrono::microseconds toPlayer(std::chrono::microseconds realTime) const {
        const auto t = realTime - startOffset;
        return t.count() < 0 ? std::chrono::microseconds(0) : t;
    }
    // The total duration when known and positive, else the offset plus the
    // engine's duration.
    std::chrono::microseconds resolveDuration(std::chrono::microseconds engineDuration) const {
        if (totalDuration && totalDuration->count() > 0) return *totalDuration;
        return startOffset + engineDuration;
    }

    QString toString() const {
        return QStringLiteral("StreamTimeline(startOffset: ") + QString::number(startOffset.count()) +
               QStringLiteral("us, totalDuration: ") +
               (totalDuration ? QString::number(totalDuration->count()) + QStringLiteral("us")
                              : QStringLiteral("null")) +
               u')';
    }

    friend bool operator==(const StreamTimeline&, const StreamTimeline&) = default;
};

}  // namespace tavro
