/*
 * Drives unlocking by device authentication or PIN, with both ways ending in proceed(), which lets
 * the screen continue once. start() asks whether the device can authenticate, then either tries it
 * or shows the pad. The work runs in coroutines that may outlive the view model, so each copies
 * the shared alive flag first and checks it after waiting, before touching members.
 */
#include "player/presentation/screens/browse/unlock_view_model.h"

#include "player/core/router/detail_locations.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/core/sources/source_registry.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QDebug>
#include <QMetaObject>

namespace tavro {

QString safeUnlockTarget(const QString& next) {
    // Only a path with a single leading slash passes: "//host" and anything holding a backslash
    // fall back to "/", as does "/unlock", which would lead back here.
    if (!next.startsWith(u'/') || next.startsWith(QStringLiteral("//")) || next.startsWith(QStringLiteral("/unlock")) ||
        next.contains(u'\\'))
        return QStringLiteral("/");
    return next;
}

int pinBlockedSeconds(const QDateTime& now, const QDateTime& until) {
    // Whole seconds left, rounded up, at least one: a fresh 30 s block reads
    // "30 seconds", not 31, and the last fraction of a second still reads 1.
    const qint64 ms = std::max<qint64>(0, now.msecsTo(until));
    // 29,500 ms gives 30,499 / 1000 = 30; an `until` already past gives 0 ms and so 1.
    return std::max(1, static_cast<int>((ms + 999) / 1000));
}

UnlockViewModel::UnlockViewModel(QObject* parent) : QObject(parent), pad_(new PinPadModel(this)) {
    retranslateOnLocaleChange(this);
    // The pad hands its PIN to submitPin() and gets back the text to show, or nothing.
    pad_->setSubmitter([this](QString pin) { return submitPin(std::move(pin)); });
}

UnlockViewModel::UnlockViewModel(ProviderContainer& container, std::optional<QString> next, QObject* parent)
    : UnlockViewModel(parent) {
    container_ = &container;
    next_ = std::move(next);
}

UnlockViewModel::~UnlockViewModel() {
    *alive_ = false;
}

void UnlockViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void UnlockViewModel::componentComplete() {
    // After the first frame of the screen.
    QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

void UnlockViewModel::setNext(const QString& next) {
    // An empty string counts as no target, which makes proceed() ask to leave instead of
    // navigating.
    next_ = next.isEmpty() ? std::nullopt : std::optional<QString>(next);
    Q_EMIT changed();
}

void UnlockViewModel::start() {
    if (started_ || !container_) return;
    started_ = true;
    spawnGuarded(QStringLiteral("unlock start"), runStart());
}

QCoro::Task<void> UnlockViewModel::runStart() {
    auto alive = alive_;
    auto device = container_->read(deviceAuthProvider);
    const QString tag = QStringLiteral("[Unlock]");
    const bool available = co_await deviceAuthAvailable(device, tag);
    if (!*alive) co_return;
    deviceAvailable_ = available;
    // Without device authentication the PIN is the only way in, so the pad shows at once.
    showPin_ = !available;
    Q_EMIT changed();
    if (available) deviceAttempt();
}

void UnlockViewModel::deviceAttempt() {
    // Set before the coroutine is spawned, busy_ keeps a second tap from opening another device
    // prompt.
    if (busy_ || !container_) return;
    busy_ = true;
    Q_EMIT changed();
    spawnGuarded(QStringLiteral("unlock with the device"), runDevice());
}

QCoro::Task<void> UnlockViewModel::runDevice() {
    auto alive = alive_;
    auto lock = container_->notifier(sourceLockProvider);
    // Stays `failed` if the call throws, so an exception ends in the same toast as a refused
    // attempt.
    DeviceAuthResult result = DeviceAuthResult::failed;
    try {
        result = co_await lock->unlockWithDevice();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Unlock] device authentication failed: ") + QString::fromUtf8(e.what());
    }
    if (!*alive) co_return;
    busy_ = false;
    switch (result) {
    case DeviceAuthResult::success: proceed(); break;
    // Cancelling changes nothing but busy_: the user may try again or choose the PIN.
    case DeviceAuthResult::cancelled: break;
    case DeviceAuthResult::unavailable:
        // The device turned out not to offer it after all, so the screen falls back to the pad.
        deviceAvailable_ = false;
        showPin_ = true;
        break;
    case DeviceAuthResult::failed: Q_EMIT toastRequested(currentAppLocalizations()->sourcesUnlockFailed()); break;
    }
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> UnlockViewModel::submitPin(QString pin) {
    auto alive = alive_;
    auto lock = container_->notifier(sourceLockProvider);
    auto now = container_->read(lockClockProvider);
    const PinCheck check = co_await lock->unlockWithPin(pin);
    // The lock has already judged the PIN by now; only the screen's reaction is dropped.
    if (!*alive) co_return std::nullopt;
    const auto texts = currentAppLocalizations();
    switch (check.kind) {
    // The clock is read here, after the check, so the seconds count from when the message is made.
    case PinCheck::Kind::blocked: co_return texts->sourcesPinBlocked(pinBlockedSeconds(now(), check.until));
    case PinCheck::Kind::rejected: co_return texts->sourcesPinWrong();
    case PinCheck::Kind::accepted: proceed(); co_return std::nullopt;
    }
    co_return std::nullopt;
}

void UnlockViewModel::usePin() {
    showPin_ = true;
    Q_EMIT changed();
}

void UnlockViewModel::proceed() {
    // The device and the PIN can both succeed: the screen continues once.
    if (continued_) return;
    continued_ = true;
    if (!next_) {
        Q_EMIT leaveRequested();
        return;
    }
    const QString target = safeUnlockTarget(*next_);
    // The second argument tells the screen whether the unlock page gives way to the target, as
    // decided from the location.
    Q_EMIT navigateRequested(target, opensOverShell(target));
}

void UnlockViewModel::cancel() {
    Q_EMIT leaveRequested();
}

void UnlockViewModel::forgetPin() {
    if (!container_) return;
    spawnGuarded(QStringLiteral("forget the PIN"), runForget());
}

QCoro::Task<void> UnlockViewModel::runForget() {
    auto alive = alive_;
    auto registry = container_->notifier(sourceRecordsProvider);
    auto pins = container_->read(pinStoreProvider);
    try {
        // The order matters: if removing the accounts throws, clear() is not reached and the PIN
        // stays.
        co_await registry->removeLockedAccounts();
        co_await pins->clear();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[Unlock] removing the protected servers failed: ") +
                                    QString::fromUtf8(e.what());
        // The warning above needs no member and is logged even when the screen has gone; the toast
        // needs a living object.
        if (*alive) Q_EMIT toastRequested(currentAppLocalizations()->sourcesUnlockRemoveFailed());
        co_return;
    }
    if (*alive) Q_EMIT goHomeRequested();
}

}  // namespace tavro
