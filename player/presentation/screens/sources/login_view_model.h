#pragma once

// The own-server sign-in screen's model: the screen's fields and the rules of
// their input, the form's validation, what the sign-in controller reports
// (progress, one failure text, a pending one-time code), the relay override
// of the advanced settings, the peer host's footer and the QR scanner. After
// a flow saved an account it opens the new source's home, after the storage
// dialog when the secret could not be stored durably.
//
//   LoginViewModel { account: screen.account }
#include "player/core/p2p/p2p_status.h"
#include "player/core/signin/login_controller.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/sources/qr_scanner.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

#include <memory>
#include <optional>

namespace tavro {

class LoginViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString account READ accountText WRITE setAccountText NOTIFY changed)
    Q_PROPERTY(bool direct READ direct NOTIFY changed)
    // Whether a claim code can be paired with (not without a relay service).
    Q_PROPERTY(bool claimCodeOffered READ claimCodeOffered NOTIFY changed)
    // Restoring a backup is offered only once its screen is built.
    Q_PROPERTY(bool restoreOffered READ restoreOffered CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The progress box's text; empty when there is none.
    Q_PROPERTY(QString stepText READ stepText NOTIFY changed)
    // The failure's text under the form of the state's mode (pairing or direct).
    Q_PROPERTY(QString pairErrorText READ pairErrorText NOTIFY changed)
    Q_PROPERTY(QString directErrorText READ directErrorText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool totpPending READ totpPending NOTIFY changed)
    Q_PROPERTY(QString claimCode READ claimCode WRITE setClaimCode NOTIFY changed)
    Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString totpCode READ totpCode WRITE setTotpCode NOTIFY changed)
    Q_PROPERTY(QString urlError READ urlError NOTIFY changed)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString relayUrl READ relayUrl WRITE setRelayUrl NOTIFY changed)
    Q_PROPERTY(QString defaultRelayUrl READ defaultRelayUrl CONSTANT)
    Q_PROPERTY(bool customRelay READ customRelay NOTIFY changed)
    Q_PROPERTY(bool p2pInitialised READ p2pInitialised NOTIFY changed)
    Q_PROPERTY(bool relayConnected READ relayConnected NOTIFY changed)
    // "End-to-end encrypted" is not claimed for a plain http:// address.
    Q_PROPERTY(bool encryptedShown READ encryptedShown NOTIFY changed)
    Q_PROPERTY(bool scannerAvailable READ scannerAvailable CONSTANT)
    Q_PROPERTY(bool scannerOpen READ scannerOpen NOTIFY changed)
    // Whether a screen lies under this one to go back to.
    Q_PROPERTY(bool canGoBack READ canGoBack CONSTANT)

public:
    explicit LoginViewModel(QObject* parent = nullptr);
    LoginViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent = nullptr);
    ~LoginViewModel() override;

    QString accountText() const { return account_.value_or(QString()); }
    void setAccountText(const QString& id);
    bool direct() const { return direct_; }
    bool claimCodeOffered() const { return claimCodeOffered_; }
    bool restoreOffered() const;
    bool busy() const { return state_.isLoading; }
    QString stepText() const;
    QString pairErrorText() const;
    QString directErrorText() const;
    QString errorText() const;
    bool totpPending() const { return state_.totpChallenge.has_value(); }
    QString claimCode() const { return claimCode_; }
    // Typing: only A-Z, a-z and 0-9, at most 8, in upper case.
    void setClaimCode(const QString& text);
    QString serverUrl() const { return serverUrl_; }
    void setServerUrl(const QString& text);
    QString username() const { return username_; }
    void setUsername(const QString& text);
    QString password() const { return password_; }
    void setPassword(const QString& text);
    QString totpCode() const { return totpCode_; }
    void setTotpCode(const QString& text);
    QString urlError() const { return urlError_; }
    QString usernameError() const { return usernameError_; }
    QString passwordError() const { return passwordError_; }
    QString relayUrl() const { return relayUrl_; }
    void setRelayUrl(const QString& text);
    QString defaultRelayUrl() const;
    bool customRelay() const { return customRelay_; }
    bool p2pInitialised() const { return p2p_.initialized; }
    bool relayConnected() const { return p2p_.relayConnected; }
    bool encryptedShown() const;
    bool scannerAvailable() const;
    bool scannerOpen() const { return scannerOpen_; }
    const LoginState& state() const { return state_; }

    // The claim field's input rules on typed text.
    Q_INVOKABLE static QString typedClaimCode(const QString& text);
    Q_INVOKABLE void chooseDirect(bool direct);
    Q_INVOKABLE void submitClaimCode();
    // Reads the clipboard; pasteText is the same with a given text.
    Q_INVOKABLE void paste();
    Q_INVOKABLE void pasteText(const QString& text);
    Q_INVOKABLE void openScanner();
    Q_INVOKABLE void closeScanner();
    // One capture of the scanner: its first barcode's raw text.
    Q_INVOKABLE void qrDetected(const QString& raw);
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void submitTotp();
    Q_INVOKABLE void totpBack();
    Q_INVOKABLE void resetRelay();
    // Closes nothing itself: the screen closes the panel, saving goes on.
    Q_INVOKABLE void saveRelay();
    // Shows the storage-unavailable dialog over `page`; once it closes, while
    // the page is still shown, goes on to the new source.
    Q_INVOKABLE void showStorageDialog(QObject* page);
    // Another part of the application ("/sources/add", "/backup/restore").
    Q_INVOKABLE void open(const QString& location);
    bool canGoBack() const;
    // Closes the screen.
    Q_INVOKABLE void back();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // kind: "error" or "success"
    void toastRequested(const QString& message, const QString& kind);
    // Show the dialog that the secret lives in memory only: the screen calls
    // showStorageDialog().
    void storageDialogRequested();

private:
    void attach();
    void show(const LoginState& state);
    std::shared_ptr<LoginController> controller() const;
    void run(QCoro::Task<void> flow);
    static QCoro::Task<void> finish(QPointer<LoginViewModel> self, QCoro::Task<void> flow);
    static QCoro::Task<void> loadRelay(QPointer<LoginViewModel> self, ProviderContainer* container);
    static QCoro::Task<void> storeRelay(QPointer<LoginViewModel> self, ProviderContainer* container, QString text);
    static QCoro::Task<void> storageDialog(QPointer<LoginViewModel> self, QPointer<QObject> page);
    void complete();
    void leave();
    QString failureText() const;

    ProviderContainer* container_ = nullptr;
    std::optional<QString> account_;
    bool attached_ = false;
    LoginState state_;
    P2pStatus p2p_;
    bool direct_ = false;
    bool claimCodeOffered_ = true;
    QString claimCode_, serverUrl_, username_, password_, totpCode_, relayUrl_;
    QString urlError_, usernameError_, passwordError_;
    bool customRelay_ = false;
    bool scannerOpen_ = false;
    std::shared_ptr<QrScanner> scanner_;
    ProviderSubscription<LoginState> subscription_;
    ProviderSubscription<P2pStatus> p2pSubscription_;
};

}  // namespace tavro
