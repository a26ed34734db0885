/*
 * Holds whether locked sources are open: the state is true while unlocked. A PIN or device check
 * opens them, and going to the background starts a timer that closes them again. If something
 * holds the lock off when the timer fires, the locking is kept pending until the last hold is
 * released. A separate helper builds the unlock page's location with the place to return to.
 */
#include "player/core/sources/lock/source_lock.h"

#include <QDebug>

namespace tavro {

// An exception from the check is logged and answered as unavailable. The shared pointer is taken
// by value so the device lives through the wait.
QCoro::Task<bool> deviceAuthAvailable(std::shared_ptr<DeviceAuth> device, QString tag) {
    try {
        co_return co_await device->available();
    } catch (const std::exception& e) {
        qWarning().noquote() << tag + QStringLiteral(" device authentication unknown: ") + QString::fromUtf8(e.what());
    }
    co_return false;
}

QCoro::Task<bool> LocalAuthDeviceAuth::available() {
    co_return false;
}

QCoro::Task<DeviceAuthResult> LocalAuthDeviceAuth::authenticate() {
    if (!co_await available()) co_return DeviceAuthResult::unavailable;
    co_return DeviceAuthResult::failed;
}

bool SourceLockController::build() {
    pins_ = ref().watch(pinStoreProvider);
    device_ = ref().watch(deviceAuthProvider);
    timers_ = ref().watch(timerFactoryProvider);
    now_ = ref().watch(lockClockProvider);
    ref().onDispose([this] { relockTimer_.reset(); });
    // A newly built controller starts locked.
    return false;
}

QCoro::Task<PinCheck> SourceLockController::unlockWithPin(QString pin) {
    auto self = shared<SourceLockController>();
    auto pins = pins_;
    const PinCheck result = co_await pins->check(pin);
    // The controller may be disposed while the PIN is checked. self keeps the object alive, and
    // mounted() tells whether its state may still be set.
    if (result.kind == PinCheck::Kind::accepted && self->mounted()) self->_unlock();
    co_return result;
}

QCoro::Task<DeviceAuthResult> SourceLockController::unlockWithDevice() {
    auto self = shared<SourceLockController>();
    auto device = device_;
    const DeviceAuthResult result = co_await device->authenticate();
    if (result == DeviceAuthResult::success && self->mounted()) self->_unlock();
    co_return result;
}

void SourceLockController::_unlock() {
    lockPending_ = false;
    setState(true);
    // An unlock that finishes in the background has missed the hidden event that arms the timer,
    // so it is armed here.
    if (inBackground_) _armRelock();
}

void SourceLockController::lock() {
    relockTimer_.reset();
    backgroundedAt_.reset();
    lockPending_ = false;
    setState(false);
}

void SourceLockController::_armRelock() {
    // Hidden and paused can follow one another. The first time is kept and a running timer is not
    // restarted, so the second event does not extend the period.
    if (!backgroundedAt_) backgroundedAt_ = now_();
    if (relockTimer_) return;
    // The controller owns the timer, so a strong pointer in the callback would form a cycle.
    std::weak_ptr<SourceLockController> weak = shared<SourceLockController>();
    relockTimer_ = timers_->singleShot(relockAfter, [weak] {
        if (auto self = weak.lock(); self && self->mounted()) self->_expire();
    });
}

void SourceLockController::_expire() {
    relockTimer_.reset();
    if (holds_ == 0) {
        lock();
    } else {
        lockPending_ = true;
    }
}

// Returns the function that ends the hold. Its copies share one flag, so calling it twice lowers
// the count once, and calling it after the controller is gone does nothing. Merely dropping it
// leaves the hold in place.
std::function<void()> SourceLockController::hold() {
    ++holds_;
    std::weak_ptr<SourceLockController> weak = shared<SourceLockController>();
    auto released = std::make_shared<bool>(false);
    return [weak, released] {
        if (*released) return;
        *released = true;
        auto self = weak.lock();
        if (!self) return;
        --self->holds_;
        if (self->holds_ == 0 && self->lockPending_ && self->mounted()) self->lock();
    };
}

void SourceLockController::onLifecycle(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        inBackground_ = true;
        if (this->state()) _armRelock();
        break;
    case AppLifecycleState::resumed: {
        inBackground_ = false;
        // Copied before the reset below, since the elapsed time is still needed.
        const auto since = backgroundedAt_;
        relockTimer_.reset();
        backgroundedAt_.reset();
        // A timer may not run while the process is suspended, so the elapsed time is also compared
        // on return. If the timer has already locked, the state is false and nothing more happens.
        if (this->state() && since && since->msecsTo(now_()) >= std::chrono::milliseconds(relockAfter).count()) {
            _expire();
        }
        break;
    }
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        break;
    }
}

// Form-encodes the UTF-8 bytes of next: "/a b?x=é" becomes "%2Fa+b%3Fx%3D%C3%A9". A literal plus
// turns into %2B, so it stays distinct from a space.
QString unlockLocation(const std::optional<QString>& next) {
    if (!next) return QStringLiteral("/unlock");
    QByteArray encoded;
    for (const char c : next->toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '_' || byte == '.' || byte == '~') {
            encoded += c;
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            // Padding keeps two digits for small bytes: a line feed gives 0A, not A.
            encoded += QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        }
    }
    return QStringLiteral("/unlock?next=") + QString::fromLatin1(encoded);
}

const Provider<std::shared_ptr<DeviceAuth>> deviceAuthProvider{
    "deviceAuthProvider", [](Ref) -> std::shared_ptr<DeviceAuth> { return std::make_shared<LocalAuthDeviceAuth>(); }};

const Provider<std::function<QDateTime()>> lockClockProvider{
    "lockClockProvider", [](Ref ref) -> std::function<QDateTime()> {
        Clock* clock = ref.watch(clockProvider);
        // Only the pointer is captured, so the clock must outlive the returned function.
        return [clock] { return clock->now(); };
    }};

const NotifierProvider<SourceLockController> sourceLockProvider{"sourceLockProvider"};

}  // namespace tavro
