#pragma once

// The backup's objects as the process's provider container builds them: the
// snapshot over the application's stores, the relay backup service, the
// iCloud store over the host's channels, the build's Google sign-in, and the
// controller with the local changes that make the backup dirty.
#include "player/core/backup/backup_controller.h"
#include "player/core/backup/cloud/cloudkit_backend.h"
#include "player/core/backup/backup_snapshot.h"
#include "player/core/backup/backup_sync_service.h"
#include "player/foundation/state/provider.h"

namespace tavro {

// Stores the folders of a restored file account, then refreshes what its
// sources show and scans each of them (without waiting for the scans).
QCoro::Task<void> putRestoredRoots(ProviderContainer& container, QString accountId, QList<LibraryRoot> roots);

std::shared_ptr<BackupSnapshot> _buildBackupSnapshot(Ref ref);
extern const Provider<std::shared_ptr<BackupSnapshot>> backupSnapshotProvider;

std::shared_ptr<BackupSyncService> _buildBackupSyncService(Ref ref);
extern const Provider<std::shared_ptr<BackupSyncService>> backupSyncServiceProvider;

std::shared_ptr<CloudKitBackend> _buildCloudKitBackend(Ref ref);
extern const Provider<std::shared_ptr<CloudKitBackend>> cloudKitBackendProvider;

// Where Google is: Google's published addresses unless overridden.
extern const Provider<GoogleEndpoints> googleEndpointsProvider;

// None when the build has no Google sign-in.
std::shared_ptr<GoogleAuth> _buildGoogleAuth(Ref ref);
extern const Provider<std::shared_ptr<GoogleAuth>> googleAuthProvider;

// The real controller (what the application installs as
// backupControllerProvider), and pairing hooks that read that provider.
std::shared_ptr<BackupController> buildBackupController(Ref ref);
std::shared_ptr<BackupPairingHooks> buildBackupPairingHooks(Ref ref);

}  // namespace tavro
