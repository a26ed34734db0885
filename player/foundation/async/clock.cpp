/*
 * Supplies the process's real time and timers behind the Clock and TimerFactory interfaces. Each
 * system() call returns one shared object, built on first use, and the timers are QTimers, so
 * callbacks need a running event loop on the thread that created them.
 */
#include "player/foundation/async/clock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace tavro {
namespace {

class SystemClock final : public Clock {
public:
    // elapsed() is undefined on a timer that was never started; monotonic time therefore counts
    // from the first Clock::system() call.
    SystemClock() { monotonic_.start(); }
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return monotonic_.elapsed(); }

private:
    QElapsedTimer monotonic_;
};

// Wraps a QTimer. The QTimer is deleted later rather than at once, because the
// handle may be destroyed from inside the timer's own timeout.
class QtTimer final : public Timer {
public:
    QtTimer(std::chrono::milliseconds interval, bool repeating, TimerFactory::Callback callback)
        : timer_(new QTimer) {
        // Qt's default coarse timers may be off by 5 percent, 50 ms on a 1 s delay.
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(!repeating);
        QObject::connect(timer_, &QTimer::timeout, timer_, [cb = std::move(callback)] { cb(); });
        timer_->start(interval);
    }
    ~QtTimer() override {
        if (timer_) {
            // deleteLater() acts only back in the event loop, so without stop() the timer could
            // still fire.
            timer_->stop();
            timer_->deleteLater();
        }
    }
    void cancel() override {
        if (timer_) timer_->stop();
    }
    bool isActive() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

class QtTimerFactory final : public TimerFactory {
public:
    std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, Callback callback) override {
        return std::make_unique<QtTimer>(delay, false, std::move(callback));
    }
    std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval, Callback callback) override {
        return std::make_unique<QtTimer>(interval, true, std::move(callback));
    }
};

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

TimerFactory& TimerFactory::system() {
    static QtTimerFactory factory;
    return factory;
}

}  // namespace tavro
