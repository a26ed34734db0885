#include "player/presentation/app/cast_providers.h"

#include "player/core/media_session/local_playback.h"
#include "player/core/cast/tavro_cast_backend.h"
#include "player/core/p2p/media_proxy.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/tavro/tavro_server_source.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/fakes/fake_cast.h"
#include "tests/fakes/scripted_tavro_client.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

CastDevice tv() { return CastDevice{QStringLiteral("tv"), QStringLiteral("Living room"), CastProtocolKind::dlna}; }

CastSession sessionIn(CastConnectionState state, bool withMedia) {
    CastSession session;
    session.device = tv();
    session.connectionState = state;
    if (withMedia)
        session.mediaInfo = CastMediaInfo{QStringLiteral("Film"), std::nullopt, std::chrono::seconds(60), {}};
    return session;
}

QCoro::Task<std::shared_ptr<Box>> openedBox(std::shared_ptr<Box> box) { co_return box; }

TEST(CastBarState, FollowsTheSessionElseTheChosenTargetBehindTheGate) {
    const CastDevice other{QStringLiteral("cc"), QStringLiteral("Kitchen"), CastProtocolKind::chromecast};
    const CastSession playing = sessionIn(CastConnectionState::connected, true);
    const CastSession stale = sessionIn(CastConnectionState::lost, true);
    struct Case {
        const char* name;
        CastBarInputs inputs;
        std::optional<CastBarState> expected;
    };
    const Case cases[] = {
        {"no receiver family", {false, true, playing, other, false}, std::nullopt},
        {"connecting", {true, true, sessionIn(CastConnectionState::connecting, true), other, false},
         CastBarConnecting{tv()}},
        {"connected, nothing loaded", {true, true, sessionIn(CastConnectionState::connected, false), {}, false},
         CastBarIdle{tv()}},
        {"connected with media", {true, true, playing, {}, false}, CastBarPlaying{playing}},
        {"lost with media", {true, true, stale, {}, false}, CastBarStale{stale}},
        {"lost, nothing loaded", {true, true, sessionIn(CastConnectionState::lost, false), {}, false},
         CastBarOffline{tv()}},
        // A running cast can be stopped from the bar without an own server,
        // and while this device also plays.
        {"session without an own server", {true, false, playing, {}, true}, CastBarPlaying{playing}},
        {"chosen target", {true, true, {}, other, false}, CastBarOffline{other}},
        {"chosen target without an own server", {true, false, {}, other, false}, std::nullopt},
        {"chosen target while playing here", {true, true, {}, other, true}, std::nullopt},
        {"nothing", {true, true, {}, {}, false}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(castBarStateFor(c.inputs), c.expected) << c.name;
}

TEST(CastBarState, ProviderFollowsLocalPlaybackAndTheTarget) {
    ProviderContainer container({castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, true}),
                                 hasTavroProvider.overrideWithValue(true)});
    std::vector<std::optional<CastBarState>> seen;
    auto bar = container.listen(castBarStateProvider, [&](const auto&, const std::optional<CastBarState>& state) {
        seen.push_back(state);
    });
    container.notifier(castTargetProvider)->choose(tv());
    container.notifier(localPlaybackActiveProvider)->acquire();
    container.notifier(castSessionProvider)->publish(sessionIn(CastConnectionState::connected, true));
    const std::vector<std::optional<CastBarState>> expected = {
        CastBarOffline{tv()}, std::nullopt, CastBarPlaying{sessionIn(CastConnectionState::connected, true)}};
    EXPECT_EQ(seen, expected);
}

TEST(ToggleCastPlayback, PausesWhatPlaysPlaysTheRestAndWaitsOutSyncing) {
    struct Case {
        CastPlaybackState state;
        bool syncing;
        int plays, pauses;
    };
    const Case cases[] = {
        {CastPlaybackState::playing, false, 0, 1}, {CastPlaybackState::paused, false, 1, 0},
        {CastPlaybackState::buffering, false, 1, 0}, {CastPlaybackState::idle, false, 1, 0},
        {CastPlaybackState::playing, true, 0, 0},   {CastPlaybackState::paused, true, 0, 0},
    };
    for (const Case& c : cases) {
        auto manager = std::make_shared<test::RecordingCastManager>();
        CastSession session = sessionIn(CastConnectionState::connected, true);
        session.playbackState = c.state;
        session.isSyncing = c.syncing;
        runTask(toggleCastPlayback(manager, session));
        EXPECT_EQ(manager->plays, c.plays) << int(c.state) << c.syncing;
        EXPECT_EQ(manager->pauses, c.pauses) << int(c.state) << c.syncing;
    }
}

struct Discovery {
    std::shared_ptr<test::FakeCastBackend> lan = std::make_shared<test::FakeCastBackend>();
    ProviderContainer container{{castBackendProvider.overrideWithValue(std::static_pointer_cast<CastBackend>(lan)),
                                 castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, true})}};
};

// Discovery runs exactly while watched; a refusal by the system is an error
// the picker can show, other backend failures are not.
TEST(CastDiscoveryProvider, ListsWhileWatchedAndReportsARefusal) {
    Discovery d;
    std::vector<AsyncValue<QList<CastDevice>>> seen;
    auto watch = d.container.listen(castDiscoveryProvider, [&](const auto&, const AsyncValue<QList<CastDevice>>& v) {
        seen.push_back(v);
    });
    Q_EMIT d.lan->run->devicesChanged({tv()});
    ASSERT_FALSE(seen.empty());
    ASSERT_TRUE(seen.back().valueOrNull());
    EXPECT_EQ(*seen.back().valueOrNull(), QList<CastDevice>{tv()});

    const std::size_t before = seen.size();
    Q_EMIT d.lan->failed(CastFailureKind::connectionLost);
    EXPECT_EQ(seen.size(), before);
    Q_EMIT d.lan->failed(CastFailureKind::discoveryDenied);
    ASSERT_TRUE(seen.back().hasError());
    try {
        std::rethrow_exception(seen.back().error());
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::discoveryDenied);
    }

    EXPECT_EQ(d.lan->discoveryStops, 0);
    watch.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.lan->discoveryStops, 1);
}

TEST(CastDiscoveryProvider, WithoutAReceiverFamilyListsNothing) {
    auto lan = std::make_shared<test::FakeCastBackend>();
    ProviderContainer container({castBackendProvider.overrideWithValue(std::static_pointer_cast<CastBackend>(lan))});
    auto watch = container.listen(castDiscoveryProvider, [](const auto&, const auto&) {});
    const AsyncValue<QList<CastDevice>> value = watch.read();
    ASSERT_TRUE(value.valueOrNull());
    EXPECT_TRUE(value.valueOrNull()->isEmpty());
    watch.close();
    EXPECT_EQ(lan->discoveryStops, 0);
}

// The application's manager over a receiver in process: what it publishes
// reaches the connection, the bar and the store; a start without a stored
// cast restores nothing.
struct Wired {
    std::shared_ptr<test::FakeCastBackend> lan = std::make_shared<test::FakeCastBackend>();
    std::shared_ptr<Box> box = Box::inMemory(PersistentCastSessionStore::boxName);
    FakeClock clock;
    ProviderContainer container{overrides()};

    std::vector<Override> overrides() {
        std::vector<Override> all = {
            castBackendProvider.overrideWithValue(std::static_pointer_cast<CastBackend>(lan)),
            clockProvider.overrideWithValue(&clock),
            hasTavroProvider.overrideWithValue(true),
        };
        std::shared_ptr<Box> opened = box;
        for (Override& o : castServices([opened](QString) { return openedBox(opened); })) all.push_back(std::move(o));
        return all;
    }
};

TEST(CastSessionManagerProvider, PublishesIntoTheConnectionAndTheBar) {
    Wired w;
    EXPECT_EQ(w.container.read(castCapabilitiesProvider), CastCapabilities::forCurrentPlatform());
    std::vector<CastConnection> connections;
    auto connection = w.container.listen(castConnectionProvider, [&](const auto&, const CastConnection& c) {
        connections.push_back(c);
    });
    auto bar = w.container.listen(castBarStateProvider, [](const auto&, const auto&) {});

    std::shared_ptr<CastSessionManager> manager = runTask(w.container.future(castSessionManagerProvider));
    ASSERT_TRUE(manager);
    EXPECT_FALSE(runTask(manager->restoreSession()));

    runTask(manager->connectTo(tv()));
    EXPECT_EQ(connections, (std::vector<CastConnection>{CastConnection::connecting, CastConnection::connectedIdle}));
    EXPECT_EQ(bar.read(), std::optional<CastBarState>(CastBarIdle{tv()}));

    runTask(manager->stopCast());
    EXPECT_EQ(w.container.read(castConnectionProvider), CastConnection::none);
    EXPECT_EQ(bar.read(), std::nullopt);
    EXPECT_FALSE(w.box->containsKey(PersistentCastSessionStore::key));
    EXPECT_EQ(runTask(w.container.future(castSessionManagerProvider)), manager) << "built once";
}

// The peer service as far as the peer backend needs it: a node id that
// arrives later.
class NodeService : public P2pService {
public:
    std::optional<QString> id;
    std::optional<QString> nodeId() const override { return id; }
    QCoro::Task<Json> sendGraphQLRequest(QString, QString, Json, std::optional<QString>,
                                         std::optional<QString>) override {
        throw std::runtime_error("not used");
        co_return Json();
    }
    void arrive(QString nodeId) {
        id = std::move(nodeId);
        Q_EMIT statusChanged(P2pStatus{});
    }
};

// Peer targets are castable once the peer service has a node id, through a
// backend made for that id; the manager asks the same provider.
TEST(PeerCastBackendProvider, FollowsThePeerServicesNodeId) {
    Wired w;
    EXPECT_EQ(w.container.read(peerCastBackendProvider), nullptr) << "no peer service";

    auto service = std::make_shared<NodeService>();
    std::shared_ptr<Box> box = Box::inMemory(PersistentCastSessionStore::boxName);
    std::vector<Override> all = castServices([box](QString) { return openedBox(box); });
    all.push_back(p2pServiceProvider.overrideWithValue(std::shared_ptr<P2pService>(service)));
    ProviderContainer container(std::move(all));
    auto peer = container.listen(peerCastBackendProvider, [](const auto&, const auto&) {});
    EXPECT_EQ(peer.read(), nullptr) << "no node id yet";
    service->arrive(QStringLiteral("node-self"));
    QCoreApplication::processEvents();
    ASSERT_NE(peer.read(), nullptr);
    EXPECT_NE(dynamic_cast<TavroCastBackend*>(peer.read().get()), nullptr);
}

// The local streaming proxy as far as casting uses it.
class TargetProxy : public MediaProxy {
public:
    QStringList started, stopped;
    QCoro::Task<void> start(ProxyOwner, QString target, QString peer, std::optional<QString>) override {
        started << target + u' ' + peer;
        co_return;
    }
    void stop(ProxyOwner, const QString& target) override { stopped << target; }
    QCoro::Task<void> release(ProxyOwner) override { co_return; }
    std::optional<QString> lanBaseUrl() const override { return QStringLiteral("http://192.168.1.5:7000/g/abc"); }
    QString targetBaseUrl(const QString& target) const override {
        return QStringLiteral("http://127.0.0.1:7000/t/") + target;
    }
};

// A server reached over the peer link holds its proxy target (named by the
// account, which is what the proxy accepts) from the deps until their
// release, and receivers go through the LAN bridge; a server reached
// directly holds nothing.
TEST(TavroCastDepsFor, APeerLinkedServerHoldsItsProxyTargetUntilReleased) {
    for (const bool peerLinked : {true, false}) {
        auto client = std::make_shared<test::ScriptedTavroClient>();
        client->creds.accessToken = QStringLiteral("access");
        client->creds.serverUrl = QStringLiteral("http://127.0.0.1:9");
        if (peerLinked) client->creds.nodeAddr = QStringLiteral("node-7");
        client->mediaToken = QStringLiteral("media");
        Source record;
        record.account.id = QStringLiteral("acc1");
        record.profile.id = QStringLiteral("p");
        record.server.id = QStringLiteral("s");
        auto proxy = std::make_shared<TargetProxy>();
        std::shared_ptr<MediaProxy> asProxy = proxy;
        std::shared_ptr<MediaSource> source =
            std::make_shared<TavroServerSource>(client, [asProxy] { return asProxy; }, record);
        ProviderContainer container({mediaSourceProvider(record.id()).overrideWithValue(source),
                                     mediaProxyProvider.overrideWithValue(asProxy)});

        std::shared_ptr<TavroCastDeps> deps = runTask(tavroCastDepsFor(&container, record.id()));
        ASSERT_TRUE(deps);
        ASSERT_TRUE(deps->progress && deps->streaming);
        const std::shared_ptr<CastRouteResolver> resolver = deps->makeResolver();
        EXPECT_EQ(resolver->prefersBridge(), peerLinked);
        const std::optional<CastRoute> route =
            runTask(resolver->resolve(QStringLiteral("f1"), false, false, CastProtocolKind::dlna, {}, {}));
        ASSERT_TRUE(route);
        if (peerLinked) {
            EXPECT_EQ(proxy->started, QStringList{QStringLiteral("acc1 node-7")});
            EXPECT_TRUE(route->url.startsWith(QStringLiteral("http://192.168.1.5:7000/g/abc/t/acc1/"))) << route->url.toStdString();
            ASSERT_TRUE(deps->release);
            runTask(deps->release());
            EXPECT_EQ(proxy->stopped, QStringList{QStringLiteral("acc1")});
        } else {
            EXPECT_TRUE(proxy->started.isEmpty());
            EXPECT_TRUE(route->url.startsWith(QStringLiteral("http://127.0.0.1:9/"))) << route->url.toStdString();
            EXPECT_FALSE(deps->release);
        }
    }
}

TEST(TavroCastDepsFor, NoneForASourceThatIsNotAnOwnServer) {
    ProviderContainer container;
    EXPECT_FALSE(runTask(tavroCastDepsFor(&container, SourceId(QStringLiteral("files:nowhere")))));
}

}  // namespace
}  // namespace tavro
