#include "player/core/backup/backup_providers.h"

#include "player/core/auth/device_info_service.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/player/glue/subtitle_language_prefs.h"
#include "player/core/relay/relay_settings.h"
#include "player/core/settings/settings_service.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/source_registry.h"

namespace tavro {

std::shared_ptr<BackupSnapshot> _buildBackupSnapshot(Ref ref) {
    ProviderContainer* container = &ref.container();
    BackupSnapshotDeps deps;
    deps.peerSync = ref.watch(peerSyncStoreProvider);
    deps.storage = getAuthStorage();
    deps.meta = ref.watch(backupMetaStoreProvider);
    deps.settings = ref.watch(coreSettingsServiceProvider);
    deps.loadAccounts = [container]() -> QCoro::Task<std::vector<SourceAccountRecord>> {
        const SourceSnapshot snapshot = co_await container->future(sourceRecordsProvider);
        co_return snapshot.records;
    };
    deps.putAccount = [container](SourceAccountRecord record) -> QCoro::Task<void> {
        co_await container->notifier(sourceRecordsProvider)->putAccount(record);
    };
    deps.loadLanguages = []() { return SubtitleLanguagePrefs::loadSaved(); };
    deps.saveLanguages = [](QStringList list) { return SubtitleLanguagePrefs::save(list); };
    deps.readRoots = [container](QString accountId) -> QCoro::Task<QList<LibraryRoot>> {
        QList<LibraryRoot> roots;
        if (container->read(filesStorageOpenProvider))
            for (const LibraryRoot& root : container->read(filesIndexProvider(accountId))->roots()) roots.append(root);
        co_return roots;
    };
    deps.writeRoots = [container](QString accountId, QList<LibraryRoot> roots) -> QCoro::Task<void> {
        if (!container->read(filesStorageOpenProvider)) co_return;
        const auto index = container->read(filesIndexProvider(accountId));
        for (const LibraryRoot& root : roots) index->putRoot(root);
    };
    return std::make_shared<LocalBackupSnapshot>(deps);
}

std::shared_ptr<BackupSyncService> _buildBackupSyncService(Ref ref) {
    ProviderContainer* container = &ref.container();
    BackupSyncService::Deps deps;
    deps.storage = getAuthStorage();
    deps.deviceName = []() -> QCoro::Task<QString> { co_return DeviceInfoService(getAuthStorage()).getDeviceName(); };
    deps.nodeId = [container]() -> std::optional<QString> {
        const auto p2p = container->read(p2pServiceProvider);
        return p2p ? p2p->nodeId() : std::nullopt;
    };
    deps.meta = ref.watch(backupMetaStoreProvider);
    deps.client = std::make_shared<BackupRelayClient>(relayOrigin());
    deps.snapshot = ref.watch(backupSnapshotProvider);
    auto service = BackupSyncService::create(std::move(deps));
    ref.onDispose([service] { service->dispose(); });
    return service;
}

}  // namespace tavro
