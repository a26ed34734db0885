#pragma once

// The device-code sheet's state: it starts a device-code sign-in at once and
// shows its code and address until the user signs in (closes with true),
// refuses (false), cancels (false) or the code runs out (expired, until Try
// again starts a new code). A failure is logged by its type, shown as one
// toast and closes the sheet with false. States that arrive after the sheet
// closed are ignored; closing or destroying it ends the sign-in.
#include "player/presentation/screens/backup/google/google_sign_in.h"

#include <QObject>
#include <QUrl>

namespace tavro {

class GoogleDeviceCodeSheetModel : public QObject {
    Q_OBJECT
    // No code yet (and not expired): a progress indicator.
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(bool expired READ expired NOTIFY changed)
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(QString verificationUrl READ verificationUrl NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)
public:
    explicit GoogleDeviceCodeSheetModel(GoogleSignInMethod::DeviceCodeStart start, QObject* parent = nullptr);
    ~GoogleDeviceCodeSheetModel() override;

    bool waiting() const { return !pending_ && !expired_; }
    bool expired() const { return expired_; }
    QString userCode() const { return pending_ ? pending_->userCode : QString(); }
    QString verificationUrl() const { return pending_ ? pending_->verificationUrl.toString() : QString(); }
    bool closed() const { return closed_; }
    // How it closed: true when signed in.
    bool result() const { return result_; }

    Q_INVOKABLE void cancel() { close(false); }
    Q_INVOKABLE void retry();
    // Ends the sign-in; `finished` tells how, once.
    Q_INVOKABLE void close(bool signedIn);

Q_SIGNALS:
    void changed();
    void finished(bool signedIn);
    void toastRequested(const QString& text, const QString& kind);

private:
    void listen();
    void onState(const DeviceCodeState& state);
    void onError(std::exception_ptr error);
    void stop();

    GoogleSignInMethod::DeviceCodeStart start_;
    std::shared_ptr<DeviceCodeStream> stream_;
    std::optional<DeviceCodePending> pending_;
    bool expired_ = false;
    bool closed_ = false;
    bool result_ = false;
};

}  // namespace tavro
