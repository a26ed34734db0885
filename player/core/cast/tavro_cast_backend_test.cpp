// The peer backend over a scripted transport and a fake clock: the
// hand-shake, snapshots in and out of order, the position between polls,
// syncing and a lost target, loads that end once the target plays the item
// and the ways they fail, commands the target does not carry out, and the
// devices it lists.
#include "player/core/cast/tavro_cast_backend.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/l10n/localizations.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>

namespace tavro {
namespace {

using Request = BridgeRemoteControlRequest;
using Response = BridgeRemoteControlResponse;
using namespace std::chrono_literals;
using test::runTask;

// Answers each request through `answer`; a node in `down` fails to answer,
// one in `gone` answers nothing until `giveUp` completes (as a network
// gives up on a peer that went away), then fails.
class ScriptedTransport : public P2pControlTransport {
public:
    // Holds every request with its node, also one that goes on to fail, because it is noted before
    // the checks on `down` and `gone`.
    std::vector<std::pair<QString, Request>> sent;
    // Asked only for a node that is in neither set, so it has to be filled before the first such
    // request. It may throw as well, which a test uses to make a single kind of request fail while
    // the others still get an answer.
    std::function<Response(const QString&, const Request&)> answer;
    QSet<QString> down;
    QSet<QString> gone;
    Completer giveUp;
    // Both arguments are taken by value because the coroutine can stay suspended on `giveUp` long
    // after the caller's expression has ended. A throw in here is kept in the task and comes out
    // where that task is awaited.
    QCoro::Task<Response> send(QString nodeId, Request request) override {
        sent.emplace_back(nodeId, request);
        if (down.contains(nodeId)) throw std::runtime_error("no route to the peer");
        if (gone.contains(nodeId)) {
            auto waiter = giveUp.wait();
            co_await waiter;
            throw std::runtime_error("the peer timed out");
        }
        co_return answer(nodeId, request);
    }
};

// The default version equals `kProtocolVersion`, so a plain `welcome()` lets a connect succeed and
// any other number makes the hand-shake fail.
Response welcome(quint32 version = 1) { return Response::Welcome{QStringLiteral("Den"), version, {}}; }

// The snapshot carries "item-7", the same id as in `filmRequest`, so for a pending load it counts
// as the requested item. The sequence matters as well: a lower number than one already applied
// makes the backend drop the snapshot.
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

// The fake clock serves both as time source and as timer factory, so one advance moves the
// measured silence and the timers together. The backend gets bare pointers to it, so the clock has
// to outlive the backend. `entries` and `instancesOf` stay empty here, and a test that starts
// discovery must fill them first.
TavroCastBackend::Parts partsOver(std::shared_ptr<ScriptedTransport> transport, FakeClock& clock) {
    TavroCastBackend::Parts parts;
    parts.ownNodeId = QStringLiteral("node-self");
    parts.transport = std::move(transport);
    parts.clock = &clock;
    parts.timers = &clock;
    return parts;
}

// The id and the "nodeId" metadata hold the same text, which is also the text the tests put into
// `down` and `gone` to cut this device off.
CastDevice den() {
    CastDevice device{QStringLiteral("node-den"), QStringLiteral("Den"), CastProtocolKind::tavro};
    device.metadata.insert(QStringLiteral("nodeId"), QStringLiteral("node-den"));
    return device;
}

// Connects one backend to a target whose answers a test can change while it runs, and collects the
// signals in order. The answer reads `states` at the time of each request, so assigning a new list
// takes effect from the next poll.
class PeerBackend : public ::testing::Test {
protected:
    void SetUp() override {
        transport->answer = [this](const QString&, const Request& r) -> Response {
            if (r.is<Request::Hello>()) return welcome();
            // The last entry is kept, so a list of one answers every poll alike, while a list of
            // two gives its first entry once and then repeats the second. With an empty list a
            // poll gets Accepted, which carries no snapshot.
            if (r.is<Request::GetState>() && !states.empty()) {
                Response next = states.front();
                if (states.size() > 1) states.pop_front();
                return next;
            }
            return Response::Accepted{};
        };
        backend = std::make_unique<TavroCastBackend>(partsOver(transport, clock));
        // Converted to milliseconds so that the values compare directly with the `positionMs`
        // given to `state`.
        QObject::connect(backend.get(), &CastBackend::positionChanged, [this](std::chrono::microseconds p) {
            positions.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(p).count());
        });
        QObject::connect(backend.get(), &CastBackend::failed, [this](CastFailureKind k) { failures.push_back(k); });
        QObject::connect(backend.get(), &CastBackend::syncingChanged, [this](bool s) { syncing.push_back(s); });
    }
    // Moving the clock only makes timers due; coroutines they wake may need the event loop, and
    // work run in one pass can queue more for the next, hence several passes. The tests go in
    // steps no longer than the 1 s poll interval, so one poll's answer is handled before the next
    // poll is due.
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Declared before `backend` because members are destroyed in reverse order, and the backend
    // refers to this clock until it is gone.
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
    // The second attempt runs on the same backend, so a failed hand-shake must leave it able to
    // connect again.
    transport->answer = [](const QString&, const Request&) -> Response { return Response::NotAuthorized{}; };
    try {
        runTask(backend->connect(den()));
        FAIL() << "connected to a target that refused";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::notAuthorized);
    }
    // A failed connect is reported twice over, once as the exception and once as a signal, and the
    // list shows exactly one signal for each attempt.
    EXPECT_EQ(failures, (std::vector<CastFailureKind>{CastFailureKind::unknown, CastFailureKind::notAuthorized}));
}

// A target that went away leaves its requests unanswered rather than
// failed: it is lost once silent for the limit, long before the network
// gives up on the request, and told once.
TEST_F(PeerBackend, ATargetThatWentAwayIsLostWhileItsPollStillWaits) {
    states = {state(BridgePlaybackState::playing, 1, 0)};
    runTask(backend->connect(den()));
    advance(1000ms);  // the last answer
    transport->gone.insert(QStringLiteral("node-den"));
    // The last answer came at 1 s. At 4 s the silence is 3000 ms, still under the `kLostAfter` of
    // 3500; the next step takes it to 4000 ms. The hanging request throws nothing in that time, so
    // the loss has to come from the length of the silence and not from a count of failed polls.
    for (int tick = 1; tick <= 3; ++tick) advance(1000ms);
    EXPECT_TRUE(failures.empty()) << "lost after 3 s of silence";
    advance(1000ms);
    EXPECT_EQ(failures, std::vector<CastFailureKind>{CastFailureKind::connectionLost}) << "not lost within 4 s";
    // Only now does the waiting request throw. The loss has been told already, so this late
    // failure and the polls after it must add nothing.
    transport->giveUp.complete();
    advance(1000ms);
    advance(1000ms);
    EXPECT_EQ(failures.size(), 1u) << "the failed polls told it again";
}

TEST_F(PeerBackend, PositionMovesOnBetweenPollsUpToTheDurationAndOldSnapshotsAreDropped) {
    // The duration lies just 1.2 s after the position, so the ticks reach it quickly: 1500 ms
    // after the snapshot the plain sum is 101'500, which is cut to 101'200. Had the paused
    // snapshot with sequence 7 been applied, the position would have dropped to 5'000 instead.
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
    // Only 1000 ms have passed since the last answer, less than `kSyncingAfter`, so a failed poll
    // sets the flag without waiting for that limit. In the same way the second failure means lost
    // after 2000 ms, before `kLostAfter` is reached.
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
    // Connected only after the loss, so the list holds just what the recovery sends. The state was
    // playing before the silence too, and it must be sent again although it has not changed.
    QObject::connect(backend.get(), &CastBackend::stateChanged, [&](CastPlaybackState p) { played.push_back(p); });
    transport->down.clear();
    states = {state(BridgePlaybackState::playing, 1, 4000)};
    advance(1000ms);
    EXPECT_EQ(syncing, (std::vector<bool>{true, false})) << "an answer again resumes";
    EXPECT_EQ(played, std::vector<CastPlaybackState>{CastPlaybackState::playing});
    // Searched for anywhere in the list, since a tick in the same step may report a position of
    // its own after the answered one.
    EXPECT_NE(std::find(positions.begin(), positions.end(), 4000), positions.end()) << "the answered position";
}

// The load the tests send: film item-7 from 90.5 s.
CastMediaRequest filmRequest() {
    CastMediaRequest request{QStringLiteral("http://x/stream"), CastMediaKind::hls, QStringLiteral("Film"), 90'500'000us, {},
                             std::nullopt};
    // This reference is what the peer is asked to open. Without it the request has only a URL,
    // which this backend refuses to load.
    request.contentRef = TavroContentRef{QStringLiteral("item-7"), std::nullopt, QStringLiteral("sub-1"), QStringLiteral("srv")};
    return request;
}

// The target playing something else, as it does before it opens the item.
Response otherItem() {
    // Sequence 1 is below the 2 and 3 used for the requested item, so the later snapshots are not
    // dropped as old ones.
    Response other = state(BridgePlaybackState::playing, 1, 300'000);
    std::get<Response::State>(other.value).value.mediaItemId = QStringLiteral("item-other");
    return other;
}

// What the user reads for a failure of this backend.
QString shownFor(const CastBackendException& failure) {
    return castErrorMessage(*currentAppLocalizations(), failure, true);
}

TEST_F(PeerBackend, ALoadIsDoneOnceTheTargetPlaysTheItemAndNotBefore) {
    runTask(backend->connect(den()));
    CastMediaRequest byUrl = filmRequest();
    byUrl.contentRef.reset();
    try {
        runTask(backend->loadMedia(byUrl));
        FAIL() << "loaded a URL";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::mediaLoadFailed);
    }

    // The target still plays what it played, then opens the item, then plays it.
    states = {otherItem()};
    // Started without waiting for its end, because the load depends on polls that run only when
    // the test advances the clock.
    auto load = test::startTask(backend->loadMedia(filmRequest()));
    advance(1000ms);
    EXPECT_FALSE(load->done);
    EXPECT_TRUE(positions.empty()) << "another item's position is not this cast's";
    states = {state(BridgePlaybackState::loading, 2, 0)};
    advance(1000ms);
    EXPECT_FALSE(load->done) << "opened, not playing yet";
    states = {state(BridgePlaybackState::playing, 3, 90'600)};
    advance(1000ms);
    ASSERT_TRUE(load->done);
    // `done` is also true for a load that failed; `value()` throws the failure, so this is the
    // check that it succeeded.
    EXPECT_NO_THROW(load->value());
    EXPECT_EQ(positions.back(), 90'600);

    const Request* sent = nullptr;
    // The last match wins. The pointer refers into the `sent` vector, where another request could
    // move the elements, so the clock must not be advanced while it is in use.
    for (const auto& [node, request] : transport->sent)
        if (request.is<Request::LoadContent>()) sent = &request;
    ASSERT_NE(sent, nullptr);
    const BridgeLoadContentRequest& content = sent->as<Request::LoadContent>()->value;
    EXPECT_EQ(content.mediaItemId, "item-7");
    EXPECT_EQ(content.episodeId, std::nullopt);
    // The request gave 90'500'000 microseconds, and the peer is sent milliseconds, so 90.5 s
    // arrives as 90'500.
    EXPECT_EQ(content.positionMs, 90'500u);
    EXPECT_EQ(content.subtitleTrack, QStringLiteral("sub-1"));
    EXPECT_EQ(content.serverInstanceId, QStringLiteral("srv"));
    EXPECT_TRUE(content.autoplay);
}

// Every way a target does not take the item ends the load with a failure
// the user is told of.
TEST_F(PeerBackend, ALoadTheTargetDoesNotCarryOutFailsWithAMessage) {
    setChosenAppLocale(Locale(QStringLiteral("en")));
    const QString notOpened = QStringLiteral(
        "Casting failed: The other player could not open this item. Check that it is signed in to the same server.");
    struct Row {
        const char* name;
        std::optional<Response> loadAnswer;  // none: the request does not reach the target
        // Only the first entry is used, and it answers every poll after the load. An empty list
        // leaves the target on the other item.
        std::vector<Response> states;        // what the target answers to the polls after it
        bool goesQuiet;                      // the target stops answering after the load
        std::chrono::milliseconds waited;
        CastFailureKind kind;
        QString shown;
    };
    const Response other = otherItem();
    // The "opened, never started" row passes the 15 s limit because its loading snapshot already
    // shows the item. It must then fail by 45 s counted from the load itself, since the loop below
    // stops soon after that. The "stopped answering" row needs two failed polls, at 1 s and 2 s.
    const std::vector<Row> rows = {
        {"not reached", std::nullopt, {}, false, 0ms, CastFailureKind::connectionLost,
         QStringLiteral("Lost the connection to the device.")},
        {"refused", Response::NotAuthorized{}, {}, false, 0ms, CastFailureKind::notAuthorized,
         QStringLiteral("This device no longer allows Tavro to control it. Pair with it again.")},
        {"answered with an error", Response::Error{QStringLiteral("no such item")}, {}, false, 0ms,
         CastFailureKind::mediaLoadFailed, notOpened},
        {"never opened", Response::Accepted{}, {other}, false, TavroCastBackend::kOpenWithin,
         CastFailureKind::mediaLoadFailed, notOpened},
        {"nothing plays there", Response::Accepted{}, {Response::NotPlaying{}}, false, TavroCastBackend::kOpenWithin,
         CastFailureKind::mediaLoadFailed, notOpened},
        {"opened, never started", Response::Accepted{}, {state(BridgePlaybackState::loading, 2, 0)}, false,
         TavroCastBackend::kPlayWithin, CastFailureKind::mediaLoadFailed, notOpened},
        {"could not play it", Response::Accepted{}, {state(BridgePlaybackState::error, 2, 0)}, false, 1000ms,
         CastFailureKind::mediaLoadFailed, notOpened},
        {"stopped answering", Response::Accepted{}, {}, true, 2000ms, CastFailureKind::connectionLost,
         QStringLiteral("Lost the connection to the device.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets its own clock, target and backend, so no timer, sequence or failed poll
        // carries over to the next. The backend is created last and therefore destroyed before the
        // things it refers to.
        FakeClock time;
        auto target = std::make_shared<ScriptedTransport>();
        bool loadSent = false;
        target->answer = [&](const QString&, const Request& r) -> Response {
            if (r.is<Request::Hello>()) return welcome();
            if (r.is<Request::LoadContent>()) {
                loadSent = true;
                // Throws for this request alone: the hand-shake has to succeed first, which
                // putting the node in `down` from the start would prevent.
                if (!row.loadAnswer) throw std::runtime_error("no route to the peer");
                return *row.loadAnswer;
            }
            if (!loadSent) return other;
            if (row.goesQuiet) throw std::runtime_error("no route to the peer");
            return row.states.empty() ? other : row.states.front();
        };
        TavroCastBackend peer(partsOver(target, time));
        runTask(peer.connect(den()));
        auto load = test::startTask(peer.loadMedia(filmRequest()));
        // Runs one step more than the limit divided by 500 ms, so a deadline that falls exactly on
        // the limit has still been passed: 15'000 ms allows 31 steps, or 15.5 s, and 0 ms allows
        // one.
        for (auto waited = 0ms; !load->done && waited <= row.waited; waited += 500ms) {
            time.advance(500ms);
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        }
        ASSERT_TRUE(load->done) << "still loading after " << row.waited.count() << " ms";
        try {
            load->value();
            // Does not end the test, so the remaining rows still run. The assertion on `done`
            // above does end it, as an unfinished load has no result to read.
            ADD_FAILURE() << "the load succeeded";
        } catch (const CastBackendException& e) {
            EXPECT_EQ(e.kind(), row.kind) << e.message().toStdString();
            EXPECT_EQ(shownFor(e), row.shown);
        }
    }
}

// Transport from the bar on a target that no longer plays, or that cannot
// be reached, fails with what to tell the user; a target that plays nothing
// any more is no longer shown moving on.
TEST_F(PeerBackend, CommandsTheTargetDoesNotCarryOutFailWithAMessage) {
    setChosenAppLocale(Locale(QStringLiteral("en")));
    states = {state(BridgePlaybackState::playing, 1, 10'000)};
    runTask(backend->connect(den()));
    advance(1000ms);
    std::vector<CastPlaybackState> played;
    QObject::connect(backend.get(), &CastBackend::stateChanged, [&](CastPlaybackState p) { played.push_back(p); });
    states = {Response::NotPlaying{}};
    // Replaces the fixture's answer so that Pause is turned down as well; other requests get the
    // front of `states`, which is now NotPlaying.
    transport->answer = [this](const QString&, const Request& r) -> Response {
        if (r.is<Request::Pause>()) return Response::NotPlaying{};
        return states.front();
    };
    try {
        // The clock stands still during this call, so the idle state checked below comes from the
        // refused command itself and not from a later poll.
        runTask(backend->pause());
        FAIL() << "paused a target that plays nothing";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::notPlaying);
        EXPECT_EQ(shownFor(e), QStringLiteral("Nothing is currently playing on that device."));
    }
    EXPECT_EQ(played, std::vector<CastPlaybackState>{CastPlaybackState::idle});
    positions.clear();
    // A snapshot still taken as playing would move on from 10'000 to 10'500 and 11'000 over these
    // ticks. Positions are still reported, but with one unchanged value.
    advance(500ms);
    advance(500ms);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), positions.back()) << "the position stands still";
    EXPECT_FALSE(backend->snapshot()->playing);

    // A single unanswered command is enough for it to fail with connectionLost, whereas silent
    // polling takes two failures before the loss is told.
    transport->down.insert(QStringLiteral("node-den"));
    try {
        runTask(backend->seek(30s));
        FAIL() << "sought on a target out of reach";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::connectionLost);
        EXPECT_EQ(shownFor(e), QStringLiteral("Lost the connection to the device."));
    }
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
    // Written in capitals while `ownNodeId` is "node-self", so the backend has to ignore case when
    // it leaves out its own entry.
    std::vector<RemoteDeviceEntry> roster{{QStringLiteral("This one"), QStringLiteral("NODE-SELF")}};
    // Captures the roster by reference, so entries added later show up in the next discovery. A
    // coroutine lambda reads its captures through the closure, which lives on in the parts the
    // backend holds.
    parts.entries = [&roster]() -> QCoro::Task<std::vector<RemoteDeviceEntry>> { co_return roster; };
    parts.instancesOf = [](QString node) -> QCoro::Task<std::vector<SourceId>> {
        if (node == u"node-den") co_return std::vector<SourceId>{SourceId{QStringLiteral("a:p:s1")}};
        co_return std::vector<SourceId>{};
    };
    TavroCastBackend backend(parts);
    // Every call starts a new run and holds it until the list arrives. The 5 s are real time: the
    // fake clock stands still here, so a probe's own 3 s timeout cannot fire, and the unreachable
    // node drops out because its request throws.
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
    // The signal has to come even when there is nothing to list, otherwise the wait inside
    // `listed` would run out and fail.
    EXPECT_TRUE(listed().isEmpty()) << "only this device: nothing";

    roster.push_back({QStringLiteral("Den"), QStringLiteral("node-den")});
    roster.push_back({QStringLiteral("Attic"), QStringLiteral("node-attic")});
    roster.push_back({QStringLiteral("Gone"), QStringLiteral("node-gone")});
    const QList<CastDevice> devices = listed();
    // The remaining devices keep the order of the roster, which the indexes below depend on: Den
    // first, then Attic.
    ASSERT_EQ(devices.size(), 2) << "a device that does not answer is dropped";
    EXPECT_EQ(devices[0].metadata.value(QStringLiteral("nowPlayingTitle")), "Bravo Film");
    EXPECT_EQ(devices[0].metadata.value(QStringLiteral("sources")), "a:p:s1");
    EXPECT_EQ(sourceIdsOfCastDevice(devices[0]), std::vector<SourceId>{SourceId{QStringLiteral("a:p:s1")}});
    // Attic answered that nothing plays, which counts as an answer: it stays in the list without a
    // title and is not marked as unavailable.
    EXPECT_FALSE(devices[1].metadata.contains(QStringLiteral("nowPlayingTitle")));
    EXPECT_FALSE(devices[1].metadata.contains(QStringLiteral("statusUnavailable")));
}

}  // namespace
}  // namespace tavro
