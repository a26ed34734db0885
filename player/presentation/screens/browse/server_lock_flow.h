#pragma once

// Changing the lock of one server (not locked, locked, hidden), step by step
// for the page that offers it:
//
//   ServerLockFlow { id: lock; onSheetRequested: (current) => openSheet(current);
//                    onPinSetupRequested: openPinSetup(); onUnlockRequested: router.push("/unlock") }
//   lock.open(accountId, serverId)      // then lock.choose("hidden") from the sheet of lock.choices,
//                                       // lock.pinChosen(pin) / lock.pinCancelled() from the dialog
//
// A lock can be changed only while the protected servers are unlocked, or
// while none is protected yet; otherwise the unlock page comes first. The
// first lock that needs the app PIN asks for one (cancelling leaves the
// server as it was); a PIN stored before a failing lock write stays stored.
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>

#include <memory>
#include <optional>

namespace tavro {

class ServerLockFlow : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Whether the device can verify its owner; without it (every Linux
    // desktop) the texts name the PIN alone.
    Q_PROPERTY(bool deviceAuth READ deviceAuth NOTIFY changed)
    Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)

public:
    explicit ServerLockFlow(QObject* parent = nullptr);
    explicit ServerLockFlow(ProviderContainer& container, QObject* parent = nullptr);
    ~ServerLockFlow() override;

    bool busy() const { return busy_; }
    bool deviceAuth() const { return deviceAuth_; }

    // Starts a change for that server of that account.
    Q_INVOKABLE void open(const QString& accountId, const QString& serverId);
    // The sheet's choice ("none", "locked" or "hidden"); "" when dismissed.
    Q_INVOKABLE void choose(const QString& lock);
    Q_INVOKABLE void pinChosen(const QString& pin);
    Q_INVOKABLE void pinCancelled();

    // The three choices of the sheet, in order: {lock, title, body, key}.
    QVariantList choices() const;

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();
    void unlockRequested(const QString& location);
    void sheetRequested(const QString& current);
    void pinSetupRequested();
    void toastRequested(const QString& message, const QString& kind);
    // The change is done, refused or cancelled.
    void finished();

private:
    QCoro::Task<void> learnDeviceAuth();
    QCoro::Task<void> decide(SourceLock lock);
    QCoro::Task<void> apply(SourceLock lock, std::optional<QString> pin);
    void end();

    ProviderContainer* container_ = nullptr;
    QString accountId_;
    QString serverId_;
    QString serverName_;
    SourceLock current_ = SourceLock::none;
    std::optional<SourceLock> pending_;
    bool busy_ = false;
    bool deviceAuth_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
