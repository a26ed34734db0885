#pragma once

// The app-lock PIN: a salted PBKDF2-HMAC-SHA256 record in secure storage,
// checks with a growing block after repeated failures.
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/secure_storage/native_auth_storage.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <memory>
#include <stdexcept>

namespace tavro {

struct PinCheck {
    enum class Kind { accepted, rejected, blocked };
    Kind kind = Kind::rejected;
    QDateTime until;  // set for blocked

    static PinCheck accepted() { return {Kind::accepted, {}}; }
    static PinCheck rejected() { return {Kind::rejected, {}}; }
    static PinCheck blocked(QDateTime until) { return {Kind::blocked, std::move(until)}; }
    friend bool operator==(const PinCheck&, const PinCheck&) = default;
};

class InvalidPinError : public std::invalid_argument {
public:
    InvalidPinError() : std::invalid_argument("Invalid argument (pin): must be 4 to 6 digits: <redacted>") {}
    QString parameterName() const { return QStringLiteral("pin"); }
};

class PinStore {
public:
    static constexpr int defaultIterations = 100000;
    // Records naming more iterations than this never match: a tampered
    // record must not make a check run for hours.
    static constexpr qint64 maxIterations = 10'000'000;

    static inline const QString pinKey = QStringLiteral("app_lock/pin");
    static inline const QString failuresKey = QStringLiteral("app_lock/pin_failures");
    static inline const QString blockedUntilKey = QStringLiteral("app_lock/pin_blocked_until");

    PinStore(NativeAuthStorage storage, Clock& clock = Clock::system(), int iterations = defaultIterations);

    static bool isValidPin(const QString& pin);

    QCoro::Task<void> setPin(QString pin);
    QCoro::Task<bool> hasPin();
    // Checks run one at a time, so parallel attempts cannot lose a failure.
    QCoro::Task<PinCheck> check(QString pin);
    QCoro::Task<void> clear();

    // The derivation, off the event loop.
    static QCoro::Task<QByteArray> derive(QString pin, QByteArray salt, int iterations);

private:
    QCoro::Task<PinCheck> checkNow(QString pin);
    QCoro::Task<bool> _matches(QString pin);
    QCoro::Task<PinCheck> block(std::chrono::seconds length);

    NativeAuthStorage storage_;
    Clock& clock_;
    int iterations_;
    std::shared_ptr<SerialChain> checks_ = std::make_shared<SerialChain>();
};

extern const Provider<std::shared_ptr<PinStore>> pinStoreProvider;

}  // namespace tavro
