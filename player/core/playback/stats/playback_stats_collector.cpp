/*
 * Keeps the running state behind the statistics overlay and publishes a new `StatsSample` for each
 * reading. Signal handlers update position and buffer, `take` merges them with the reading and the
 * remembered counters, and `publish` stores the result before announcing it. `rebind` clears this
 * state but leaves signals and ticker connected, whereas `dispose` ends both.
 */
#include "player/core/playback/stats/playback_stats_collector.h"

#include <algorithm>

namespace tavro {

PlaybackStatsCollector::PlaybackStatsCollector(std::shared_ptr<FrameStatsSampler> sampler,
                                               std::unique_ptr<PlayerSignals> signals, TimerFactory& timers,
                                               QObject* parent)
    : QObject(parent), signals_(std::move(signals)), ticker_(std::move(sampler), timers) {}

void PlaybackStatsCollector::start() {
    if (ticker_.started() || disposed_) return;
    if (signals_) {
        // A paused player sends no signal, so these seed the first sample: 42 s and 50 s give 8 s
        // ahead.
        position_ = signals_->startPosition();
        buffer_ = signals_->startBuffer();
        connect(signals_.get(), &PlayerSignals::position, this,
                [this](std::chrono::milliseconds position) { position_ = position; });
        connect(signals_.get(), &PlayerSignals::buffer, this,
                [this](std::chrono::milliseconds buffer) { buffer_ = buffer; });
    }
    ticker_.start(interval, QStringLiteral("statistics reading"), {},
                  [this](std::optional<FrameStats> reading) { take(std::move(reading)); });
}

void PlaybackStatsCollector::take(std::optional<FrameStats> reading) {
    std::optional<qint64> total;
    if (reading) total = reading->droppedFrames;
    std::optional<qint64> thisSecond;
    if (total && previousTotal_) thisSecond = *total - *previousTotal_;
    // Assigned even when empty, unlike the last known total. Totals 4, 6, none, 9 give per-second
    // counts none, 2, none, none, while the shown total reads 4, 6, 6, 9.
    previousTotal_ = total;
    if (total) lastKnownTotal_ = total;

    if (reading && reading->throughputKbps) {
        lastThroughput_ = reading->throughputKbps;
        throughputMisses_ = 0;
    } else if (++throughputMisses_ > throughputGrace) {
        // Five misses in a row repeat the last value; the sixth clears it.
        lastThroughput_.reset();
    }

    const auto ahead = std::max(std::chrono::milliseconds(0), buffer_ - position_);
    // The point takes the held throughput, so the series bridges the same short gaps.
    points_.push_back(StatsPoint{lastThroughput_, ahead.count()});
    while (points_.size() > maxPoints) points_.pop_front();

    StatsSample sample;
    // These fields have no grace: without a reading they stay empty.
    if (reading) {
        sample.softwareRendering = reading->softwareRendering;
        sample.videoColor = reading->videoColor;
        sample.targetColor = reading->targetColor;
        sample.targetGamma = reading->targetGamma;
        sample.videoColormatrix = reading->videoColormatrix;
        sample.outputColormatrix = reading->outputColormatrix;
    }
    sample.droppedThisSecond = thisSecond;
    sample.droppedTotal = lastKnownTotal_;
    sample.throughputKbps = lastThroughput_;
    sample.bufferAhead = ahead;
    sample.position = position_;
    sample.points.assign(points_.begin(), points_.end());
    publish(std::move(sample));
}

void PlaybackStatsCollector::rebind() {
    // Comes first so that a reading begun for the old source cannot refill the cleared series.
    ticker_.invalidate();
    points_.clear();
    position_ = buffer_ = std::chrono::milliseconds(0);
    lastKnownTotal_.reset();
    previousTotal_.reset();
    lastThroughput_.reset();
    throughputMisses_ = 0;
    publish(std::nullopt);
}

QCoro::Task<void> PlaybackStatsCollector::dispose() {
    if (disposed_) co_return;
    disposed_ = true;
    ticker_.stop();
    // The signals go with every connection made to them.
    signals_.reset();
    latest_.reset();
}

void PlaybackStatsCollector::publish(std::optional<StatsSample> sample) {
    // Stored before the emit because the signal carries no value; slots read `latest()`.
    latest_ = std::move(sample);
    Q_EMIT latestChanged();
}

}  // namespace tavro
