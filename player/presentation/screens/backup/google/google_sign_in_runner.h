#pragma once

// A Google sign-in as a screen runs it: signInToGoogle over this build's
// method, with the device-code sheet and the error toasts handed to QML.
//
//   GoogleSignInRunner {
//       id: google
//       onDeviceCodeSheetRequested: (sheet) => deviceCodeSheet.show(sheet)
//       onToastRequested: (text, kind) => Toaster.show(text, kind)
//       onFinished: (signedIn) => ...
//   }
//   google.signIn("ada@example.com", false)
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/backup/google/google_device_code_sheet_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace tavro {

class GoogleSignInRunner : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // This build can sign in to Google at all.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit GoogleSignInRunner(QObject* parent = nullptr);
    explicit GoogleSignInRunner(ProviderContainer& container, QObject* parent = nullptr);
    ~GoogleSignInRunner() override;

    bool available() const { return method_.has_value(); }
    bool busy() const { return busy_; }

    // An empty `expectedAccount` expects none.
    Q_INVOKABLE void signIn(const QString& expectedAccount = {}, bool force = false);
    // One sign-in for a C++ caller: true once signed in (to
    // `expectedAccount` when one is given); false when refused, when one
    // runs already, or when the runner went first.
    static QCoro::Task<bool> signInAndWait(QPointer<GoogleSignInRunner> runner, bool force,
                                           QString expectedAccount = {});

    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void changed();
    // Show this sheet (owned by the runner) until it finishes.
    void deviceCodeSheetRequested(tavro::GoogleDeviceCodeSheetModel* sheet);
    void toastRequested(const QString& text, const QString& kind);
    void finished(bool signedIn);

private:
    void start();
    static QCoro::Task<void> run(QPointer<GoogleSignInRunner> self, std::optional<GoogleSignInMethod> method,
                                 std::optional<QString> expected, bool force);
    static QCoro::Task<bool> showSheet(QPointer<GoogleSignInRunner> self, GoogleSignInMethod::DeviceCodeStart start);

    ProviderContainer* container_ = nullptr;
    std::optional<GoogleSignInMethod> method_;
    bool busy_ = false;
    // How the last sign-in ended.
    bool signedIn_ = false;
};

}  // namespace tavro
