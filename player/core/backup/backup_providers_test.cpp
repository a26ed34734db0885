/*
 * Runs the backup providers in real containers, with in-memory stores and an address on this
 * machine in place of network services. The first cases check the start and disposal of the relay
 * service, and which local changes mark the active cloud engine dirty; detaching and attaching a
 * silent transport gives a clean engine for the next step. The later cases apply backup records
 * through the real snapshot and follow them to the file library, with an invalidator that records
 * what the index held at each call. The process-wide secure storage is replaced before a container
 * is built.
 */
#include "player/core/backup/backup_providers.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/queries/invalidator.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/files/match/file_matcher.h"
#include "player/core/sources/files/match/relay_tmdb.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_store.h"
#include "player/foundation/boxes/box_store.h"
#include "player/native_client/native_core.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/configured_account.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(BackupProvidersTest, TheServiceStartsOffWithoutAStoredVaultAndGoesWithItsContainer) {
    // Empty secure storage means that no vault is stored, so start() ends in BackupOff. It has to
    // be installed before the container builds the service, whose builder takes it from
    // getAuthStorage().
    NativeAuthStorage::installProcessStorage(std::make_shared<InMemorySecureStorage>());
    // Declared outside the inner block, so that the service can still be looked at after its
    // container has been destroyed.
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
        // A second read gives the object built by the first, so everything in one container shares
        // one relay service.
        EXPECT_EQ(container.read(backupSyncServiceProvider), service);
        test::runTask(service->start());
        EXPECT_EQ(service->status().value(), BackupStatus(BackupOff{}));
        EXPECT_FALSE(service->enabled());
    }
    // Disposed with the container: nothing it publishes changes any more.
    service->markDirty();
    // Shows that the dispose callback set up by the service's builder ran when the container went
    // out of scope.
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
    // None stands for a store that gave no answer, so there are no slots to read or merge.
    QCoro::Task<std::optional<SlotListing>> list(std::optional<QString>) override { co_return std::nullopt; }
    QCoro::Task<BackupPayload> read(SlotInfo) override { co_return BackupPayload(); }
    QCoro::Task<void> writeOwn(BackupPayload) override { co_return; }
};

// A device whose backup goes to Google Drive at an address nobody answers,
// with the controller the application builds and the test's own overrides.
std::vector<Override> driveBackupDevice(std::vector<Override> own) {
    NativeAuthStorage::installProcessStorage(std::make_shared<InMemorySecureStorage>());
    // The chosen store is written before the controller exists, since the controller picks it up
    // while it gets ready; the tests then find gdrive active.
    test::runTask(getAuthStorage().write(QStringLiteral("backup/store"), QStringLiteral("gdrive")));
    // Both the endpoints provider and the sign-in get this address, so a request from either stays
    // on this machine.
    const auto nowhere = GoogleEndpoints::at(QStringLiteral("http://127.0.0.1:9"));
    std::vector<Override> overrides{
        peerSyncStoreProvider.overrideWithValue(
            std::static_pointer_cast<PeerSyncStore>(std::make_shared<InMemoryPeerSyncStore>())),
        backupMetaStoreProvider.overrideWithValue(
            std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>())),
        googleEndpointsProvider.overrideWithValue(nowhere),
        googleAuthProvider.overrideWithValue(std::static_pointer_cast<GoogleAuth>(GoogleTokenAuth::create(
            getAuthStorage(), std::make_shared<HttpClient>(),
            {QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("tv"), nowhere}))),
        backupControllerProvider.overrideWith(&buildBackupController),
    };
    for (Override& o : own) overrides.push_back(std::move(o));
    return overrides;
}

TEST(BackupProvidersTest, WatchMarksAndPinsOfThePeerSyncBoxMakeTheActiveStoreDirty) {
    // The same box goes to the test and to the controller's watch, so a put here arrives there as
    // a change.
    auto box = Box::inMemory(QStringLiteral("peer_sync"));
    ProviderContainer container(driveBackupDevice({peerSyncBoxProvider.overrideWithValue(box)}));
    const auto controller = container.read(backupControllerProvider);
    // This must have finished before the active kind and its cloud service are looked at.
    test::runTask(controller->ready());
    ASSERT_EQ(controller->active.value(), BackupStoreKind::gdrive);
    SlotSyncEngine& engine = controller->cloud(BackupStoreKind::gdrive)->engine();
    engine.attach(std::make_shared<SilentTransport>(), std::nullopt);

    // The box tells its watchers on a later turn.
    const auto delivered = [] { test::spinUntil([] { return false; }, std::chrono::milliseconds(30)); };
    box->put(QStringLiteral("member:node-1"), Json("x"));
    // This prefix begins with the same three letters as watch: but is another kind of key. The
    // filter compares up to the colon, so it must not match.
    box->put(QStringLiteral("watermark:node-1"), Json("x"));
    // A check that nothing happened needs the full wait: without these 30 ms it could pass merely
    // because the change had not been delivered yet.
    delivered();
    EXPECT_FALSE(engine.dirty());
    box->put(QStringLiteral("pin:m:42"), Json("x"));
    EXPECT_TRUE(test::spinUntil([&] { return engine.dirty(); }));
    // The engine is still dirty from the pin, so it is detached and attached anew; the next checks
    // then start from a clean state.
    test::runTask(engine.detach());
    engine.attach(std::make_shared<SilentTransport>(), std::nullopt);
    box->put(QStringLiteral("member:node-2"), Json("x"));
    delivered();
    EXPECT_FALSE(engine.dirty());
    // The prefix alone decides; the rest of the key can name any title.
    box->put(QStringLiteral("watch:tmdb:movie:1"), Json("x"));
    EXPECT_TRUE(test::spinUntil([&] { return engine.dirty(); }));
    test::runTask(engine.detach());
}

TEST(BackupProvidersTest, BackedUpSettingsAndSourceChangesMakeTheActiveStoreDirty) {
    ProviderContainer container(driveBackupDevice({
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
            std::make_shared<PersistentSourceStore>(Box::inMemory(QStringLiteral("source_accounts"))))),
        sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(std::make_shared<InMemorySourceCache>())),
    }));
    // The records must be loaded before the controller starts to listen. Adding an account is then
    // a step from one loaded list to another, which marks the backup dirty, while a first load
    // would not.
    auto records = container.listen(sourceRecordsProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(test::spinUntil([&] { return container.read(sourceRecordsProvider).isData(); }));
    const auto controller = container.read(backupControllerProvider);
    test::runTask(controller->ready());
    SlotSyncEngine& engine = controller->cloud(BackupStoreKind::gdrive)->engine();
    // Detaches and attaches again between the steps, so that a dirty mark left by one step cannot
    // make the next check pass.
    const auto attached = [&] {
        test::runTask(engine.detach());
        engine.attach(std::make_shared<SilentTransport>(), std::nullopt);
    };

    // A setting the backup keeps; one it does not keep changes nothing.
    engine.attach(std::make_shared<SilentTransport>(), std::nullopt);
    const auto settings = container.read(coreSettingsServiceProvider);
    test::runTask(settings->setGlassMaterial(GlassMaterial::frosted));
    // The theme change below is seen without any waiting, which shows that a settings change
    // arrives during the call; so this false is not a matter of timing.
    EXPECT_FALSE(engine.dirty());
    test::runTask(settings->setThemePreset(ThemePreset::oledBlack));
    EXPECT_TRUE(engine.dirty());
    attached();
    // A sort order is kept per library, here for lib-1, and has to count as backed up just like
    // the theme.
    test::runTask(settings->setLibrarySort(QStringLiteral("lib-1"), QStringLiteral("title|desc")));
    EXPECT_TRUE(engine.dirty());

    // A source added.
    attached();
    test::runTask(container.notifier(sourceRecordsProvider)
                      ->putAccount(test::configuredAccount(SourceKind::jellyfin, QStringLiteral("jf"))));
    // A source change reaches the controller through its provider and may come on a later turn,
    // hence the wait, unlike for the settings.
    EXPECT_TRUE(test::spinUntil([&] { return engine.dirty(); }));
    test::runTask(engine.detach());
}

}  // namespace
}  // namespace tavro

namespace tavro {
namespace {

// Every invalidation, with the number of folders the account's index held
// when it came.
class RecordingInvalidator final : public Invalidator {
public:
    // The count comes from a function, because the invalidator is made before the container that
    // owns the index. The base class gets null for both arguments, which is enough here because
    // the overridden invalidate() does not call it.
    explicit RecordingInvalidator(std::function<std::size_t()> roots) : Invalidator(nullptr, nullptr), roots_(std::move(roots)) {}
    QCoro::Task<void> invalidate(std::vector<InvalidationTarget> targets) override {
        // The folder count is taken during the call, so a refresh that came before the folders
        // were stored would show up with 0.
        for (const InvalidationTarget& target : targets) seen.push_back({target, roots_()});
        co_return;
    }
    std::vector<std::pair<InvalidationTarget, std::size_t>> seen;

private:
    std::function<std::size_t()> roots_;
};

// A device with the real snapshot over a registry, a file library and a
// local folder account's source as the application builds them.
class RestoredFilesTest : public ::testing::Test {
protected:
    // The members with initialisers are already set up when this body runs, so the overrides can
    // use the boxes, the account and the source id. The invalidator has to exist before the
    // container, whose overrides take it.
    RestoredFilesTest() {
        // The scanner reads names through the native library.
        if (!NativeCore::instance().isInitialised()) test::runTask(NativeCore::instance().init());
        NativeAuthStorage::installProcessStorage(std::make_shared<InMemorySecureStorage>());
        // Two films, each in a folder of its own with the year in its name. Their content is plain
        // text, since the cases need them listed and matched but not played.
        for (const char* film : {"Films/Alpha Film (2020)/Alpha Film (2020).mkv", "Films/Bravo Film (2021)/Bravo Film (2021).mkv"}) {
            const QString path = media.filePath(QString::fromLatin1(film));
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("not really a film");
        }
        invalidator = std::make_shared<RecordingInvalidator>([this]() -> std::size_t {
            return container->read(filesIndexProvider(QStringLiteral("fdisk")))->roots().size();
        });
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
                std::make_shared<PersistentSourceStore>(Box::inMemory(QStringLiteral("source_accounts"))))),
            sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(std::make_shared<InMemorySourceCache>())),
            peerSyncStoreProvider.overrideWithValue(std::static_pointer_cast<PeerSyncStore>(peerSync)),
            backupMetaStoreProvider.overrideWithValue(
                std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>())),
            filesIndexBoxProvider.overrideWithValue(boxes.index),
            filesProgressStoreProvider.overrideWithValue(std::shared_ptr<PlaybackProgressStore>(
                std::make_shared<PersistentPlaybackProgressStore>(boxes.progress))),
            filesMediaInfoCacheProvider.overrideWithValue(std::make_shared<FilesMediaInfoCache>(boxes.mediaInfo)),
            relayTmdbProvider.overrideWithValue(std::make_shared<RelayTmdb>(QStringLiteral("http://127.0.0.1:9"))),
            invalidatorProvider.overrideWithValue(std::static_pointer_cast<Invalidator>(invalidator)),
            mediaSourceProvider(sourceId).overrideWith([this](Ref ref) {
                // The source is put together by hand from the fixture account's first profile and
                // server, then built by the application's own function.
                Source source;
                source.account = account.account();
                source.profile = account.profiles().front();
                source.server = account.servers().front();
                auto built = buildFilesSource(ref, source, [] {});
                // Gone with its container, as the application's sources are.
                ref.onDispose([weak = std::weak_ptr<MediaSource>(built)] {
                    // The weak pointer keeps the callback from holding the source alive by itself;
                    // a source that is already gone needs no disposal.
                    if (const auto held = weak.lock()) held->dispose();
                });
                return built;
            }),
        });
        // The registry is subscribed to and loaded before a case runs, so a restore finds it
        // ready. It does not hold fdisk yet, which the restore has to add.
        records = std::make_unique<ProviderSubscription<AsyncValue<SourceSnapshot>>>(
            container->listen(sourceRecordsProvider, [](const auto&, const auto&) {}));
        test::spinUntil([this] { return container->read(sourceRecordsProvider).isData(); });
    }

    // The scan that a restore starts has listed both films and ended.
    bool scanned() {
        // Both parts are needed: files can be listed while the scan is still running, and a scan
        // that has not started yet is not running either.
        return index()->files()->size() == 2 && !container->read(filesScanProvider(sourceId)).running;
    }
    // A scan runs detached from the case and uses the container and the folders on disk, so it has
    // to end before the members are destroyed.
    void TearDown() override { test::spinUntil([this] { return !container->read(filesScanProvider(sourceId)).running; }); }

    std::shared_ptr<FileLibraryIndex> index() { return container->read(filesIndexProvider(QStringLiteral("fdisk"))); }
    std::shared_ptr<FilesMediaSource> source() {
        return std::dynamic_pointer_cast<FilesMediaSource>(container->read(mediaSourceProvider(sourceId)));
    }
    bool invalidated(const QString& family) const {
        // Compares the whole target, source id included, so a family of the same name in another
        // source does not count.
        return std::any_of(invalidator->seen.begin(), invalidator->seen.end(),
                           [&](const auto& seen) { return seen.first == InvalidationTarget(SourceKeys::family(sourceId, family)); });
    }
    // The backup's record of the account, its folder included.
    std::shared_ptr<AccountBackupRecord> accountRecord() const {
        // The folder is the temporary one with the two films, so the scan after a restore finds
        // real files.
        const QList<LibraryRoot> roots{LibraryRoot{QStringLiteral("r1"), media.path(), FilesLibraryKind::movies,
                                                   QStringLiteral("Films")}};
        // The JSON comes from the snapshot's own sanitizedRecordJson(), so the record that is
        // applied has the form the snapshot itself produces. Its revision 50 lies before the apply
        // time 100 used below.
        return std::make_shared<AccountBackupRecord>(QStringLiteral("account:fdisk"), 50, false,
                                                     LocalBackupSnapshot::sanitizedRecordJson(account, roots),
                                                     QMap<QString, QString>{});
    }

    static SourceAccountRecord fileAccount() {
        const SourceAccountRecord configured = test::configuredAccount(SourceKind::files, QStringLiteral("fdisk"));
        // The server is copied because the configured account is const; the record is then built
        // again around the changed copy.
        SourceServer server = configured.servers().front();
        server.connections.clear();  // folders of this device
        return SourceAccountRecord(configured.account(), 1, configured.profiles(), {server});
    }

    // Members are destroyed from the last to the first: the subscription goes before its
    // container, the container before the boxes, and the box store before the temporary
    // directories. A new member has to be placed with this order in mind.
    QTemporaryDir media;
    QTemporaryDir store;
    BoxStore boxStore{store.path()};
    FilesLibraryBoxes boxes = openFilesLibraryBoxes(boxStore);
    std::shared_ptr<InMemoryPeerSyncStore> peerSync = std::make_shared<InMemoryPeerSyncStore>();
    const SourceAccountRecord account = fileAccount();
    // This has to equal the id that the restored record gives its own source: putRestoredRoots()
    // takes its ids from that record, while the overrides and checks use this one.
    const SourceId sourceId = SourceId::of(QStringLiteral("fdisk"), QStringLiteral("owner"), QStringLiteral("s1"));
    std::shared_ptr<RecordingInvalidator> invalidator;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ProviderSubscription<AsyncValue<SourceSnapshot>>> records;
};

TEST_F(RestoredFilesTest, ARestoredFileAccountIsScannedOnceItsFoldersAreThere) {
    const auto snapshot = container->read(backupSnapshotProvider);
    // The restore runs the whole chain: the account enters the registry, its folder enters the
    // index, and putRestoredRoots() refreshes and starts the scan without waiting for it. That is
    // why the check for the films has to spin.
    const ApplyResult result = test::runTask(snapshot->apply({accountRecord()}, "A", BackupApplyMode::restore, 100));
    // The registry had no fdisk before, so the record counts as an addition.
    EXPECT_EQ(result.accountsAdded, 1);
    ASSERT_EQ(index()->roots().size(), 1u);
    // What its screens showed is refreshed with the folder in place, and the
    // scan that starts then lists the films.
    ASSERT_TRUE(invalidated(QStringLiteral("libraries")));
    // Each refresh has to see exactly one folder, so none came before the folder was stored. The
    // assertion above makes sure that the list is not empty, as this loop would otherwise check
    // nothing.
    for (const auto& [target, roots] : invalidator->seen) EXPECT_EQ(roots, 1u);
    EXPECT_TRUE(test::spinUntil([this] { return scanned(); }));
}

TEST_F(RestoredFilesTest, MergedWatchStateAndPinsReachTheFileSources) {
    const auto snapshot = container->read(backupSnapshotProvider);
    test::runTask(snapshot->apply({accountRecord()}, "A", BackupApplyMode::restore, 100));
    // Groups come out of the scan, and the pin below needs the key of a real one.
    ASSERT_TRUE(test::spinUntil([this] { return scanned(); }));
    const auto groups = source()->matcher()->groups();
    ASSERT_FALSE(groups.empty());
    const QString group = groups.front().key;
    // Forgets the refreshes made so far, so that the check for continueWatching is met by the
    // second apply and not by the restore.
    invalidator->seen.clear();

    // From a later poll: a watched mark and a pin that keeps the title as its
    // files.
    const auto watched = std::make_shared<WatchBackupRecord>(QStringLiteral("files:elsewhere"), 200, false, true,
                                                            std::nullopt, std::nullopt);
    // The record's key is the prefix pin:m: followed by the group's key, and its revision 200 is
    // what the match has to report in the end.
    const auto pin = std::make_shared<PinBackupRecord>(QStringLiteral("pin:m:") + group, 200, false, group, false,
                                                       std::nullopt, true);
    // The mark and the pin reach the file sources through the snapshot's filesChanged callback,
    // which hands the changed keys to applyRemoteFilesChanges().
    test::runTask(snapshot->apply({watched, pin}, "A", BackupApplyMode::live, 300));
    EXPECT_TRUE(invalidated(QStringLiteral("continueWatching")));
    // Read without any waiting, so the pin must already be in the index when apply() has finished.
    const GroupMatch* pinned = index()->group(group);
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(pinned->pinned);
    EXPECT_EQ(pinned->pinRevision, 200);
}

}  // namespace
}  // namespace tavro
