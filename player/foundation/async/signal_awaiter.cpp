#include "player/foundation/async/signal_awaiter.h"

#include <QMetaObject>

#include <utility>

namespace tavro {

SignalAwaiter::SignalAwaiter(Watch, QObject* sender, std::optional<std::chrono::milliseconds> limit,
                             TimerFactory& timers)
    : receiver_(std::make_unique<QObject>()) {
    if (!sender) {
        final_ = SignalWait::senderGone;
        return;
    }
    QObject::connect(sender, &QObject::destroyed, receiver_.get(), [this] { settle(SignalWait::senderGone); });
    if (limit) limit_ = timers.singleShot(*limit, [this] { settle(SignalWait::timedOut); });
}

SignalAwaiter::~SignalAwaiter() {
    // The timer first: its callback points at this object too.
    limit_.reset();
    // Destroying the receiver drops its connections and every call queued to it.
    receiver_.reset();
}

void SignalAwaiter::await_suspend(std::coroutine_handle<> handle) {
    waiting_ = handle;
}

SignalWait SignalAwaiter::await_resume() {
    if (std::exchange(pending_, false)) return SignalWait::emitted;
    return final_.value_or(SignalWait::emitted);
}

void SignalAwaiter::settle(SignalWait outcome) {
    if (outcome == SignalWait::emitted) {
        pending_ = true;
    } else if (!final_) {
        final_ = outcome;
        // The timer's own callback may be running: cancel, never destroy, here.
        if (limit_) limit_->cancel();
    }
    const auto handle = std::exchange(waiting_, {});
    if (!handle) return;
    // On a later turn, and through the receiver: an awaiter destroyed before
    // then takes the call with it.
    QMetaObject::invokeMethod(receiver_.get(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace tavro
