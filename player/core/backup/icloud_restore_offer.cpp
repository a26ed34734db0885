/*
 * Answers whether an iCloud restore can be offered, turning a failed probe into a plain no. The
 * platform check runs first, then a probe with a time limit waits for the BackupController and
 * asks iCloud for a restore preview.
 */
#include "player/core/backup/icloud_restore_offer.h"

#include "player/core/backup/backup_controller.h"
#include "player/core/backup/backup_failure.h"
#include "player/foundation/async/timeout.h"
#include "player/foundation/state/clock_providers.h"

namespace tavro {

namespace {

QCoro::Task<bool> iCloudHoldsABackup(std::shared_ptr<BackupController> controller) {
    co_await controller->ready();
    // Both values are read after ready() has finished, and cloud() is asked for iCloud only once
    // that store is known to be offered.
    if (!controller->offered.value().contains(BackupStoreKind::icloud) || controller->active.value()) co_return false;
    const CloudRestorePreview preview = co_await controller->cloud(BackupStoreKind::icloud)->previewRestore();
    co_return !preview.payloads.empty();
}

}  // namespace

const Provider<bool> appleBackupPlatformProvider{"appleBackupPlatformProvider", [](Ref) {
#if defined(Q_OS_DARWIN)
    return true;
#else
    return false;
#endif
}};

const FutureProvider<bool> iCloudRestoreAvailableProvider{
    "iCloudRestoreAvailableProvider",
    [](Ref ref) -> QCoro::Task<bool> {
        if (!ref.watch(appleBackupPlatformProvider)) co_return false;
        // Read and not watched, so a later change of controller does not restart the probe.
        std::shared_ptr<BackupController> controller = ref.read(backupControllerProvider);
        TimerFactory* timers = ref.read(timerFactoryProvider);
        try {
            co_return co_await withTimeout(iCloudHoldsABackup(std::move(controller)),
                                           std::chrono::milliseconds(kICloudRestoreProbeLimit), *timers);
        } catch (...) {
            backupLog(QStringLiteral("No iCloud backup to offer: ") + backupFailureName(std::current_exception()));
        }
        co_return false;
    },
    {.autoDispose = true}};

}  // namespace tavro
