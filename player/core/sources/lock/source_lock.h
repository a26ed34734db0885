#pragma once

// The app lock over protected servers: one app-wide state (true while locked
// and hidden servers are unlocked), unlocking by PIN or by the device owner's
// authentication, and the relock after 60 s in the background.
#include "player/core/lifecycle/app_lifecycle_state.h"
#include "player/core/sources/lock/pin_store.h"
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/notifier.h"

#include <functional>
#include <memory>

namespace tavro {

enum class DeviceAuthResult { success, cancelled, failed, unavailable };

class DeviceAuth {
public:
    virtual ~DeviceAuth() = default;
    virtual QCoro::Task<bool> available() = 0;
    virtual QCoro::Task<DeviceAuthResult> authenticate() = 0;
};

// Whether `device` can verify its owner. A failure of the question counts as
// no, with a warning that starts with `tag` ("[Lock]").
QCoro::Task<bool> deviceAuthAvailable(std::shared_ptr<DeviceAuth> device, QString tag);

// Linux offers no desktop-wide facility that verifies the device owner for an
// application (no biometric prompt, no account-password prompt an unprivileged
// program can use), so this answers unavailable and never prompts; the PIN is
// the unlock method there.
class LocalAuthDeviceAuth : public DeviceAuth {
public:
    QCoro::Task<bool> available() override;
    QCoro::Task<DeviceAuthResult> authenticate() override;
};

extern const Provider<std::shared_ptr<DeviceAuth>> deviceAuthProvider;

// The controller's source of the current time.
extern const Provider<std::function<QDateTime()>> lockClockProvider;

class SourceLockController : public Notifier<bool> {
public:
    static constexpr std::chrono::seconds relockAfter{60};

    bool build() override;

    QCoro::Task<PinCheck> unlockWithPin(QString pin);
    QCoro::Task<DeviceAuthResult> unlockWithDevice();
    void lock();
    // Keeps the lock open until the returned function is called (once).
    std::function<void()> hold();
    void onLifecycle(AppLifecycleState state);

    int holds() const { return holds_; }
    bool lockPending() const { return lockPending_; }

private:
    void _unlock();
    void _armRelock();
    void _expire();

    std::unique_ptr<Timer> relockTimer_;
    std::optional<QDateTime> backgroundedAt_;
    bool inBackground_ = false;
    int holds_ = 0;
    bool lockPending_ = false;
    std::shared_ptr<PinStore> pins_;
    std::shared_ptr<DeviceAuth> device_;
    TimerFactory* timers_ = nullptr;
    std::function<QDateTime()> now_;
};

extern const NotifierProvider<SourceLockController> sourceLockProvider;

// "/unlock", or "/unlock?next=<next as a query component>".
QString unlockLocation(const std::optional<QString>& next = std::nullopt);

}  // namespace tavro
