/*
 * Holds a recovery key for display and, when built over a service, turns backup on with it. The
 * constructor fixes the mode: a model given just a text has neither key_ nor service_, so turnOn
 * does nothing there. Otherwise newKey draws a key, setSaved unlocks turnOn, and confirmKey awaits
 * the result. It ends in finished or unlocks the sheet for another try.
 */
#include "player/presentation/screens/backup/recovery_key_sheet_model.h"

#include "player/core/backup/backup_controller.h"
#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace tavro {

RecoveryKeySheetModel::RecoveryKeySheetModel(QString display, bool replaced, QObject* parent)
    : QObject(parent), replaced_(replaced), display_(std::move(display)) {
    retranslateOnLocaleChange(this);
}

RecoveryKeySheetModel::RecoveryKeySheetModel(std::shared_ptr<BackupSyncService> service, Confirm confirm,
                                             QObject* parent)
    : QObject(parent), service_(std::move(service)), confirm_(std::move(confirm)) {
    newKey();
}

RecoveryKeySheetModel::~RecoveryKeySheetModel() {
    *alive_ = false;
    clearClipboard();
}

void RecoveryKeySheetModel::newKey() {
    key_ = service_->prepareEnable();
    display_ = key_->display();
    // A tick given for the previous key must not confirm this one.
    saved_ = false;
    Q_EMIT changed();
}

void RecoveryKeySheetModel::setSaved(bool saved) {
    if (saved == saved_) return;
    saved_ = saved;
    Q_EMIT changed();
}

void RecoveryKeySheetModel::copy() {
    if (display_.isEmpty()) return;
    // A list, because a failed turn-on can replace display_ after a copy, and the earlier key must
    // still be recognised on the clipboard.
    copied_ << display_;
    QGuiApplication::clipboard()->setText(display_);
    Q_EMIT toastRequested(currentAppLocalizations()->backupKeyCopied(), QStringLiteral("success"));
}

// Only what this sheet put there goes; anything copied since stays.
void RecoveryKeySheetModel::clearClipboard() {
    if (copied_.isEmpty()) return;
    try {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard");
        if (copied_.contains(clipboard->text())) clipboard->setText(QString());
    } catch (const std::exception& e) {
        backupLog(QStringLiteral("Clipboard not cleared: ") + backupFailureName(e));
    }
}

void RecoveryKeySheetModel::saveTo(const QString& path) {
    if (path.isEmpty() || display_.isEmpty()) return;
    const QUrl url(path);
    const QString local = url.isLocalFile() ? url.toLocalFile() : path;
    try {
        // The engine's writer: the key's text and a line feed, owner-only.
        saveRecoveryKeyFile(RecoveryKey::parse(display_), local);
    } catch (const std::exception& e) {
        backupLog(QStringLiteral("Recovery key not saved: ") + backupFailureName(e));
    }
}

void RecoveryKeySheetModel::turnOn() {
    if (!canConfirm() || !service_) return;
    busy_ = true;
    Q_EMIT changed();
    spawnGuarded(QStringLiteral("backup turn-on"), confirmKey(*key_));
}

QCoro::Task<void> RecoveryKeySheetModel::confirmKey(RecoveryKey key) {
    // Copied before the first suspension: the model may be destroyed during the wait, and after it
    // these locals tell whether members may still be touched.
    const auto alive = alive_;
    const std::shared_ptr<BackupSyncService> service = service_;
    std::exception_ptr failure;
    try {
        if (confirm_) co_await confirm_(key);
        else co_await service->confirmEnable(key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (*alive) Q_EMIT finished(true);
        co_return;
    }
    backupLog(QStringLiteral("Turning on failed: ") + backupFailureName(failure));
    if (!*alive) co_return;
    // No second try here: busy_ stays set, so canConfirm stays false while the sheet closes.
    if (std::holds_alternative<BackupUnavailable>(service->status().value())) {
        Q_EMIT toastRequested(currentAppLocalizations()->backupUnavailable(), QStringLiteral("error"));
        Q_EMIT finished(false);
        co_return;
    }
    failed_ = true;
    busy_ = false;
    // Still off: the key that was shown is not the vault's; a new one is.
    if (!service->enabled()) newKey();
    // Needed when newKey was skipped because the service is on despite the failure: QML must still
    // learn of failed_ and busy_.
    Q_EMIT changed();
}

}  // namespace tavro
