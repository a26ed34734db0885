/*
 * Builds the media source of a file account from the boxes, stores and services around it.
 * Start-up opens the library boxes and seeds the peer-sync store; the index and progress providers
 * fail until their storage is open, and the storage check turns such a failure into a plain no.
 * For each source the builder picks a backend from the account id and connections, hands one
 * shared index to matcher and source, and subscribes to reconnect signals before starting the
 * first probe and scan. Account removal goes through the cleanup class, which passes part of the
 * work to an inner one.
 */
#include "player/core/sources/files/files_providers.h"

#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/media_probe.h"
#include "player/core/queries/invalidator.h"
#include "player/core/relay/relay_settings.h"
#include "player/core/sources/files/backend/local_path_backend.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_media_info_cache.h"
#include "player/core/sources/files/peer_files_sources.h"
#include "player/core/sources/files/peer_sync_seed.h"
#include "player/core/sources/reconnect/connection_refresh_bus.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box_store.h"

#include <QDebug>
#include <QPointer>

namespace tavro {

namespace {

// A backend for storage this build cannot reach: every call fails.
class UnavailableBackend : public FileSystemBackend {
public:
    // The `co_return` after the throw is never reached, but it makes each method a coroutine. The
    // failure is therefore stored in the task and surfaces when the caller awaits it, as with a
    // backend that really tried, instead of escaping from the call itself.
    QCoro::Task<QList<FileEntry>> list(QString) override { throw failure(); co_return {}; }
    QCoro::Task<std::optional<FileEntry>> stat(QString) override { throw failure(); co_return std::nullopt; }
    QCoro::Task<void> probe() override { throw failure(); co_return; }
    QCoro::Task<PlayableFile> playable(QString) override { throw failure(); co_return {}; }

private:
    static BackendFailure failure() {
        return BackendFailure::unreachable(QStringLiteral("this kind of storage is not part of this build"));
    }
};

// Turns a failed open into a logged null, so callers can assign the result directly and must test
// the box before using it.
std::shared_ptr<Box> openOptional(BoxStore& store, const QString& name, const char* logText) {
    try {
        return store.open(name);
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromLatin1(logText) + QString::fromUtf8(e.what());
        return nullptr;
    }
}

}  // namespace

FilesLibraryBoxes openFilesLibraryBoxes(BoxStore& store) {
    FilesLibraryBoxes boxes;
    // Pairs each box name with the field it fills, so the loop can open, assign and report in one
    // place. The array order is the opening order.
    const std::pair<const char*, std::shared_ptr<Box> FilesLibraryBoxes::*> required[] = {
        {"files_index", &FilesLibraryBoxes::index},
        {"playback_progress", &FilesLibraryBoxes::progress},
        {"peer_sync", &FilesLibraryBoxes::peerSync},
    };
    for (const auto& [name, member] : required) {
        try {
            boxes.*member = store.open(QString::fromLatin1(name));
        } catch (const std::exception& e) {
            // The error takes a copy of the boxes filled so far. If "playback_progress" fails, the
            // copy holds `index` while `progress` and `peerSync` are still null, and the message
            // starts with "playback_progress: ".
            throw FilesLibraryBoxesError(std::string(name) + ": " + e.what(), boxes);
        }
    }
    // Seeding needs all three required boxes, so it comes after the loop. It has its own try block
    // because a failed seed must not stop start-up: the boxes are open and are still returned.
    try {
        PersistentPlaybackProgressStore progress(boxes.progress);
        PersistentPeerSyncStore sync(boxes.peerSync);
        seedPeerSyncStoreIfNeeded(*boxes.index, progress, sync, QDateTime::currentMSecsSinceEpoch());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[FilesSource] Seeding the peer-sync store failed: ") +
                                    QString::fromUtf8(e.what());
    }
    boxes.peerFilesRevisions = openOptional(store, QStringLiteral("peer_files_revisions"),
                                            "[FilesSource] Peer files revisions box did not open: ");
    boxes.peerFilesIndex =
        openOptional(store, QStringLiteral("peer_files_index"), "[FilesSource] Peer files copies box did not open: ");
    boxes.mediaInfo =
        openOptional(store, QStringLiteral("files_media_info"), "[FilesSource] Media info cache box did not open: ");
    return boxes;
}

std::shared_ptr<FileLibraryIndex> _buildFilesIndex(Ref ref, const QString& accountId) {
    // Watching the box, not just reading it, ties the index to it: a replaced box leads to a new
    // index.
    return std::make_shared<FileLibraryIndex>(ref.watch(filesIndexBoxProvider), accountId);
}

std::shared_ptr<PlaybackProgressStore> _readFilesProgressStore(Ref ref) {
    const auto store = ref.watch(playbackProgressStoreProvider);
    // A store that has no value yet and one whose value is null are treated alike, so whoever gets
    // past this line holds a non-null store.
    if (!store.hasValue() || !store.value()) throw std::logic_error("the box playback_progress is not open");
    return store.value();
}

bool _filesStorageOpen(Ref ref) {
    try {
        // Both values are dropped; the calls matter because they throw when the storage is
        // missing. Watching them also lets the answer change once the boxes are put in place.
        ref.watch(filesIndexBoxProvider);
        ref.watch(filesProgressStoreProvider);
        return true;
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[FilesSource] Files library storage is not open: ") +
                                    QString::fromUtf8(e.what());
        return false;
    }
}

// Picks the backend by the first rule that fits: lent account, local folders, then remote. Every
// path ends in a non-null backend, with UnavailableBackend standing in when a builder returns
// null.
std::shared_ptr<FileSystemBackend> defaultFilesBackend(Ref ref, const Source& source) {
    const QString accountId = source.account.id;
    // This test has to come before the one for empty connections. A lent account without stored
    // connections would otherwise be taken for local folders and read paths on this device.
    if (isPeerFilesAccountId(accountId)) {
        if (auto backend = ref.read(peerFilesBackendBuilderProvider)(ref, source)) return backend;
        return std::make_shared<UnavailableBackend>();
    }
    if (accountId == kLocalFilesAccountId || source.server.connections.empty()) {
        auto index = ref.read(filesIndexProvider(accountId));
        // The closure shares ownership of the index and copies the roots on each call, so a folder
        // added later is seen without building a new backend.
        return std::make_shared<LocalFoldersBackend>([index] {
            const auto& roots = index->roots();
            return QList<LibraryRoot>(roots.begin(), roots.end());
        });
    }
    // Two things can be absent here: the builder function itself may be empty, or it may return
    // null for this source. Both fall through to UnavailableBackend.
    if (auto remote = ref.read(filesRemoteBackendProvider))
        if (auto backend = remote(ref, source)) return backend;
    return std::make_shared<UnavailableBackend>();
}

// Gathers the parts, creates the source, connects the signals and only then starts the probe and
// scan. Returns null for a lent account with no stored copy; this happens before anything is
// connected, so there is nothing to undo.
std::shared_ptr<MediaSource> buildFilesSource(Ref ref, const Source& source, std::function<void()> onUnauthorized) {
    const QString accountId = source.account.id;
    const SourceId sourceId = source.id();
    const bool lent = isPeerFilesAccountId(accountId);
    // A lent account reads the copy pulled from its lender, and is built
    // again over each new copy.
    auto index = lent ? ref.watch(peerFilesIndexProvider(accountId)) : ref.read(filesIndexProvider(accountId));
    if (!index) {
        qInfo().noquote() << QStringLiteral("[FilesSource] %1 is lent by a paired device and no copy of it is stored")
                                 .arg(sourceId.value);
        return nullptr;
    }
    // These services are read, not watched, so a change in one of them does not rebuild the
    // source. Of the providers used directly here, only the lent copy's index is watched.
    auto progress = ref.read(filesProgressStoreProvider);
    auto relay = ref.read(relayTmdbProvider);
    auto invalidator = ref.read(invalidatorProvider);
    auto sync = ref.read(peerSyncStoreProvider);
    auto names = ref.read(mediaNamesProvider);
    auto notify = ref.read(peerSyncNotifyProvider);
    auto bump = ref.read(peerFilesRevisionBumpProvider);
    Clock* clock = ref.read(filesClockProvider);

    FileMatcher::Hooks hooks;
    // The hooks capture the services and ids they need instead of `ref`, so they do not depend on
    // the provider entry still being mounted.
    hooks.onChanged = [invalidator, sourceId]() { return invalidator->invalidate(groupLandedTargets(sourceId)); };
    hooks.onLibraryChanged = [bump, accountId]() { return bump(accountId); };
    hooks.onSyncChanged = notify;
    auto matcher = std::make_shared<FileMatcher>(index, names, relay, progress, sync, sourceId, lent, hooks, *clock);

    auto bus = ref.read(connectionRefreshBusProvider);
    // `onDispose` must be part of `parts` before the source exists, while the connections can only
    // be made afterwards. Both sides therefore share these heap-held handles: the closure takes
    // them empty and the connects below fill them in.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto lenderConnections = std::make_shared<QList<QMetaObject::Connection>>();

    FilesMediaSource::Parts parts;
    parts.source = source;
    parts.backend = ref.read(filesBackendBuilderProvider)(ref, source);
    parts.index = index;
    parts.matcher = matcher;
    parts.progress = progress;
    parts.relay = relay;
    parts.peerSync = sync;
    if (lent) {
        parts.lent = true;
        parts.accountKey = peerFilesHostAccountId(accountId);
        // For a lent account `parts.index` is the copy pulled from the lender. This is a second
        // index, taken from filesIndexProvider under the same account id, as an own account's main
        // index would be.
        parts.watchMarks = ref.read(filesIndexProvider(accountId));
        ProviderContainer* container = &ref.container();
        // The name is looked up at each call, so it follows the current list of shared accounts
        // and becomes nullopt once this account has left it. The container is held by plain
        // pointer and must outlive the closure.
        parts.peerName = [container, accountId]() -> std::optional<QString> {
            for (const PeerSharedAccount& shared : container->read(peerFilesAccountsProvider))
                if (shared.localAccountId() == accountId) return shared.deviceName;
            return std::nullopt;
        };
        parts.refreshPeer = [client = ref.read(peerFilesClientProvider)](QString nodeId) {
            spawnGuarded(QStringLiteral("lent files refresh"), client->refresh(nodeId));
        };
    }
    parts.probe = ref.read(mediaProbeProvider);
    parts.mediaInfoCache = ref.read(filesMediaInfoCacheProvider);
    parts.invalidate = [invalidator](std::vector<InvalidationTarget> targets) {
        return invalidator->invalidate(std::move(targets));
    };
    parts.localMutation = notify;
    parts.unauthorized = std::move(onUnauthorized);
    // The slots below are connected without a receiver object, so Qt does not drop them when the
    // source goes away; they have to be disconnected by hand. The closure holds only the handles,
    // not the source, which avoids an ownership cycle.
    parts.onDispose = [connection, lenderConnections] {
        QObject::disconnect(*connection);
        for (const QMetaObject::Connection& lender : *lenderConnections) QObject::disconnect(lender);
    };
    // Put together once per build, so the source keeps this origin for as long as it lives.
    parts.artworkOrigin = relayOrigin() + QStringLiteral("/tmdb/image");
    parts.clock = clock;
    auto media = FilesMediaSource::create(std::move(parts));

    // The slots hold the source weakly. A strong pointer would let the long-lived signal senders
    // keep a source alive after its last user has let go of it.
    std::weak_ptr<FilesMediaSource> weak = media;
    Ref entry = ref;
    *connection = QObject::connect(bus.get(), &ConnectionRefreshBus::events, [weak, entry, sourceId, index](auto) {
        auto source = weak.lock();
        if (!source) return;
        spawnGuarded(QStringLiteral("files source probe"), [source]() { return source->probe(); });
        // The probe needs only the source, but the scan works through the provider entry, which
        // may already be unmounted while someone still holds the source.
        if (entry.mounted()) scanFilesIfDue(entry, sourceId, *index);
    });
    // A lent folder is reachable while its lender is connected. The probe
    // of its first build often runs before the link is up (a start from
    // the stored copy): the lender connecting later judges it again, and a
    // lender that answers this device's pulls is reachable however the
    // link was judged before.
    const QString lender = lent ? source.server.machineIdentifier.value_or(QString()) : QString();
    // Stays empty for an own account and for a lent one without a machine identifier; the lender
    // signals are then not connected at all.
    if (!lender.isEmpty()) {
        // Node ids are compared without regard to case, so "AB12" and "ab12" name the same lender.
        // Signals about other peers are ignored.
        const auto isLender = [lender](const QString& node) { return node.compare(lender, Qt::CaseInsensitive) == 0; };
        if (const auto peers = ref.read(peerConnectedProvider))
            *lenderConnections << QObject::connect(peers.get(), &PeerConnections::connected, [weak, isLender](const QString& node) {
                auto source = weak.lock();
                if (!source || !isLender(node)) return;
                spawnGuarded(QStringLiteral("lent files probe"), [source]() { return source->probe(); });
            });
        if (const auto client = ref.read(peerFilesClientProvider))
            *lenderConnections << QObject::connect(client.get(), &PeerFilesClient::lenderAnswered, [weak, isLender](const QString& node) {
                auto source = weak.lock();
                // An answer is proof enough, so reachability is reported directly, with no failure
                // attached and without another probe.
                if (source && isLender(node)) source->reportReachability(std::nullopt);
            });
    }
    spawnGuarded(QStringLiteral("files source probe"), [media]() { return media->probe(); });
    scanFilesOnOpen(ref, sourceId);
    return media;
}

QCoro::Task<void> FilesAccountCleanup::forgetPeerFiles(QString accountId) {
    // The bump is awaited before the inner cleanup forgets the account. `accountId` is copied for
    // the first call and moved only into the last one.
    const PeerFilesRevisionBump bump = ref_.read(peerFilesRevisionBumpProvider);
    co_await bump(accountId);
    co_await inner_->forgetPeerFiles(std::move(accountId));
}

QCoro::Task<void> closeRemovedFilesAccount(Ref ref, QString accountId) {
    if (!isSmbAccountId(accountId)) co_return;
    try {
        // The provider read sits inside the try block too, so a closer that cannot be obtained is
        // logged just like a close that fails, and neither reaches the caller.
        auto close = ref.read(smbAccountCloserProvider);
        co_await close(accountId);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[FilesSource] Could not close the SMB account: ") +
                                    describeException(std::current_exception());
    }
}

QCoro::Task<void> FilesAccountCleanup::dropFilesIndex(QString accountId) {
    ref_.read(filesIndexProvider(accountId))->clear();
    // The media info cache is optional; when present, only this account's entries are removed.
    if (auto cache = ref_.read(filesMediaInfoCacheProvider)) cache->clearAccount(accountId);
    co_return;
}

QCoro::Task<void> FilesAccountCleanup::closeRemovedFilesAccount(QString accountId) {
    // The `tavro::` prefix is needed: inside the class the member of the same name hides the free
    // function, and its single parameter would not match this call.
    co_await tavro::closeRemovedFilesAccount(ref_, accountId);
}

// The kit keeps no state of its own; each call works on the `ref` it is given.
std::shared_ptr<const FilesKit> makeFilesKit() {
    auto kit = std::make_shared<FilesKit>();
    kit->storageOpen = [](Ref ref) { return ref.read(filesStorageOpenProvider); };
    kit->build = [](Ref ref, Source source, std::function<void()> onUnauthorized) {
        return buildFilesSource(ref, source, std::move(onUnauthorized));
    };
    return kit;
}

// This default only throws. Until start-up replaces it, the error travels through
// filesIndexProvider to _filesStorageOpen, which answers false. The explicit return type is
// required because a body that only throws would be deduced as void.
const Provider<std::shared_ptr<Box>> filesIndexBoxProvider{
    "filesIndexBoxProvider", [](Ref) -> std::shared_ptr<Box> {
        throw std::logic_error("the box files_index is not open");
    }};

const ProviderFamily<Provider<std::shared_ptr<FileLibraryIndex>>, QString> filesIndexProvider{
    "filesIndexProvider", &_buildFilesIndex};

const Provider<std::shared_ptr<PlaybackProgressStore>> filesProgressStoreProvider{
    "filesProgressStoreProvider", &_readFilesProgressStore};

const Provider<bool> filesStorageOpenProvider{"filesStorageOpenProvider", &_filesStorageOpen};

// Hands out a function instead of a backend, so the choice can be replaced in the container
// without touching buildFilesSource.
const Provider<FilesBackendBuilder> filesBackendBuilderProvider{
    "filesBackendBuilderProvider", [](Ref) { return FilesBackendBuilder(&defaultFilesBackend); }};

const Provider<FilesBackendBuilder> filesRemoteBackendProvider{
    "filesRemoteBackendProvider", [](Ref) { return FilesBackendBuilder(&remoteFilesBackend); }};

const Provider<SmbAccountCloser> smbAccountCloserProvider{
    "smbAccountCloserProvider", [](Ref ref) -> SmbAccountCloser {
        // The lambda is a coroutine, and `native` lives in the function object, not in the
        // coroutine's frame. The caller must keep the function alive until the task is done, as
        // closeRemovedFilesAccount does with its local `close`.
        return [native = ref.read(smbNativeProvider)](QString accountId) -> QCoro::Task<void> {
            co_await native->closeAccount(accountId);
        };
    }};

}  // namespace tavro
