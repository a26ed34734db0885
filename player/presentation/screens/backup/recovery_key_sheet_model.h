#pragma once

// The recovery key sheet's model: the relay vault's key as text, copying it
// (the clipboard is wiped again when the sheet goes, if it still holds what
// the sheet put there), saving it to a file only its owner can read, and, in
// the enabling moment, a fresh key that must be confirmed as saved before
// backup turns on (a new one after a failed attempt).
#include "player/core/backup/backup_sync_service.h"

#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class RecoveryKeySheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString display READ display NOTIFY changed)
    Q_PROPERTY(bool enabling READ enabling CONSTANT)
    Q_PROPERTY(bool replaced READ replaced CONSTANT)
    Q_PROPERTY(bool saved READ saved WRITE setSaved NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave CONSTANT)

public:
    using Confirm = std::function<QCoro::Task<void>(RecoveryKey)>;

    // Viewing, or (`replaced`) a key that has just replaced the old one.
    RecoveryKeySheetModel(QString display, bool replaced, QObject* parent = nullptr);
    // Enabling: a new key from `service`, turned on by `confirm` (none: the
    // service's own confirmEnable).
    RecoveryKeySheetModel(std::shared_ptr<BackupSyncService> service, Confirm confirm, QObject* parent = nullptr);
    ~RecoveryKeySheetModel() override;

    QString display() const { return display_; }
    bool enabling() const { return service_ != nullptr; }
    bool replaced() const { return replaced_; }
    bool saved() const { return saved_; }
    void setSaved(bool saved);
    bool busy() const { return busy_; }
    bool failed() const { return failed_; }
    bool canConfirm() const { return saved_ && key_ && !busy_; }
    // Desktop systems save the key as a file.
    bool canSave() const { return true; }

    Q_INVOKABLE void copy();
    // Writes the key and a line feed to `path` (a local path or file URL).
    Q_INVOKABLE void saveTo(const QString& path);
    Q_INVOKABLE void turnOn();
    // The sheet went: the clipboard loses the key if it still holds what
    // this sheet copied (the model itself may outlive the sheet).
    Q_INVOKABLE void sheetClosed() { clearClipboard(); }

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& kind);
    // The enabling moment ends: backup is on (true) or unavailable (false).
    void finished(bool on);

private:
    void newKey();
    QCoro::Task<void> confirmKey(RecoveryKey key);
    void clearClipboard();

    std::shared_ptr<BackupSyncService> service_;
    Confirm confirm_;
    bool replaced_ = false;
    std::optional<RecoveryKey> key_;
    QString display_;
    bool saved_ = false;
    bool busy_ = false;
    bool failed_ = false;
    QStringList copied_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
