#pragma once

// Keyboard and remote scrubbing: each press moves a pending target by 10 s,
// and one seek follows 1.5 s after the last press. After that seek the bar
// keeps showing the target until the engine's position is within 3 s of it
// (at most 10 s), so it does not jump back while the stream reopens.
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

enum class ScrubDirection { forward, backward };

class ScrubController : public QObject {
    Q_OBJECT
public:
    using Micros = std::chrono::microseconds;

    struct Hooks {
        std::function<Micros()> duration;  // real duration
        std::function<Micros()> position;  // real position
        std::function<QCoro::Task<void>(Micros target)> seekToReal;
    };

    static constexpr std::chrono::seconds stepSize{10};
    static constexpr std::chrono::milliseconds commitDelay{1500};
    static constexpr std::chrono::milliseconds settleTick{250};
    static constexpr std::chrono::seconds settleTolerance{3};
    static constexpr std::chrono::seconds settleLimit{10};

    ScrubController(Hooks hooks, Clock& clock = Clock::system(), TimerFactory& timers = TimerFactory::system(),
                    QObject* parent = nullptr);
    ~ScrubController() override;

    // False, changing nothing, while the duration is unknown (below 1 µs):
    // the caller then skips by 10 s itself.
    bool step(ScrubDirection direction);
    // Seeks to the pending target now; a failed seek is logged.
    QCoro::Task<void> commit();
    // Drops the pending target without seeking.
    void cancel();
    // Drops the pending target and stops settling.
    void reset();
    // Stops both timers and forgets both targets; later calls do nothing
    // visible.
    void dispose();

    std::optional<Micros> pendingTarget() const { return pending_; }
    std::optional<Micros> settlingTarget() const { return settling_; }
    // The pending target, else the settling one, over the duration in whole
    // milliseconds and within 0..1; none without either or a duration.
    std::optional<double> displayFraction() const;

Q_SIGNALS:
    void changed();

private:
    void startSettling(Micros target);
    void stopSettling();
    void settleCheck();

    Hooks hooks_;
    Clock& clock_;
    TimerFactory& timers_;
    std::optional<Micros> pending_;
    std::optional<Micros> settling_;
    qint64 settleStartedAt_ = 0;
    std::unique_ptr<Timer> commitTimer_;
    std::unique_ptr<Timer> settleTimer_;
    // Shared with timer callbacks and commits in flight.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
