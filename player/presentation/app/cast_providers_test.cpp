/*
 * Runs tables of inputs and whole provider containers through the casting code and checks what the
 * cast bar, the button's dot, receiver discovery, the session manager and the own-server
 * collaborators produce. The pure functions are called on plain input structs. The provider tests
 * replace the outer services with scripted fakes, hold a subscription while they publish or emit,
 * and read the result from it or from the list its callback filled. Work that finishes in a later
 * event loop turn needs a processEvents call before it is checked, while runTask is used for a
 * task whose result the test needs at once.
 */
#include "player/presentation/app/cast_providers.h"

#include "player/core/media_session/local_playback.h"
#include "player/core/cast/tavro_cast_backend.h"
#include "player/core/p2p/media_proxy.h"
#include "player/core/p2p/p2p_service.h"
#include "player/core/remote/ambient_targets.h"
#include "player/core/remote/merged_roster.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/tavro/tavro_server_source.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/fakes/fake_cast.h"
#include "tests/fakes/scripted_tavro_client.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <map>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Builds an equal value on each call, so a session made in one place compares equal to an expected
// state made in another.
CastDevice tv() { return CastDevice{QStringLiteral("tv"), QStringLiteral("Living room"), CastProtocolKind::dlna}; }

// The media flag separates a connected receiver with nothing loaded from one that has a film: with
// the connected state, false leads the bar to idle and true to playing. The playback state stays
// at its default, so a test that depends on it sets it afterwards.
CastSession sessionIn(CastConnectionState state, bool withMedia) {
    CastSession session;
    session.device = tv();
    session.connectionState = state;
    if (withMedia)
        session.mediaInfo = CastMediaInfo{QStringLiteral("Film"), std::nullopt, std::chrono::seconds(60), {}};
    return session;
}

// A coroutine with the box as its parameter, so the box is kept in the coroutine's own frame. The
// opener lambdas just return this task. Were they coroutines themselves, their captures would live
// in the lambda object, which may be gone before the task ends.
QCoro::Task<std::shared_ptr<Box>> openedBox(std::shared_ptr<Box> box) { co_return box; }

// Covers the order of precedence in the pure function: the receiver family gate comes first, then
// a session, then the chosen target. The target needs an own server and no local play, while a
// session needs neither.
TEST(CastBarState, FollowsTheSessionElseTheChosenTargetBehindTheGate) {
    const CastDevice other{QStringLiteral("cc"), QStringLiteral("Kitchen"), CastProtocolKind::chromecast};
    const CastSession playing = sessionIn(CastConnectionState::connected, true);
    const CastSession stale = sessionIn(CastConnectionState::lost, true);
    struct Case {
        const char* name;
        CastBarInputs inputs;
        std::optional<CastBarState> expected;
    };
    // The flags around the session and target are, in order, a receiver family being available, an
    // own server being present and, last, local playback being active. In the connecting row both
    // a session for the living room and a kitchen target are given, and the session's device wins.
    // In the lost rows media decides: with it the bar is stale, without it the bar is offline for
    // the session's device.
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
    // Collects just the changes reported after listening starts. The empty state the bar begins
    // with is not among them, which is why the expected list starts with the chosen target.
    std::vector<std::optional<CastBarState>> seen;
    auto bar = container.listen(castBarStateProvider, [&](const auto&, const std::optional<CastBarState>& state) {
        seen.push_back(state);
    });
    container.notifier(castTargetProvider)->choose(tv());
    container.notifier(localPlaybackActiveProvider)->acquire();
    container.notifier(castSessionProvider)->publish(sessionIn(CastConnectionState::connected, true));
    // One entry per step: the choice shows the target as offline, local playback then hides it,
    // and the published session shows as playing although local playback is still held. An exact
    // match also proves that no step reported twice.
    const std::vector<std::optional<CastBarState>> expected = {
        CastBarOffline{tv()}, std::nullopt, CastBarPlaying{sessionIn(CastConnectionState::connected, true)}};
    EXPECT_EQ(seen, expected);
}

BridgePlaybackSnapshot snapshotOf(const QString& title) {
    BridgePlaybackSnapshot snapshot;
    snapshot.state = BridgePlaybackState::playing;
    snapshot.title = title;
    return snapshot;
}

// The snapshot is always playing, so targets built here differ by node id and title, the pair a
// dismissal is matched on.
AmbientTarget ambientOn(const QString& nodeId, const QString& title) {
    return AmbientTarget::of(nodeId, snapshotOf(title));
}

// Without a cast, a chosen target or local play, the bar offers the first
// other device playing whose offer was not waved away; the cast button's
// dot tells that one was.
TEST(CastBarState, OffersAnotherDevicesPlayUnlessWavedAway) {
    const AmbientTarget self = ambientOn(QStringLiteral("NODE-SELF"), QStringLiteral("Here"));
    const AmbientTarget den = ambientOn(QStringLiteral("n-den"), QStringLiteral("Dune"));
    const AmbientTarget attic = ambientOn(QStringLiteral("n-attic"), QStringLiteral("Heat"));
    const CastDevice other{QStringLiteral("cc"), QStringLiteral("Kitchen"), CastProtocolKind::chromecast};
    // Starts from inputs under which the bar may offer another device: a receiver family, an own
    // server, no session, no target and no local play. Cases that need one of these changed edit
    // the finished struct further down.
    const auto inputs = [&](AmbientTargetList playing, QSet<AmbientDismissal> dismissed) {
        CastBarInputs in{true, true, {}, {}, false};
        in.ambientPlaying = std::move(playing);
        in.dismissed = std::move(dismissed);
        // Lower case on purpose, while the target for this device carries the id in capitals.
        // Comparing the two exactly would offer this device its own playback.
        in.ownNodeId = QStringLiteral("node-self");
        // Just the den has a roster name, so the attic shows the fallback, its node id.
        in.deviceNames = {{QStringLiteral("n-den"), QStringLiteral("Den")}};
        return in;
    };
    struct Case {
        const char* name;
        CastBarInputs inputs;
        std::optional<CastBarState> expected;
        bool hidden;
    };
    // The last field is the dot: true when a device now playing has had its offer waved away. With
    // den and attic playing and den dismissed, the bar moves on to attic and the dot is on. A
    // dismissal of den for "Alien" does not match den playing "Dune", so den is offered again and
    // the dot stays off.
    std::vector<Case> cases{
        {"first offered, named from the roster", inputs({den, attic}, {}), CastBarAmbient{den, QStringLiteral("Den")},
         false},
        {"unnamed device shows its id", inputs({attic}, {}), CastBarAmbient{attic, QStringLiteral("n-attic")}, false},
        {"this device in other letter case is never offered", inputs({self}, {}), std::nullopt, false},
        {"first dismissed: the second is offered", inputs({den, attic}, {AmbientDismissal::of(den)}),
         CastBarAmbient{attic, QStringLiteral("n-attic")}, true},
        {"all dismissed", inputs({den}, {AmbientDismissal::of(den)}), std::nullopt, true},
        {"dismissed for another title", inputs({den}, {AmbientDismissal{QStringLiteral("n-den"), QStringLiteral("Alien")}}),
         CastBarAmbient{den, QStringLiteral("Den")}, false},
    };
    // The helper always fills in the own node id, so it is cleared afterwards. With nothing to
    // compare against, even this device's own target gets through.
    Case unknownSelf{"own node id unknown: every device passes", inputs({self}, {}),
                     CastBarAmbient{self, QStringLiteral("NODE-SELF")}, false};
    unknownSelf.inputs.ownNodeId.reset();
    cases.push_back(unknownSelf);
    // Here and in the cases for a chosen target and no own server, den is dismissed, which alone
    // would light the dot. The expected false shows that the dot follows the same conditions as
    // the offer and goes dark when the bar could not offer anything.
    Case playingHere{"local play", inputs({den}, {AmbientDismissal::of(den)}), std::nullopt, false};
    playingHere.inputs.localPlaybackActive = true;
    cases.push_back(playingHere);
    Case chosen{"a chosen target", inputs({den}, {AmbientDismissal::of(den)}), CastBarOffline{other}, false};
    chosen.inputs.target = other;
    cases.push_back(chosen);
    Case noServer{"no own server", inputs({den}, {AmbientDismissal::of(den)}), std::nullopt, false};
    noServer.inputs.hasOwnServer = false;
    cases.push_back(noServer);
    // Both functions get the same inputs, so a change that makes the bar and the dot disagree
    // about what was dismissed fails here under the case's name.
    for (const Case& c : cases) {
        EXPECT_EQ(castBarStateFor(c.inputs), c.expected) << c.name;
        EXPECT_EQ(castBarAmbientHiddenFor(c.inputs), c.hidden) << c.name;
    }
}

// Scripted devices the ambient targets probe.
struct Devices {
    QStringList online;
    std::map<QString, std::optional<BridgePlaybackSnapshot>> playing;
    int sweeps = 0;
    // The probes capture this object by pointer, so it must outlive the targets it hands out and
    // must not be moved meanwhile. The fields may be edited between sweeps, and the next probe
    // sees the new values.
    std::shared_ptr<PeerAmbientTargets> targets(TimerFactory& timers) {
        return std::make_shared<PeerAmbientTargets>(
            [this]() -> QCoro::Task<QStringList> {
                ++sweeps;
                QStringList ids = online;
                co_return ids;
            },
            [this](QString id) -> QCoro::Task<std::optional<BridgePlaybackSnapshot>> {
                // Looking up an id that was never scripted inserts an empty entry, which reads as
                // a device that is online but plays nothing. The attic is in that state during the
                // first sweep.
                std::optional<BridgePlaybackSnapshot> snapshot = playing[id];
                co_return snapshot;
            },
            timers);
    }
};

// The bar sweeps the other devices as soon as it may offer one and every
// 30 s after; a dismissal moves it to the next; local play stops the
// sweeping and releases what was held.
TEST(CastBarState, SweepsForOtherPlayersOnlyWhileItMayOfferThem) {
    // One fake clock serves both the targets and the container's timer provider, so advancing it
    // moves all timers in the test together and no real time passes.
    FakeClock clock;
    Devices devices;
    devices.online = {QStringLiteral("n-den"), QStringLiteral("n-attic")};
    devices.playing[QStringLiteral("n-den")] = snapshotOf(QStringLiteral("Dune"));
    std::shared_ptr<PeerAmbientTargets> targets = devices.targets(clock);
    ProviderContainer container({castCapabilitiesProvider.overrideWithValue(CastCapabilities{true, true}),
                                 hasTavroProvider.overrideWithValue(true), timerFactoryProvider.overrideWithValue(&clock),
                                 ambientTargetsProvider.overrideWithValue(std::static_pointer_cast<AmbientTargets>(targets)),
                                 remoteDeviceNamesProvider.overrideWith([](Ref) -> QCoro::Task<std::map<QString, QString>> {
                                     co_return std::map<QString, QString>{{QStringLiteral("n-den"), QStringLiteral("Den")}};
                                 })});
    auto bar = container.listen(castBarStateProvider, [](const auto&, const auto&) {});
    auto dot = container.listen(castBarAmbientHiddenProvider, [](const auto&, const auto&) {});
    // The sweep and the roster names come from coroutines, so the loop must run before the offer
    // and its name can be checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(devices.sweeps, 1);
    const AmbientTarget den = ambientOn(QStringLiteral("n-den"), QStringLiteral("Dune"));
    EXPECT_EQ(bar.read(), std::optional<CastBarState>(CastBarAmbient{den, QStringLiteral("Den")}));
    EXPECT_FALSE(dot.read());

    // Attic starts between sweeps and is found by the one at 30 s. Den still comes first in the
    // online list, so attic reaches the bar after den is dismissed.
    devices.playing[QStringLiteral("n-attic")] = snapshotOf(QStringLiteral("Heat"));
    clock.advance(std::chrono::seconds(30));
    QCoreApplication::processEvents();
    EXPECT_EQ(devices.sweeps, 2);
    container.notifier(ambientDismissalsProvider)->dismiss(den);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.read(), std::optional<CastBarState>(CastBarAmbient{
                              ambientOn(QStringLiteral("n-attic"), QStringLiteral("Heat")), QStringLiteral("n-attic")}));
    EXPECT_TRUE(dot.read());

    container.notifier(localPlaybackActiveProvider)->acquire();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.read(), std::nullopt);
    EXPECT_FALSE(dot.read());
    EXPECT_TRUE(targets->held().isEmpty()) << "released";
    // Ninety seconds would bring three more sweeps at the 30 s interval. The count staying at 2
    // shows that the timer was stopped, not merely that its results were ignored.
    clock.advance(std::chrono::seconds(90));
    QCoreApplication::processEvents();
    EXPECT_EQ(devices.sweeps, 2) << "no sweeping during local play";
}

// Each case gets a fresh recording manager, so the counts belong to one call. Buffering and idle
// are sent play just like paused, and pause goes out for playing alone. While the session is
// syncing neither command is sent, whatever the playback state.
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

// The backend is declared before the container because the container's initializer uses it.
// Keeping it as the fake type lets a test emit receiver events and read the stop count.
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
    // Listening has already started the discovery run by this point, without a turn of the event
    // loop, so there is a run object to emit from.
    Q_EMIT d.lan->run->devicesChanged({tv()});
    ASSERT_FALSE(seen.empty());
    ASSERT_TRUE(seen.back().valueOrNull());
    EXPECT_EQ(*seen.back().valueOrNull(), QList<CastDevice>{tv()});

    // The count is compared because a lost connection must leave the picker's last value alone: no
    // new value, and no error replacing the device list.
    const std::size_t before = seen.size();
    Q_EMIT d.lan->failed(CastFailureKind::connectionLost);
    EXPECT_EQ(seen.size(), before);
    Q_EMIT d.lan->failed(CastFailureKind::discoveryDenied);
    ASSERT_TRUE(seen.back().hasError());
    // The error is carried as an exception pointer, so it has to be rethrown to read its kind.
    // Another exception type would not be caught here and would fail the test.
    try {
        std::rethrow_exception(seen.back().error());
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::discoveryDenied);
    }

    EXPECT_EQ(d.lan->discoveryStops, 0);
    // Closing the last subscription is what ends discovery. The stop count is 0 just before this
    // and is expected to be 1 at the end of the test, once the event loop has had a turn to
    // dispose of the provider.
    watch.close();
    QCoreApplication::processEvents();

    // Refused while it starts (no mDNS daemon to ask).
    Discovery refused;
    refused.lan->refuseDiscoveryOnStart = true;
    auto watchRefused = refused.container.listen(castDiscoveryProvider, [](const auto&, const auto&) {});
    EXPECT_TRUE(watchRefused.read().hasError());
    watchRefused.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.lan->discoveryStops, 1);
}

// The capabilities are left at their default here, unlike in the fixture above. The provider must
// answer at once with an empty list, not with an error or a value that is still pending.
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
    // Must stay the last member: its initializer calls overrides(), which reads the backend, the
    // box and the clock. Being last it is also destroyed first, so nothing in the container
    // outlives the clock it holds by plain pointer.
    ProviderContainer container{overrides()};

    std::vector<Override> overrides() {
        std::vector<Override> all = {
            castBackendProvider.overrideWithValue(std::static_pointer_cast<CastBackend>(lan)),
            clockProvider.overrideWithValue(&clock),
            hasTavroProvider.overrideWithValue(true),
        };
        // The opener captures its own copy of the shared pointer instead of this object, so a box
        // opened late does not depend on the fixture.
        std::shared_ptr<Box> opened = box;
        for (Override& o : castServices([opened](QString) { return openedBox(opened); })) all.push_back(std::move(o));
        return all;
    }
};

TEST(CastSessionManagerProvider, PublishesIntoTheConnectionAndTheBar) {
    Wired w;
    // The fixture does not override the capabilities itself, so this value comes from
    // castServices.
    EXPECT_EQ(w.container.read(castCapabilitiesProvider), CastCapabilities::forCurrentPlatform());
    std::vector<CastConnection> connections;
    auto connection = w.container.listen(castConnectionProvider, [&](const auto&, const CastConnection& c) {
        connections.push_back(c);
    });
    auto bar = w.container.listen(castBarStateProvider, [](const auto&, const auto&) {});

    std::shared_ptr<CastSessionManager> manager = runTask(w.container.future(castSessionManagerProvider));
    ASSERT_TRUE(manager);
    // The box is new and empty, so there is no stored cast and restoring reports false. This runs
    // before the connect, while nothing could have been saved yet.
    EXPECT_FALSE(runTask(manager->restoreSession()));

    runTask(manager->connectTo(tv()));
    // The exact list shows that the restore attempt published nothing: the first change is the
    // connect passing through connecting, and it ends idle because no media was loaded.
    EXPECT_EQ(connections, (std::vector<CastConnection>{CastConnection::connecting, CastConnection::connectedIdle}));
    EXPECT_EQ(bar.read(), std::optional<CastBarState>(CastBarIdle{tv()}));

    // Stopping has to clear three places: the connection, the bar and the stored entry. An entry
    // left in the box would be there for a later start to restore.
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
        // Never reached, but a co_return makes the function a coroutine, so the exception is
        // delivered when the task is awaited and not thrown out of the call itself.
        co_return Json();
    }
    // The id is set before the signal goes out, because the status sent is a default one without
    // the id and a listener has to ask nodeId() for it. In the other order it would still read the
    // old value.
    void arrive(QString nodeId) {
        id = std::move(nodeId);
        Q_EMIT statusChanged(P2pStatus{});
    }
};

// The application's casting with a peer service.
struct WithPeerService {
    std::shared_ptr<NodeService> service = std::make_shared<NodeService>();
    std::shared_ptr<Box> box = Box::inMemory(PersistentCastSessionStore::boxName);
    ProviderContainer container{overrides()};
    std::vector<Override> overrides() {
        std::shared_ptr<Box> opened = box;
        std::vector<Override> all = castServices([opened](QString) { return openedBox(opened); });
        all.push_back(p2pServiceProvider.overrideWithValue(std::shared_ptr<P2pService>(service)));
        return all;
    }
    // Watches `provider`, which is none until the service gets its node id.
    template <typename P>
    auto watchUntilNodeId(const P& provider) {
        auto watched = container.listen(provider, [](const auto&, const auto&) {});
        EXPECT_EQ(watched.read(), nullptr) << "no node id yet";
        service->arrive(QStringLiteral("node-self"));
        QCoreApplication::processEvents();
        return watched;
    }
};

// Peer targets are castable once the peer service has a node id, through a
// backend made for that id; the manager asks the same provider.
TEST(PeerCastBackendProvider, FollowsThePeerServicesNodeId) {
    Wired w;
    EXPECT_EQ(w.container.read(peerCastBackendProvider), nullptr) << "no peer service";

    WithPeerService p;
    auto peer = p.watchUntilNodeId(peerCastBackendProvider);
    ASSERT_NE(peer.read(), nullptr);
    EXPECT_NE(dynamic_cast<TavroCastBackend*>(peer.read().get()), nullptr);
}

// The ambient targets exist while the peer service has a node id; a device
// that stops is offered again, whatever was waved away of it.
TEST(AmbientTargetsProvider, FollowsTheNodeIdAndForgetsTheDismissalsOfStoppedDevices) {
    WithPeerService p;
    ProviderContainer& container = p.container;
    auto ambient = p.watchUntilNodeId(ambientTargetsProvider);
    auto* targets = dynamic_cast<PeerAmbientTargets*>(ambient.read().get());
    ASSERT_NE(targets, nullptr);

    const AmbientTarget den = AmbientTarget::of(QStringLiteral("n-den"), BridgePlaybackSnapshot{});
    const AmbientTarget attic = AmbientTarget::of(QStringLiteral("n-attic"), BridgePlaybackSnapshot{});
    container.notifier(ambientDismissalsProvider)->dismiss(den);
    container.notifier(ambientDismissalsProvider)->dismiss(attic);
    // The stop names den in capitals while the dismissal was stored in lower case, so forgetting
    // has to ignore letter case. Attic's dismissal must survive, since just den stopped.
    Q_EMIT targets->stopped(QStringLiteral("N-DEN"));
    EXPECT_EQ(container.read(ambientDismissalsProvider), QSet<AmbientDismissal>{AmbientDismissal::of(attic)});
}

// A roster whose online devices come when the test lets them.
class GatedRoster : public DeviceRoster {
public:
    Completer open;
    QCoro::Task<std::vector<RemoteDeviceEntry>> entries() override { co_return listed(); }
    // The completer is copied into the coroutine before it waits, and the list comes from a static
    // function. After the wait nothing of this object is touched, so the pending call does not
    // need the roster to be alive still.
    QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() override {
        const Completer gate = open;
        co_await gate.future();
        co_return listed();
    }
    QCoro::Task<bool> allows(QString) override { co_return true; }
    static std::vector<RemoteDeviceEntry> listed() {
        return {{QStringLiteral("Self"), QStringLiteral("NODE-SELF")}, {QStringLiteral("Den"), QStringLiteral("n-den")}};
    }
};

// A sweep still waiting for the roster when the targets are made again (the
// node id changed) ends on what it holds itself: the targets and the
// candidate list it started from are gone by then.
TEST(AmbientTargetsProvider, ASweepOutlivesTheTargetsItStartedFor) {
    auto roster = std::make_shared<GatedRoster>();
    auto service = std::make_shared<NodeService>();
    // Set before the container exists, so the first read already yields targets and no status
    // signal is needed to create them.
    service->id = QStringLiteral("node-self");
    std::shared_ptr<Box> box = Box::inMemory(PersistentCastSessionStore::boxName);
    std::vector<Override> all = castServices([box](QString) { return openedBox(box); });
    all.push_back(p2pServiceProvider.overrideWithValue(std::shared_ptr<P2pService>(service)));
    all.push_back(mergedRosterProvider.overrideWithValue(MergedRoster({}, {roster})));
    ProviderContainer container{all};
    auto ambient = container.listen(ambientTargetsProvider, [](const auto&, const auto&) {});
    // A weak pointer, because a shared one held by the test would keep the old targets alive and
    // the check that they were released could not pass.
    std::weak_ptr<AmbientTargets> first = ambient.read();
    ASSERT_FALSE(first.expired());

    bool ended = false;
    // Captures nothing, as the lambda object may be gone while the coroutine still waits. The task
    // is moved into the coroutine's frame, and the flag it refers to is a local of the test that
    // outlives the last event loop turn.
    auto noteEnd = [](QCoro::Task<void> sweep, bool& flag) -> QCoro::Task<void> {
        co_await std::move(sweep);
        flag = true;
    };
    // The pointer from lock() lasts for this statement alone. From then on the container is what
    // keeps the first targets alive, until the new node id replaces them.
    spawnGuarded(QStringLiteral("sweep"), noteEnd(first.lock()->sweep(), ended));
    service->arrive(QStringLiteral("node-other"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(first.expired()) << "made again for the new node id";
    ASSERT_NE(ambient.read(), nullptr);
    // The gate opens after the old targets are confirmed gone, so the rest of the sweep runs
    // without them. The flag then shows that it reached its end and did not hang.
    roster->open.complete();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ended);
}

// The local streaming proxy as far as casting uses it.
class TargetProxy : public MediaProxy {
public:
    QStringList started, stopped;
    QCoro::Task<void> start(ProxyOwner, QString target, QString peer, std::optional<QString>) override {
        // Records target and peer as one string, so a single comparison checks both the name the
        // proxy was given and the node it should reach.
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
        // The node address in the credentials is the one difference between the two rounds, and it
        // is what makes the server count as peer linked.
        if (peerLinked) client->creds.nodeAddr = QStringLiteral("node-7");
        client->mediaToken = QStringLiteral("media");
        Source record;
        // The three ids differ so that the proxy target can be told apart: the test expects
        // "acc1", the account's id, not that of the profile or server.
        record.account.id = QStringLiteral("acc1");
        record.profile.id = QStringLiteral("p");
        record.server.id = QStringLiteral("s");
        auto proxy = std::make_shared<TargetProxy>();
        std::shared_ptr<MediaProxy> asProxy = proxy;
        std::shared_ptr<MediaSource> source =
            std::make_shared<TavroServerSource>(client, [asProxy] { return asProxy; }, record);
        // The source is overridden under the same record id that is passed to tavroCastDepsFor, so
        // the lookup finds this scripted server.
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
            // The receiver's URL joins the proxy's LAN base with the target's path, /t/acc1/. The
            // loopback base the proxy reports for the target would be of no use to a receiver,
            // since there it means the receiver itself.
            EXPECT_TRUE(route->url.startsWith(QStringLiteral("http://192.168.1.5:7000/g/abc/t/acc1/"))) << route->url.toStdString();
            ASSERT_TRUE(deps->release);
            runTask(deps->release());
            EXPECT_EQ(proxy->stopped, QStringList{QStringLiteral("acc1")});
        } else {
            EXPECT_TRUE(proxy->started.isEmpty());
            EXPECT_TRUE(route->url.startsWith(QStringLiteral("http://127.0.0.1:9/"))) << route->url.toStdString();
            // The release function is empty for a direct server, so code that uses the deps must
            // test it before calling.
            EXPECT_FALSE(deps->release);
        }
    }
}

// Nothing is overridden, and the id belongs to a files source. The answer is a null pointer, not
// an exception, so a caller can ask for any source and check the result.
TEST(TavroCastDepsFor, NoneForASourceThatIsNotAnOwnServer) {
    ProviderContainer container;
    EXPECT_FALSE(runTask(tavroCastDepsFor(&container, SourceId(QStringLiteral("files:nowhere")))));
}

}  // namespace
}  // namespace tavro
