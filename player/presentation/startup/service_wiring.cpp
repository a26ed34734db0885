/*
 * Builds the list of provider overrides that binds the application's abstract services to their
 * concrete implementations. `applicationServices` is the entry point and gathers the other groups
 * here, such as the peer link and the video output, into one list. Boxes reach it in two ways:
 * some are opened on demand through `openStoreBox`, others are handed over only if start-up
 * already has them open when the list is built. The video output parts share one settings builder,
 * so the first choice and the later follow-up start from the same sources.
 */
#include "player/presentation/startup/service_wiring.h"

#include "player/presentation/screens/sources/confirm_remove_account.h"
#include "player/presentation/app/cast_providers.h"

#include "player/core/backup/backup_providers.h"
#include "player/core/downloads/collection_sync.h"
#include "player/core/logging/log_sink.h"
#include "player/core/p2p/local_proxy_service.h"
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/node_registration_service.h"
#include "player/core/p2p/p2p_pairing_service.h"
#include "player/core/peer_sync/peer_sync_service.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_memory.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/peer_files/peer_files_pages.h"
#include "player/core/remote/load_content_navigation.h"
#include "player/core/peer_files/peer_files_store.h"
#include "player/core/peer_files/peer_files_wiring.h"
#include "player/core/sources/files/peer_files_sources.h"
#include "player/core/sources/jellyfin/jellyfin_identity.h"
#include "player/core/sources/jellyfin/jellyfin_kit.h"
#include "player/core/sources/plex/plex_identity.h"
#include "player/core/sources/plex/plex_kit.h"
#include "player/core/sources/stash/stash_kit.h"
#include "player/presentation/screens/sources/plex_home_requests.h"
#include "player/presentation/widgets/nav/source_models.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_store.h"
#include "player/core/sources/tavro/tavro_kit.h"
#include "player/core/storage/app_store.h"
#include "player/core/player/device_profile/device_profile_holder.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/queries/fetch_log.h"
#include "player/core/settings/setting_notifiers.h"
#include "player/core/update/update_notifier.h"


namespace tavro {

namespace {

// The video output choice reads the user's settings and the installed
// version as the update state does.
VideoOutputSettings storedVideoOutputSettings(std::shared_ptr<SettingsService> service, InstalledVersionReader version) {
    // The two settings are kept as functions, not values, so whoever resolves the choice gets the
    // settings as they stand at that moment. Each function holds the service by shared pointer and
    // so keeps it alive.
    VideoOutputSettings settings;
    settings.legacyVideoOutput = [service] { return service->getLegacyVideoOutput(); };
    settings.surfaceFailedVersion = [service] { return service->getSurfaceFailedVersion(); };
    settings.installedVersion = std::move(version);
    return settings;
}

// Once the legacy video output switch is stored: the output path for the
// new value, and the device profile's HDR formats made to match it.
VideoOutputFollowUp videoOutputFollowUp(Ref ref, ProviderContainer*& (*application)()) {
    // Everything the follow-up needs from `ref` is read here, up front. The callable returned
    // below keeps the values and never touches `ref` again, so it can run long after the provider
    // was built.
    auto service = ref.read(coreSettingsServiceProvider);
    auto fetchLog = ref.read(fetchLogProvider);
    InstalledVersionReader version = ref.read(installedVersionReaderProvider);
    return [service, fetchLog, application, version](bool enabled, std::function<bool()> stillCurrent) -> QCoro::Task<void> {
        // The container is asked for on each run, not when the override is built, because the
        // overrides exist before the container they go into. A null answer ends the follow-up with
        // nothing changed.
        ProviderContainer* container = application();
        if (!container) co_return;
        const HdrEligibility eligible = co_await container->future(surfaceEligibilityProvider);
        VideoOutputSettings settings = storedVideoOutputSettings(service, version);
        // The value just switched to replaces the stored reader, so the choice follows this call's
        // `enabled` whatever the settings service answers by now. The surface failure and
        // installed version readers stay as stored.
        settings.legacyVideoOutput = [enabled]() -> QCoro::Task<bool> { co_return enabled; };
        const QString version = co_await readInstalledVersion(settings.installedVersion);
        const VideoOutputChoice choice = co_await resolveVideoOutputChoice(version, eligible, settings);
        // The awaits above leave time for the switch to be flipped again. If the user turns it on
        // and then off, the run for "on" stops here once its caller reports it outdated, before it
        // can write formats over those of the newer run. Keep this check after the last await that
        // precedes the profile change.
        if (!stillCurrent()) co_return;
        co_await syncSurfaceProfileHdrFormats(DeviceProfileHolder::instance(), choice.path, fetchLog);
    };
}

// Looks a box up without opening it. Readiness is tested first, so the box store is not asked
// about a name before it is set up. Null means the caller should leave its override out.
std::shared_ptr<Box> openedBox(const QString& name) {
    if (!appStoreReady() || !appBoxStore().isOpen(name)) return nullptr;
    return appBoxStore().box(name);
}

}  // namespace

std::vector<Override> peerLinkOverrides() {
    std::vector<Override> overrides;
    overrides.push_back(p2pServiceProvider.overrideWith([](Ref ref) -> std::shared_ptr<P2pService> {
        NativeP2pServiceDeps deps = ref.read(nativeP2pServiceDepsProvider);
        // The log hook has to be in place before the service is built from `deps` below. The sink
        // is looked up for each payload, so one installed later still receives lines; with no sink
        // the payload is dropped.
        deps.nativeLog = [](const QString& payload) {
            if (LogSink* sink = LogSink::instance()) sink->recordNativeEvent(payload);
        };
        auto service = std::make_shared<NativeP2pService>(deps);
        // The dispose callback holds the service weakly, so registering it does not prolong the
        // service's life. If the last owner is already gone, the lock fails and nothing is
        // disposed.
        std::weak_ptr<NativeP2pService> weak = service;
        ref.onDispose([weak] {
            if (auto s = weak.lock()) s->dispose();
        });
        return service;
    }));
    overrides.push_back(pairingServiceProvider.overrideWith([](Ref ref) -> std::shared_ptr<PairingService> {
        // Pairing takes its peer service from the provider overridden above, so it works over that
        // native service and does not build another.
        return std::make_shared<P2pPairingService>(ref.read(p2pServiceProvider), &defaultRelayApiClient);
    }));
    overrides.push_back(mediaProxyProvider.overrideWith([](Ref ref) -> std::shared_ptr<MediaProxy> {
        return ref.watch(localProxyServiceProvider);
    }));
    overrides.push_back(nodeRegistrationsProvider.overrideWith(
        [] { return std::static_pointer_cast<NodeRegistrations>(std::make_shared<OwnServerNodeRegistrations>()); }));
    return overrides;
}

namespace {

std::vector<Override> videoOutputOverrides(ProviderContainer*& (*container)()) {
    std::vector<Override> overrides;
    overrides.push_back(videoOutputSettingsProvider.overrideWith(
        [](Ref ref) {
            return storedVideoOutputSettings(ref.read(coreSettingsServiceProvider), ref.read(installedVersionReaderProvider));
        }));
    // Only the function pointer is passed on here. It is first called when a follow-up runs, by
    // which time the container can exist.
    overrides.push_back(videoOutputFollowUpProvider.overrideWith(
        [container](Ref ref) { return videoOutputFollowUp(ref, container); }));
    return overrides;
}

}  // namespace

// The name is taken by value because this is a coroutine: the copy lives in its frame across the
// wait for the store. Setting up the store is awaited on each call, so callers need not have done
// it themselves.
QCoro::Task<std::shared_ptr<Box>> openStoreBox(QString name) {
    co_await initAppStore();
    co_return appBoxStore().open(name);
}

std::vector<Override> applicationServices(ProviderContainer*& (*application)()) {
    std::vector<Override> overrides;
    overrides.push_back(sourceStoreProvider.overrideWith([](Ref) -> QCoro::Task<std::shared_ptr<SourceStore>> {
        // Named: g++ 12 destroys a converted temporary argument of a coroutine twice.
        const QString name = QLatin1String(PersistentSourceStore::boxName);
        co_return std::make_shared<PersistentSourceStore>(co_await openStoreBox(name));
    }));
    overrides.push_back(playbackProgressBoxProvider.overrideWith(
        [](Ref) {
            const QString name = QLatin1String(PersistentPlaybackProgressStore::boxName);
            return openStoreBox(name);
        }));
    overrides.push_back(playbackMemoryBoxProvider.overrideWith([](Ref) -> QCoro::Task<std::shared_ptr<Box>> {
        // The two functions below reach the box store directly, not through `openStoreBox`, so the
        // store must be set up first. They are given separately so that the opener can delete the
        // box's file as well as open it.
        co_await initAppStore();
        const QString name = QStringLiteral("playback_memory");
        co_return openPlaybackMemoryBox([name] { return appBoxStore().open(name); },
                                        [name] { appBoxStore().deleteFromDisk(name); });
    }));
    // This box and the four after it are looked up now, while the list is built. Start-up must
    // have opened them before this call: one opened later is not picked up, and its provider keeps
    // its own default.
    if (auto index = openedBox(QStringLiteral("files_index"))) {
        overrides.push_back(filesIndexBoxProvider.overrideWithValue(index));
    }
    if (auto peerSync = openedBox(QLatin1String(PersistentPeerSyncStore::boxName))) {
        overrides.push_back(peerSyncBoxProvider.overrideWithValue(peerSync));
    }
    if (auto revisions = openedBox(QLatin1String(PersistentPeerFilesRevisions::boxName))) {
        overrides.push_back(peerFilesRevisionsBoxProvider.overrideWithValue(revisions));
    }
    if (auto lentIndex = openedBox(QLatin1String(BoxPeerFilesStore::boxName))) {
        overrides.push_back(peerFilesIndexBoxProvider.overrideWithValue(lentIndex));
    }
    if (auto mediaInfo = openedBox(QStringLiteral("files_media_info"))) {
        // The cache object is created here around the open box, and this one instance is the
        // provider's value.
        overrides.push_back(filesMediaInfoCacheProvider.overrideWithValue(std::make_shared<FilesMediaInfoCache>(mediaInfo)));
    }
    overrides.push_back(filesKitProvider.overrideWithValue(makeFilesKit()));
    overrides.push_back(jellyfinKitProvider.overrideWithValue(makeJellyfinKit()));
    overrides.push_back(jellyfinIdentityOverride());
    overrides.push_back(plexKitProvider.overrideWithValue(makePlexKit()));
    overrides.push_back(plexIdentityOverride());
    overrides.push_back(stashKitProvider.overrideWithValue(makeStashKit()));
    overrides.push_back(plexHomeOpenerProvider.overrideWithValue(plexHomeSheetOpener()));
    overrides.push_back(tavroKitProvider.overrideWithValue(makeTavroKit()));
    overrides.push_back(accountCleanupProvider.overrideWith([](Ref ref) -> std::shared_ptr<AccountCleanup> {
        // The files cleanup is given the downloads cleanup to work with, so one provider covers
        // both when an account is removed.
        return std::make_shared<FilesAccountCleanup>(ref, std::make_shared<DownloadAccountCleanup>(ref.container()));
    }));
    overrides.push_back(downloadFootprintQueryProvider.overrideWith(
        [](Ref ref) { return downloadServiceFootprint(ref.container()); }));
    overrides.push_back(peerFilesSourcesOverride());
    // The cast services get the opener itself, not an open box, so they can open boxes by name
    // when they need them. Each group returns a fresh vector that lives until its loop ends, which
    // is why its entries can be moved out.
    for (Override& o : castServices(&openStoreBox)) overrides.push_back(std::move(o));
    for (Override& o : videoOutputOverrides(application)) overrides.push_back(std::move(o));
    for (Override& o : peerLinkOverrides()) overrides.push_back(std::move(o));
    for (Override& o : peerSyncOverrides()) overrides.push_back(std::move(o));
    overrides.push_back(backupControllerProvider.overrideWith(&buildBackupController));
    overrides.push_back(backupPairingHooksProvider.overrideWith(&buildBackupPairingHooks));
    for (Override& o : peerFilesOverrides()) overrides.push_back(std::move(o));
    overrides.push_back(loadContentNavigatorOverride());
    return overrides;
}

}  // namespace tavro
