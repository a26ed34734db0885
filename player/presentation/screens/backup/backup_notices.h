#pragma once

// What the backup bodies word the same way: a store's name and privacy line,
// the status lines, the failure toast of a cloud store, the notices of
// devices that moved to another store or run a newer version, and the
// sources other devices offer, grouped by the device they came from.
#include "player/core/backup/backup_records.h"
#include "player/core/backup/backup_status.h"
#include "player/core/backup/backup_sync_service.h"

#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tavro {

class AppLocalizations;

QString backupStoreName(BackupStoreKind kind);
QString backupStorePrivacy(BackupStoreKind kind);
// The offered stores as picker rows, relay, iCloud, Google Drive: {kind, title, subtitle}.
QVariantList storePickerRows(const QList<BackupStoreKind>& kinds);

// "Last backed up 5 minutes ago", or "Not backed up yet".
QString backupLastLine(const AppLocalizations& l, std::optional<qint64> lastSuccessMs, qint64 nowMs);
// The line of a failed backup by its kind (network, too many, the rest).
QString backupErrorLine(const AppLocalizations& l, BackupRelayError kind);
// The cloud store's status as the switch tile's subtitle lines.
QStringList cloudStatusLines(BackupStoreKind store, const BackupStatus& status, const std::optional<QString>& account,
                             qint64 nowMs);
// The toast of a failed cloud action: iCloud's own text for an unavailable
// or signed-out iCloud, the general text otherwise.
QString cloudFailureText(BackupStoreKind store, std::exception_ptr failure);

// One row per moved slot that names a known store, then the newer-version
// line: {key, text, error, switchTo (the store's name, or empty when the
// notice offers no switch)}. A switch is offered only when `canSwitch`, the
// store is offered here, and it is not the relay unless the relay vault is
// dormant.
QVariantList storeNoticeRows(const std::map<QString, QString>& movedSlots, bool newerVersion,
                             const std::map<QString, QString>& slotNames, const QList<BackupStoreKind>& offered,
                             bool relayDormant, bool canSwitch);

// The offers grouped by the device they came from, devices in the order they
// are first seen: {device, title, names, accountIds}.
QVariantList pendingSourceRows(const QList<PendingAccountOffer>& offers);
// The account ids one device offers, in list order.
QStringList pendingAccountIdsOf(const QList<PendingAccountOffer>& offers, const QString& device);
// How an engine action ended: its failure, or none.
struct ActionOutcome {
    std::exception_ptr failure;
};

// Adds or dismisses each offer in order; the first failure ends the batch
// (what was handled before it stays handled), is logged and answered.
QCoro::Task<ActionOutcome> handleEachOffer(QStringList accountIds,
                                                std::function<QCoro::Task<void>(QString)> action);
// One batch of offers per device at a time.
class PendingBatches {
public:
    bool running(const QString& device) const { return running_->contains(device); }
    // `pendingSourceRows` of the offers, each marked busy while the whole
    // card is (`busy`) or its device's batch runs.
    QVariantList rows(const QList<PendingAccountOffer>& offers, bool busy) const;
    // Runs the device's batch unless one runs; `changed` when it starts and
    // ends, `failed` once when it failed; neither once `alive` is false.
    void start(const QString& device, QStringList accountIds, std::function<QCoro::Task<void>(QString)> action,
               std::shared_ptr<bool> alive, std::function<void()> changed, std::function<void()> failed);
    // Adds (or dismisses) every offer of `device` the service's engine holds.
    template <typename Service>
    void startFor(const std::shared_ptr<Service>& service, const QString& device, bool add,
                  std::shared_ptr<bool> alive, std::function<void()> changed, std::function<void()> failed) {
        const QStringList ids = pendingAccountIdsOf(service->engine().pendingAccounts.value(), device);
        std::function<QCoro::Task<void>(QString)> action = [service, add](QString id) {
            return add ? service->acceptPendingAccount(id) : service->dismissPendingAccount(id);
        };
        start(device, ids, std::move(action), std::move(alive), std::move(changed), std::move(failed));
    }

private:
    std::shared_ptr<QSet<QString>> running_ = std::make_shared<QSet<QString>>();
};

// Runs an engine action; its failure is logged with `logPrefix` and answered.
QCoro::Task<ActionOutcome> runLogged(std::function<QCoro::Task<void>()> action, QString logPrefix);

}  // namespace tavro
