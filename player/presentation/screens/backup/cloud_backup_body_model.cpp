/*
 * Turns one cloud store's service into the values a QML view shows and the actions it can start.
 * Nothing is bound until both the container and the store kind are known; attach() then takes the
 * service once and relays its observable values as the single signal changed(), on which the view
 * reads its properties again. Turning off, deleting, removing and reconnecting go through run(),
 * which owns busy_, while pending offers go through pendingBatches_; the view's entry points to
 * both do nothing while busy_ is set.
 */
#include "player/presentation/screens/backup/cloud_backup_body_model.h"

#include "player/core/backup/backup_failure.h"
#include "player/domain/shown_name.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/backup/backup_notices.h"

#include <QDateTime>
#include <QVariantMap>

namespace tavro {

// For creation from QML, where the container is not known yet: binding waits for classBegin() and
// for a store name.
CloudBackupBodyModel::CloudBackupBodyModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

CloudBackupBodyModel::CloudBackupBodyModel(ProviderContainer& container, BackupStoreKind store, QObject* parent)
    : QObject(parent), container_(&container), kind_(store), kindSet_(true) {
    // The initializers have set both the container and the kind, so this object binds without the
    // QML callbacks.
    attach();
}

CloudBackupBodyModel::~CloudBackupBodyModel() {
    *alive_ = false;
    // The service is shared and can outlive this object, while the listeners capture a bare this,
    // so their handles are dropped here.
    listening_.clear();
}

// QML calls this before it assigns properties, so setStore() already finds the container and can
// attach by itself.
void CloudBackupBodyModel::classBegin() { container_ = &ProviderScope::require(this); }

// Changes nothing when setStore() has attached already. Without a store name kindSet_ is still
// false, so the icloud default of kind_ is not bound by itself.
void CloudBackupBodyModel::componentComplete() { attach(); }

QString CloudBackupBodyModel::store() const { return toName(kind_); }

void CloudBackupBodyModel::setStore(const QString& store) {
    const auto kind = parseBackupStoreKind(store);
    // An unknown name, the relay, or a name given once the service is bound is dropped without a
    // signal. After a failed attach() service_ is still null, so a later assignment tries again.
    if (!kind || *kind == BackupStoreKind::relay || service_) return;  // one store per body
    kind_ = *kind;
    kindSet_ = true;
    attach();
}

// Follows what the body shows of its store.
void CloudBackupBodyModel::attach() {
    // Callable from each place that supplies one of the two inputs, in whatever order they come;
    // once service_ is set, further calls return here.
    if (service_ || !container_ || !kindSet_) return;
    const auto controller = container_->read(backupControllerProvider);
    try {
        service_ = controller->cloud(kind_);
    } catch (const std::exception& error) {
        // service_ stays null after a throw, so the lists stay empty and the actions return at
        // once.
        backupLog(QStringLiteral("Cloud body without its store: ") + backupFailureName(error));
        return;
    }
    const auto notify = [this](const auto&) { Q_EMIT changed(); };
    listening_.push_back(service_->status().listen(notify));
    listening_.push_back(service_->account.listen(notify));
    listening_.push_back(service_->engine().unreadableSlots.listen(notify));
    listening_.push_back(service_->engine().slots.listen(notify));
    listening_.push_back(service_->engine().pendingAccounts.listen(notify));
    // The service may hold values from before the listening began, so the view is told to read
    // them without waiting for a change.
    Q_EMIT changed();
}

QStringList CloudBackupBodyModel::statusLines() const {
    if (!service_) return {};
    return cloudStatusLines(kind_, service_->status().value(), service_->account.value(),
                            QDateTime::currentMSecsSinceEpoch());
}

bool CloudBackupBodyModel::signedOut() const {
    if (!service_) return false;
    // Only a status that holds an error of kind signedOut counts; other errors and the non-error
    // states give false.
    const auto* error = std::get_if<BackupError>(&service_->status().value());
    return error && error->kind == BackupRelayError::signedOut;
}

// Takes the first name that is not empty: the service's own table, then the one passed in, then a
// general text. With an empty table entry and own "Desk" the result is shownName("Desk"). It uses
// service_ unchecked, so callers must test it first.
QString CloudBackupBodyModel::deviceName(const QString& slotId, const std::optional<QString>& own) const {
    const auto names = service_->slotDeviceNames();
    if (const auto it = names.find(slotId); it != names.end() && !it->second.isEmpty()) return shownName(it->second);
    if (own && !own->isEmpty()) return shownName(*own);
    const auto l = currentAppLocalizations();
    return slotId == service_->ownSlotId() ? l->backupThisDevice() : l->backupUnknownDevice();
}

QVariantList CloudBackupBodyModel::unreadable() const {
    QVariantList rows;
    if (!service_) return rows;
    const auto l = currentAppLocalizations();
    QStringList ids = service_->engine().unreadableSlots.value().values();
    // Sorted so that rows keep their places from one read to the next, whatever order the ids
    // arrive in.
    ids.sort();
    for (const QString& slotId : ids)
        rows << QVariantMap{{QStringLiteral("slotId"), slotId},
                            {QStringLiteral("text"), l->backupUnreadable(deviceName(slotId, std::nullopt))}};
    return rows;
}

QVariantList CloudBackupBodyModel::pending() const {
    if (!service_) return {};
    return pendingBatches_.rows(service_->engine().pendingAccounts.value(), busy_);
}

QVariantList CloudBackupBodyModel::devices() const {
    QVariantList rows;
    if (!service_) return rows;
    const auto messages = currentAppLocalizations();
    const AppLocalizations& l = *messages;
    const AppFormatters formatters(l);
    // Read once, so that the relative times of all rows are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const SlotInfo& slot : service_->engine().slots.value()) {
        const bool self = slot.slotId == service_->ownSlotId();
        const QString name = deviceName(slot.slotId, slot.deviceName);
        const QString subtitle = slot.updatedAt ? l.backupMemberLastUpload(formatters.relativeTime(
                                                      QDateTime::fromMSecsSinceEpoch(*slot.updatedAt), now))
                                                : l.backupStatusNever();
        // The chip marks this device's row only when its name does not say so already: named
        // "Desk" it gets the chip, but with no name it shows backupThisDevice() and the chip is
        // false.
        rows << QVariantMap{{QStringLiteral("slotId"), slot.slotId},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("subtitle"), subtitle},
                            {QStringLiteral("thisDevice"), self},
                            {QStringLiteral("chip"), self && name != l.backupThisDevice()}};
    }
    return rows;
}

QString CloudBackupBodyModel::deleteConfirmText() const {
    return currentAppLocalizations()->backupCloudDeleteConfirm(backupStoreName(kind_));
}

QString CloudBackupBodyModel::removeConfirmText(const QString& slotId) const {
    if (!service_) return {};
    // Stays empty when the slot is no longer listed; deviceName() then falls back to the table or
    // a general text.
    std::optional<QString> own;
    for (const SlotInfo& slot : service_->engine().slots.value())
        if (slot.slotId == slotId) own = slot.deviceName;
    return currentAppLocalizations()->backupRemoveCloudDeviceConfirm(deviceName(slotId, own), backupStoreName(kind_));
}

QCoro::Task<bool> CloudBackupBodyModel::run(std::function<QCoro::Task<void>()> action) {
    // This copy lives in the coroutine's frame, so the flag can still be read after the body is
    // destroyed during the wait.
    const auto alive = alive_;
    busy_ = true;
    Q_EMIT changed();
    const QString logPrefix = QStringLiteral("Cloud action failed: ");
    const std::exception_ptr failure = (co_await runLogged(action, logPrefix)).failure;
    // No member may be touched before this check; the result comes from the local failure alone.
    if (!*alive) co_return !failure;
    busy_ = false;
    Q_EMIT changed();
    if (failure) Q_EMIT toastRequested(cloudFailureText(kind_, failure), QStringLiteral("error"));
    co_return !failure;
}

void CloudBackupBodyModel::turnOff() {
    if (!service_ || busy_) return;
    // The action holds its own reference to the service, so turning off can finish even if the
    // body goes away meanwhile.
    spawnGuarded(QStringLiteral("cloud backup off"), run([service = service_] { return service->disable(); }));
}

void CloudBackupBodyModel::deleteBackup() {
    if (!service_ || busy_) return;
    spawnGuarded(QStringLiteral("cloud backup deletion"), run([service = service_] { return service->deleteBackup(); }));
}

void CloudBackupBodyModel::removeDevice(const QString& slotId) {
    if (!service_ || busy_ || slotId == service_->ownSlotId()) return;
    spawnGuarded(QStringLiteral("cloud device removal"),
                 run([service = service_, slotId] { return service->removeDevice(slotId); }));
}

void CloudBackupBodyModel::setGoogleSignInRunner(GoogleSignInRunner* runner) {
    if (googleRunner_ == runner) return;
    googleRunner_ = runner;
    if (runner) {
        // The weak pointer lets a runner destroyed before Reconnect count as a refused sign-in.
        setGoogleSignIn([runner = QPointer<GoogleSignInRunner>(runner)] {
            return GoogleSignInRunner::signInAndWait(runner, true);
        });
    } else {
        setGoogleSignIn({});
    }
    Q_EMIT googleSignInChanged();
}

void CloudBackupBodyModel::reconnect() {
    if (!service_ || busy_) return;
    spawnGuarded(QStringLiteral("cloud reconnect"), reconnectSignedIn());
}

QCoro::Task<void> CloudBackupBodyModel::reconnectSignedIn() {
    const auto alive = alive_;
    if (kind_ == BackupStoreKind::gdrive) {
        // Google first asks for a new sign-in; a refused one ends here.
        const GoogleSignIn signIn = googleSignIn_;
        // The function was copied because googleSignIn_ can be replaced or destroyed during the
        // wait. With none set, a Drive reconnect ends here.
        if (!signIn) co_return;
        const bool signedIn = co_await signIn();
        if (!signedIn || !*alive) co_return;
    }
    const auto service = service_;
    const std::function<QCoro::Task<void>()> action = [service] { return service->reconnect(); };
    co_await run(action);
}

void CloudBackupBodyModel::addPending(const QString& device) { handlePending(device, true); }

void CloudBackupBodyModel::dismissPending(const QString& device) { handlePending(device, false); }

void CloudBackupBodyModel::handlePending(const QString& device, bool add) {
    if (!service_ || busy_) return;
    // alive_ goes along because both callbacks capture a bare this and are valid only while it
    // reads true.
    pendingBatches_.startFor(service_, device, add, alive_, [this] { Q_EMIT changed(); }, [this] {
        Q_EMIT toastRequested(currentAppLocalizations()->backupActionFailed(), QStringLiteral("error"));
    });
}

}  // namespace tavro
