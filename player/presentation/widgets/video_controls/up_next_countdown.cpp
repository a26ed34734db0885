/*
 * Lowers the remaining time by one second per timer tick and runs the callback at most once when
 * it reaches zero. Ticks and the release of a hold both end in tryElapse(), which alone decides
 * whether the callback may run. A tracking instance shares the same state but gets no timer, so
 * its time moves only through setRemaining().
 */
#include "player/presentation/widgets/video_controls/up_next_countdown.h"

#include <QPointer>

#include <algorithm>

namespace tavro {

using namespace std::chrono_literals;

UpNextCountdown::UpNextCountdown(std::function<void()> onElapsed, TimerFactory& timers, Clock& clock,
                                 QObject* parent)
    : QObject(parent),
      timers_(timers),
      clock_(clock),
      total_(10s),
      remaining_(10s),
      onElapsed_(std::move(onElapsed)),
      inputGrace_(1s),
      trackOnly_(false) {}

UpNextCountdown::UpNextCountdown(Tracking, Duration window, TimerFactory& timers, Clock& clock)
    : QObject(nullptr),
      timers_(timers),
      clock_(clock),
      total_(window),
      remaining_(window),
      onElapsed_([] {}),
      inputGrace_(0ms),
      trackOnly_(true) {}

std::unique_ptr<UpNextCountdown> UpNextCountdown::tracking(Duration window, TimerFactory& timers, Clock& clock) {
    return std::unique_ptr<UpNextCountdown>(new UpNextCountdown(Tracking{}, window, timers, clock));
}

UpNextCountdown::~UpNextCountdown() {
    timer_.reset();
}

void UpNextCountdown::start() {
    if (trackOnly_ || disposed_) return;
    QPointer<UpNextCountdown> self(this);
    timer_ = timers_.periodic(1s, [self] {
        if (self) self->tick();
    });
}

void UpNextCountdown::tick() {
    if (done_) return;
    if (isHeld()) return;
    if (remaining_.count() > 0) {
        remaining_ = std::max(Duration(0), remaining_ - 1s);
        Q_EMIT changed();
    }
    if (remaining_.count() <= 0) tryElapse();
}

void UpNextCountdown::tryElapse() {
    if (trackOnly_ || done_ || isHeld()) return;
    // The limit is inclusive: input at 9.5 s is 500 ms old at the 10 s tick, so the advance waits,
    // and at 11 s it is 1500 ms old and no longer blocks.
    if (lastInput_ && clock_.monotonicMs() - *lastInput_ <= inputGrace_.count()) return;
    done_ = true;
    timer_.reset();
    // Marking it done first stops re-entry, and the local copy keeps the callable alive even if
    // the callback destroys this countdown.
    auto callback = onElapsed_;
    callback();
}

void UpNextCountdown::hold(UpNextHold h) {
    if (holds_.contains(h)) return;
    holds_.insert(h);
    Q_EMIT changed();
}

void UpNextCountdown::release(UpNextHold h) {
    if (!holds_.remove(h)) return;
    Q_EMIT changed();
    // At zero the last release advances without waiting for a tick, though recent input still
    // defers it.
    if (remaining_.count() <= 0) tryElapse();
}

void UpNextCountdown::setRemaining(Duration d) {
    const Duration clamped = std::clamp(d, Duration(0), total_);
    if (clamped == remaining_) return;
    remaining_ = clamped;
    Q_EMIT changed();
}

qint64 UpNextCountdown::noteInput() {
    lastInput_ = clock_.monotonicMs();
    return *lastInput_;
}

void UpNextCountdown::cancel() {
    done_ = true;
    timer_.reset();
}

void UpNextCountdown::dispose() {
    disposed_ = true;
    timer_.reset();
    disconnect(this, &UpNextCountdown::changed, nullptr, nullptr);
}

double UpNextCountdown::fraction() const {
    if (total_.count() < 1) return 0;
    return double(remaining_.count()) / double(total_.count());
}

}  // namespace tavro
