/*
 * Drives the cast session manager through whole casts over fake backends, a scripted server
 * client, a fake clock and an in-memory store. The fixture builds the manager's parts, whose
 * callbacks read the fixture's fields when they are called, so a test sets a flag or a scripted
 * failure and then runs a task to its end. Receiver behaviour comes in as signals emitted by hand
 * on the fake backend. The outcome is read back from what the backend, client, store and
 * sessionChanged recorded. Tests that need a new backend replace the shared pointer first and
 * build a manager of their own; the last test checks the plain seek and subtitle helpers without
 * the fixture.
 */
#include "player/core/cast/cast_session_manager.h"

#include "player/foundation/async/fake_clock.h"
#include "player/foundation/async/spawn.h"
#include "tests/fakes/fake_cast.h"
#include "tests/fakes/scripted_tavro_client.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeCastBackend;
using test::runTask;
using test::ScriptedTavroClient;

// What a source heard of a cast: each report's position in whole seconds,
// then "stopped".
class RecordingSink final : public CastProgressSink {
public:
    QStringList heard;
    QCoro::Task<void> report(std::chrono::microseconds, bool, std::chrono::microseconds position) override {
        // The cast to whole seconds truncates, so 3.9 s would be heard as "3"; the tests emit
        // whole seconds and lose nothing.
        heard << QString::number(std::chrono::duration_cast<std::chrono::seconds>(position).count());
        co_return;
    }
    QCoro::Task<void> stopped() override {
        heard << QStringLiteral("stopped");
        co_return;
    }
};

class FakeBinding final : public SourceCastBinding {
public:
    // Unless a test replaces it, the answer is a progressive stream over the local bridge,
    // whatever forceTranscode says. Progressive media is never restarted for a seek, and positions
    // carry no start offset.
    std::function<CastRoute(bool forceTranscode)> route = [](bool) {
        CastRoute r;
        r.url = QStringLiteral("http://10.0.0.2:7001/f/tok/stream");
        r.kind = CastRouteKind::localBridge;
        r.mediaKind = CastMediaKind::progressive;
        return r;
    };
    // Empty unless a test sets it, and openProgress then hands out none; such casts still have to
    // run normally without anywhere to report.
    std::shared_ptr<CastProgressSink> sink;
    // One entry for each resolve, in order: whether a transcode was forced and which subtitle was
    // selected. The entry is written before the route is made, so the size counts attempts.
    std::vector<std::pair<bool, std::optional<QString>>> resolves;
    std::vector<QString> ended;

    QCoro::Task<CastRoute> resolve(bool forceTranscode, CastProtocolKind, std::optional<QString> selected) override {
        resolves.push_back({forceTranscode, selected});
        co_return route(forceTranscode);
    }
    QCoro::Task<void> endServerSession(QString id) override {
        ended.push_back(id);
        co_return;
    }
    QCoro::Task<std::shared_ptr<CastProgressSink>> openProgress() override { co_return sink; }
};

// Metadata stays empty here; a test that connects to a player which is already showing something
// inserts nowPlayingTitle itself.
CastDevice device(const char* id, CastProtocolKind protocol) {
    return CastDevice{QString::fromLatin1(id), QStringLiteral("Device ") + QString::fromLatin1(id), protocol};
}

// The item id "m1" is the one the stored cast and the other player's snapshot use further down, so
// a match or a mismatch there is decided by this value.
CastLaunchRequest ownRequest(const char* title = "Film", std::optional<std::chrono::microseconds> start = std::nullopt) {
    return CastLaunchRequest{TavroCastContent{SourceId{QStringLiteral("acc:p:srv")}, QStringLiteral("f1"),
                                              QStringLiteral("m1"), QStringLiteral("movie"), std::nullopt},
                             QString::fromLatin1(title), start, {}, 3600s, std::nullopt};
}

// An item of a source that is not an own server, so it goes through bindSource and FakeBinding
// rather than through tavroDeps and the route resolver.
CastLaunchRequest sourceRequest() {
    return CastLaunchRequest{SourceCastContent{ItemRef{SourceId{QStringLiteral("plex:u:s")}, ItemKind::movie,
                                                       QStringLiteral("p1")},
                                               std::nullopt},
                             QStringLiteral("Plex film"), std::nullopt, {}, 5400s, std::nullopt};
}

class CastSessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        client->mediaToken = QStringLiteral("tok");
        // Ids count up as s1, s2 and so on, which lets a test tell the session that was replaced
        // from the one still in use. The answered startPosition is 120 whatever start was asked
        // for, so a test that cares about the offset starts at 120 s.
        client->answerWith(QStringLiteral("StartStreamingSession"), [this](const Json&) -> QCoro::Task<Json> {
            const QString id = QStringLiteral("s%1").arg(++sessionsStarted);
            co_return Json{{"startStreamingSession", Json{{"sessionId", id.toStdString()}, {"startPosition", 120}}}};
        });
        client->answer(QStringLiteral("EndStreamingSession"), Json{{"endStreamingSession", true}});
        client->answer(QStringLiteral("UpdateMovieProgress"), Json{{"updateMovieProgress", Json::object()}});
        // Only the fixture's own manager feeds `published`; managers that tests build locally are
        // checked through their session() instead.
        QObject::connect(&manager, &DefaultCastSessionManager::sessionChanged,
                         [this](const std::optional<CastSession>& s) { published.push_back(s); });
    }
    // Disposed here, while the clock, client and backends that the manager's callbacks reach
    // through the fixture all still exist.
    void TearDown() override { manager.dispose(); }

    CastSessionManagerParts parts() {
        CastSessionManagerParts p;
        // The backend pointer is copied now, while the peer getter below reads its field at each
        // call. A test that swaps `lan` must therefore do so before it calls parts(); a later swap
        // would leave the manager on the old backend.
        p.lan = lan;
        p.peer = [this]() -> std::shared_ptr<CastBackend> { return peerReady ? peer : nullptr; };
        p.store = store;
        p.clock = &clock;
        p.instanceIdOfSource = [](const SourceId&) { return std::optional<QString>(QStringLiteral("inst")); };
        // Setting lanOn as well as recording the call closes the loop with the resolver below,
        // which offers a bridge address only while LAN access is on. Without it no own-server cast
        // could reach the bridge.
        p.setLanAccess = [this](bool on) -> QCoro::Task<void> {
            lanCalls.push_back(on);
            lanOn = on;
            co_return;
        };
        p.bindSource = [this](SourceCastContent) -> QCoro::Task<std::shared_ptr<SourceCastBinding>> {
            ++bindings;
            co_return std::shared_ptr<SourceCastBinding>(binding);
        };
        // New deps are made for each call, but over the same streaming and progress services, so
        // the one scripted client records the server calls of all casts in a test.
        p.tavroDeps = [this](SourceId) -> QCoro::Task<std::shared_ptr<TavroCastDeps>> {
            if (!serverKnown) co_return std::shared_ptr<TavroCastDeps>();
            auto deps = std::make_shared<TavroCastDeps>();
            deps->streaming = streaming;
            deps->progress = progress;
            // prefersBridge is copied when the resolver is made, so a test sets it before starting
            // the cast. The LAN state and bridgeAvailable are read later, when the bridge address
            // is asked for.
            deps->makeResolver = [this] {
                auto c = client;
                return std::make_shared<CastRouteResolver>(
                    prefersBridge, QStringLiteral("https://media.example"),
                    [c]() -> QCoro::Task<std::optional<QString>> { co_return co_await c->ensureValidMediaToken(); },
                    [this]() -> std::optional<QString> {
                        // Both conditions count: LAN access has to be on already, and the row or
                        // test has to allow a bridge. With no address the ladder skips the bridge
                        // step and goes from the direct URL to the transcode.
                        if (!lanOn || !bridgeAvailable) return std::nullopt;
                        return QStringLiteral("http://10.0.0.2:7000/g/lan/t/acc");
                    },
                    streaming);
            };
            co_return deps;
        };
        return p;
    }

    // Reads the backend `lan` points at now, so after a swap it lists only the loads of the new
    // one.
    QStringList loadedUrls() const {
        QStringList urls;
        for (const auto& load : lan->loads) urls << load.url;
        return urls;
    }
    // Session ids in the order the server was told to end them; comparing the whole list also
    // catches a session that was ended twice.
    std::vector<QString> endedSessions() const {
        std::vector<QString> ids;
        for (const auto& call : client->callsOf(QStringLiteral("EndStreamingSession")))
            ids.push_back(QString::fromStdString(call.variables["sessionId"].get<std::string>()));
        return ids;
    }

    FakeClock clock;
    std::shared_ptr<FakeCastBackend> lan = std::make_shared<FakeCastBackend>();
    std::shared_ptr<FakeCastBackend> peer = std::make_shared<FakeCastBackend>();
    bool peerReady = true;
    std::shared_ptr<Box> box = Box::inMemory(PersistentCastSessionStore::boxName);
    std::shared_ptr<PersistentCastSessionStore> store =
        std::make_shared<PersistentCastSessionStore>(box, [] { return std::optional<SourceId>(); });
    std::shared_ptr<ScriptedTavroClient> client = std::make_shared<ScriptedTavroClient>();
    std::shared_ptr<TavroCastStreamingSessionService> streaming =
        std::make_shared<TavroCastStreamingSessionService>(client);
    std::shared_ptr<ProgressService> progress = ProgressService::create(client, clock, clock);
    std::shared_ptr<FakeBinding> binding = std::make_shared<FakeBinding>();
    int sessionsStarted = 0;
    int bindings = 0;
    bool serverKnown = true;
    bool prefersBridge = false;
    bool bridgeAvailable = true;
    bool lanOn = false;
    std::vector<bool> lanCalls;
    std::vector<std::optional<CastSession>> published;
    // Declared last because its initializer calls parts(), which copies fields above it that must
    // already be built. It is also destroyed first, before anything its callbacks refer to.
    DefaultCastSessionManager manager{parts()};
};

TEST_F(CastSessionManagerTest, PeerTargetsTakeOnlyOwnServerItems) {
    try {
        // The peer is ready here, so the refusal can only come from the kind of item.
        runTask(manager.startCast(device("node", CastProtocolKind::tavro), sourceRequest()));
        FAIL();
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::tavroItemsOnly);
    }
    // Now the item is acceptable and the peer getter answers none, which has to surface as a
    // message for the user rather than as a failed connect.
    peerReady = false;
    try {
        runTask(manager.startCast(device("node", CastProtocolKind::tavro), ownRequest()));
        FAIL();
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Remote control is not ready yet."));
    }
    // Both refusals come before any connect and any publication: a cast that cannot begin must not
    // flash up as a session.
    EXPECT_TRUE(peer->connects.empty());
    EXPECT_TRUE(published.empty());
}

// A followed peer goes quiet (syncing), is lost at the next failed poll, and
// answers again: the session is connected and follows its state once more.
TEST_F(CastSessionManagerTest, APeerLostAndAnsweringAgainIsFollowedAgain) {
    CastDevice den = device("node", CastProtocolKind::tavro);
    den.metadata.insert(QStringLiteral("nowPlayingTitle"), QStringLiteral("Heat"));
    runTask(manager.connectTo(den));
    Q_EMIT peer->stateChanged(CastPlaybackState::playing);
    // The field changes before the signal, so a handler sees the new value whether it reads the
    // argument or asks the backend.
    peer->syncing = true;
    Q_EMIT peer->syncingChanged(true);
    ASSERT_TRUE(manager.session()->isSyncing);
    // The loss also resets the playback state: a player nobody hears from must not go on showing
    // as playing.
    Q_EMIT peer->failed(CastFailureKind::connectionLost);
    EXPECT_EQ(manager.session()->connectionState, CastConnectionState::lost);
    EXPECT_EQ(manager.session()->playbackState, CastPlaybackState::idle);

    // No new connectTo happens here. The subscriptions made by the first one have to survive the
    // loss, since the peer's own signals are what bring the session back.
    Q_EMIT peer->stateChanged(CastPlaybackState::playing);
    peer->syncing = false;
    Q_EMIT peer->syncingChanged(false);
    EXPECT_EQ(manager.session()->connectionState, CastConnectionState::connected);
    EXPECT_EQ(manager.session()->playbackState, CastPlaybackState::playing);
    EXPECT_FALSE(manager.session()->isSyncing);
}

// A load that fails moves to the next route, and the kind of failure picks it. In the second row
// the direct URL is rejected, then the bridge, then the transcode loads; as that comes straight
// from the server, LAN access ends up off. In the first row the bridge carries the stream, so LAN
// access must stay on.
TEST_F(CastSessionManagerTest, OwnServerItemsOnDlnaClimbTheLadder) {
    using K = CastFailureKind;
    struct Row {
        const char* what;
        // One entry is used up by each load; an empty one lets that load succeed, so it closes
        // each list.
        std::vector<std::optional<K>> failures;
        bool bridgeAvailable;
        QStringList urls;
        bool lanOnAtEnd;
    };
    const QString direct = QStringLiteral("https://media.example/api/v1/stream/file/f1?strategy=DIRECT_PLAY&token=tok");
    const QString transcode = QStringLiteral("https://media.example/api/v1/stream/file/f1?strategy=TRANSCODE&token=tok");
    const QString bridge = QStringLiteral("http://10.0.0.2:7000/g/lan/t/acc/direct/f1/stream");
    const Row rows[] = {
        {"unreachable, then the bridge", {K::unreachable, std::nullopt}, true, {direct, bridge}, true},
        {"rejected twice, then a transcode", {K::mediaLoadFailed, K::mediaLoadFailed, std::nullopt}, true,
         {direct, bridge, transcode}, false},
        {"rejected without a bridge: a transcode", {K::mediaLoadFailed, std::nullopt}, false, {direct, transcode}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lan = std::make_shared<FakeCastBackend>();
        DefaultCastSessionManager m(parts());
        // Set after the manager is built, which works because the resolver reads the flag only
        // when it asks for the bridge address.
        bridgeAvailable = row.bridgeAvailable;
        for (const auto& kind : row.failures)
            lan->loadFailures.push_back(kind ? std::optional(FakeCastBackend::failure(*kind)) : std::nullopt);
        runTask(m.startCast(device("tv", CastProtocolKind::dlna), ownRequest()));
        EXPECT_EQ(loadedUrls(), row.urls);
        EXPECT_EQ(lanOn, row.lanOnAtEnd);
        ASSERT_TRUE(m.session());
        EXPECT_EQ(m.session()->connectionState, CastConnectionState::connected);
        // The fake receiver has reported no state yet, so a loaded cast counts as buffering until
        // it does.
        EXPECT_EQ(m.session()->playbackState, CastPlaybackState::buffering);
        // The stored URL keeps no token and no LAN access segment.
        ASSERT_TRUE(store->load());
        EXPECT_FALSE(store->load()->mediaUrl.contains(QStringLiteral("tok"))) << store->load()->mediaUrl.toStdString();
        EXPECT_FALSE(store->load()->mediaUrl.contains(QStringLiteral("/g/"))) << store->load()->mediaUrl.toStdString();
        m.dispose();
        // The flag belongs to the fixture, not to the row. After the first row, which ends with
        // LAN access on, the next would otherwise be offered a bridge before its manager had asked
        // for LAN access.
        lanOn = false;
    }
}

TEST_F(CastSessionManagerTest, SourceItemsRetryOnceAsATranscodeOnChromecastsAndBridgeRoutesNever) {
    // The route says itself whether it is a transcode. That differs between the two answers, so a
    // retry can be told from the first attempt by URL and by flag.
    binding->route = [](bool forceTranscode) {
        CastRoute route;
        route.url = forceTranscode ? QStringLiteral("https://plex/transcode.m3u8") : QStringLiteral("https://plex/copy.m3u8");
        route.transcode = forceTranscode;
        return route;
    };
    // The first load is rejected and the second succeeds, which gives exactly two URLs and two
    // resolves, the second with the transcode forced.
    lan->loadFailures = {FakeCastBackend::failure(CastFailureKind::mediaLoadFailed), std::nullopt};
    runTask(manager.startCast(device("cc", CastProtocolKind::chromecast), sourceRequest()));
    EXPECT_EQ(loadedUrls(), (QStringList{"https://plex/copy.m3u8", "https://plex/transcode.m3u8"}));
    ASSERT_EQ(binding->resolves.size(), 2u);
    EXPECT_FALSE(binding->resolves[0].first);
    EXPECT_TRUE(binding->resolves[1].first);
    EXPECT_EQ(store->load()->mediaUrl, QString()) << "source casts store no URL";

    // The retry and a later cast of the same item keep the one binding.
    runTask(manager.startCast(device("cc", CastProtocolKind::chromecast), sourceRequest()));
    // Three resolves have been made by now, two in the first cast and one in the second, yet
    // bindSource ran once: the binding is kept as long as the content is the same.
    EXPECT_EQ(bindings, 1);

    // A file-source item comes over the bridge: its rejection is final.
    binding->resolves.clear();
    binding->route = [](bool) {
        CastRoute route;
        route.url = QStringLiteral("http://10.0.0.2:7001/f/tok/stream");
        route.kind = CastRouteKind::localBridge;
        route.mediaKind = CastMediaKind::progressive;
        return route;
    };
    // Taken as a baseline, because the casts above may have disconnected the same backend already.
    const int disconnects = lan->disconnects;
    // Just one failure is queued, so a second attempt would succeed and the expected exception
    // would not come. The single resolve confirms that no other route was tried.
    lan->loadFailures = {FakeCastBackend::failure(CastFailureKind::mediaLoadFailed)};
    CastLaunchRequest file = sourceRequest();
    // Another source id makes this different content from the casts above, although the item id
    // "p1" stays the same.
    std::get<SourceCastContent>(file.content).item.sourceId = SourceId{QStringLiteral("files:a:b")};
    EXPECT_THROW(runTask(manager.startCast(device("cc", CastProtocolKind::chromecast), file)), CastBackendException);
    EXPECT_EQ(binding->resolves.size(), 1u);
    // A start that fails for good lets go of the receiver once and leaves no session behind.
    EXPECT_EQ(lan->disconnects, disconnects + 1);
    EXPECT_FALSE(manager.session());
}

TEST_F(CastSessionManagerTest, SeeksRestartAnHlsCastOutsideItsWindow) {
    runTask(manager.startCast(device("cc", CastProtocolKind::chromecast), ownRequest("Film", 120s)));
    ASSERT_EQ(lan->loads.size(), 1u);
    // The server's stream already begins at 120 s, so its own zero is the wanted place. Passing
    // 120 s on to the receiver would skip a further two minutes.
    EXPECT_EQ(lan->loads[0].startPosition, 0us) << "the session starts at the offset";
    EXPECT_EQ(manager.timeline().startOffset, 120s);
    // The receiver counts from the start of the stream: 10 s there plus the offset of 120 s gives
    // the published 130 s.
    Q_EMIT lan->positionChanged(10s);
    ASSERT_EQ(manager.session()->mediaInfo->position, 130s);

    // The window runs from the offset, 120 s, to 30 s past the position, 160 s. 150 s lies inside,
    // so the receiver seeks by itself, to 150 - 120 = 30 s of its stream.
    runTask(manager.seek(150s));
    EXPECT_EQ(lan->seeks, (std::vector<std::chrono::microseconds>{30s}));
    EXPECT_EQ(lan->loads.size(), 1u);

    // The fake reported no new position after the last seek, so the distance is still measured
    // from 130 s: 176 - 130 = 46 s, past the limit of 30 s.
    runTask(manager.seek(176s));
    ASSERT_EQ(lan->loads.size(), 2u) << "46 s ahead restarts";
    const auto starts = client->callsOf(QStringLiteral("StartStreamingSession"));
    EXPECT_EQ(starts.back().variables["startPosition"], 176);
    EXPECT_EQ(endedSessions(), std::vector<QString>{"s1"}) << "the replaced session ends";

    // 60 s lies before the start of the running stream, which cannot hold it, so a new session is
    // needed. The seek count stays at one because a restart replaces the receiver's seek instead
    // of adding to it.
    Q_EMIT lan->positionChanged(1s);
    runTask(manager.seek(60s));
    EXPECT_EQ(lan->loads.size(), 3u) << "before the offset restarts";
    EXPECT_EQ(lan->seeks.size(), 1u);
}

// A receiver reports its state on changes only: one that plays before its
// load answers (first, and again after a restart) is published as playing.
TEST_F(CastSessionManagerTest, AStateReportedDuringTheLoadIsPublished) {
    // The second pass builds on the cast the first one left running; its seek to 100 s falls
    // outside the window and so loads again.
    for (const bool restart : {false, true}) {
        lan->loadGate.emplace();
        bool done = false;
        // Spawned rather than run to the end: the load cannot answer before the gate opens, and
        // that happens further down in this same function.
        spawnGuarded(QStringLiteral("cast"), [&]() -> QCoro::Task<void> {
            if (restart)
                co_await manager.seek(100s);
            else
                co_await manager.startCast(device("cc", CastProtocolKind::chromecast), ownRequest("Film"));
            done = true;
        });
        ASSERT_TRUE(test::spinUntil([&] { return lan->loads.size() == (restart ? 2u : 1u); }, 2s));
        // Both states arrive while the load is still open and are not repeated afterwards. If the
        // manager dropped them, or set buffering once the load answered, the session would never
        // show as playing.
        Q_EMIT lan->stateChanged(CastPlaybackState::buffering);
        Q_EMIT lan->stateChanged(CastPlaybackState::playing);
        // The gate is copied out and the field cleared before it is completed, so work that
        // resumes and loads again does not find a gate in its way.
        const Completer gate = *lan->loadGate;
        lan->loadGate.reset();
        gate.complete();
        ASSERT_TRUE(test::spinUntil([&] { return done; }, 2s));
        ASSERT_TRUE(manager.session()) << restart;
        EXPECT_EQ(manager.session()->playbackState, CastPlaybackState::playing) << restart;
    }
}

// Both casts hang in their load behind the same gate and are released together, so the older one
// resumes when the newer has long taken over. It must notice that by the generation, publish
// nothing and still finish without an exception.
TEST_F(CastSessionManagerTest, ANewerStartSupersedesAnOlderOne) {
    lan->loadGate.emplace();
    bool firstDone = false, secondDone = false;
    spawnGuarded(QStringLiteral("first"), [&]() -> QCoro::Task<void> {
        co_await manager.startCast(device("cc", CastProtocolKind::chromecast), ownRequest("First"));
        firstDone = true;
    });
    ASSERT_TRUE(test::spinUntil([&] { return lan->loads.size() == 1; }, 2s));
    spawnGuarded(QStringLiteral("second"), [&]() -> QCoro::Task<void> {
        co_await manager.startCast(device("cc", CastProtocolKind::chromecast), ownRequest("Second"));
        secondDone = true;
    });
    ASSERT_TRUE(test::spinUntil([&] { return lan->loads.size() == 2; }, 2s));
    const Completer gate = *lan->loadGate;
    lan->loadGate.reset();
    gate.complete();
    ASSERT_TRUE(test::spinUntil([&] { return firstDone && secondDone; }, 2s));

    // The overtaken cast opened s1 and has to end it itself; s2 belongs to the running cast and
    // must not appear here.
    EXPECT_EQ(endedSessions(), std::vector<QString>{"s1"});
    ASSERT_TRUE(manager.session());
    EXPECT_EQ(manager.session()->mediaInfo->nowPlayingTitle, QStringLiteral("Second"));
    // The whole history is checked, not just the last state, since a brief publication of the
    // older title would already be visible. Sessions without media info name no title and pass.
    for (const auto& s : published) {
        if (s && s->mediaInfo) EXPECT_NE(s->mediaInfo->nowPlayingTitle, QStringLiteral("First"));
    }
}

TEST_F(CastSessionManagerTest, RestoreTakesOverOnlyWhatTheReceiverStillPlays) {
    struct Row {
        const char* what;
        CastProtocolKind protocol;
        std::chrono::seconds age;
        std::optional<QString> receiverPlays;
        bool takenOver;
    };
    const Row rows[] = {
        {"twelve hours and a second old", CastProtocolKind::tavro, 12h + 1s, QStringLiteral("m1"), false},
        {"a LAN receiver cannot tell", CastProtocolKind::dlna, 60s, std::nullopt, false},
        {"the peer plays another item", CastProtocolKind::tavro, 60s, QStringLiteral("m2"), false},
        {"the peer plays the same item", CastProtocolKind::tavro, 60s, QStringLiteral("m1"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        peer = std::make_shared<FakeCastBackend>();
        lan = std::make_shared<FakeCastBackend>();
        DefaultCastSessionManager m(parts());
        PersistedCastSession stored;
        stored.device = device("node", row.protocol);
        stored.content = ownRequest().content;
        stored.title = QStringLiteral("Film");
        stored.position = 300s;
        // The age is counted back from the fake clock. The first row lies 43,201 s in the past,
        // one second over twelve hours, and is refused although the peer plays the right item.
        stored.savedAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs()).addSecs(-row.age.count());
        stored.duration = 3600s;
        // For a peer the stored media URL holds the item id; the probe's answer is compared with
        // it, so "m1" matches and "m2" does not.
        stored.mediaUrl = QStringLiteral("m1");
        store->save(stored);
        auto backend = row.protocol == CastProtocolKind::tavro ? peer : lan;
        backend->probeAnswer = row.receiverPlays;

        EXPECT_EQ(runTask(m.restoreSession()), row.takenOver);
        // A refused cast is also removed from the store, so the next start does not ask about it
        // again.
        EXPECT_EQ(store->load().has_value(), row.takenOver);
        if (row.takenOver) {
            ASSERT_TRUE(m.session());
            EXPECT_EQ(m.session()->playbackState, CastPlaybackState::buffering);
            // The receiver has reported nothing yet, so the stored position stands in until its
            // first report.
            EXPECT_EQ(m.session()->mediaInfo->position, 300s);
            EXPECT_EQ(backend->connects, std::vector<QString>{"node"});
        } else {
            // The receiver is asked what it plays before any connect, so a refusal leaves somebody
            // else's playback alone.
            EXPECT_TRUE(backend->connects.empty());
        }
        m.dispose();
    }
}

TEST_F(CastSessionManagerTest, BurnInSubtitlesRestartTheCastAndPlainOnesSwitch) {
    const CastSubtitleTrack plain{QStringLiteral("1"), QStringLiteral("https://plex/1.vtt"), QStringLiteral("English")};
    CastSubtitleTrack image{QStringLiteral("9"), QString(), QStringLiteral("PGS")};
    image.burnIn = true;
    // The default media kind is kept and both tracks are offered. Only the plain one has a URL a
    // receiver could fetch; the image track can be shown only by drawing it into the picture.
    binding->route = [&](bool) {
        CastRoute route;
        route.url = QStringLiteral("https://plex/copy.m3u8");
        route.subtitles = {plain, image};
        return route;
    };
    runTask(manager.startCast(device("cc", CastProtocolKind::chromecast), sourceRequest()));
    ASSERT_EQ(lan->loads.size(), 1u);
    ASSERT_EQ(lan->loads[0].subtitles.size(), 1u) << "burn-in tracks are never side tracks";
    Q_EMIT lan->positionChanged(42s);

    // A plain track is switched on the running stream: no new load, but the backend, the session
    // and the stored cast all take over the choice.
    runTask(manager.selectSubtitle(plain));
    EXPECT_EQ(lan->loads.size(), 1u);
    EXPECT_EQ(lan->subtitleChoices.back(), plain);
    EXPECT_EQ(manager.session()->selectedSubtitle, plain);
    EXPECT_EQ(store->load()->selectedSubtitleTrackId, QStringLiteral("1"));

    // The picture itself has to change, so the route is resolved again with track "9" selected.
    // The new load begins at the 42 s last reported, otherwise the viewer would fall back to the
    // start.
    runTask(manager.selectSubtitle(image));
    ASSERT_EQ(lan->loads.size(), 2u);
    EXPECT_EQ(binding->resolves.back().second, QStringLiteral("9"));
    EXPECT_EQ(lan->loads[1].startPosition, 42s);
}

// The other player's snapshot of "m1" playing at 100 s.
CastTargetSnapshot playingAt100s(std::chrono::seconds duration, qint64 capturedAtMs) {
    CastTargetSnapshot snapshot;
    snapshot.mediaItemId = QStringLiteral("m1");
    snapshot.position = 100s;
    snapshot.duration = duration;
    snapshot.playing = true;
    snapshot.capturedAtMs = capturedAtMs;
    return snapshot;
}

TEST_F(CastSessionManagerTest, PullToLocalProjectsAPlayingSnapshot) {
    struct Row {
        std::chrono::seconds duration;
        std::chrono::seconds expected;
    };
    // Four seconds pass after the snapshot: 100 + 4 = 104 s fits into 200 s, while with a duration
    // of 102 s the result stops at 102 s. Both rows use the same manager, so the second also shows
    // that it can connect again after a pull.
    for (const Row& row : {Row{200s, 104s}, Row{102s, 102s}}) {
        CastDevice target = device("node", CastProtocolKind::tavro);
        target.metadata.insert(QStringLiteral("nowPlayingTitle"), QStringLiteral("Film"));
        runTask(manager.connectTo(target));
        ASSERT_EQ(manager.session()->mediaInfo->nowPlayingTitle, QStringLiteral("Film"));
        peer->lastSnapshot = playingAt100s(row.duration, clock.monotonicMs());
        clock.advance(4s);

        const auto pulled = runTask(manager.pullToLocal());
        ASSERT_TRUE(pulled);
        EXPECT_EQ(pulled->position, row.expected);
        EXPECT_EQ(pulled->mediaItemId, QStringLiteral("m1"));
        EXPECT_FALSE(manager.session());
    }
    // Counted over both rows: each pull pauses the other player once and stops it once.
    EXPECT_EQ(peer->pauses, 2);
    EXPECT_EQ(peer->stops, 2);
}

TEST_F(CastSessionManagerTest, StoppingEndsTheServerSessionLanAccessAndTheStoredCast) {
    // Has to be set before the start, as the resolver copies it when it is made. The first route
    // is then the bridge, which needs LAN access even though no load has failed.
    prefersBridge = true;
    runTask(manager.startCast(device("cc", CastProtocolKind::chromecast), ownRequest()));
    EXPECT_EQ(lanCalls, std::vector<bool>{true});
    EXPECT_EQ(loadedUrls(), QStringList{"http://10.0.0.2:7000/g/lan/t/acc/hls/s1/index.m3u8"});
    ASSERT_TRUE(store->load());

    // Stopping has to undo each thing the start set up: the receiver's playback and connection,
    // server session s1, LAN access, the stored cast and the published session.
    runTask(manager.stopCast());
    EXPECT_EQ(lan->stops, 1);
    EXPECT_EQ(lan->disconnects, 1);
    EXPECT_EQ(endedSessions(), std::vector<QString>{"s1"});
    EXPECT_EQ(lanCalls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(store->load());
    ASSERT_FALSE(published.empty());
    EXPECT_FALSE(published.back());
}

// The own server's record of the film: each position it was sent, in seconds.
QStringList serverHeard(const ScriptedTavroClient& client) {
    QStringList heard;
    for (const auto& call : client.callsOf(QStringLiteral("UpdateMovieProgress")))
        heard << QString::number(call.variables["positionSeconds"].get<int>());
    return heard;
}

// A cast 3 s in, its first position long reported and the next periodic
// report 7 s away: however it ends, the item's source hears where it got to
// before the session goes (local playback that follows starts from the
// item's resume), and a receiver that stopped reporting 0 does not move it.
TEST_F(CastSessionManagerTest, EveryEndOfACastKeepsWhereItGot) {
    enum class End { stop, stopWhenLost, receiverEnds, detach, quit };
    struct Row {
        const char* what;
        End end;
        QStringList sourceHears;
    };
    const Row rows[] = {
        {"stop", End::stop, {"0", "3", "stopped"}},
        {"stop on a lost receiver", End::stopWhenLost, {"0", "3", "stopped"}},
        {"the receiver ends playback", End::receiverEnds, {"0", "3"}},
        {"hide, keep playing", End::detach, {"0", "3"}},
        {"the application quits", End::quit, {"0", "3"}},
    };
    for (const bool own : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (own ? " (own server)" : " (source)"));
            // Backend, binding, recorded calls and store are renewed for each of the ten casts, so
            // a position heard in one cannot satisfy the next.
            lan = std::make_shared<FakeCastBackend>();
            client->calls.clear();
            store->clear();
            auto sink = std::make_shared<RecordingSink>();
            binding = std::make_shared<FakeBinding>();
            binding->sink = sink;
            auto m = std::make_unique<DefaultCastSessionManager>(parts());
            runTask(m->startCast(device("tv", CastProtocolKind::dlna), own ? ownRequest() : sourceRequest()));
            // Playing is reported before the positions, because a position counts as reached only
            // while the receiver plays.
            Q_EMIT lan->stateChanged(CastPlaybackState::playing);
            Q_EMIT lan->positionChanged(0s);
            // 3 s is less than the 10 s spacing between periodic reports, so the next position
            // reaches the session but is not yet sent; only the first "0" has been heard.
            clock.advance(3s);
            Q_EMIT lan->positionChanged(3s);
            const auto heard = [&] { return own ? serverHeard(*client) : sink->heard; };
            // Waits in a loop because the periodic report is not awaited by the signal that causes
            // it.
            ASSERT_TRUE(test::spinUntil([&] { return heard() == QStringList{"0"}; }, 2s)) << heard().join(u' ').toStdString();

            switch (row.end) {
            case End::stop:
                runTask(m->stopCast());
                break;
            case End::stopWhenLost:
                Q_EMIT lan->failed(CastFailureKind::connectionLost);
                // This zero comes after the loss. Taken at face value it would overwrite the 3 s
                // and send the item back to its beginning.
                Q_EMIT lan->positionChanged(0s);
                runTask(m->stopCast());
                break;
            case End::receiverEnds:
                Q_EMIT lan->stateChanged(CastPlaybackState::idle);
                Q_EMIT lan->positionChanged(0s);
                break;
            case End::detach:
                runTask(m->detach());
                break;
            // Quitting awaits the report and then only disposes, without stopping: the stored cast
            // must survive with the reached position, so the next start can take it up again.
            case End::quit:
                runTask(m->saveReachedPosition());
                m->dispose();
                ASSERT_TRUE(store->load());
                EXPECT_EQ(store->load()->position, 3s) << "the cast kept for the next start";
                break;
            }
            QStringList expected = row.sourceHears;
            if (own) expected.removeAll(QStringLiteral("stopped"));
            ASSERT_TRUE(test::spinUntil([&] { return heard() == expected; }, 2s)) << heard().join(u' ').toStdString();
            // The ended receiver's zero must not move the published position either.
            if (row.end == End::receiverEnds) EXPECT_EQ(m->session()->mediaInfo->position, 3s);
            m->dispose();
        }
    }
}

// Play here: the projected position of the other player goes to the item's
// resume as well as into the answer.
TEST_F(CastSessionManagerTest, PullToLocalKeepsTheProjectedPosition) {
    // Started from here rather than merely connected to, so there is a live cast whose item can
    // receive the position.
    runTask(manager.startCast(device("node", CastProtocolKind::tavro), ownRequest()));
    Q_EMIT peer->stateChanged(CastPlaybackState::playing);
    Q_EMIT peer->positionChanged(100s);
    peer->lastSnapshot = playingAt100s(3600s, clock.monotonicMs());
    clock.advance(4s);

    const auto pulled = runTask(manager.pullToLocal());
    ASSERT_TRUE(pulled);
    EXPECT_EQ(pulled->position, 104s);
    ASSERT_TRUE(test::spinUntil([&] { return serverHeard(*client).size() == 2; }, 2s));
    // 100 is the first periodic report; 104 is the snapshot's 100 s plus the 4 s that passed. The
    // last reported position alone would have lost those four seconds.
    EXPECT_EQ(serverHeard(*client), (QStringList{"100", "104"}));
}

TEST(CastSeekHelpers, FractionsTargetsAndRestarts) {
    // Without a duration the answer is 0 instead of a division by zero; 200 s of 120 s would be
    // about 1.67 and is held at 1.
    EXPECT_EQ(castProgressFraction(30s, 0s), 0.0);
    EXPECT_DOUBLE_EQ(castProgressFraction(30s, 120s), 0.25);
    EXPECT_EQ(castProgressFraction(200s, 120s), 1.0);
    EXPECT_EQ(clampSeekTarget(-5s, 100s), 0us);
    EXPECT_EQ(clampSeekTarget(150s, 100s), 100s);
    // A zero duration means unknown, so there is no upper limit and 150 s passes through.
    EXPECT_EQ(clampSeekTarget(150s, 0s), 150s);
    EXPECT_FALSE(seekTargetForFraction(0s, 0.5));
    // 100,000 ms times 0.123456 is 12,345.6 ms, which rounds up to 12,346.
    EXPECT_EQ(seekTargetForFraction(100s, 0.123456), 12'346ms);
    EXPECT_EQ(seekTargetForFraction(100s, 2.0), 100s);
    EXPECT_FALSE(shouldRestartCastForSeek(100s, CastMediaKind::progressive, 0s, 500s));
    // 119 s is only 19 s ahead of the position, but one second before the offset, and that alone
    // forces the restart.
    EXPECT_TRUE(shouldRestartCastForSeek(100s, CastMediaKind::hls, 120s, 119s));
    // 130 + 30 = 160 s is still inside the limit; one millisecond more, on the next line, is
    // outside.
    EXPECT_FALSE(shouldRestartCastForSeek(130s, CastMediaKind::hls, 120s, 160s));
    EXPECT_TRUE(shouldRestartCastForSeek(130s, CastMediaKind::hls, 120s, 160'001ms));

    const CastSubtitleTrack a{QStringLiteral("a"), {}, {}}, b{QStringLiteral("b"), {}, {}}, c{QStringLiteral("c"), {}, {}};
    EXPECT_EQ(orderSubtitlesForLoad({a, b, c}, QStringLiteral("c")), (std::vector<CastSubtitleTrack>{c, a, b}));
    // An id that matches no track leaves the order as it was.
    EXPECT_EQ(orderSubtitlesForLoad({a, b, c}, QStringLiteral("x")), (std::vector<CastSubtitleTrack>{a, b, c}));
}

}  // namespace
}  // namespace tavro
