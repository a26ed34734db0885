#include "player/core/player/scrub_controller.h"

#include "player/foundation/async/spawn.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

using Micros = ScrubController::Micros;

Micros clampTo(Micros value, Micros duration) {
    return std::clamp(value, Micros(0), duration);
}

QString secondsText(Micros value) {
    return QString::number(static_cast<double>(value.count()) / 1e6) + u's';
}

}  // namespace

ScrubController::ScrubController(Hooks hooks, Clock& clock, TimerFactory& timers, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), clock_(clock), timers_(timers) {}

ScrubController::~ScrubController() {
    *alive_ = false;
}

bool ScrubController::step(ScrubDirection direction) {
    const Micros duration = hooks_.duration();
    if (duration.count() < 1) return false;
    if (!pending_) {
        pending_ = clampTo(settling_ ? *settling_ : hooks_.position(), duration);
        stopSettling();
    }
    const Micros delta = direction == ScrubDirection::forward ? Micros(stepSize) : -Micros(stepSize);
    pending_ = clampTo(*pending_ + delta, duration);
    std::weak_ptr<bool> alive = alive_;
    commitTimer_ = timers_.singleShot(commitDelay, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        spawnGuarded(QStringLiteral("scrub commit"), commit());
    });
    Q_EMIT changed();
    return true;
}

QCoro::Task<void> ScrubController::commit() {
    if (!pending_) co_return;
    commitTimer_.reset();
    const Micros target = *pending_;
    pending_.reset();
    startSettling(target);
    Q_EMIT changed();
    // The seek hook is copied: the controller may be gone when it returns.
    auto seek = hooks_.seekToReal;
    std::exception_ptr failure;
    try {
        co_await seek(target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[ScrubController] Commit to ") + secondsText(target) +
                                    QStringLiteral(" failed: ") + describeException(failure);
}

void ScrubController::cancel() {
    if (!pending_) return;
    commitTimer_.reset();
    pending_.reset();
    Q_EMIT changed();
}

void ScrubController::reset() {
    const bool hadTarget = pending_ || settling_;
    commitTimer_.reset();
    pending_.reset();
    stopSettling();
    if (hadTarget) Q_EMIT changed();
}

void ScrubController::dispose() {
    commitTimer_.reset();
    settleTimer_.reset();
    pending_.reset();
    settling_.reset();
    *alive_ = false;
    disconnect(this, &ScrubController::changed, nullptr, nullptr);
}

std::optional<double> ScrubController::displayFraction() const {
    const auto target = pending_ ? pending_ : settling_;
    if (!target) return std::nullopt;
    const Micros duration = hooks_.duration();
    const qint64 durationMs = duration.count() / 1000;
    if (durationMs <= 0) return std::nullopt;
    const double fraction = static_cast<double>(target->count() / 1000) / static_cast<double>(durationMs);
    return std::clamp(fraction, 0.0, 1.0);
}

void ScrubController::startSettling(Micros target) {
    settling_ = target;
    settleStartedAt_ = clock_.monotonicMs();
    std::weak_ptr<bool> alive = alive_;
    settleTimer_ = timers_.periodic(settleTick, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        settleCheck();
    });
}

void ScrubController::stopSettling() {
    settleTimer_.reset();
    settling_.reset();
}

void ScrubController::settleCheck() {
    if (!settling_) return;
    const Micros distance = hooks_.position() - *settling_;
    const bool arrived = std::chrono::abs(distance) <= Micros(settleTolerance);
    const bool tooLong = clock_.monotonicMs() - settleStartedAt_ >= std::chrono::milliseconds(settleLimit).count();
    if (!arrived && !tooLong) return;
    stopSettling();
    Q_EMIT changed();
}

}  // namespace tavro
