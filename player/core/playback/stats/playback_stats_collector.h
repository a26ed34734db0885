#pragma once

// The statistics overlay's collector: once a second it reads the engine's
// frame statistics and combines them with the position and buffer into a
// `StatsSample`, keeping the last minute of throughput and buffer for the
// sparkline. Readings never overlap (a slow engine lowers the rate); a
// reading that outlives `rebind` or `dispose` is dropped.
#include "player/core/playback/stats/frame_stats.h"
#include "player/core/playback/stats/player_signals.h"
#include "player/core/playback/stats/stats_sample.h"
#include "player/foundation/async/clock.h"

#include <QObject>

#include <deque>
#include <memory>
#include <optional>

namespace tavro {

class PlaybackStatsCollector : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds interval{1};
    static constexpr std::size_t maxPoints = 60;
    // Readings without throughput that still show the last value.
    static constexpr int throughputGrace = 5;

    PlaybackStatsCollector(std::shared_ptr<FrameStatsSampler> sampler, std::unique_ptr<PlayerSignals> signals,
                           TimerFactory& timers = TimerFactory::system(), QObject* parent = nullptr);

    void start();
    // A new source on the same player: the series starts again.
    void rebind();
    // Stops for good; later calls do nothing.
    QCoro::Task<void> dispose();

    // The newest sample; none at first and after rebind.
    const std::optional<StatsSample>& latest() const { return latest_; }

Q_SIGNALS:
    void latestChanged();

private:
    void take(std::optional<FrameStats> reading);
    void publish(std::optional<StatsSample> sample);

    std::unique_ptr<PlayerSignals> signals_;
    FrameStatsTicker ticker_;
    std::optional<StatsSample> latest_;
    std::deque<StatsPoint> points_;
    std::chrono::milliseconds position_{0};
    std::chrono::milliseconds buffer_{0};
    std::optional<qint64> lastKnownTotal_;
    std::optional<qint64> previousTotal_;
    std::optional<qint64> lastThroughput_;
    int throughputMisses_ = 0;
    bool disposed_ = false;
};

}  // namespace tavro
