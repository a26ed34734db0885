#pragma once

// The backup's objects as the process's provider container builds them: the
// snapshot over the application's stores, and the relay backup service.
#include "player/core/backup/backup_snapshot.h"
#include "player/core/backup/backup_sync_service.h"
#include "player/foundation/state/provider.h"

namespace tavro {

std::shared_ptr<BackupSnapshot> _buildBackupSnapshot(Ref ref);
inline const Provider<std::shared_ptr<BackupSnapshot>> backupSnapshotProvider{"backupSnapshotProvider",
                                                                              &_buildBackupSnapshot};

std::shared_ptr<BackupSyncService> _buildBackupSyncService(Ref ref);
inline const Provider<std::shared_ptr<BackupSyncService>> backupSyncServiceProvider{"backupSyncServiceProvider",
                                                                                    &_buildBackupSyncService};

}  // namespace tavro
