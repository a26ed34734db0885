/*
 * Combines the engine's signals with the ticker's readings into a `HealthSample` for each reading
 * that arrives. The signal handlers only store the newest values in fields; `take` joins those
 * fields with the reading and emits `sampled`. Position, buffer and the two state flags persist
 * between samples, while faults and interruptions are cleared once reported.
 */
#include "player/core/playback/stats/playback_monitor.h"

#include <algorithm>

namespace tavro {

using std::chrono::milliseconds;

PlaybackMonitor::PlaybackMonitor(std::shared_ptr<FrameStatsSampler> sampler, std::unique_ptr<PlayerSignals> signals,
                                 TimerFactory& timers, QObject* parent)
    : QObject(parent), signals_(std::move(signals)), ticker_(std::move(sampler), timers) {}

void PlaybackMonitor::start() {
    if (ticker_.started() || disposed_) return;
    if (signals_) {
        const PlayerSignals* s = signals_.get();
        connect(s, &PlayerSignals::position, this, [this](milliseconds p) { position_ = p; });
        connect(s, &PlayerSignals::buffer, this, [this](milliseconds b) { buffer_ = b; });
        connect(s, &PlayerSignals::buffering, this, [this](bool b) { buffering_ = b; });
        connect(s, &PlayerSignals::playing, this, [this](bool p) { playing_ = p; });
        // The text is dropped: several errors between two samples count as one fault.
        connect(s, &PlayerSignals::errors, this, [this](const QString&) { fault_ = true; });
        connect(s, &PlayerSignals::track, this, [this] { interrupted_ = true; });
    }
    // Skipped ticks still move the sample clock.
    ticker_.start(
        interval, QStringLiteral("health sample"), [this] { ++ticks_; },
        [this](std::optional<FrameStats> reading) { take(std::move(reading)); });
}

void PlaybackMonitor::take(std::optional<FrameStats> reading) {
    HealthSample sample;
    if (reading) {
        // The engine's count is cumulative, so drops are a difference: 5 then 9 gives 4.
        if (lastDropped_) sample.dropped = static_cast<int>(reading->droppedFrames - *lastDropped_);
        lastDropped_ = reading->droppedFrames;
        if (reading->throughputKbps) sample.kbps = static_cast<int>(*reading->throughputKbps);
    } else {
        // Without this, 9, no reading, then 12 would charge 3 drops to one sample although they
        // span two.
        lastDropped_.reset();
    }
    sample.at = std::chrono::seconds(ticks_);
    sample.position = position_;
    sample.ahead = std::max(milliseconds(0), buffer_ - position_);
    sample.buffering = buffering_;
    sample.playing = playing_;
    sample.fault = fault_;
    sample.interrupted = interrupted_;
    // Cleared before the emit, so an interruption noted by a directly connected slot stays for the
    // next sample.
    fault_ = false;
    interrupted_ = false;
    Q_EMIT sampled(sample);
}

QCoro::Task<void> PlaybackMonitor::dispose() {
    if (disposed_) co_return;
    disposed_ = true;
    ticker_.stop();
    // The signals go with every connection made to them.
    signals_.reset();
}

}  // namespace tavro
