#pragma once

// Tells an item's source how far the user has watched while the player runs:
// periodically, when playback pauses or resumes, after a seek, once when the
// item counts as watched, and a last time when the player closes. Positions
// and durations are whole seconds of real media time.
#include "player/core/playback/stream_timeline.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// What a reporter reads of a player: its position, duration and playing
// state now, and their changes. The engine's player and a cast receiver both
// provide it; a subscription answers the function that ends it.
class ProgressSubject {
public:
    virtual ~ProgressSubject() = default;
    virtual std::chrono::milliseconds position() const = 0;
    virtual std::chrono::milliseconds duration() const = 0;
    virtual bool playing() const = 0;
    virtual std::function<void()> onPlayingChanged(std::function<void(bool)> listener) = 0;
    virtual std::function<void()> onPosition(std::function<void(std::chrono::milliseconds)> listener) = 0;
};

// The watched threshold everywhere: 90 % of the duration.
inline constexpr double kWatchedThreshold = 0.9;

struct SyncPair {
    int durationSeconds = 0;
    int positionSeconds = 0;
    friend bool operator==(const SyncPair&, const SyncPair&) = default;
};

// The numbers a report carries: none before the engine knows a duration
// (duration not above zero with position zero), or when the real position
// falls outside 0..duration.
std::optional<SyncPair> resolveSync(std::chrono::microseconds position, std::chrono::microseconds duration,
                                    const StreamTimeline& timeline);
// Real position over real duration (whole seconds) at least 0.9.
bool isWatchedAt(std::chrono::microseconds position, std::chrono::microseconds duration,
                 const StreamTimeline& timeline);

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;

    const StreamTimeline& timeline() const { return timeline_; }
    void setTimeline(StreamTimeline timeline) { timeline_ = std::move(timeline); }

    virtual void start(std::shared_ptr<ProgressSubject> player, QString itemId, QString mediaType) = 0;
    virtual QCoro::Task<void> save(std::shared_ptr<ProgressSubject> player, QString itemId, QString mediaType) = 0;
    virtual void stopSync() = 0;
    virtual bool isWatched(const ProgressSubject& player) const = 0;
    virtual void dispose() = 0;

protected:
    StreamTimeline timeline_;
};

}  // namespace tavro
