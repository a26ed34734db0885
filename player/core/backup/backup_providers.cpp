/*
 * Wires the backup objects to the rest of the application inside one provider container. The
 * snapshot reads and writes accounts, folders and languages through callbacks; the relay service
 * and the cloud services share that snapshot and the meta store. The controller sits on top: it
 * builds a cloud service for a requested kind and is marked dirty by watch marks, pins, source
 * changes and settings, while peer group changes make it poll. Callbacks that hold the container
 * by raw pointer depend on the container outliving them.
 */
#include "player/core/backup/backup_providers.h"

#include "player/core/auth/device_info_service.h"
#include "player/core/backup/cloud/cloudkit_backend.h"
#include "player/core/backup/cloud/google_drive_backend.h"
#include "player/core/backup/cloud/google_sign_in_auth.h"
#include "player/core/p2p/peer_services.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/player/glue/subtitle_language_prefs.h"
#include "player/core/relay/relay_settings.h"
#include "player/core/settings/settings_service.h"
#include "player/core/backup/backup_failure.h"
#include "player/core/peer_sync/peer_sync_service.h"
#include "player/core/queries/invalidator.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/source_registry.h"

namespace tavro {

QCoro::Task<void> putRestoredRoots(ProviderContainer& container, QString accountId, QList<LibraryRoot> roots) {
    // With the file storage closed there is no index to write to, so nothing is stored, refreshed
    // or scanned.
    if (!container.read(filesStorageOpenProvider)) co_return;
    const auto index = container.read(filesIndexProvider(accountId));
    for (const LibraryRoot& root : roots) index->putRoot(root);
    // The account's sources were built (and may have scanned) before the
    // folders were there: what they showed is stale, and a scan reads the
    // folders now.
    const SourceSnapshot snapshot = co_await container.future(sourceRecordsProvider);
    const auto record = std::find_if(snapshot.records.begin(), snapshot.records.end(),
                                     [&](const SourceAccountRecord& r) { return r.account().id == accountId; });
    // The folders are stored already by this point; an account that is not in the registry just
    // has no sources to refresh.
    if (record == snapshot.records.end()) co_return;
    const auto invalidator = container.read(invalidatorProvider);
    for (const Source& source : record->sources()) {
        const SourceId id = source.id();
        // The refresh is awaited, one source after the other, before that source's scan is
        // started. The scan itself is not awaited, so a slow folder does not hold up the restore.
        co_await invalidator->invalidate(FilesMediaSource::groupLandedTargets(id));
        auto scans = container.notifier(filesScanProvider(id));
        spawnGuarded(QStringLiteral("backup folder scan"), [scans]() -> QCoro::Task<void> {
            // A failed scan ends here with a log line: the folders stay stored, and the scans of
            // the other sources go on.
            try {
                co_await scans->rescan();
            } catch (const std::exception& error) {
                backupLog(QStringLiteral("Scan after restoring a folder failed: ") + backupFailureName(error));
            }
        });
    }
}

std::shared_ptr<BackupSnapshot> _buildBackupSnapshot(Ref ref) {
    // The callbacks below can run after this function has returned, so they keep the container's
    // address and not the Ref.
    ProviderContainer* container = &ref.container();
    BackupSnapshotDeps deps;
    deps.peerSync = ref.watch(peerSyncStoreProvider);
    deps.storage = getAuthStorage();
    deps.meta = ref.watch(backupMetaStoreProvider);
    deps.settings = ref.watch(coreSettingsServiceProvider);
    // Reads the registry at each call, waiting until it has loaded, so accounts added after the
    // snapshot was built are included.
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
        // Closed file storage gives an empty list rather than a failure.
        if (container->read(filesStorageOpenProvider))
            for (const LibraryRoot& root : container->read(filesIndexProvider(accountId))->roots()) roots.append(root);
        co_return roots;
    };
    // The two sets swap places in the call: this callback takes the watch keys first,
    // applyRemoteFilesChanges() the pin keys. Both have the same type, so the compiler would not
    // notice a mix-up.
    deps.filesChanged = [store = deps.peerSync](QSet<QString> watchKeys, QSet<QString> pinKeys) -> QCoro::Task<void> {
        co_await applyRemoteFilesChanges(std::move(pinKeys), std::move(watchKeys), FilesMediaSource::active(), store);
    };
    deps.writeRoots = [container](QString accountId, QList<LibraryRoot> roots) -> QCoro::Task<void> {
        co_await putRestoredRoots(*container, accountId, roots);
    };
    return std::make_shared<LocalBackupSnapshot>(deps);
}

namespace {

QCoro::Task<QString> thisDeviceName() { co_return DeviceInfoService(getAuthStorage()).getDeviceName(); }

}  // namespace

std::shared_ptr<BackupSyncService> _buildBackupSyncService(Ref ref) {
    ProviderContainer* container = &ref.container();
    BackupSyncService::Deps deps;
    deps.storage = getAuthStorage();
    deps.deviceName = &thisDeviceName;
    // Asked at call time, so an id that the peer service gets after this service is built is still
    // found; without a peer service the answer is none.
    deps.nodeId = [container]() -> std::optional<QString> {
        const auto p2p = container->read(p2pServiceProvider);
        return p2p ? p2p->nodeId() : std::nullopt;
    };
    deps.meta = ref.watch(backupMetaStoreProvider);
    deps.client = std::make_shared<BackupRelayClient>(relayOrigin());
    deps.snapshot = ref.watch(backupSnapshotProvider);
    auto service = BackupSyncService::create(std::move(deps));
    // The callback holds the service, so it is still alive to be disposed when the container goes,
    // even if nobody else keeps it.
    ref.onDispose([service] { service->dispose(); });
    return service;
}

std::shared_ptr<CloudKitBackend> _buildCloudKitBackend(Ref ref) {
    return std::make_shared<CloudKitBackend>(processChannelMessenger().app(), ref.watch(backupMetaStoreProvider));
}

std::shared_ptr<GoogleAuth> _buildGoogleAuth(Ref ref) {
    return googleAuthForPlatform(getAuthStorage(), GoogleBuildSettings::current(), nullptr,
                                 ref.watch(googleEndpointsProvider));
}

std::shared_ptr<BackupController> buildBackupController(Ref ref) {
    NativeAuthStorage storage = getAuthStorage();
    auto meta = ref.watch(backupMetaStoreProvider);
    auto snapshot = ref.watch(backupSnapshotProvider);
    auto google = ref.watch(googleAuthProvider);
    auto cloudKit = ref.watch(cloudKitBackendProvider);
    auto http = std::make_shared<HttpClient>();
    const GoogleEndpoints endpoints = ref.watch(googleEndpointsProvider);

    BackupController::Deps deps;
    deps.relay = ref.watch(backupSyncServiceProvider);
    deps.storage = storage;
    deps.google = google;
    // Google Drive can be offered at once, since it is known here whether there is a Google
    // sign-in. Whether iCloud is enabled has to be asked over the channel, which is left to
    // resolveOffered.
    if (google) deps.initialOffered.append(BackupStoreKind::gdrive);
    // Captures the shared objects by value, so a service made later works on the same meta store,
    // snapshot and HTTP client. A Drive service gets a new backend at each call, while iCloud
    // reuses the one from its provider.
    deps.cloudFactory = [storage, meta, snapshot, google, cloudKit, http,
                         endpoints](BackupStoreKind kind) -> QCoro::Task<std::shared_ptr<CloudBackupService>> {
        std::shared_ptr<CloudBackend> backend;
        // Without a Google sign-in, gdrive ends at the throw below, like a kind that is not a
        // cloud store.
        if (kind == BackupStoreKind::gdrive && google)
            backend = std::make_shared<GoogleDriveBackend>(google, http, meta, endpoints);
        else if (kind == BackupStoreKind::icloud)
            backend = cloudKit;
        else
            throw std::invalid_argument("kind: is not a cloud store");
        co_return co_await buildCloudBackupService(storage, backend, &thisDeviceName, meta, snapshot);
    };
    const bool googleSignIn = google != nullptr;
    deps.resolveOffered = [googleSignIn]() {
        return resolveOfferedStores(googleSignIn, [] { return CloudKitBackend::isEnabled(processChannelMessenger().app()); });
    };
    auto controller = BackupController::create(std::move(deps));
    // The change callbacks hold the controller weakly, so one that fires after it is gone does
    // nothing, and none of them keeps it alive.
    std::weak_ptr<BackupController> weak = controller;
    const auto markDirty = [weak] {
        if (auto c = weak.lock()) c->markDirty();
    };

    // Watch marks and pins of the peer sync store.
    std::shared_ptr<BoxSubscription> boxChanges;
    // Without a peer sync box there are no marks or pins to watch. Other keys of the box, such as
    // member:node-1, leave the backup as it was.
    if (auto box = ref.read(peerSyncBoxProvider)) {
        boxChanges = std::make_shared<BoxSubscription>(box->watch([markDirty](const BoxChange& change) {
            if (change.key.startsWith(QLatin1String("watch:")) || change.key.startsWith(QLatin1String("pin:")))
                markDirty();
        }));
    }
    // The configured sources, once both the old and the new list are loaded.
    ref.listen(sourceRecordsProvider,
               [markDirty](const std::optional<AsyncValue<SourceSnapshot>>& previous,
                           const AsyncValue<SourceSnapshot>& next) {
                   // The first load goes from loading to data and changes nothing the backup
                   // holds, so it must not mark it dirty; a step from one loaded list to the next
                   // does.
                   if (previous && previous->hasValue() && !previous->isLoading() && next.hasValue() &&
                       !next.isLoading())
                       markDirty();
               });
    auto settings = watchBackedUpSettings(markDirty, SubtitleLanguagePrefs::changes());
    // Every change of the peer group polls the active store.
    auto sync = ref.read(peerSyncServiceProvider);
    QMetaObject::Connection peerChanges;
    if (sync)
        peerChanges = QObject::connect(sync.get(), &PeerSyncService::stateChanged, sync.get(), [weak] {
            if (auto c = weak.lock()) spawnGuarded(QStringLiteral("backup poll"), c->poll());
        });
    // The sources of change are cut off before the controller is disposed, so none of them calls
    // into it while it shuts down. With no peer sync service the connection is empty, and
    // disconnecting it does nothing.
    ref.onDispose([controller, boxChanges, settings, peerChanges, http]() mutable {
        QObject::disconnect(peerChanges);
        boxChanges.reset();
        settings.reset();
        controller->dispose();
    });
    return controller;
}

std::shared_ptr<BackupPairingHooks> buildBackupPairingHooks(Ref ref) {
    ProviderContainer* container = &ref.container();
    // The hooks get a function and not the controller itself, so making them does not read the
    // controller's provider; that happens when the function is called.
    return backupPairingHooksFor([container] { return container->read(backupControllerProvider); });
}

const Provider<std::shared_ptr<BackupSnapshot>> backupSnapshotProvider{"backupSnapshotProvider",
                                                                       &_buildBackupSnapshot};

const Provider<std::shared_ptr<BackupSyncService>> backupSyncServiceProvider{"backupSyncServiceProvider",
                                                                             &_buildBackupSyncService};

const Provider<std::shared_ptr<CloudKitBackend>> cloudKitBackendProvider{"cloudKitBackendProvider",
                                                                         &_buildCloudKitBackend};

const Provider<GoogleEndpoints> googleEndpointsProvider{"googleEndpointsProvider",
                                                        [](Ref) { return googleEndpointsForBuild(); }};

const Provider<std::shared_ptr<GoogleAuth>> googleAuthProvider{"googleAuthProvider", &_buildGoogleAuth};

}  // namespace tavro
