#pragma once

// The restore screen's model: a device that is in no backup yet finds one,
// from the relay vault with its recovery key or from a cloud store the
// controller offers, sees what it holds, and merges it into itself. The
// lookups, reading and merging are the backup engine's; this keeps the
// screen's state and decides which body it shows.
#include "player/core/backup/backup_controller.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/backup/google/google_sign_in_runner.h"
#include "player/presentation/screens/sources/qr_scanner.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// What ends a lookup or a restore, as the screen tells it.
enum class RestoreFailure { malformed, notFound, unavailable, iCloudUnavailable, network, alreadyOn, noRelayService, other };

QString toName(RestoreFailure failure);
QString restoreFailureText(RestoreFailure failure);
// The failure an engine error of `kind` shows, for a search or restore of `store`.
RestoreFailure restoreFailureOf(BackupRelayError kind, std::optional<BackupStoreKind> store);

// What a preview holds, as the preview body shows it.
struct RestoreSummary {
    int accounts = 0;  // account records not deleted
    int watches = 0;   // watch records not deleted
    int settings = 0;  // setting records not deleted
    QStringList devices;
    int unreadable = 0;
    int records = 0;  // merged records of any kind
    bool empty() const { return records == 0 && devices.isEmpty(); }
    static RestoreSummary of(const QList<BackupRecordPtr>& merged, QStringList devices, int unreadable);
};

class RestoreBackupViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // The route's "store" query: "icloud" or "gdrive" searches that store on opening.
    Q_PROPERTY(QString store READ storeText WRITE setStoreText NOTIFY changed)
    // "alreadyOn", "stores", "relayPreview", "keyEntry" or "cloudPreview".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QStringList clouds READ clouds NOTIFY changed)
    Q_PROPERTY(QString keyText READ keyText WRITE setKeyText NOTIFY changed)
    Q_PROPERTY(QString failure READ failureName NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // A camera scanner is installed (none in this build's desktop program).
    Q_PROPERTY(bool scanSupported READ scanSupported CONSTANT)
    Q_PROPERTY(bool scannerOpen READ scannerOpen NOTIFY changed)
    // The preview on screen (relay or cloud body).
    Q_PROPERTY(bool previewEmpty READ previewEmpty NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(QString devicesText READ devicesText NOTIFY changed)
    Q_PROPERTY(QString unreadableText READ unreadableText NOTIFY changed)
    // Signs in to Google before a Drive search (the view's, with its device-code sheet).
    Q_PROPERTY(tavro::GoogleSignInRunner* googleSignIn READ googleSignInRunner WRITE setGoogleSignInRunner NOTIFY
                   googleSignInChanged)

public:
    // Signs in to Google for a Drive search; true when an account is signed in.
    using GoogleSignIn = std::function<QCoro::Task<bool>()>;

    explicit RestoreBackupViewModel(QObject* parent = nullptr);
    RestoreBackupViewModel(ProviderContainer& container, std::optional<BackupStoreKind> store,
                           QObject* parent = nullptr);
    ~RestoreBackupViewModel() override;

    QString storeText() const { return store_ ? toName(*store_) : QString(); }
    void setStoreText(const QString& text);
    QString body() const;
    QStringList clouds() const;
    QString keyText() const { return keyText_; }
    void setKeyText(const QString& text);
    std::optional<RestoreFailure> failure() const { return failure_; }
    QString failureName() const { return failure_ ? toName(*failure_) : QString(); }
    QString failureText() const { return failure_ ? restoreFailureText(*failure_) : QString(); }
    bool busy() const { return busy_; }
    bool scanSupported() const { return container_ && QrScanSession::supported(*container_); }
    bool scannerOpen() const { return scan_.open(); }
    bool previewEmpty() const { return summary().empty(); }
    QString summaryText() const;
    QString devicesText() const { return summary().devices.join(QStringLiteral(", ")); }
    QString unreadableText() const;
    std::optional<BackupStoreKind> shownSource() const;
    RestoreSummary summary() const;

    // Google Drive searches sign in through this first (none: no Google sign-in here).
    void setGoogleSignIn(GoogleSignIn signIn) { googleSignIn_ = std::move(signIn); }
    GoogleSignInRunner* googleSignInRunner() const { return googleRunner_; }
    void setGoogleSignInRunner(GoogleSignInRunner* runner);

    Q_INVOKABLE void find();
    // The scanner: its first code goes into the key field and is looked up.
    Q_INVOKABLE void openScanner();
    Q_INVOKABLE void closeScanner();
    Q_INVOKABLE void findCloud(const QString& kind);
    Q_INVOKABLE void chooseKey();
    Q_INVOKABLE void back();
    Q_INVOKABLE void restore();
    // The app bar's back arrow: leaves the screen.
    Q_INVOKABLE void leave();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // A restore went through; the navigation to the start follows.
    void restored();
    void googleSignInChanged();

private:
    void attach();
    QList<BackupStoreKind> offeredClouds() const;
    QCoro::Task<void> lookUp(QString text);
    QCoro::Task<void> searchCloud(BackupStoreKind kind);
    QCoro::Task<void> commit();

    ProviderContainer* container_ = nullptr;
    std::shared_ptr<BackupController> controller_;
    std::vector<std::shared_ptr<void>> listening_;
    std::optional<BackupStoreKind> store_;
    QString keyText_;
    std::optional<BackupStoreKind> chosen_;
    std::optional<RestorePreview> relayPreview_;
    std::optional<CloudRestorePreview> cloudPreview_;
    std::optional<RestoreFailure> failure_;
    bool busy_ = false;
    int generation_ = 0;
    bool opened_ = false;
    GoogleSignIn googleSignIn_;
    QPointer<GoogleSignInRunner> googleRunner_;
    QrScanSession scan_{[this] { Q_EMIT changed(); }};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
