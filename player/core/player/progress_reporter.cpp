/*
 * Turns a player's position and duration into whole seconds of real media time and judges them,
 * for reports and for the watched mark.
 */
#include "player/core/player/progress_reporter.h"

#include <limits>

namespace tavro {

std::optional<SyncPair> resolveSync(std::chrono::microseconds position, std::chrono::microseconds duration,
                                    const StreamTimeline& timeline) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    if (duration.count() <= 0 && position.count() == 0) return std::nullopt;
    const qint64 d = duration_cast<seconds>(timeline.resolveDuration(duration)).count();
    const qint64 p = duration_cast<seconds>(timeline.toReal(position)).count();
    // Checked after truncation, so a real 100.9 s of 100.2 s passes as 100 of 100. With p <= d,
    // the one check against int's maximum covers both casts.
    if (d <= 0 || p < 0 || p > d || d > std::numeric_limits<int>::max()) return std::nullopt;
    return SyncPair{static_cast<int>(d), static_cast<int>(p)};
}

bool isWatchedAt(std::chrono::microseconds position, std::chrono::microseconds duration, const StreamTimeline& timeline) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const qint64 d = duration_cast<seconds>(timeline.resolveDuration(duration)).count();
    const qint64 p = duration_cast<seconds>(timeline.toReal(position)).count();
    // d > 0 comes first and prevents a division by zero. A position past the end still counts as
    // watched.
    return d > 0 && static_cast<double>(p) / static_cast<double>(d) >= kWatchedThreshold;
}

}  // namespace tavro
