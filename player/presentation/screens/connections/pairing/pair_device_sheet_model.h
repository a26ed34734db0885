#pragma once

// The pair-device sheet's state and actions. In "show" mode it starts this
// device's pairing offer at once (code and QR payload); in "enter" mode it
// pairs with the code typed in (or a scanned QR payload). Whatever pairs
// while the sheet is open is announced once: a backup that came with the
// group, a cloud store the group uses, or the device that synced. Closing
// the sheet always withdraws the offer it shows, even one that is created
// only after the sheet went.
#include "player/core/backup/backup_controller.h"
#include "player/core/p2p/peer_services.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/sources/qr_scanner.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <memory>
#include <optional>

namespace tavro {

class PeerGroupRoster;

class PairDeviceSheetModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // "show" or "enter"; set before the component completes.
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // "", "offer" (starting the offer failed), "pairing", "noRelay" (a code
    // was given where no relay service can look it up) or "wrongCodes" (the
    // shown offer was taken back after wrong codes from too many addresses).
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // Whether pairing codes work here (not without a relay service: the
    // sheet then says so and offers only the QR code).
    Q_PROPERTY(bool codesAvailable READ codesAvailable NOTIFY changed)
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY changed)
    // The offer's code as shown ("ABC-234"); empty without a relay claim.
    Q_PROPERTY(QString offerCode READ offerCode NOTIFY changed)
    Q_PROPERTY(QString offerQr READ offerQr NOTIFY changed)
    // A camera scanner is installed (none in this build's desktop program).
    Q_PROPERTY(bool qrScanSupported READ qrScanSupported CONSTANT)
    Q_PROPERTY(bool scannerOpen READ scannerOpen NOTIFY changed)
public:
    explicit PairDeviceSheetModel(QObject* parent = nullptr);
    PairDeviceSheetModel(ProviderContainer& container, QString mode, QObject* parent = nullptr);
    ~PairDeviceSheetModel() override;

    QString mode() const { return mode_; }
    void setMode(const QString& mode);
    bool busy() const { return busy_; }
    QString failure() const { return failure_; }
    bool hasOffer() const { return offer().has_value(); }
    bool codesAvailable() const { return !service_ || service_->pairingCodesAvailable(); }
    QString offerCode() const;
    QString offerQr() const;
    bool qrScanSupported() const;
    bool scannerOpen() const { return scan_.open(); }

    Q_INVOKABLE void startOffer();
    // Pairs with the code in `text` (case, blanks and separators aside);
    // nothing when no letter or digit is in it.
    Q_INVOKABLE void submitCode(const QString& text);
    Q_INVOKABLE void pairWithQr(const QString& payload);
    // The scanner: the first code it reads is paired with.
    Q_INVOKABLE void openScanner();
    Q_INVOKABLE void closeScanner();
    // The sheet went: nothing is announced any more, the offer is withdrawn.
    Q_INVOKABLE void close();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // The code field is emptied after a pairing.
    void codeAccepted();
    // A toast; `backupAction` adds "View", which opens the backup settings.
    void toastRequested(const QString& text, const QString& kind, bool backupAction);
    // An announcement was made: the sheet closes.
    void closeRequested();

private:
    void start();
    std::optional<ActivePairingOffer> offer() const;
    void setBusy(bool busy, const QString& failure);
    void announcePaired(const QString& deviceName);
    void announceJoined(const std::optional<CloudStoreHint>& hintBefore);
    std::optional<CloudStoreHint> currentHint() const;
    static QCoro::Task<void> runOffer(QPointer<PairDeviceSheetModel> self, std::shared_ptr<PeerSyncService> service);
    static QCoro::Task<void> runPairing(QPointer<PairDeviceSheetModel> self, std::shared_ptr<PeerSyncService> service,
                                        QString value, bool qr, std::optional<CloudStoreHint> hintBefore);

    ProviderContainer* container_ = nullptr;
    std::shared_ptr<PeerSyncService> service_;
    std::shared_ptr<PeerGroupRoster> roster_;
    std::shared_ptr<BackupController> backup_;
    QString mode_ = QStringLiteral("show");
    bool busy_ = false;
    QString failure_;
    bool announced_ = false;
    bool closed_ = false;
    QrScanSession scan_{[this] { Q_EMIT changed(); }};
    bool started_ = false;
};

// Opens the backup settings (the nearest settings navigation's openBackup)
// from a toast that outlives the sheet.
class PairingBackupLink : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit PairingBackupLink(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE void open();
    void classBegin() override;
    void componentComplete() override {}

private:
    ProviderContainer* container_ = nullptr;
};

// "abc-234 " → "ABC-234": letters and digits only, upper case, a hyphen
// after the third when four or more remain.
QString formatPairingCode(const QString& code);

}  // namespace tavro
