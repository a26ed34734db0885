#include "player/core/playback/stats/playback_stats_collector.h"

#include "player/foundation/async/spawn.h"

#include <QPointer>

#include <algorithm>

namespace tavro {

PlaybackStatsCollector::PlaybackStatsCollector(std::shared_ptr<FrameStatsSampler> sampler,
                                               std::unique_ptr<PlayerSignals> signals, TimerFactory& timers,
                                               QObject* parent)
    : QObject(parent), sampler_(std::move(sampler)), signals_(std::move(signals)), timers_(timers) {}

PlaybackStatsCollector::~PlaybackStatsCollector() {
    for (const auto& connection : subscriptions_) disconnect(connection);
}

void PlaybackStatsCollector::start() {
    if (timer_ || disposed_) return;
    if (signals_) {
        subscriptions_.push_back(connect(signals_.get(), &PlayerSignals::position, this,
                                         [this](std::chrono::milliseconds position) { position_ = position; }));
        subscriptions_.push_back(connect(signals_.get(), &PlayerSignals::buffer, this,
                                         [this](std::chrono::milliseconds buffer) { buffer_ = buffer; }));
    }
    timer_ = timers_.periodic(interval, [this] {
        if (disposed_ || inFlight_) return;
        // A failing sampler is reported by the guarded spawn; the timer
        // goes on.
        spawnGuarded(QStringLiteral("statistics reading"), tick());
    });
}

QCoro::Task<void> PlaybackStatsCollector::tick() {
    inFlight_ = true;
    const int generation = generation_;
    QPointer<PlaybackStatsCollector> self(this);
    // The sampler stays alive for this reading even if the collector goes.
    auto sampler = sampler_;
    std::optional<FrameStats> reading;
    try {
        reading = co_await sampler->sample();
    } catch (...) {
        if (self) self->inFlight_ = false;
        throw;
    }
    if (!self) co_return;
    inFlight_ = false;
    if (disposed_ || generation != generation_) co_return;

    std::optional<qint64> total;
    if (reading) total = reading->droppedFrames;
    std::optional<qint64> thisSecond;
    if (total && previousTotal_) thisSecond = *total - *previousTotal_;
    previousTotal_ = total;
    if (total) lastKnownTotal_ = total;

    if (reading && reading->throughputKbps) {
        lastThroughput_ = reading->throughputKbps;
        throughputMisses_ = 0;
    } else if (++throughputMisses_ > throughputGrace) {
        lastThroughput_.reset();
    }

    const auto ahead = std::max(std::chrono::milliseconds(0), buffer_ - position_);
    points_.push_back(StatsPoint{lastThroughput_, ahead.count()});
    while (points_.size() > maxPoints) points_.pop_front();

    StatsSample sample;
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
    ++generation_;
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
    ++generation_;
    timer_.reset();
    for (const auto& connection : subscriptions_) disconnect(connection);
    subscriptions_.clear();
    latest_.reset();
}

void PlaybackStatsCollector::publish(std::optional<StatsSample> sample) {
    latest_ = std::move(sample);
    Q_EMIT latestChanged();
}

}  // namespace tavro
