#pragma once

// Whether a sign-in screen offers "Restore from iCloud": only on Apple
// platforms, and only while this device is in no backup and iCloud holds a
// backup with at least one device it can read. Anything that goes wrong, or
// takes longer than five seconds, offers nothing.
#include "player/foundation/state/provider.h"

#include <chrono>

namespace tavro {

class BackupController;

// True on Apple platforms, where iCloud can hold a backup.
extern const Provider<bool> appleBackupPlatformProvider;

inline constexpr std::chrono::seconds kICloudRestoreProbeLimit{5};

// Probed afresh whenever a screen starts watching it.
extern const FutureProvider<bool> iCloudRestoreAvailableProvider;

}  // namespace tavro
