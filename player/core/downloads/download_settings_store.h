#pragma once

// The download queue's settings and the storage rules, each in a box of its
// own under the key "settings", with their providers and update functions.
#include "player/core/downloads/settings_box_adapters.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tavro {

QCoro::Task<std::shared_ptr<Box>> openDownloadSettingsBox();
QCoro::Task<std::shared_ptr<Box>> openStorageSettingsBox();

extern const FutureProvider<std::shared_ptr<Box>> downloadSettingsBoxProvider;

extern const FutureProvider<DownloadSettings> downloadSettingsProvider;

using UpdateDownloadSettings = std::function<QCoro::Task<void>(DownloadSettings)>;
UpdateDownloadSettings _updateDownloadSettings(ProviderContainer& container);
extern const Provider<UpdateDownloadSettings> updateDownloadSettingsProvider;

extern const FutureProvider<std::shared_ptr<Box>> storageSettingsBoxProvider;

extern const FutureProvider<StorageSettings> storageSettingsProvider;

using UpdateStorageSettings = std::function<QCoro::Task<void>(StorageSettings)>;
UpdateStorageSettings _updateStorageSettings(ProviderContainer& container);
extern const Provider<UpdateStorageSettings> updateStorageSettingsProvider;

}  // namespace tavro
