#include "player/presentation/style/step_beat.h"

#include <QDateTime>

#include <algorithm>

namespace tavro {

StepBeat::StepBeat() : clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    // A coarse timer may fire a few percent early or late; on one beat that
    // is harmless, but a precise one keeps the steps even.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &StepBeat::tick);
    now_ = clock_();
}

StepBeat* StepBeat::instance() {
    static StepBeat* beat = new StepBeat;
    return beat;
}

StepBeat* StepBeat::create(QQmlEngine*, QJSEngine*) {
    StepBeat* beat = instance();
    QJSEngine::setObjectOwnership(beat, QJSEngine::CppOwnership);
    return beat;
}

void StepBeat::hold(int steps) {
    if (steps <= 0) return;
    ++held_[steps];
    // A ring that appears reads the current step; the others keep theirs
    // until the tick.
    if (!timer_.isActive()) now_ = clock_();
    schedule();
}

void StepBeat::release(int steps) {
    const auto it = held_.find(steps);
    if (it == held_.end()) return;
    if (--it->second == 0) held_.erase(it);
    schedule();
}

int StepBeat::holders() const {
    int count = 0;
    for (const auto& [steps, rings] : held_) count += rings;
    return count;
}

void StepBeat::setClock(std::function<qint64()> clock) {
    clock_ = std::move(clock);
    tick();
}

void StepBeat::tick() {
    now_ = clock_();
    Q_EMIT ticked();
    // The timer is single-shot: each tick aims at the next multiple.
    timer_.stop();
    schedule();
}

void StepBeat::schedule() {
    if (held_.empty()) {
        timer_.stop();
        return;
    }
    // The fastest ring sets the pace; slower ones change on some ticks only.
    const int period = std::max(1, 1000 / held_.rbegin()->first);
    if (timer_.isActive() && period == period_) return;
    period_ = period;
    // To the next multiple of the period, and a millisecond past it so the
    // tick lands in the new step.
    timer_.start(int(period_ - clock_() % period_) + 1);
}

}  // namespace tavro
