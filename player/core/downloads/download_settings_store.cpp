/*
 * Keeps the download settings and the storage settings, each as one value in a box of its own.
 * Reading goes from the box provider to the settings provider, which falls back to default
 * settings when nothing is stored. Writing goes through an update function that puts the new value
 * in the box and then invalidates the settings provider, so that readers load it again.
 */
#include "player/core/downloads/download_settings_store.h"

#include "player/core/storage/app_store.h"

namespace tavro {

namespace {

// The store has to be initialised before it is used, and the adapter registered before the box is
// opened, since stored values are decoded through it. The arguments are taken by value because
// they must last across the suspension.
template <typename T>
QCoro::Task<std::shared_ptr<Box>> openSettingsBox(QString name, int typeId, BoxAdapter<T> adapter) {
    co_await initAppStore();
    BoxStore& store = appBoxStore();
    // The download database registers these too; whoever comes first does.
    if (!store.adapters().isRegistered(typeId)) store.adapters().registerAdapter(std::move(adapter));
    co_return store.open(name);
}

// The box may still be opening, so the write waits for it; if opening fails, the exception reaches
// the caller and nothing is written or invalidated. The container and both providers are held by
// pointer and must outlive the wait.
template <typename T, typename P>
QCoro::Task<void> putSettings(ProviderContainer* container, const FutureProvider<std::shared_ptr<Box>>* boxProvider,
                              const P* settingsProvider, T settings) {
    const auto box = co_await container->future(*boxProvider);
    box->put(QLatin1String(kSettingsKey), settings);
    // Must follow the put: invalidated earlier, the provider could read the old value again and
    // keep it.
    container->invalidate(*settingsProvider);
}

template <typename T, typename P>
std::function<QCoro::Task<void>(T)> updater(ProviderContainer& container,
                                            const FutureProvider<std::shared_ptr<Box>>& boxProvider,
                                            const P& settingsProvider) {
    // Not a coroutine itself: it hands copies of its pointers to putSettings, so the returned
    // function may be destroyed while a write is still running. The container must live on.
    return [c = &container, box = &boxProvider, sp = &settingsProvider](T settings) {
        return putSettings<T, P>(c, box, sp, std::move(settings));
    };
}

}  // namespace

QCoro::Task<std::shared_ptr<Box>> openDownloadSettingsBox() {
    const QString name = QLatin1String(kDownloadSettingsBoxName);
    const int typeId = kDownloadSettingsBoxTypeId;
    BoxAdapter<DownloadSettings> adapter = downloadSettingsBoxAdapter();
    co_return co_await openSettingsBox(name, typeId, adapter);
}

QCoro::Task<std::shared_ptr<Box>> openStorageSettingsBox() {
    const QString name = QLatin1String(kStorageSettingsBoxName);
    const int typeId = kStorageSettingsBoxTypeId;
    BoxAdapter<StorageSettings> adapter = storageSettingsBoxAdapter();
    co_return co_await openSettingsBox(name, typeId, adapter);
}

UpdateDownloadSettings _updateDownloadSettings(ProviderContainer& container) {
    return updater<DownloadSettings>(container, downloadSettingsBoxProvider, downloadSettingsProvider);
}

UpdateStorageSettings _updateStorageSettings(ProviderContainer& container) {
    return updater<StorageSettings>(container, storageSettingsBoxProvider, storageSettingsProvider);
}

// Not disposed automatically, unlike the settings provider below, so the opened box stays at hand
// while settings values come and go.
const FutureProvider<std::shared_ptr<Box>> downloadSettingsBoxProvider{
    "downloadSettingsBoxProvider", [](Ref) { return openDownloadSettingsBox(); }};

const FutureProvider<DownloadSettings> downloadSettingsProvider{
    "downloadSettingsProvider",
    [](Ref ref) -> QCoro::Task<DownloadSettings> {
        const auto box = co_await ref.watchFuture(downloadSettingsBoxProvider);
        // An empty box, as on a first start, gives default settings; they are not written back.
        co_return box->get<DownloadSettings>(QLatin1String(kSettingsKey)).value_or(DownloadSettings{});
    },
    {.autoDispose = true}};

const Provider<UpdateDownloadSettings> updateDownloadSettingsProvider{
    "updateDownloadSettingsProvider", [](Ref ref) { return _updateDownloadSettings(ref.container()); }};

const FutureProvider<std::shared_ptr<Box>> storageSettingsBoxProvider{
    "storageSettingsBoxProvider", [](Ref) { return openStorageSettingsBox(); }};

// Works as downloadSettingsProvider does, over the storage box. Both use the same key, which
// cannot clash because the boxes are separate.
const FutureProvider<StorageSettings> storageSettingsProvider{
    "storageSettingsProvider",
    [](Ref ref) -> QCoro::Task<StorageSettings> {
        const auto box = co_await ref.watchFuture(storageSettingsBoxProvider);
        co_return box->get<StorageSettings>(QLatin1String(kSettingsKey)).value_or(StorageSettings{});
    },
    {.autoDispose = true}};

const Provider<UpdateStorageSettings> updateStorageSettingsProvider{
    "updateStorageSettingsProvider", [](Ref ref) { return _updateStorageSettings(ref.container()); }};

}  // namespace tavro
