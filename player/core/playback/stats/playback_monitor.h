#pragma once

// Watches one opened stream for the adaptation policy: once a second a
// `HealthSample` of the engine's position, buffer, state, dropped frames and
// input rate, with the faults and interruptions seen since the previous
// sample. Sampling never overlaps (a slow engine skips ticks), and a sampling
// that outlives `dispose` publishes nothing.
#include "player/core/playback/adaptation_policy.h"
#include "player/core/playback/stats/frame_stats.h"
#include "player/core/playback/stats/player_signals.h"
#include "player/foundation/async/clock.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tavro {

class PlaybackMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds interval{1};

    PlaybackMonitor(std::shared_ptr<FrameStatsSampler> sampler, std::unique_ptr<PlayerSignals> signals,
                    TimerFactory& timers = TimerFactory::system(), QObject* parent = nullptr);

    // Subscribes and starts the timer; a second call, or one after dispose,
    // does nothing.
    void start();
    // A seek or switch the screen made: the next sample carries it, so the
    // stall it causes is not held against the connection.
    void noteInterruption() { interrupted_ = true; }
    // Stops for good; later calls do nothing.
    QCoro::Task<void> dispose();

Q_SIGNALS:
    void sampled(const tavro::HealthSample& sample);

private:
    void take(std::optional<FrameStats> reading);

    std::unique_ptr<PlayerSignals> signals_;
    FrameStatsTicker ticker_;
    std::chrono::milliseconds position_{0};
    std::chrono::milliseconds buffer_{0};
    bool buffering_ = false;
    bool playing_ = false;
    bool fault_ = false;
    bool interrupted_ = false;
    std::optional<qint64> lastDropped_;
    qint64 ticks_ = 0;
    bool disposed_ = false;
};

}  // namespace tavro
