/*
 * Wires casting into the application's provider container: castServices returns the overrides, and
 * the helpers above it build what those overrides hand out. The session manager is the centre. It
 * awaits the store of the saved cast, takes the LAN backend once, and reaches the peer backend,
 * source bindings and own-server dependencies through callbacks that look them up when called. Its
 * session changes are republished through castSessionProvider. The callbacks hold a raw container
 * pointer, so the container has to outlive whatever keeps them.
 */
#include "player/presentation/app/cast_providers.h"

#include "packages/beamlane/src/protocols/dlna/dlna_discovery_provider.h"
#include "player/core/cast/lan_cast_backend.h"
#include "player/core/cast/mdns_chromecast_discovery.h"
#include "player/core/cast/tavro_cast_backend.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/remote/ambient_targets.h"
#include "player/core/remote/merged_roster.h"
#include "player/core/media_session/local_playback.h"
#include "player/core/p2p/media_proxy.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/player/player_exit_guard.h"
#include "player/core/router/legacy_routes.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/cast/files_cast_bridge.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/clock_providers.h"
#include "player/presentation/screens/player/session/playback_session_factory.h"
#include "player/presentation/widgets/cast/cast_actions.h"

#include <QDebug>

namespace tavro {

namespace {


// Turns a failed lookup into null, so callers need a check and not a handler. Only exceptions
// derived from std::exception are swallowed; others still propagate.
std::shared_ptr<MediaSource> mediaSourceOf(ProviderContainer* container, const SourceId& id) {
    try {
        return container->read(mediaSourceProvider(id));
    } catch (const std::exception&) {
        return nullptr;  // not configured, or it cannot be built
    }
}

// A free function and not a coroutine lambda: the holder pointer is a parameter, so it is copied
// into the coroutine frame, whereas a lambda's capture could be gone by the time the task resumes.
QCoro::Task<std::optional<DeviceProfile>> settledProfile(DeviceProfileHolder* holder) {
    co_return co_await holder->settled();
}

// Has no co_await, so it never suspends; it is a coroutine only to return the Task that
// parts.bindSource hands on. The lookup's callbacks read the sources, gated ids, files bridge and
// proxy when called, while the profile holder is read once, here.
QCoro::Task<std::shared_ptr<SourceCastBinding>> bindSource(ProviderContainer* container, SourceCastContent content) {
    SourceCastLookup lookup;
    lookup.mediaSource = [container](const SourceId& id) { return mediaSourceOf(container, id); };
    lookup.gatedSourceIds = [container] { return container->read(gatedSourceIdsProvider); };
    lookup.context.filesBridge = [container] { return container->read(filesCastBridgeProvider); };
    DeviceProfileHolder* holder = container->read(deviceProfileHolderProvider);
    lookup.context.profileSettler = [holder] { return settledProfile(holder); };
    lookup.context.proxy = [container] { return container->read(mediaProxyProvider); };
    co_return std::make_shared<SessionSourceCastBinding>(bindSourceCast(lookup, content));
}

// Gives nullopt both when the client is gone and when renewing the token throws, so a caller
// cannot tell the two apart. Locking into a local keeps the client alive across the await.
QCoro::Task<std::optional<QString>> mediaTokenOf(std::weak_ptr<TavroClient> weak) {
    auto client = weak.lock();
    if (!client) co_return std::nullopt;
    try {
        co_return co_await client->ensureValidMediaToken();
    } catch (...) {
        co_return std::nullopt;
    }
}

// The shared pointer declared in the condition lives until the await is over, so the proxy cannot
// go away halfway through the switch.
QCoro::Task<void> setLanAccessOf(ProviderContainer* container, bool on) {
    // Without the local streaming proxy there is no LAN listener to switch;
    // routes that would need it resolve to none.
    if (auto proxy = container->read(mediaProxyProvider)) co_await proxy->setLanAccess(on);
}

QCoro::Task<std::shared_ptr<CastSessionManager>> buildManager(Ref ref) {
    ProviderContainer* container = &ref.container();
    // The one dependency that is watched: a new store rebuilds the manager. The others are taken
    // with read, so a change in them does not replace a manager that may have a cast running.
    std::shared_ptr<CastSessionStore> store = co_await ref.watchFuture(castSessionStoreProvider);
    CastSessionManagerParts parts;
    parts.lan = container->read(castBackendProvider);
    parts.bindSource = [container](SourceCastContent content) { return bindSource(container, std::move(content)); };
    parts.tavroDeps = [container](SourceId id) { return tavroCastDepsFor(container, std::move(id)); };
    // The peer backend comes and goes with the peer service; without it peer
    // targets are refused as not ready.
    parts.peer = [container] { return container->read(peerCastBackendProvider); };
    parts.setLanAccess = [container](bool on) { return setLanAccessOf(container, on); };
    parts.store = std::move(store);
    parts.instanceIdOfSource = &tavroInstanceIdOfSource;
    parts.clock = container->read(clockProvider);
    auto manager = std::make_shared<DefaultCastSessionManager>(std::move(parts));
    auto notifier = container->notifier(castSessionProvider);
    // Publishes the starting state by hand, because the connection below passes on only the
    // changes that come after it.
    notifier->publish(manager->session());
    QObject::connect(manager.get(), &DefaultCastSessionManager::sessionChanged, manager.get(),
                     [container](const std::optional<CastSession>& session) {
                         container->notifier(castSessionProvider)->publish(session);
                     });
    // Weak, because the exit guard and the dispose callback both store lambdas that hold it; a
    // shared pointer there would keep the manager alive for as long as they are kept.
    std::weak_ptr<DefaultCastSessionManager> weak = manager;
    // Quitting leaves a cast playing; the item's source hears where it had
    // got to, and the exit waits for that.
    auto quitting = PlayerExitGuard::instance().registerRelease([weak]() -> QCoro::Task<void> {
        // The locked pointer stays in the coroutine frame, so the manager survives until the
        // position is saved.
        if (auto m = weak.lock()) co_await m->saveReachedPosition();
    });
    // Unregisters first, so an exit that starts later does not ask a disposed manager to save.
    ref.onDispose([weak, quitting] {
        quitting->unregister();
        if (auto m = weak.lock()) m->dispose();
    });
    co_return manager;
}

// The opener is taken by value and so stays in the frame while the box opens. An exception from it
// is caught neither here nor in buildManager, so a box that fails to open fails the session
// manager too.
QCoro::Task<std::shared_ptr<CastSessionStore>> openCastSessionStore(ProviderContainer* container,
                                                                    CastBoxOpener openBox) {
    const QString name = PersistentCastSessionStore::boxName;
    std::shared_ptr<Box> box = co_await openBox(name);
    // Read when a stored record needs it, so a migrated id is the one used.
    co_return std::make_shared<PersistentCastSessionStore>(
        std::move(box), [container] { return container->read(legacyTavroSourceIdProvider); });
}

}  // namespace

QCoro::Task<std::shared_ptr<TavroCastDeps>> tavroCastDepsFor(ProviderContainer* container, SourceId sourceId) {
    // The cast gives null for a null pointer as well, so the check below covers both a source that
    // cannot be built and one of another kind. Callers get null dependencies in either case.
    auto source = std::dynamic_pointer_cast<TavroSource>(mediaSourceOf(container, sourceId));
    if (!source) co_return std::shared_ptr<TavroCastDeps>();
    std::shared_ptr<TavroClient> client = source->client();
    const TavroCredentials credentials = co_await client->credentials();
    std::shared_ptr<MediaProxy> proxy = container->read(mediaProxyProvider);
    // This id goes to tavroProxyBase, into the bridge address and to stop, and has to be the same
    // in all three.
    const QString target = source->source().account.id;
    auto streaming = std::make_shared<TavroCastStreamingSessionService>(client);
    const bool peerLinked = credentials.nodeAddr.has_value();
    // Awaited for its effect on the proxy; any result is dropped. The streaming service's address
    // is passed as the owner, and release below names the same owner and target.
    if (peerLinked && proxy) co_await tavroProxyBase(proxy, credentials, streaming.get(), target);

    auto deps = std::make_shared<TavroCastDeps>();
    deps->progress = ProgressService::create(client);
    deps->streaming = streaming;
    std::weak_ptr<TavroClient> weakClient = client;
    std::weak_ptr<MediaProxy> weakProxy = proxy;
    const std::optional<QString> serverUrl = credentials.serverUrl;
    std::weak_ptr<TavroCastStreamingSessionService> weakStreaming = streaming;
    // Each call makes a new resolver from the peer link and server address as they were when these
    // dependencies were built, so changed credentials need new dependencies. The media token and
    // bridge base go through callbacks instead and are fetched when asked for.
    deps->makeResolver = [peerLinked, serverUrl, weakClient, weakProxy, target, weakStreaming] {
        CastRouteResolver::BridgeBaseProvider bridgeBase = [weakProxy, target]() -> std::optional<QString> {
            auto p = weakProxy.lock();
            if (!p) return std::nullopt;
            const std::optional<QString> lan = p->lanBaseUrl();
            if (!lan) return std::nullopt;
            // With the account id mhome1 this appends /t/mhome1 to the proxy's LAN base.
            return *lan + QStringLiteral("/t/") + target;
        };
        return std::make_shared<CastRouteResolver>(
            peerLinked, serverUrl, [weakClient] { return mediaTokenOf(weakClient); }, std::move(bridgeBase),
            weakStreaming.lock());
    };
    // The same condition as for the tavroProxyBase call, so release is set only when that call was
    // made.
    if (peerLinked && proxy) {
        // Used as an identity and not dereferenced here. deps->streaming keeps the service alive,
        // so no other object can take this address while the dependencies exist.
        const ProxyOwner owner = streaming.get();
        deps->release = [weakProxy, owner, target]() -> QCoro::Task<void> {
            if (auto p = weakProxy.lock()) p->stop(owner, target);
            co_return;
        };
    }
    co_return deps;
}

namespace {

QCoro::Task<QStringList> otherOnlineNodes(MergedRoster roster, QString own) {
    QStringList ids;
    // Compared without regard to case, so an own id of ab12 also leaves out an entry listed as
    // AB12.
    for (const RemoteDeviceEntry& entry : co_await roster.onlineEntries())
        if (entry.nodeId.compare(own, Qt::CaseInsensitive) != 0) ids << entry.nodeId;
    co_return ids;
}

// Gives null while this device has no node id. The service, node id, roster and timer factory are
// watched, so a change in one of them leads to new targets.
std::shared_ptr<AmbientTargets> buildAmbientTargets(Ref ref) {
    std::shared_ptr<P2pService> service = ref.watch(p2pServiceProvider);
    const std::optional<QString> nodeId = watchNodeIdOf(ref, service);
    if (!nodeId) return nullptr;
    MergedRoster roster = ref.watch(mergedRosterProvider);
    const QString own = *nodeId;
    // The sweep may outlive these targets (a new roster rebuilds them
    // meanwhile): its roster and node id live in its own frame.
    PeerAmbientTargets::Candidates candidates = [roster, own] { return otherOnlineNodes(roster, own); };
    auto transport = std::make_shared<PeerServiceControlTransport>(service);
    TimerFactory* timers = ref.watch(timerFactoryProvider);
    PeerAmbientTargets::Probe probe = [transport, timers](QString id) {
        return probeTavroNodeState(transport, std::move(id), *timers);
    };
    auto targets = std::make_shared<PeerAmbientTargets>(std::move(candidates), std::move(probe), *timers);
    // A device that stopped is offered again when it plays next.
    ProviderContainer* container = &ref.container();
    const QMetaObject::Connection forgetDismissalsOnStop =
        QObject::connect(targets.get(), &PeerAmbientTargets::stopped, targets.get(), [container](const QString& id) {
            container->notifier(ambientDismissalsProvider)->forgetNode(id);
        });
    std::weak_ptr<PeerAmbientTargets> weak = targets;
    // Disconnects before disposing, so a stopped signal raised during dispose no longer reaches
    // the dismissals.
    ref.onDispose([weak, forgetDismissalsOnStop] {
        QObject::disconnect(forgetDismissalsOnStop);
        if (auto t = weak.lock()) t->dispose();
    });
    return targets;
}

}  // namespace

// Apart from the capabilities, which are a fixed value, each entry carries a function that builds
// its object for the container. To replace one of these services, put the other override in front
// of this list, since the first for a provider counts.
std::vector<Override> castServices(CastBoxOpener openBox) {
    std::vector<Override> overrides;
    overrides.push_back(castCapabilitiesProvider.overrideWithValue(CastCapabilities::forCurrentPlatform()));
    overrides.push_back(castBackendProvider.overrideWith([](Ref ref) -> std::shared_ptr<CastBackend> {
        // Kept in a variable because the refused signal is connected after the backend exists. The
        // backend is that connection's context object, so Qt drops the connection with it and the
        // raw pointer in the lambda is not used afterwards.
        auto* chromecasts = new MdnsChromecastDiscovery();
        auto backend = std::make_shared<LanCastBackend>(
            QList<beamlane::DeviceDiscoveryProvider*>{chromecasts, new beamlane::DlnaDiscoveryProvider()});
        std::weak_ptr<LanCastBackend> weak = backend;
        // A refused mDNS browse reaches the picker as a refused discovery.
        QObject::connect(chromecasts, &MdnsChromecastDiscovery::refused, backend.get(),
                         [raw = backend.get()](std::exception_ptr error) { raw->reportDiscoveryFailure(error); });
        // Disposes explicitly, since others may still hold the shared pointer when the provider
        // goes.
        ref.onDispose([weak] {
            if (auto b = weak.lock()) b->dispose();
        });
        return backend;
    }));
    overrides.push_back(peerCastBackendProvider.overrideWith([](Ref ref) -> std::shared_ptr<CastBackend> {
        std::shared_ptr<P2pService> service = ref.watch(p2pServiceProvider);
        const std::optional<QString> nodeId = watchNodeIdOf(ref, service);
        // Null until there is a node id. The id is watched, so the backend is built once one
        // appears, and the manager sees it because it reads this provider on each use.
        if (!nodeId) return nullptr;
        ProviderContainer* container = &ref.container();
        TavroCastBackend::Parts parts;
        parts.ownNodeId = *nodeId;
        parts.transport = std::make_shared<PeerServiceControlTransport>(service);
        // The roster is read per call and not watched, so a new roster does not rebuild the
        // backend. The local copy keeps it in the frame during the await.
        parts.entries = [container]() -> QCoro::Task<std::vector<RemoteDeviceEntry>> {
            MergedRoster roster = container->read(mergedRosterProvider);
            co_return co_await roster.entries();
        };
        parts.instancesOf = [container](QString nodeId) -> QCoro::Task<std::vector<SourceId>> {
            MergedRoster roster = container->read(mergedRosterProvider);
            co_return co_await roster.instancesOf(std::move(nodeId));
        };
        parts.clock = ref.watch(clockProvider);
        parts.timers = ref.watch(timerFactoryProvider);
        auto backend = std::make_shared<TavroCastBackend>(std::move(parts));
        std::weak_ptr<TavroCastBackend> weak = backend;
        ref.onDispose([weak] {
            if (auto b = weak.lock()) b->dispose();
        });
        return backend;
    }));
    overrides.push_back(ambientTargetsProvider.overrideWith(&buildAmbientTargets));
    overrides.push_back(castSessionStoreProvider.overrideWith(
        [openBox](Ref ref) { return openCastSessionStore(&ref.container(), openBox); }));
    overrides.push_back(castSessionManagerProvider.overrideWith(&buildManager));
    overrides.push_back(castDevicePickerProvider.overrideWith([](Ref ref) {
        ProviderContainer* container = &ref.container();
        return CastDevicePicker(
            [container](QObject* context, CastPickOptions options) {
                // The QPointer turns null if the context object is destroyed while the picker is
                // still being shown.
                return showCastDevicePicker(container, QPointer<QObject>(context), options);
            });
    }));
    overrides.push_back(filesCastBridgeProvider.overrideWith([](Ref ref) {
        auto bridge = std::make_shared<FilesCastBridge>();
        std::weak_ptr<FilesCastBridge> weak = bridge;
        ref.onDispose([weak] {
            if (auto b = weak.lock()) b->dispose();
        });
        return bridge;
    }));
    return overrides;
}

// The default when castServices is not among the overrides: it resolves to a null store, which
// buildManager hands to the manager unchanged.
const FutureProvider<std::shared_ptr<CastSessionStore>> castSessionStoreProvider{
    "castSessionStoreProvider", [](Ref) -> QCoro::Task<std::shared_ptr<CastSessionStore>> {
        co_return std::shared_ptr<CastSessionStore>();
    }};

}  // namespace tavro
