#pragma once

// The "Backup & sync" card's model. It owns no backup logic: it follows the
// controller and the relay service, derives which rows show, and runs each
// action on the engine through one runner (busy while it runs, one toast
// and one log line when it fails, nothing touched once the card is gone).
#include "player/core/backup/backup_controller.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/backup/recovery_key_sheet_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tavro {

// The relay status as the switch tile's subtitle lines.
QStringList relayStatusLines(const BackupStatus& status, qint64 nowMs);

class BackupSectionModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hintShown READ hintShown NOTIFY changed)
    Q_PROPERTY(bool cloudActive READ cloudActive NOTIFY changed)
    Q_PROPERTY(bool relayUnavailable READ relayUnavailable NOTIFY changed)
    Q_PROPERTY(bool showPicker READ showPicker NOTIFY changed)
    Q_PROPERTY(bool relayMode READ relayMode NOTIFY changed)
    Q_PROPERTY(bool relayOn READ relayOn NOTIFY changed)
    Q_PROPERTY(QStringList otherStores READ otherStores NOTIFY changed)
    Q_PROPERTY(QStringList statusLines READ statusLines NOTIFY changed)
    Q_PROPERTY(bool joinedNotice READ joinedNotice NOTIFY changed)
    Q_PROPERTY(bool unsavedKey READ unsavedKey NOTIFY changed)
    Q_PROPERTY(bool keyMismatch READ keyMismatch NOTIFY changed)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY changed)
    // {slotId, title, subtitle, thisDevice, chip}
    Q_PROPERTY(QVariantList members READ members NOTIFY changed)

public:
    explicit BackupSectionModel(QObject* parent = nullptr);
    explicit BackupSectionModel(ProviderContainer& container, QObject* parent = nullptr);
    ~BackupSectionModel() override;

    bool busy() const { return busy_; }
    bool cloudActive() const;
    bool relayUnavailable() const;
    bool cloudOffered() const;
    bool showPicker() const { return !active() && cloudOffered(); }
    bool hintShown() const { return !cloudActive() && !showPicker(); }
    bool relayMode() const { return !showPicker() && !cloudActive() && !relayUnavailable(); }
    bool relayOn() const;
    QStringList otherStores() const;
    QStringList statusLines() const;
    bool joinedNotice() const;
    bool unsavedKey() const;
    bool keyMismatch() const;
    bool hasKey() const;
    QVariantList members() const;

    // Turning the switch on opens the enabling sheet (enableRequested);
    // turning it off asks first (the view confirms, then calls turnOff).
    Q_INVOKABLE void turnOff();
    // A store chosen while none is active: the relay asks for its key first
    // (enableRequested) unless its vault is dormant; a cloud store turns on.
    Q_INVOKABLE void pick(const QString& store);
    Q_INVOKABLE void regenerateKey();
    Q_INVOKABLE void deleteBackup();
    Q_INVOKABLE void removeMember(const QString& slotId);
    Q_INVOKABLE void acknowledgeJoined();
    // The enabling sheet's model: its key turns the relay on through the controller.
    Q_INVOKABLE tavro::RecoveryKeySheetModel* enableSheet();
    // The sheet for `display` (empty: the current key); `replaced` for a key
    // that just replaced the old one.
    Q_INVOKABLE tavro::RecoveryKeySheetModel* keySheet(const QString& display, bool replaced);
    Q_INVOKABLE void acknowledgeNewKey();

    void classBegin() override;
    void componentComplete() override;

    // Runs an engine action: busy while it runs; a failure is logged and
    // toasted once, never passed on. True when it went through.
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& kind);
    // A new key replaced the old one: the view shows it until Done.
    void keyReplaced(const QString& display);
    // The relay turns on once a new key is confirmed as saved (enableSheet).
    void enableRequested();

private:
    void attach();
    std::optional<BackupStoreKind> active() const { return controller_ ? controller_->active.value() : std::nullopt; }
    QCoro::Task<void> replaceKey(std::function<QCoro::Task<RecoveryKey>()> action);

    ProviderContainer* container_ = nullptr;
    std::shared_ptr<BackupController> controller_;
    std::shared_ptr<BackupSyncService> service_;
    std::vector<std::shared_ptr<void>> listening_;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
