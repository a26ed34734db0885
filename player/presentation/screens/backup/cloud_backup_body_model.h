#pragma once

// The backup section's body while backup goes to a cloud store (iCloud or
// Google Drive): its status, the devices whose backups sit there, the
// sources they offer, and the actions (turn off, delete, remove a device,
// reconnect). Every action is the store's; one runner keeps the body busy
// while it runs and turns a failure into one log line and one toast.
//
//   CloudBackupBodyModel { store: "icloud" }
#include "player/core/backup/backup_controller.h"
#include "player/presentation/screens/backup/backup_notices.h"
#include "player/presentation/screens/backup/google/google_sign_in_runner.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace tavro {

class CloudBackupBodyModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString store READ store WRITE setStore NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QStringList statusLines READ statusLines NOTIFY changed)
    Q_PROPERTY(bool signedOut READ signedOut NOTIFY changed)
    // {slotId, text}
    Q_PROPERTY(QVariantList unreadable READ unreadable NOTIFY changed)
    // {device, title, names, accountIds, busy}
    Q_PROPERTY(QVariantList pending READ pending NOTIFY changed)
    // {slotId, name, subtitle, thisDevice, chip}
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(bool googleLink READ googleLink NOTIFY changed)
    // The Google account's page of the apps connected to it, where access
    // given to this program is taken back.
    Q_PROPERTY(QString googleConnectionsUrl READ googleConnectionsUrl CONSTANT)
    // Runs Reconnect's new Google sign-in (the view's, with its device-code sheet).
    Q_PROPERTY(tavro::GoogleSignInRunner* googleSignIn READ googleSignInRunner WRITE setGoogleSignInRunner NOTIFY
                   googleSignInChanged)

public:
    // Signs in to Google again (forced); true when it went through.
    using GoogleSignIn = std::function<QCoro::Task<bool>()>;

    explicit CloudBackupBodyModel(QObject* parent = nullptr);
    CloudBackupBodyModel(ProviderContainer& container, BackupStoreKind store, QObject* parent = nullptr);
    ~CloudBackupBodyModel() override;

    QString store() const;
    void setStore(const QString& store);
    bool busy() const { return busy_; }
    QStringList statusLines() const;
    bool signedOut() const;
    QVariantList unreadable() const;
    QVariantList pending() const;
    QVariantList devices() const;
    bool googleLink() const { return kind_ == BackupStoreKind::gdrive; }
    static QString googleConnectionsUrl() { return QStringLiteral("https://myaccount.google.com/connections"); }

    // The confirmations' texts, for the view's dialogs.
    Q_INVOKABLE QString deleteConfirmText() const;
    Q_INVOKABLE QString removeConfirmText(const QString& slotId) const;

    // Each after the view's confirmation.
    Q_INVOKABLE void turnOff();
    Q_INVOKABLE void deleteBackup();
    Q_INVOKABLE void removeDevice(const QString& slotId);
    Q_INVOKABLE void reconnect();
    // Every offer of one device, in order; the first failure ends the batch.
    Q_INVOKABLE void addPending(const QString& device);
    Q_INVOKABLE void dismissPending(const QString& device);

    void setGoogleSignIn(GoogleSignIn signIn) { googleSignIn_ = std::move(signIn); }
    GoogleSignInRunner* googleSignInRunner() const { return googleRunner_; }
    void setGoogleSignInRunner(GoogleSignInRunner* runner);

    void classBegin() override;
    void componentComplete() override;

    // Runs a store action: busy while it runs; a failure is logged and
    // toasted once. True when it went through.
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& message, const QString& kind);
    void googleSignInChanged();

private:
    void attach();
    QString deviceName(const QString& slotId, const std::optional<QString>& own) const;
    void handlePending(const QString& device, bool add);
    QCoro::Task<void> reconnectSignedIn();

    ProviderContainer* container_ = nullptr;
    BackupStoreKind kind_ = BackupStoreKind::icloud;
    bool kindSet_ = false;
    std::shared_ptr<CloudBackupService> service_;
    std::vector<std::shared_ptr<void>> listening_;
    bool busy_ = false;
    PendingBatches pendingBatches_;
    GoogleSignIn googleSignIn_;
    QPointer<GoogleSignInRunner> googleRunner_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
