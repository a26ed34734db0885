#pragma once

// The "Backup & sync" card's model. It owns no backup logic: it follows the
// controller and the relay service, derives which rows show, and runs each
// action on the engine through one runner (busy while it runs, one toast
// and one log line when it fails, nothing touched once the card is gone).
#include "player/core/backup/backup_controller.h"
#include "player/presentation/screens/backup/backup_notices.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/backup/google/google_sign_in_runner.h"
#include "player/presentation/screens/backup/recovery_key_sheet_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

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
    // The relay cannot back up: it refused service, or this build names no
    // relay service at all; the text says which.
    Q_PROPERTY(bool relayUnavailable READ relayUnavailable NOTIFY changed)
    Q_PROPERTY(QString relayUnavailableText READ relayUnavailableText NOTIFY changed)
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
    // The stores to pick from: {kind, title, subtitle}.
    Q_PROPERTY(QVariantList pickerRows READ pickerRows NOTIFY changed)
    // The move section's stores (others than the active one).
    Q_PROPERTY(QVariantList moveRows READ moveRows NOTIFY changed)
    // Devices that moved elsewhere, a newer version: {key, text, error, switchTo}.
    Q_PROPERTY(QVariantList notices READ notices NOTIFY changed)
    // Sources other devices offer (relay): {device, title, names, accountIds, busy}.
    Q_PROPERTY(QVariantList pending READ pending NOTIFY changed)
    Q_PROPERTY(bool vaultChoicePending READ vaultChoicePending NOTIFY changed)
    // A paired device backs up to a store this one offers but does not use:
    // {text, store}; empty otherwise.
    Q_PROPERTY(QVariantMap hintNotice READ hintNotice NOTIFY changed)
    // Unpaired devices that can still read the backup: {slotId, text, name}.
    Q_PROPERTY(QVariantList pendingRemovals READ pendingRemovals NOTIFY changed)
    // The active cloud store's name ("icloud", "gdrive"); empty otherwise.
    Q_PROPERTY(QString activeCloud READ activeCloud NOTIFY changed)
    // Some store is active: moving elsewhere is a switch, asked first.
    Q_PROPERTY(bool storeActive READ storeActive NOTIFY changed)
    // Signs in to Google before Drive is chosen (the view's, with its device-code sheet).
    Q_PROPERTY(tavro::GoogleSignInRunner* googleSignIn READ googleSignInRunner WRITE setGoogleSignInRunner NOTIFY
                   googleSignInChanged)

public:
    // Signs in to Google, to `expectedAccount` when one is given; true when it went through.
    using GoogleSignIn = std::function<QCoro::Task<bool>(QString expectedAccount)>;

    explicit BackupSectionModel(QObject* parent = nullptr);
    explicit BackupSectionModel(ProviderContainer& container, QObject* parent = nullptr);
    ~BackupSectionModel() override;

    bool busy() const { return busy_; }
    bool cloudActive() const;
    bool relayUnavailable() const;
    QString relayUnavailableText() const;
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
    QVariantList pickerRows() const;
    QVariantList moveRows() const;
    QVariantList notices() const;
    QVariantList pending() const;
    bool vaultChoicePending() const;
    QVariantMap hintNotice() const;
    QVariantList pendingRemovals() const;
    Q_INVOKABLE void acknowledgeHint();
    QString activeCloud() const;
    bool storeActive() const { return active().has_value(); }
    void setGoogleSignIn(GoogleSignIn signIn) { googleSignIn_ = std::move(signIn); }
    GoogleSignInRunner* googleSignInRunner() const { return googleRunner_; }
    void setGoogleSignInRunner(GoogleSignInRunner* runner);

    // A notice's Switch, or a store chosen under "Back up somewhere else"
    // after the view asked (`deleteOld` its answer). With no store active it
    // is a pick. Drive signs in first, to `expectedAccount` when one is given.
    Q_INVOKABLE void switchStore(const QString& store, bool deleteOld = false, const QString& expectedAccount = {});
    // The vault choice dialog's answer.
    Q_INVOKABLE void resolveVaultChoice(bool useGroups);
    // Every offer of one device, in order; the first failure ends the batch.
    Q_INVOKABLE void addPending(const QString& device);
    Q_INVOKABLE void dismissPending(const QString& device);

    // Turning the switch on opens the enabling sheet (enableRequested);
    // turning it off asks first (the view confirms, then calls turnOff).
    Q_INVOKABLE void turnOff();
    // A store chosen while none is active: the relay asks for its key first
    // (enableRequested) unless its vault is dormant; a cloud store turns on,
    // Drive once signed in to Google (to `expectedAccount` when one is given).
    Q_INVOKABLE void pick(const QString& store, const QString& expectedAccount = {});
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
    // A failure of a move to a cloud store `target` is worded for that store.
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action, std::optional<BackupStoreKind> target = std::nullopt);

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& kind);
    // A new key replaced the old one: the view shows it until Done.
    void keyReplaced(const QString& display);
    // The relay turns on once a new key is confirmed as saved (enableSheet).
    void enableRequested();
    // The vault choice became pending: the view opens its dialog.
    void vaultChoiceOffered();
    void googleSignInChanged();

private:
    void attach();
    std::optional<BackupStoreKind> active() const { return controller_ ? controller_->active.value() : std::nullopt; }
    QCoro::Task<void> replaceKey(std::function<QCoro::Task<RecoveryKey>()> action);
    void handlePending(const QString& device, bool add);
    void followClouds();
    // Runs `action` through the runner once signed in where `target` needs it.
    QCoro::Task<void> signInThenRun(BackupStoreKind target, QString expectedAccount,
                                    std::function<QCoro::Task<void>()> action);

    ProviderContainer* container_ = nullptr;
    std::shared_ptr<BackupController> controller_;
    std::shared_ptr<BackupSyncService> service_;
    std::vector<std::shared_ptr<void>> listening_;
    std::vector<std::shared_ptr<void>> cloudListening_;
    bool busy_ = false;
    PendingBatches pendingBatches_;
    GoogleSignIn googleSignIn_;
    QPointer<GoogleSignInRunner> googleRunner_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
