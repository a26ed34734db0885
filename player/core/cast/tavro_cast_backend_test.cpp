// The peer backend over a scripted transport and a fake clock: the
// hand-shake, snapshots in and out of order, the position between polls,
// syncing and a lost target, loads that need a content reference, and the
// devices it lists.
#include "player/core/cast/tavro_cast_backend.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

namespace tavro {
namespace {

using Request = BridgeRemoteControlRequest;
using Response = BridgeRemoteControlResponse;
using namespace std::chrono_literals;
using test::runTask;

// Answers each request through `answer`; a node in `down` fails to answer.
class ScriptedTransport : public P2pControlTransport {
public:
    std::vector<std::pair<QString, Request>> sent;
    std::function<Response(const QString&, const Request&)> answer;
    QSet<QString> down;
    QCoro::Task<Response> send(QString nodeId, Request request) override {
        sent.emplace_back(nodeId, request);
        if (down.contains(nodeId)) throw std::runtime_error("no route to the peer");
        co_return answer(nodeId, request);
    }
};

Response welcome(quint32 version = 1) { return Response::Welcome{QStringLiteral("Den"), version, {}}; }

Response state(BridgePlaybackState s, quint64 sequence, quint64 positionMs, quint64 durationMs = 600'000,
               QString title = QStringLiteral("Alpha Film")) {
    BridgePlaybackSnapshot snapshot;
    snapshot.state = s;
    snapshot.sequence = sequence;
    snapshot.positionMs = positionMs;
    snapshot.durationMs = durationMs;
    snapshot.title = std::move(title);
    snapshot.mediaItemId = QStringLiteral("item-7");
    return Response::State{snapshot};
}

TavroCastBackend::Parts partsOver(std::shared_ptr<ScriptedTransport> transport, FakeClock& clock) {
    TavroCastBackend::Parts parts;
    parts.ownNodeId = QStringLiteral("node-self");
    parts.transport = std::move(transport);
    parts.clock = &clock;
    parts.timers = &clock;
    return parts;
}

CastDevice den() {
    CastDevice device{QStringLiteral("node-den"), QStringLiteral("Den"), CastProtocolKind::tavro};
    device.metadata.insert(QStringLiteral("nodeId"), QStringLiteral("node-den"));
    return device;
}

class PeerBackend : public ::testing::Test {
protected:
    void SetUp() override {
        transport->answer = [this](const QString&, const Request& r) -> Response {
            if (r.is<Request::Hello>()) return welcome();
            if (r.is<Request::GetState>() && !states.empty()) {
                Response next = states.front();
                if (states.size() > 1) states.pop_front();
                return next;
            }
            return Response::Accepted{};
        };
        backend = std::make_unique<TavroCastBackend>(partsOver(transport, clock));
        QObject::connect(backend.get(), &CastBackend::positionChanged, [this](std::chrono::microseconds p) {
            positions.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(p).count());
        });
        QObject::connect(backend.get(), &CastBackend::failed, [this](CastFailureKind k) { failures.push_back(k); });
        QObject::connect(backend.get(), &CastBackend::syncingChanged, [this](bool s) { syncing.push_back(s); });
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    FakeClock clock;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::deque<Response> states;
    std::unique_ptr<TavroCastBackend> backend;
    std::vector<qint64> positions;
    std::vector<CastFailureKind> failures;
    std::vector<bool> syncing;
};

TEST_F(PeerBackend, RefusesATargetOfAnotherProtocolVersion) {
    transport->answer = [](const QString&, const Request&) -> Response { return welcome(2); };
    try {
        runTask(backend->connect(den()));
        FAIL() << "connected to a version 2 target";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::unknown);
        EXPECT_EQ(e.message(), "The Tavro target speaks protocol version 2, not 1.");
    }
    EXPECT_FALSE(backend->connectedDevice());
    transport->answer = [](const QString&, const Request&) -> Response { return Response::NotAuthorized{}; };
    try {
        runTask(backend->connect(den()));
        FAIL() << "connected to a target that refused";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::notAuthorized);
    }
    EXPECT_EQ(failures, (std::vector<CastFailureKind>{CastFailureKind::unknown, CastFailureKind::notAuthorized}));
}

TEST_F(PeerBackend, PositionMovesOnBetweenPollsUpToTheDurationAndOldSnapshotsAreDropped) {
    states = {state(BridgePlaybackState::playing, 8, 100'000, 101'200)};
    runTask(backend->connect(den()));
    advance(1000ms);  // the first poll applies sequence 8 at 100 s
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 100'000);
    states = {state(BridgePlaybackState::paused, 7, 5'000)};  // older: dropped
    positions.clear();
    advance(500ms);
    advance(500ms);
    advance(500ms);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), 101'200) << "the ticks stop at the duration";
    EXPECT_TRUE(backend->snapshot()->playing) << "sequence 7 after 8 changed nothing";
}

TEST_F(PeerBackend, SyncingWhenQuietThenLostOnTheSecondFailedPoll) {
    states = {state(BridgePlaybackState::playing, 1, 0)};
    runTask(backend->connect(den()));
    advance(1000ms);
    EXPECT_TRUE(syncing.empty());
    transport->down.insert(QStringLiteral("node-den"));
    advance(1000ms);
    EXPECT_EQ(syncing, std::vector<bool>{true}) << "the first failed poll";
    EXPECT_TRUE(failures.empty());
    advance(1000ms);
    EXPECT_EQ(failures, std::vector<CastFailureKind>{CastFailureKind::connectionLost}) << "the second";
    advance(1000ms);
    EXPECT_EQ(failures.size(), 1u) << "later failures say nothing more";
    // The peer played on without a change of its own: the snapshot it answers
    // has the sequence already seen, and is taken all the same.
    std::vector<CastPlaybackState> played;
    QObject::connect(backend.get(), &CastBackend::stateChanged, [&](CastPlaybackState p) { played.push_back(p); });
    transport->down.clear();
    states = {state(BridgePlaybackState::playing, 1, 4000)};
    advance(1000ms);
    EXPECT_EQ(syncing, (std::vector<bool>{true, false})) << "an answer again resumes";
    EXPECT_EQ(played, std::vector<CastPlaybackState>{CastPlaybackState::playing});
    EXPECT_NE(std::find(positions.begin(), positions.end(), 4000), positions.end()) << "the answered position";
}

TEST_F(PeerBackend, LoadsNeedAContentReference) {
    runTask(backend->connect(den()));
    CastMediaRequest byUrl{QStringLiteral("http://x/stream"), CastMediaKind::hls, QStringLiteral("Film"), 0us, {}, std::nullopt};
    try {
        runTask(backend->loadMedia(byUrl));
        FAIL() << "loaded a URL";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::mediaLoadFailed);
    }
    CastMediaRequest byRef = byUrl;
    byRef.startPosition = 90'500'000us;
    byRef.contentRef = TavroContentRef{QStringLiteral("item-7"), QStringLiteral("ep-2"), QStringLiteral("sub-1"), QStringLiteral("srv")};
    runTask(backend->loadMedia(byRef));
    const Request* load = nullptr;
    for (const auto& [node, request] : transport->sent)
        if (request.is<Request::LoadContent>()) load = &request;
    ASSERT_NE(load, nullptr);
    const BridgeLoadContentRequest& sent = load->as<Request::LoadContent>()->value;
    EXPECT_EQ(sent.mediaItemId, "item-7");
    EXPECT_EQ(sent.episodeId, QStringLiteral("ep-2"));
    EXPECT_EQ(sent.positionMs, 90'500u);
    EXPECT_EQ(sent.subtitleTrack, QStringLiteral("sub-1"));
    EXPECT_TRUE(sent.autoplay);
    EXPECT_EQ(transport->sent.back().second.is<Request::GetState>(), true) << "a poll follows the command";
}

TEST(PeerBackendDiscovery, ListsOtherDevicesWithTheirStateNeverItself) {
    FakeClock clock;
    auto transport = std::make_shared<ScriptedTransport>();
    transport->down.insert(QStringLiteral("node-gone"));
    transport->answer = [](const QString& node, const Request& r) -> Response {
        if (r.is<Request::Hello>()) return welcome();
        if (node == u"node-den") return state(BridgePlaybackState::paused, 1, 0, 0, QStringLiteral("Bravo Film"));
        return Response::NotPlaying{};
    };
    TavroCastBackend::Parts parts = partsOver(transport, clock);
    std::vector<RemoteDeviceEntry> roster{{QStringLiteral("This one"), QStringLiteral("NODE-SELF")}};
    parts.entries = [&roster]() -> QCoro::Task<std::vector<RemoteDeviceEntry>> { co_return roster; };
    parts.instancesOf = [](QString node) -> QCoro::Task<std::vector<SourceId>> {
        if (node == u"node-den") co_return std::vector<SourceId>{SourceId{QStringLiteral("a:p:s1")}};
        co_return std::vector<SourceId>{};
    };
    TavroCastBackend backend(parts);
    const auto listed = [&] {
        QList<CastDevice> devices;
        bool done = false;
        auto run = backend.startDiscovery({});
        QObject::connect(run.get(), &CastDiscoveryRun::devicesChanged, [&](const QList<CastDevice>& d) {
            devices = d;
            done = true;
        });
        EXPECT_TRUE(test::spinUntil([&] { return done; }, 5s));
        return devices;
    };
    EXPECT_TRUE(listed().isEmpty()) << "only this device: nothing";

    roster.push_back({QStringLiteral("Den"), QStringLiteral("node-den")});
    roster.push_back({QStringLiteral("Attic"), QStringLiteral("node-attic")});
    roster.push_back({QStringLiteral("Gone"), QStringLiteral("node-gone")});
    const QList<CastDevice> devices = listed();
    ASSERT_EQ(devices.size(), 2) << "a device that does not answer is dropped";
    EXPECT_EQ(devices[0].metadata.value(QStringLiteral("nowPlayingTitle")), "Bravo Film");
    EXPECT_EQ(devices[0].metadata.value(QStringLiteral("sources")), "a:p:s1");
    EXPECT_EQ(sourceIdsOfCastDevice(devices[0]), std::vector<SourceId>{SourceId{QStringLiteral("a:p:s1")}});
    EXPECT_FALSE(devices[1].metadata.contains(QStringLiteral("nowPlayingTitle")));
    EXPECT_FALSE(devices[1].metadata.contains(QStringLiteral("statusUnavailable")));
}

}  // namespace
}  // namespace tavro
