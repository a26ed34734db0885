/*
 * Runs a device-code sign-in as a stream of states and turns each state into what the sheet shows
 * or into its end. listen() starts a stream whose answers reach onState() and onError(), retry()
 * replaces it with a new one, and close() is the one way to finish. closed_ never returns to
 * false, so finished() is emitted at most once.
 */
#include "player/presentation/screens/backup/google/google_device_code_sheet_model.h"

#include "player/core/backup/backup_failure.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QPointer>

namespace tavro {

GoogleDeviceCodeSheetModel::GoogleDeviceCodeSheetModel(GoogleSignInMethod::DeviceCodeStart start, QObject* parent)
    : QObject(parent), start_(std::move(start)) {
    retranslateOnLocaleChange(this);
    listen();
}

GoogleDeviceCodeSheetModel::~GoogleDeviceCodeSheetModel() { stop(); }

void GoogleDeviceCodeSheetModel::listen() {
    stream_ = start_();
    QPointer<GoogleDeviceCodeSheetModel> self(this);
    // Each stream's answers count only while it is this sheet's current one.
    const std::weak_ptr<DeviceCodeStream> mine = stream_;
    // After retry() stream_ is another object, so a late answer of the old stream fails the
    // comparison. The weak pointer keeps the stream from owning itself through its callbacks.
    auto current = [self, mine] { return self && !self->closed_ && self->stream_ == mine.lock(); };
    stream_->listen({
        [self, current](const DeviceCodeState& state) {
            if (current()) self->onState(state);
        },
        [self, current](std::exception_ptr error) {
            if (current()) self->onError(error);
        },
        {},
    });
}

void GoogleDeviceCodeSheetModel::onState(const DeviceCodeState& state) {
    if (const auto* pending = std::get_if<DeviceCodePending>(&state)) {
        pending_ = *pending;
        Q_EMIT changed();
    } else if (std::holds_alternative<DeviceCodeDone>(state)) {
        close(true);
    } else if (std::holds_alternative<DeviceCodeDenied>(state)) {
        close(false);
    } else {
        // Dropping the code empties userCode() and verificationUrl(), so an expired code cannot
        // stay on screen.
        pending_.reset();
        expired_ = true;
        Q_EMIT changed();
    }
}

void GoogleDeviceCodeSheetModel::onError(std::exception_ptr error) {
    backupLog(QStringLiteral("Google device code sign-in failed: ") + backupFailureName(error));
    const auto l10n = currentAppLocalizations();
    bool scopeMissing = false;
    try {
        std::rethrow_exception(error);
    } catch (const BackupRelayException& relay) {
        scopeMissing = relay.code() == QStringLiteral("scope_missing");
    } catch (...) {
    }
    // Sent before close(), whose finished() lets the sheet's owner dispose of it.
    Q_EMIT toastRequested(scopeMissing ? l10n->backupGoogleScopeMissing() : l10n->backupActionFailed(),
                          QStringLiteral("error"));
    close(false);
}

void GoogleDeviceCodeSheetModel::retry() {
    if (closed_) return;
    stop();
    pending_.reset();
    expired_ = false;
    Q_EMIT changed();
    listen();
}

void GoogleDeviceCodeSheetModel::stop() {
    if (!stream_) return;
    // stream_ is null before cancel() runs, so a call back into stop() returns at once, while the
    // local keeps the stream alive.
    auto stream = std::move(stream_);
    stream_.reset();
    stream->cancel();
}

void GoogleDeviceCodeSheetModel::close(bool signedIn) {
    if (closed_) return;
    // Set before the signals, so a handler that calls close() again cannot change the result.
    closed_ = true;
    result_ = signedIn;
    stop();
    Q_EMIT changed();
    Q_EMIT finished(signedIn);
}

}  // namespace tavro
