/*
 * Turns backup state into the texts and row maps the backup screens show, and runs the actions
 * behind those rows. The wording functions keep no state: they read the current localizations on
 * each call or are handed them, and take the present time as an argument. Actions go through
 * runLogged, which turns an exception into an ActionOutcome, so callers check a value instead of
 * catching. handleEachOffer runs a list of offers through it, and PendingBatches::start runs that
 * in the background with one batch per device, sharing its set of running devices with rows, which
 * marks them busy.
 */
#include "player/presentation/screens/backup/backup_notices.h"

#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/spawn.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QDateTime>
#include <QVariantMap>

namespace tavro {

QString backupStoreName(BackupStoreKind kind) {
    const auto l = currentAppLocalizations();
    switch (kind) {
    case BackupStoreKind::relay: return l->backupStoreRelay();
    case BackupStoreKind::icloud: return l->backupStoreICloud();
    case BackupStoreKind::gdrive: return l->backupStoreGoogleDrive();
    }
    // Reached only by a value outside the three cases; a kind added without a case here would show
    // an empty name.
    return {};
}

QString backupStorePrivacy(BackupStoreKind kind) {
    const auto l = currentAppLocalizations();
    switch (kind) {
    case BackupStoreKind::relay: return l->backupStoreRelayPrivacy();
    case BackupStoreKind::icloud: return l->backupStoreICloudPrivacy();
    case BackupStoreKind::gdrive: return l->backupStoreGoogleDrivePrivacy();
    }
    return {};
}

QVariantList storePickerRows(const QList<BackupStoreKind>& kinds) {
    QVariantList rows;
    // Walks the fixed order and asks whether each kind is in the list, so the caller's order has
    // no effect and a kind listed twice gives one row: {icloud, relay} gives relay, then iCloud.
    for (BackupStoreKind kind : {BackupStoreKind::relay, BackupStoreKind::icloud, BackupStoreKind::gdrive}) {
        if (!kinds.contains(kind)) continue;
        rows << QVariantMap{{QStringLiteral("kind"), toName(kind)},
                            {QStringLiteral("title"), backupStoreName(kind)},
                            {QStringLiteral("subtitle"), backupStorePrivacy(kind)}};
    }
    return rows;
}

QString backupLastLine(const AppLocalizations& l, std::optional<qint64> lastSuccessMs, qint64 nowMs) {
    // "Never" means no value at all; a stored 0 would be formatted as a real time, the start of
    // 1970.
    if (!lastSuccessMs) return l.backupStatusNever();
    const AppFormatters formatters(l);
    return l.backupStatusLastBackedUp(formatters.relativeTime(QDateTime::fromMSecsSinceEpoch(*lastSuccessMs),
                                                              QDateTime::fromMSecsSinceEpoch(nowMs)));
}

QString backupErrorLine(const AppLocalizations& l, BackupRelayError kind) {
    switch (kind) {
    case BackupRelayError::network: return l.backupErrorNetwork();
    case BackupRelayError::rateLimited: return l.backupErrorRateLimited();
    default: return l.backupErrorGeneric();
    }
}

QStringList cloudStatusLines(BackupStoreKind store, const BackupStatus& status, const std::optional<QString>& account,
                             qint64 nowMs) {
    // Kept in a local because `l` refers to the object it points to.
    const auto messages = currentAppLocalizations();
    const AppLocalizations& l = *messages;
    const QString name = backupStoreName(store);
    const QString accountLine = account ? l.backupCloudActive(name, *account) : l.backupCloudActiveNoAccount(name);
    if (std::holds_alternative<BackupUploading>(status)) return {accountLine, l.backupStatusUploading()};
    if (const auto* idle = std::get_if<BackupIdle>(&status))
        return {accountLine, backupLastLine(l, idle->lastSuccessMs, nowMs)};
    if (const auto* error = std::get_if<BackupError>(&status)) {
        // The errors with their own text come first and return a single line, without the account
        // or the last backup. Anything they don't take falls through to the general pair: iCloud
        // with quotaFull passes all three checks and gets the generic error and the last backup
        // line.
        if (error->kind == BackupRelayError::signedOut) return {l.backupSignedOut(name)};
        if (error->kind == BackupRelayError::quotaFull && store != BackupStoreKind::icloud) return {l.backupQuotaFull()};
        if (error->kind == BackupRelayError::cloudUnavailable && store == BackupStoreKind::icloud)
            return {l.backupICloudUnavailable()};
        return {backupErrorLine(l, error->kind), backupLastLine(l, error->lastSuccessMs, nowMs)};
    }
    // A status that is neither uploading, idle nor failed, such as BackupOff, has no lines.
    return {};
}

QString cloudFailureText(BackupStoreKind store, std::exception_ptr failure) {
    const auto l = currentAppLocalizations();
    // Rethrowing is how the type held by an exception_ptr is found. A null pointer throws nothing,
    // and every other failure is swallowed by the last catch, so both end at the general text.
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const BackupRelayException& e) {
        const bool unusable = e.kind() == BackupRelayError::cloudUnavailable || e.kind() == BackupRelayError::signedOut;
        if (unusable && store == BackupStoreKind::icloud) return l->backupICloudUnavailable();
    } catch (...) {
    }
    return l->backupActionFailed();
}

QVariantList storeNoticeRows(const std::map<QString, QString>& movedSlots, bool newerVersion,
                             const std::map<QString, QString>& slotNames, const QList<BackupStoreKind>& offered,
                             bool relayDormant, bool canSwitch) {
    const auto l = currentAppLocalizations();
    QVariantList rows;
    // Rows follow the map's order, which is by slot id and not by when a device moved.
    for (const auto& [slotId, storeName] : movedSlots) {
        const auto kind = parseBackupStoreKind(storeName);
        if (!kind) continue;
        const auto named = slotNames.find(slotId);
        const QString device = named != slotNames.end() ? named->second : l->backupUnknownDevice();
        // Decides whether the notice carries a switch; the text is the same either way. With the
        // relay offered but not dormant, switchTo stays empty.
        const bool switchable =
            canSwitch && offered.contains(*kind) && (*kind != BackupStoreKind::relay || relayDormant);
        rows << QVariantMap{{QStringLiteral("key"), QStringLiteral("backup-moved-") + slotId},
                            {QStringLiteral("text"), l->backupMovedNotice(device, backupStoreName(*kind))},
                            {QStringLiteral("error"), false},
                            {QStringLiteral("switchTo"), switchable ? toName(*kind) : QString()},
                            {QStringLiteral("slotId"), slotId}};
    }
    if (newerVersion)
        rows << QVariantMap{{QStringLiteral("key"), QStringLiteral("backup-newer-version")},
                            {QStringLiteral("text"), l->backupNewerVersion()},
                            {QStringLiteral("error"), true},
                            {QStringLiteral("switchTo"), QString()},
                            {QStringLiteral("slotId"), QString()}};
    return rows;
}

QVariantList pendingSourceRows(const QList<PendingAccountOffer>& offers) {
    const auto l = currentAppLocalizations();
    QStringList devices;
    // Holds pointers into `offers`, which is good only while that list lives; the rows built below
    // copy what they need. The map sorts by name, so `devices` keeps the first-seen order
    // separately.
    std::map<QString, QList<const PendingAccountOffer*>> byDevice;
    for (const PendingAccountOffer& offer : offers) {
        // Must come before the line below, whose operator[] creates the entry; the other way round
        // no device would ever be listed.
        if (!byDevice.contains(offer.fromDevice)) devices << offer.fromDevice;
        byDevice[offer.fromDevice] << &offer;
    }
    QVariantList rows;
    for (const QString& device : devices) {
        QStringList names;
        QStringList ids;
        for (const PendingAccountOffer* offer : byDevice[device]) {
            names << offer->displayName;
            ids << offer->accountId;
        }
        rows << QVariantMap{{QStringLiteral("device"), device},
                            {QStringLiteral("title"), l->backupPendingSources(ids.size(), device)},
                            {QStringLiteral("names"), names.join(QStringLiteral(", "))},
                            {QStringLiteral("accountIds"), ids}};
    }
    return rows;
}

QStringList pendingAccountIdsOf(const QList<PendingAccountOffer>& offers, const QString& device) {
    QStringList ids;
    for (const PendingAccountOffer& offer : offers)
        if (offer.fromDevice == device) ids << offer.accountId;
    return ids;
}

QCoro::Task<ActionOutcome> handleEachOffer(QStringList accountIds,
                                                std::function<QCoro::Task<void>(QString)> action) {
    // The captured ids and action live in the closure, not in the coroutine's frame, so the
    // closure has to outlast the run. runLogged takes it by value and holds it until the action is
    // done.
    const std::function<QCoro::Task<void>()> batch = [accountIds, action]() -> QCoro::Task<void> {
        for (const QString& id : accountIds) {
            const QString accountId = id;
            // Awaited one at a time. An exception leaves the loop: with a, b, c and a failing b, c
            // is never tried.
            co_await action(accountId);
        }
    };
    const QString logPrefix = QStringLiteral("Pending source not handled: ");
    co_return co_await runLogged(batch, logPrefix);
}

QVariantList PendingBatches::rows(const QList<PendingAccountOffer>& offers, bool busy) const {
    QVariantList rows = pendingSourceRows(offers);
    for (QVariant& row : rows) {
        // toMap gives a copy, so the changed map has to be written back into the row.
        QVariantMap map = row.toMap();
        map.insert(QStringLiteral("busy"), busy || running(map.value(QStringLiteral("device")).toString()));
        row = map;
    }
    return rows;
}

void PendingBatches::start(const QString& device, QStringList accountIds,
                           std::function<QCoro::Task<void>(QString)> action, std::shared_ptr<bool> alive,
                           std::function<void()> changed, std::function<void()> failed) {
    // A second start for the same device is dropped without calling `changed` or `failed`.
    if (running_->contains(device)) return;
    // Inserted before `changed` is called, so rows rebuilt in that callback already show the
    // device as busy.
    running_->insert(device);
    changed();
    // The task captures the shared set and not `this`, so it can finish after the PendingBatches
    // object is gone.
    spawnGuarded(QStringLiteral("pending sources"),
                 [running = running_, device, accountIds, action, alive, changed, failed]() -> QCoro::Task<void> {
                     const ActionOutcome outcome = co_await handleEachOffer(accountIds, action);
                     // Comes before the `alive` check so that the device is freed even when its
                     // owner has gone, and before `changed` so that the rebuilt rows are no longer
                     // busy. It is reached after a failed batch too, because handleEachOffer
                     // returns the failure instead of throwing it.
                     running->remove(device);
                     if (!*alive) co_return;
                     changed();
                     if (outcome.failure) failed();
                 });
}

QCoro::Task<ActionOutcome> runLogged(std::function<QCoro::Task<void>()> action, QString logPrefix) {
    std::exception_ptr failure;
    try {
        // The call sits inside the try as well, so an action that throws before it returns a task
        // is caught like one that fails while awaited.
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) backupLog(logPrefix + backupFailureName(failure));
    // A null failure means the action succeeded; nothing was logged then.
    co_return ActionOutcome{failure};
}

}  // namespace tavro
