/*
 * Runs one Google sign-in at a time for a screen and gives it the toasts and the device-code sheet
 * it needs. signIn() starts run() without waiting for it, and the outcome arrives through
 * finished(); signInAndWait() joins the two into one awaitable call. The coroutines are static and
 * hold a QPointer, because the runner can be destroyed while they wait.
 */
#include "player/presentation/screens/backup/google/google_sign_in_runner.h"

#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"

#include <QPointer>

namespace tavro {

GoogleSignInRunner::GoogleSignInRunner(QObject* parent) : QObject(parent) {}

GoogleSignInRunner::GoogleSignInRunner(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(&container) {
    start();
}

GoogleSignInRunner::~GoogleSignInRunner() = default;

void GoogleSignInRunner::classBegin() {
    container_ = &ProviderScope::require(this);
    start();
}

void GoogleSignInRunner::start() { method_ = container_->read(googleSignInMethodProvider); }

void GoogleSignInRunner::signIn(const QString& expectedAccount, bool force) {
    // A call during a running sign-in is dropped and gets no finished() of its own.
    if (busy_) return;
    busy_ = true;
    Q_EMIT changed();
    std::optional<QString> expected;
    if (!expectedAccount.trimmed().isEmpty()) expected = expectedAccount;
    spawnGuarded(QStringLiteral("Google sign-in"), run(this, method_, expected, force));
}

QCoro::Task<bool> GoogleSignInRunner::signInAndWait(QPointer<GoogleSignInRunner> runner, bool force,
                                                    QString expectedAccount) {
    if (!runner || runner->busy_) co_return false;
    // Made before signIn(), because a sign-in that ends at once, such as one without a method,
    // could emit finished() before anyone waits.
    SignalAwaiter finished(runner.data(), &GoogleSignInRunner::finished);
    runner->signIn(expectedAccount, force);
    if (co_await finished != SignalWait::emitted || !runner) co_return false;
    co_return runner->signedIn_;
}

QCoro::Task<void> GoogleSignInRunner::run(QPointer<GoogleSignInRunner> self, std::optional<GoogleSignInMethod> method,
                                          std::optional<QString> expected, bool force) {
    GoogleSignInUi ui;
    ui.errorToast = [self](const QString& text) {
        if (self) Q_EMIT self->toastRequested(text, QStringLiteral("error"));
    };
    ui.shown = [self] { return !self.isNull(); };
    ui.showDeviceCodeSheet = [self](GoogleSignInMethod::DeviceCodeStart start) { return showSheet(self, start); };
    const bool signedIn = co_await signInToGoogle(ui, method, expected, force);
    if (!self) co_return;
    // The flag and the result are stored before the signals, since signInAndWait() reads signedIn_
    // after finished() and a handler may start the next sign-in.
    self->busy_ = false;
    self->signedIn_ = signedIn;
    Q_EMIT self->changed();
    Q_EMIT self->finished(signedIn);
}

QCoro::Task<bool> GoogleSignInRunner::showSheet(QPointer<GoogleSignInRunner> self,
                                                GoogleSignInMethod::DeviceCodeStart start) {
    if (!self) co_return false;
    // The sheet is the runner's child and is destroyed with it, which turns this pointer null.
    QPointer<GoogleDeviceCodeSheetModel> sheet = new GoogleDeviceCodeSheetModel(std::move(start), self.data());
    connect(sheet.data(), &GoogleDeviceCodeSheetModel::toastRequested, self.data(),
            &GoogleSignInRunner::toastRequested);
    SignalAwaiter finished(sheet.data(), &GoogleDeviceCodeSheetModel::finished);
    Q_EMIT self->deviceCodeSheetRequested(sheet.data());
    // A sheet that closed while it was being requested already has its result and needs no wait.
    if (sheet && !sheet->closed()) co_await finished;
    // Dismissed without an answer (the sheet went with its screen): not signed in.
    const bool signedIn = sheet && sheet->result();
    // Deleted later because this code may be resumed from within the sheet's own finished()
    // signal.
    if (sheet) sheet->deleteLater();
    co_return signedIn;
}

}  // namespace tavro
