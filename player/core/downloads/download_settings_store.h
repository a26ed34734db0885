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

inline const FutureProvider<std::shared_ptr<Box>> downloadSettingsBoxProvider{
    "downloadSettingsBoxProvider", [](Ref) { return openDownloadSettingsBox(); }};

inline const FutureProvider<DownloadSettings> downloadSettingsProvider{
    "downloadSettingsProvider",
    [](Ref ref) -> QCoro::Task<DownloadSettings> {
        const auto box = co_await ref.watchFuture(downloadSettingsBoxProvider);
        co_return box->get<DownloadSettings>(QLatin1String(kSettingsKey)).value_or(DownloadSettings{});
    },
    {.autoDispose = true}};

using UpdateDownloadSettings = std::function<QCoro::Task<void>(DownloadSettings)>;
UpdateDownloadSettings _updateDownloadSettings(ProviderContainer& container);
inline const Provider<UpdateDownloadSettings> updateDownloadSettingsProvider{
    "updateDownloadSettingsProvider", [](Ref ref) { return _updateDownloadSettings(ref.container()); }};

inline const FutureProvider<std::shared_ptr<Box>> storageSettingsBoxProvider{
    "storageSettingsBoxProvider", [](Ref) { return openStorageSettingsBox(); }};

inline const FutureProvider<StorageSettings> storageSettingsProvider{
    "storageSettingsProvider",
    [](Ref ref) -> QCoro::Task<StorageSettings> {
        const auto box = co_await ref.watchFuture(storageSettingsBoxProvider);
        co_return box->get<StorageSettings>(QLatin1String(kSettingsKey)).value_or(StorageSettings{});
    },
    {.autoDispose = true}};

using UpdateStorageSettings = std::function<QCoro::Task<void>(StorageSettings)>;
UpdateStorageSettings _updateStorageSettings(ProviderContainer& container);
inline const Provider<UpdateStorageSettings> updateStorageSettingsProvider{
    "updateStorageSettingsProvider", [](Ref ref) { return _updateStorageSettings(ref.container()); }};

}  // namespace tavro
