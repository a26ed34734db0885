#include "player/core/backup/backup_providers.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(BackupProvidersTest, TheServiceStartsOffWithoutAStoredVaultAndGoesWithItsContainer) {
    NativeAuthStorage::installProcessStorage(std::make_shared<InMemorySecureStorage>());
    std::shared_ptr<BackupSyncService> service;
    {
        ProviderContainer container({
            peerSyncStoreProvider.overrideWithValue(std::static_pointer_cast<PeerSyncStore>(
                std::make_shared<InMemoryPeerSyncStore>())),
            backupMetaStoreProvider.overrideWithValue(
                std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>())),
        });
        service = container.read(backupSyncServiceProvider);
        ASSERT_TRUE(service);
        EXPECT_EQ(container.read(backupSyncServiceProvider), service);
        test::runTask(service->start());
        EXPECT_EQ(service->status().value(), BackupStatus(BackupOff{}));
        EXPECT_FALSE(service->enabled());
    }
    // Disposed with the container: nothing it publishes changes any more.
    service->markDirty();
    EXPECT_TRUE(service->members.disposed());
}

}  // namespace
}  // namespace tavro
