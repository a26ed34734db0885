#pragma once

// The unlock screen: opens the app lock with the device owner's
// authentication when the device has it (at once, on the first frame), else
// with the PIN pad; then continues to the wanted location ("next", made safe)
// at most once, though both ways may succeed. A forgotten PIN removes every
// protected account and the PIN.
//
//   UnlockViewModel { next: page.next }
//   onNavigateRequested: (location, replace) => ...   // replace: pop the unlock page first
//   onLeaveRequested: ...                              // pop, or "/" when nothing is below
#include "player/foundation/state/provider_container.h"
#include "player/presentation/widgets/browse/pin_pad_model.h"

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

struct PinCheck;

// Where the unlock screen continues: "/" for a location that could lead
// outside the app's locations or back to the unlock screen.
QString safeUnlockTarget(const QString& next);
// The whole seconds from now until `until`, rounded up, at least one.
int pinBlockedSeconds(const QDateTime& now, const QDateTime& until);

class UnlockViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString next READ next WRITE setNext NOTIFY changed)
    Q_PROPERTY(bool deviceAvailable READ deviceAvailable NOTIFY changed)
    Q_PROPERTY(bool showPin READ showPin NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(tavro::PinPadModel* pad READ pad CONSTANT)

public:
    explicit UnlockViewModel(QObject* parent = nullptr);
    // Made in C++ (tests); call start() as the screen's first frame would.
    UnlockViewModel(ProviderContainer& container, std::optional<QString> next, QObject* parent = nullptr);
    ~UnlockViewModel() override;

    QString next() const { return next_.value_or(QString()); }
    void setNext(const QString& next);
    bool deviceAvailable() const { return deviceAvailable_; }
    bool showPin() const { return showPin_; }
    bool busy() const { return busy_; }
    PinPadModel* pad() const { return pad_; }

    // Asks whether the device can authenticate its owner; tries it at once if so.
    void start();
    Q_INVOKABLE void deviceAttempt();
    Q_INVOKABLE void usePin();
    // The forgotten-PIN course, once the user confirmed it.
    Q_INVOKABLE void forgetPin();
    Q_INVOKABLE void cancel();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // `replace`: the unlock page gives way to the location; else the app goes there.
    void navigateRequested(const QString& location, bool replace);
    // Pop the unlock page, or go to "/" when nothing is below it.
    void leaveRequested();
    void goHomeRequested();
    void toastRequested(const QString& message);

private:
    QCoro::Task<void> runStart();
    QCoro::Task<void> runDevice();
    QCoro::Task<std::optional<QString>> submitPin(QString pin);
    QCoro::Task<void> runForget();
    void proceed();

    ProviderContainer* container_ = nullptr;
    std::optional<QString> next_;
    bool deviceAvailable_ = false;
    bool showPin_ = false;
    bool busy_ = false;
    bool continued_ = false;
    bool started_ = false;
    PinPadModel* pad_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
