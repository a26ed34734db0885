/*
 * Checks the casting core with no network and no real waiting: state rules, session signals,
 * device text, discovery and the service that owns the current session. Scripted providers and
 * fake sessions stand in for devices, count or log the calls they get, and are driven by hand from
 * the test body. Signals arrive on a later turn of the event loop, so a test acts, drains the
 * events and then compares what its observers collected. Time in the discovery tests moves only
 * when a test advances the fake clock. The service test shares one log among its sessions, because
 * the order of calls across them is what it checks.
 */
#include "packages/beamlane/src/core/cast_service.h"

#include "player/foundation/async/fake_clock.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace beamlane;
using namespace std::chrono_literals;
using tavro::test::runTask;
using tavro::test::spinUntil;

namespace {

// Published values are queued, so an expectation placed before this call sees nothing. Several
// passes leave room for a delivery that queues another one.
void drainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The name follows from the id, so "tv" becomes "tv-name". The default address differs from the
// one the filter test uses for this computer.
CastDevice device(const QString& id, CastProtocol protocol = CastProtocol::dlna, const QString& address = "10.0.0.9",
                  QMap<QString, QString> metadata = {}) {
    return CastDevice{id, id + "-name", protocol, QHostAddress(address), 1400, std::move(metadata)};
}

QStringList ids(const QList<CastDevice>& devices) {
    QStringList out;
    for (const CastDevice& d : devices) out << d.id;
    return out;
}

// Counts what the manager asks of it and finds nothing by itself. Results appear only through
// deliver, which works in any state, so a test can also send devices after a run has ended.
class ScriptedProvider : public DeviceDiscoveryProvider {
public:
    explicit ScriptedProvider(CastProtocol protocol) : protocol_(protocol) {}
    CastProtocol protocol() const override { return protocol_; }
    void startDiscovery() override { ++starts; }
    void stopDiscovery() override { ++stops; }
    void dispose() override { ++disposals; }
    void deliver(const QList<CastDevice>& devices) { Q_EMIT devicesFound(devices); }

    int starts = 0, stops = 0, disposals = 0;

private:
    CastProtocol protocol_;
};

// Keeps each published list as ids, so that order and content compare in one expression. The
// lambdas capture this, so a Recorder must stay at its address for as long as the manager may
// emit.
struct Recorder {
    QList<QStringList> lists;
    int ended = 0;
    explicit Recorder(DiscoveryManager& m) {
        QObject::connect(&m, &DiscoveryManager::devicesChanged, [this](const auto& d) { lists << ids(d); });
        QObject::connect(&m, &DiscoveryManager::discoveryEnded, [this] { ++ended; });
    }
};

// A session whose commands do nothing; tests override what they watch.
class StubSession : public CastSession {
public:
    using CastSession::CastSession;
    using CastSession::updateDuration;
    using CastSession::updatePosition;
    using CastSession::updateVolume;
    // The co_return makes each body a coroutine that finishes without suspending, so awaiting a
    // stub command completes with no effect.
    QCoro::Task<void> connect() override { co_return; }
    QCoro::Task<void> disconnect() override { co_return; }
    QCoro::Task<void> loadMedia(CastMedia) override { co_return; }
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    QCoro::Task<void> seek(std::chrono::milliseconds) override { co_return; }
    QCoro::Task<void> setSubtitle(std::optional<CastSubtitle>) override { co_return; }
};

}  // namespace

// Walks all 64 pairs with a fresh machine for each, so no pair inherits state or queued signals
// from the one before.
TEST(SessionStateMachineTest, FollowsTheTableForEveryPairOfStates) {
    using S = SessionState;
    const QList<S> all = {S::disconnected, S::connecting, S::connected, S::loading,
                          S::playing,      S::paused,     S::buffering, S::idle};
    // Leaves out the move to disconnected, which is legal from everywhere and is added where
    // allowed is computed. A new state needs an entry here, in the list of all states and in the
    // paths.
    const QMap<S, QList<S>> table = {
        {S::disconnected, {S::connecting}},
        {S::connecting, {S::connected}},
        {S::connected, {S::loading}},
        {S::loading, {S::playing, S::buffering, S::paused, S::idle}},
        {S::playing, {S::paused, S::buffering, S::idle, S::loading}},
        {S::paused, {S::playing, S::idle, S::loading}},
        {S::buffering, {S::playing, S::loading, S::paused}},
        {S::idle, {S::loading, S::buffering, S::playing, S::paused}},
    };
    // Reaches `from` by a path the table allows.
    const QMap<S, QList<S>> paths = {
        {S::disconnected, {}},
        {S::connecting, {S::connecting}},
        {S::connected, {S::connecting, S::connected}},
        {S::loading, {S::connecting, S::connected, S::loading}},
        {S::playing, {S::connecting, S::connected, S::loading, S::playing}},
        {S::paused, {S::connecting, S::connected, S::loading, S::paused}},
        {S::buffering, {S::connecting, S::connected, S::loading, S::buffering}},
        {S::idle, {S::connecting, S::connected, S::loading, S::idle}},
    };
    for (S from : all) {
        for (S to : all) {
            SessionStateMachine machine;
            for (S step : paths[from]) machine.transitionTo(step);
            // Flushes the steps that led to the start state before the observer connects.
            // Otherwise the steps to playing, for example, could show up in published.
            drainEvents();
            ASSERT_EQ(machine.state(), from);
            QList<S> published;
            QObject::connect(&machine, &SessionStateMachine::stateChanged, [&](S s) { published << s; });
            const bool allowed = to == S::disconnected || table[from].contains(to);
            EXPECT_EQ(machine.canTransitionTo(to), allowed) << qPrintable(toString(from) + " -> " + toString(to));
            // Must come before the test of allowed. Playing to playing is not in the table, so
            // canTransitionTo says no, yet transitionTo accepts it silently: it neither throws nor
            // publishes.
            if (from == to) {
                machine.transitionTo(to);
                drainEvents();
                EXPECT_TRUE(published.isEmpty()) << "the current state is published again";
            } else if (allowed) {
                machine.transitionTo(to);
                EXPECT_TRUE(published.isEmpty()) << "published before a later turn";
                drainEvents();
                EXPECT_EQ(published, QList<S>{to});
            } else {
                try {
                    machine.transitionTo(to);
                    ADD_FAILURE() << "allowed " << qPrintable(toString(from) + " -> " + toString(to));
                } catch (const CastStateError& e) {
                    EXPECT_EQ(QString::fromUtf8(e.what()),
                              "Invalid transition from " + toString(from) + " to " + toString(to));
                }
                // A refused move must leave the machine where it was.
                EXPECT_EQ(machine.state(), from);
            }
        }
    }
}

// Updates made before dispose are still delivered, the closing signal comes after them, and an
// update made after dispose is dropped. Two observers of the position show that they are served in
// the order they connected.
TEST(CastSessionBaseTest, PublishesUpdatesInOrderAfterTheTurnAndEndsOnDispose) {
    StubSession session(device("tv"));
    QStringList seen;
    QObject::connect(&session, &CastSession::positionChanged, [&](auto p) { seen << "first " + QString::number(p.count()); });
    QObject::connect(&session, &CastSession::positionChanged, [&](auto p) { seen << "second " + QString::number(p.count()); });
    QObject::connect(&session, &CastSession::durationChanged, [&](auto d) { seen << "duration " + QString::number(d.count()); });
    QObject::connect(&session, &CastSession::volumeChanged, [&](double v) { seen << "volume " + QString::number(v); });
    QObject::connect(&session, &CastSession::streamsClosed, [&] { seen << "closed"; });
    session.updatePosition(1500ms);
    // Zero is a value like others here and is published, as "duration 0" in the expected list.
    session.updateDuration(0ms);
    session.updateVolume(0.25);
    // The stored position changes at once, while the signal waits for a later turn.
    EXPECT_EQ(session.lastReportedPosition(), 1500ms);
    EXPECT_TRUE(seen.isEmpty());
    session.dispose();
    // The 2000 must not turn up in the expected list below.
    session.updatePosition(2000ms);
    drainEvents();
    EXPECT_EQ(seen, QStringList({"first 1500", "second 1500", "duration 0", "volume 0.25", "closed"}));
}

TEST(CastDeviceTest, JsonOrderTextFormsAndIdentity) {
    // The metadata is given with modelName first, but QMap iterates by key, so manufacturer leads
    // in the JSON. The quote in the value checks escaping.
    CastDevice tv = device("uuid:1", CastProtocol::dlna, "192.168.1.5", {{"modelName", "R\"1"}, {"manufacturer", "M"}});
    EXPECT_EQ(tv.toJsonText(),
              R"({"id":"uuid:1","name":"uuid:1-name","protocol":"dlna","address":"192.168.1.5","port":1400,)"
              R"("metadata":{"manufacturer":"M","modelName":"R\"1"}})");
    EXPECT_EQ(tv.toString(), "CastDevice(uuid:1-name, CastProtocol.dlna, 192.168.1.5:1400)");
    CastDevice renamed = tv;
    renamed.name = "other";
    renamed.address = QHostAddress("::1");
    // Name and address take no part in equality, so a device that is renamed or gets a new address
    // still counts as the same one.
    EXPECT_EQ(tv, renamed);
    EXPECT_FALSE(tv == device("uuid:2"));

    EXPECT_EQ(CastException("boom").toString(), "CastException: boom");
    // Keeps the base prefix and adds the cause in brackets, whereas ProtocolException has a prefix
    // of its own that names the protocol.
    EXPECT_EQ(MediaLoadFailedException("no", QString("late")).toString(), "CastException: no (cause: late)");
    EXPECT_EQ(ProtocolException(CastProtocol::dlna, "HTTP 500").toString(), "ProtocolException(dlna): HTTP 500");
    EXPECT_STREQ(ProtocolException(CastProtocol::dlna, "x").what(), "ProtocolException(dlna): x");
}

// A delivery replaces that provider's earlier list, and the merged list follows the order of first
// delivery. The providers are passed to the manager as cast, dlna but deliver the other way round,
// which tells the two orders apart.
TEST(DiscoveryManagerTest, MergesByFirstDelivererAndDropsEmptiedProviders) {
    tavro::FakeClock clock;
    auto* dlna = new ScriptedProvider(CastProtocol::dlna);
    auto* cast = new ScriptedProvider(CastProtocol::chromecast);
    DiscoveryManager manager({cast, dlna}, clock, [] { return std::optional<QString>(); });
    Recorder rec(manager);
    manager.startDiscovery({CastProtocol::dlna, CastProtocol::chromecast});
    EXPECT_EQ(cast->starts, 1);
    EXPECT_EQ(dlna->starts, 1);

    dlna->deliver({device("same"), device("d1")});
    // The id "same" already belongs to dlna, so only c1 is added. Once dlna delivers nothing, its
    // entries go and cast's own "same" appears after c1.
    cast->deliver({device("c1", CastProtocol::chromecast), device("same", CastProtocol::chromecast)});
    dlna->deliver({});
    drainEvents();
    EXPECT_EQ(rec.lists, (QList<QStringList>{{"same", "d1"}, {"same", "d1", "c1"}, {"c1", "same"}}));
    EXPECT_EQ(rec.ended, 0);
}

TEST(DiscoveryManagerTest, RunsEndAfterTenSecondsOnANewRunAndAtOnceWhenNothingMatches) {
    tavro::FakeClock clock;
    auto* dlna = new ScriptedProvider(CastProtocol::dlna);
    DiscoveryManager manager({dlna}, clock, [] { return std::optional<QString>(); });
    Recorder rec(manager);

    // No provider handles airplay, so the run ends without starting one and without publishing a
    // list.
    manager.startDiscovery({CastProtocol::airplay});
    drainEvents();
    EXPECT_TRUE(rec.lists.isEmpty());
    EXPECT_EQ(rec.ended, 1);
    EXPECT_EQ(dlna->starts, 0);

    manager.startDiscovery({CastProtocol::dlna});
    dlna->deliver({device("a")});
    // One millisecond short of ten seconds the run is still going; the next step reaches the limit
    // and stops the provider.
    clock.advance(9999ms);
    EXPECT_TRUE(manager.isRunning());
    clock.advance(1ms);
    EXPECT_FALSE(manager.isRunning());
    EXPECT_EQ(dlna->stops, 1);
    // The run is over, so this device must not reach the recorder.
    dlna->deliver({device("late")});
    drainEvents();
    EXPECT_EQ(rec.lists, (QList<QStringList>{{"a"}}));
    EXPECT_EQ(rec.ended, 2);

    // A new run during a run: the old one ends and the new one starts empty.
    manager.startDiscovery({CastProtocol::dlna});
    dlna->deliver({device("a")});
    // Ends the running run first, which brings the stops to 2 and the ended signals to 3. The list
    // with "a" was already queued and still arrives, but "b" comes alone because nothing carries
    // over.
    manager.startDiscovery({CastProtocol::dlna});
    EXPECT_EQ(dlna->stops, 2);
    EXPECT_EQ(dlna->starts, 3);
    dlna->deliver({device("b")});
    drainEvents();
    EXPECT_EQ(rec.lists, (QList<QStringList>{{"a"}, {"a"}, {"b"}}));
    EXPECT_EQ(rec.ended, 3);

    // Called while a run is still going; the provider must be disposed of all the same.
    manager.dispose();
    EXPECT_EQ(dlna->disposals, 1);
}

TEST(DiscoveryManagerTest, FiltersThisComputerAndComputersReceivingAirPlay) {
    tavro::FakeClock clock;
    auto* air = new ScriptedProvider(CastProtocol::airplay);
    auto* cast = new ScriptedProvider(CastProtocol::chromecast);
    DiscoveryManager manager({air, cast}, clock, [] { return std::optional<QString>("10.0.0.2"); });
    Recorder rec(manager);
    manager.startDiscovery({CastProtocol::airplay, CastProtocol::chromecast});
    // The address is found a turn later: what came before is not compared.
    // Lists merge in the order the providers first delivered.
    cast->deliver({device("self-early", CastProtocol::chromecast, "10.0.0.2")});
    drainEvents();
    // The MacBook is dropped by its model, the Apple TV stays, and a device that gives no model
    // stays too.
    air->deliver({device("mbp", CastProtocol::airplay, "10.0.0.3", {{"model", "MacBookPro18,1"}}),
                  device("tv", CastProtocol::airplay, "10.0.0.4", {{"model", "AppleTV11,1"}}),
                  device("nomodel", CastProtocol::airplay, "10.0.0.5")});
    // The device at this computer's address is dropped. The iMac model does not remove cc, because
    // that filter applies to airplay devices only.
    cast->deliver({device("self", CastProtocol::chromecast, "10.0.0.2"),
                   device("cc", CastProtocol::chromecast, "10.0.0.6", {{"model", "iMac"}, {"md", "Mac"}})});
    drainEvents();
    // The second list no longer holds self-early, although cast had not delivered again: the
    // address is known by then and is applied to lists kept from before. In the third, cc leads
    // since cast delivered first.
    EXPECT_EQ(rec.lists, (QList<QStringList>{{"self-early"}, {"tv", "nomodel"}, {"cc", "tv", "nomodel"}}));
}

namespace {

// Writes its calls to a log owned by the test, which must outlive the session. The two flags
// choose which command throws.
class FakeSession : public StubSession {
public:
    FakeSession(CastDevice d, QStringList& log, bool failConnect, bool failDisconnect)
        : StubSession(std::move(d)), log_(log), failConnect_(failConnect), failDisconnect_(failDisconnect) {}
    QCoro::Task<void> connect() override {
        log_ << "connect " + device().id;
        stateMachine().transitionTo(SessionState::connecting);
        // Returns to disconnected before throwing, so a failed connect does not leave the session
        // in connecting.
        if (failConnect_) {
            stateMachine().transitionTo(SessionState::disconnected);
            throw DeviceUnreachableException("cannot launch");
        }
        stateMachine().transitionTo(SessionState::connected);
        co_return;
    }
    QCoro::Task<void> disconnect() override {
        log_ << "disconnect " + device().id;
        stateMachine().transitionTo(SessionState::disconnected);
        // Throws only after the state has changed, so the session counts as disconnected even when
        // the command fails.
        if (failDisconnect_) throw CastException("socket gone");
        co_return;
    }

private:
    QStringList& log_;
    bool failConnect_, failDisconnect_;
};

}  // namespace

TEST(CastServiceTest, ConnectDisconnectsTheEarlierSessionAndKeepsItWhenTheNewOneFails) {
    tavro::FakeClock clock;
    QStringList log;
    // The id picks the behaviour: "refused" gets no session at all, "broken" fails to connect and
    // "first" fails to disconnect.
    CastService service(new DiscoveryManager({}, clock, [] { return std::optional<QString>(); }),
                        [&](const CastDevice& d) {
                            if (d.id == "refused") throw std::runtime_error("no factory");
                            return std::static_pointer_cast<CastSession>(CastService::makeSession<FakeSession>(
                                d, log, d.id == "broken", d.id == "first"));
                        });
    auto first = runTask(service.connect(device("first")));
    EXPECT_EQ(first->state(), SessionState::connected);
    EXPECT_EQ(service.currentSession(), first);

    // The earlier session is disconnected before the new one connects. When the new one fails,
    // first stays the current session, though already in the disconnected state.
    EXPECT_THROW(runTask(service.connect(device("broken"))), DeviceUnreachableException);
    EXPECT_EQ(service.currentSession(), first);
    EXPECT_EQ(first->state(), SessionState::disconnected);

    EXPECT_THROW(runTask(service.connect(device("refused"))), std::runtime_error);

    // The earlier session failing to disconnect does not stop the new one.
    auto second = runTask(service.connect(device("second")));
    EXPECT_EQ(service.currentSession(), second);
    runTask(service.dispose());
    EXPECT_EQ(service.currentSession(), nullptr);
    // "disconnect first" appears three times, once each for the attempts with broken, refused and
    // second. Refused leaves no connect entry because its factory threw.
    EXPECT_EQ(log, QStringList({"connect first", "disconnect first", "connect broken", "disconnect first",
                                "disconnect first", "connect second", "disconnect second"}));
}
