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

namespace tavro {
namespace {

// A store that never answers: the engine is attached without any traffic.
class SilentTransport : public SlotTransport {
public:
    QString ownSlotId() const override { return QStringLiteral("aa"); }
    QCoro::Task<std::optional<SlotListing>> list(std::optional<QString>) override { co_return std::nullopt; }
    QCoro::Task<BackupPayload> read(SlotInfo) override { co_return BackupPayload(); }
    QCoro::Task<void> writeOwn(BackupPayload) override { co_return; }
};

TEST(BackupProvidersTest, WatchMarksAndPinsOfThePeerSyncBoxMakeTheActiveStoreDirty) {
    auto platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage::installProcessStorage(platform);
    test::runTask(getAuthStorage().write(QStringLiteral("backup/store"), QStringLiteral("gdrive")));
    const auto nowhere = GoogleEndpoints::at(QStringLiteral("http://127.0.0.1:9"));
    auto box = Box::inMemory(QStringLiteral("peer_sync"));
    ProviderContainer container({
        peerSyncStoreProvider.overrideWithValue(
            std::static_pointer_cast<PeerSyncStore>(std::make_shared<InMemoryPeerSyncStore>())),
        backupMetaStoreProvider.overrideWithValue(
            std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>())),
        peerSyncBoxProvider.overrideWithValue(box),
        googleEndpointsProvider.overrideWithValue(nowhere),
        googleAuthProvider.overrideWithValue(std::static_pointer_cast<GoogleAuth>(GoogleTokenAuth::create(
            getAuthStorage(), std::make_shared<HttpClient>(),
            {QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("tv"), nowhere}))),
        backupControllerProvider.overrideWith(&buildBackupController),
    });
    const auto controller = container.read(backupControllerProvider);
    test::runTask(controller->ready());
    ASSERT_EQ(controller->active.value(), BackupStoreKind::gdrive);
    SlotSyncEngine& engine = controller->cloud(BackupStoreKind::gdrive)->engine();
    engine.attach(std::make_shared<SilentTransport>(), std::nullopt);

    // The box tells its watchers on a later turn.
    const auto delivered = [] { test::spinUntil([] { return false; }, std::chrono::milliseconds(30)); };
    box->put(QStringLiteral("member:node-1"), Json("x"));
    box->put(QStringLiteral("watermark:node-1"), Json("x"));
    delivered();
    EXPECT_FALSE(engine.dirty());
    box->put(QStringLiteral("pin:m:42"), Json("x"));
    EXPECT_TRUE(test::spinUntil([&] { return engine.dirty(); }));
    test::runTask(engine.detach());
    engine.attach(std::make_shared<SilentTransport>(), std::nullopt);
    box->put(QStringLiteral("member:node-2"), Json("x"));
    delivered();
    EXPECT_FALSE(engine.dirty());
    box->put(QStringLiteral("watch:tmdb:movie:1"), Json("x"));
    EXPECT_TRUE(test::spinUntil([&] { return engine.dirty(); }));
    test::runTask(engine.detach());
}

}  // namespace
}  // namespace tavro
