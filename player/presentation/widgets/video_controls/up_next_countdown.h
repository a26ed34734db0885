#pragma once

// The countdown of one up-next offer.
//
// A ticking countdown runs 10 s in 1-s ticks and then advances once (its
// `onElapsed`), unless it is held (the prompt is engaged, playback is
// paused), cancelled, or an input came in the last second (the advance then
// waits for a later tick). A tracking countdown only shows a time set from
// outside (the time left to the end of the item) and never advances itself.
#include "player/foundation/async/clock.h"

#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

enum class UpNextHold { engaged, paused };

inline size_t qHash(UpNextHold h, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(h), seed);
}

class UpNextCountdown : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the up-next controller")
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(bool held READ isHeld NOTIFY changed)

public:
    using Duration = std::chrono::milliseconds;

    // A ticking countdown of 10 s.
    UpNextCountdown(std::function<void()> onElapsed, TimerFactory& timers = TimerFactory::system(),
                    Clock& clock = Clock::system(), QObject* parent = nullptr);
    // A tracking countdown over `window`.
    static std::unique_ptr<UpNextCountdown> tracking(Duration window, TimerFactory& timers = TimerFactory::system(),
                                                     Clock& clock = Clock::system());
    ~UpNextCountdown() override;

    void start();
    void cancel();
    void hold(UpNextHold h);
    void release(UpNextHold h);
    // Clamped to 0..total.
    void setRemaining(Duration d);
    // Stamps the time of a user input and answers it (monotonic ms).
    qint64 noteInput();
    void dispose();

    Duration total() const { return total_; }
    Duration remaining() const { return remaining_; }
    bool isHeld() const { return !holds_.isEmpty(); }
    bool isDone() const { return done_; }
    bool trackOnly() const { return trackOnly_; }
    // Remaining over total, 0 when the total is under 1 ms.
    double fraction() const;

Q_SIGNALS:
    // The remaining time changed, or a hold was added or removed.
    void changed();

private:
    struct Tracking {};
    UpNextCountdown(Tracking, Duration window, TimerFactory& timers, Clock& clock);
    void tick();
    void tryElapse();

    TimerFactory& timers_;
    Clock& clock_;
    Duration total_;
    Duration remaining_;
    std::function<void()> onElapsed_;
    Duration inputGrace_;
    bool trackOnly_;
    QSet<UpNextHold> holds_;
    std::optional<qint64> lastInput_;
    bool done_ = false;
    bool disposed_ = false;
    std::unique_ptr<Timer> timer_;
};

}  // namespace tavro
