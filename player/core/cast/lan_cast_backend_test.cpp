/*
 * Drives the LAN backend without a network: a provider that announces a prepared list and a
 * session that connects, hangs or fails on demand stand in for the package's own. The fixture's
 * factory hands each new session the failure or hang set beforehand and keeps the session in
 * `last`, through which a test then reports states, positions and command failures. What comes out
 * is checked as application records, signals, failure kinds, shown messages and log lines.
 * Expected failures have to be set before the call that meets them, and signals need the event
 * loop to turn before they can be seen.
 */
#include "player/core/cast/lan_cast_backend.h"

#include "packages/beamlane/src/protocols/dlna/dlna_controller.h"
#include "player/l10n/localizations.h"

#include "player/foundation/async/completer.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"
#include "tests/support/run_task.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

// A package session that connects, loads and drops as the test says.
class ScriptedPackageSession final : public beamlane::CastSession {
public:
    using beamlane::CastSession::CastSession;
    // Thrown before the state machine moves, so a connect that fails this way goes through no
    // session state at all.
    std::exception_ptr connectFailure;
    // Connects only once disconnected (and then fails, as a connect given up).
    bool hangs = false;
    // Stays set until a test replaces it, so every later pause fails the same way. The other
    // commands always succeed.
    std::exception_ptr pauseFailure;
    std::vector<beamlane::CastMedia> loads;
    int disconnects = 0;

    // A set failure wins over a hang. A successful connect passes through connecting before
    // connected, and both transitions happen before the coroutine returns.
    QCoro::Task<void> connect() override {
        if (connectFailure) std::rethrow_exception(connectFailure);
        if (hangs) {
            co_await given_.future();
            throw beamlane::ReceiverConnectionException(beamlane::ReceiverConnectionException::Reason::lost,
                                                        QStringLiteral("given up"));
        }
        stateMachine().transitionTo(beamlane::SessionState::connecting);
        stateMachine().transitionTo(beamlane::SessionState::connected);
        co_return;
    }
    QCoro::Task<void> disconnect() override {
        // Counted so that tests can tell a session the backend closed from one that merely
        // reported itself disconnected.
        ++disconnects;
        // Wakes a connect that hangs, which then throws `lost`. With no connect waiting this only
        // marks the completer as done.
        given_.complete();
        stateMachine().transitionTo(beamlane::SessionState::disconnected);
        co_return;
    }
    // Records the media and moves no state: a test plays the receiver's part afterwards with
    // `reach`.
    QCoro::Task<void> loadMedia(beamlane::CastMedia media) override {
        loads.push_back(media);
        co_return;
    }
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override {
        if (pauseFailure) std::rethrow_exception(pauseFailure);
        co_return;
    }
    QCoro::Task<void> stop() override { co_return; }
    QCoro::Task<void> seek(std::chrono::milliseconds) override { co_return; }
    QCoro::Task<void> setSubtitle(std::optional<beamlane::CastSubtitle>) override { co_return; }

    // These three let a test speak for the receiver, using the same state machine and update calls
    // a session has for its own reports.
    void reach(beamlane::SessionState state) { stateMachine().transitionTo(state); }
    void reportDuration(std::chrono::milliseconds d) { updateDuration(d); }
    void reportPosition(std::chrono::milliseconds p) { updatePosition(p); }

private:
    Completer given_;
};

// Announces the same prepared list on each start, and counts the starts so a test can prove that
// discovery was never begun.
class ListedProvider final : public beamlane::DeviceDiscoveryProvider {
public:
    QList<beamlane::CastDevice> devices;
    int starts = 0;
    beamlane::CastProtocol protocol() const override { return beamlane::CastProtocol::dlna; }
    void startDiscovery() override {
        ++starts;
        // The zero timer delays the announcement until the event loop runs, so a test can still
        // connect to the run that `startDiscovery` returns. Emitting directly would report the
        // devices before anyone listens.
        QTimer::singleShot(0, this, [this] { Q_EMIT devicesFound(devices); });
    }
    void stopDiscovery() override {}
    void dispose() override {}
};

// The metadata entry `md` is what the backend is expected to pass on as the application record's
// model.
beamlane::CastDevice renderer() {
    return beamlane::CastDevice{QStringLiteral("uuid:r1"), QStringLiteral("Kitchen"), beamlane::CastProtocol::dlna,
                                QHostAddress(QStringLiteral("192.168.77.5")), 49494,
                                {{QStringLiteral("md"), QStringLiteral("Renderer 2")}}};
}

// The backend is built with the fixture and gets its sessions from the factory below, so no test
// opens a socket through it.
class LanCastBackendTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, while the members the factory refers to still exist.
    void TearDown() override { backend.dispose(); }

    ListedProvider* provider = new ListedProvider();
    std::vector<beamlane::CastDevice> made;
    // One-shot settings for the next session made: the factory takes them and resets them, so a
    // second connect succeeds unless the test sets them again.
    std::exception_ptr nextFailure;
    bool nextHangs = false;
    std::shared_ptr<ScriptedPackageSession> last;
    // Declared last on purpose: its initializer reads `provider` and its factory writes to the
    // members above, so they must be constructed before it and destroyed after it.
    LanCastBackend backend{{provider}, [this](const beamlane::CastDevice& device) -> std::shared_ptr<beamlane::CastSession> {
                               made.push_back(device);
                               last = beamlane::CastService::makeSession<ScriptedPackageSession>(device);
                               last->connectFailure = std::exchange(nextFailure, nullptr);
                               last->hangs = std::exchange(nextHangs, false);
                               return last;
                           }};
};

// Covers the way from a discovered package device to the application's record and back again to
// the package device on connect.
TEST_F(LanCastBackendTest, DiscoveryMapsDevicesAndStartsNothingWithBothFamiliesOff) {
    // The optional tells an empty report from no report: with both families off, the run must
    // still announce an empty list, or a listener would wait forever.
    std::optional<QList<CastDevice>> none;
    auto off = backend.startDiscovery(CastCapabilities{false, false});
    QObject::connect(off.get(), &CastDiscoveryRun::devicesChanged, [&](const QList<CastDevice>& d) { none = d; });
    ASSERT_TRUE(spinUntil([&] { return none.has_value(); }, 1s));
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(provider->starts, 0);

    provider->devices = {renderer()};
    QList<CastDevice> found;
    // Only the DLNA family is on, which matches the protocol the provider declares. The run has to
    // be held in a variable, because the backend itself keeps just a weak pointer to it.
    auto run = backend.startDiscovery(CastCapabilities{false, true});
    QObject::connect(run.get(), &CastDiscoveryRun::devicesChanged, [&](const QList<CastDevice>& d) { found = d; });
    ASSERT_TRUE(spinUntil([&] { return !found.isEmpty(); }, 2s));
    const CastDevice kitchen = found.first();
    EXPECT_EQ(kitchen.id, QStringLiteral("uuid:r1"));
    EXPECT_EQ(kitchen.protocol, CastProtocolKind::dlna);
    EXPECT_EQ(kitchen.model, QStringLiteral("Renderer 2"));
    EXPECT_EQ(kitchen.host, QStringLiteral("192.168.77.5"));
    EXPECT_EQ(kitchen.port, 49494);
    backend.stopDiscovery();

    // A device of this discovery connects as the package found it.
    runTask(backend.connect(kitchen));
    // One session in all: discovery makes none, and the connect makes exactly one.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].protocol, beamlane::CastProtocol::dlna);
    EXPECT_EQ(backend.connectedDevice()->id, kitchen.id);
}

// These devices were never discovered in this run of the backend, so it has to rebuild the
// package's device from the stored host, port and protocol. The rows then check which failure kind
// comes out of each exception.
TEST_F(LanCastBackendTest, ConnectRebuildsAnOlderDeviceAndMapsFailures) {
    // Without a host there is nothing to rebuild from, so the connect must fail before the factory
    // is asked for a session; the empty `made` below proves it.
    CastDevice older{QStringLiteral("cc-1"), QStringLiteral("Lounge"), CastProtocolKind::chromecast};
    try {
        runTask(backend.connect(older));
        FAIL() << "no host";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("That device is no longer on the network."));
        EXPECT_EQ(e.kind(), CastFailureKind::unreachable);
    }
    EXPECT_TRUE(made.empty());

    struct Row {
        const char* host;
        std::exception_ptr failure;
        CastFailureKind kind;
    };
    // The same routing error is tried on a private, a link-local and a public address and must
    // give the same kind for all three. A plain error with other text stays `unknown`, while the
    // package's typed exceptions decide the kind by their type.
    const Row rows[] = {
        // No route is a receiver out of reach: this system has no
        // local-network permission to blame it on.
        {"192.168.1.20", std::make_exception_ptr(std::runtime_error("No route to host")), CastFailureKind::unreachable},
        {"169.254.3.4", std::make_exception_ptr(std::runtime_error("No route to host")), CastFailureKind::unreachable},
        {"8.8.8.8", std::make_exception_ptr(std::runtime_error("No route to host")), CastFailureKind::unreachable},
        {"10.0.0.9", std::make_exception_ptr(std::runtime_error("socket closed")), CastFailureKind::unknown},
        {"10.0.0.9", std::make_exception_ptr(beamlane::DeviceUnreachableException(QStringLiteral("refused"))),
         CastFailureKind::unreachable},
        {"10.0.0.9", std::make_exception_ptr(beamlane::MediaLoadFailedException(QStringLiteral("bad"))),
         CastFailureKind::mediaLoadFailed},
    };
    for (const Row& row : rows) {
        older.host = QString::fromLatin1(row.host);
        older.port = 8009;
        nextFailure = row.failure;
        try {
            runTask(backend.connect(older));
            // Records the failure and carries on with the next row, where FAIL would leave the
            // test at once.
            ADD_FAILURE() << row.host;
        } catch (const CastBackendException& e) {
            EXPECT_EQ(e.kind(), row.kind) << row.host << " " << e.message().toStdString();
        }
    }
    ASSERT_FALSE(made.empty());
    // `made` holds one device per row, so its last entry comes from the last row: the host text
    // parsed into an address, with port and protocol carried over.
    EXPECT_EQ(made.back().address, QHostAddress(QStringLiteral("10.0.0.9")));
    EXPECT_EQ(made.back().port, 8009);
    EXPECT_EQ(made.back().protocol, beamlane::CastProtocol::chromecast);
    // A failed connect must leave no device behind, or the controls would show a session that does
    // not exist.
    EXPECT_FALSE(backend.connectedDevice());
}

// A receiver that refused the connection, stayed silent, sent what is not
// its protocol or went away while connecting is told in the cast's words;
// the socket's own text goes to the log only.
TEST_F(LanCastBackendTest, AConnectsFailureIsToldInTheCastsWords) {
    // The expected sentences are English literals, so the locale is fixed before the localizations
    // are fetched.
    setChosenAppLocale(Locale(QStringLiteral("en")));
    const auto l10n = currentAppLocalizations();
    using Reason = beamlane::ReceiverConnectionException::Reason;
    struct Case {
        Reason reason;
        const char* socketText;
        QString shown;
    };
    // Garbled appears twice with very different socket texts and one expected sentence, which
    // shows that the reason picks the wording, not the text.
    const Case cases[] = {
        {Reason::refused, "Connection refused",
         "Casting failed: The device did not accept the connection. Check that it is switched on, then try again."},
        {Reason::silent, "No TLS handshake within 15 s",
         "Casting failed: The device did not answer. Check that it is switched on and on the same network, then try "
         "again."},
        {Reason::garbled, "error:0A00010B:SSL routines::wrong version number",
         "Casting failed: The device answered in a way Tavro does not understand, so Tavro cannot cast to it."},
        {Reason::garbled, "Cast frame announces 99999999 bytes; CASTV2 allows at most 65536",
         "Casting failed: The device answered in a way Tavro does not understand, so Tavro cannot cast to it."},
        {Reason::lost, "Chromecast connection was lost while connecting", "Lost the connection to the device."},
    };
    CastDevice lounge{QStringLiteral("cc-1"), QStringLiteral("Lounge"), CastProtocolKind::chromecast};
    lounge.host = QStringLiteral("10.0.0.9");
    lounge.port = 8009;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socketText);
        nextFailure = std::make_exception_ptr(beamlane::ReceiverConnectionException(c.reason, QString::fromLatin1(c.socketText)));
        // A fresh capture for each row, in place before the connect, so a line logged for an
        // earlier row cannot satisfy this one.
        test::LogCapture log;
        try {
            runTask(backend.connect(lounge));
            ADD_FAILURE() << "connected";
        } catch (const CastBackendException& e) {
            EXPECT_EQ(castErrorMessage(*l10n, e, false).toStdString(), c.shown.toStdString());
        }
        // The log check covers refused, silent and garbled. For a lost connection only the shown
        // sentence is checked.
        if (c.reason != Reason::lost)
            EXPECT_TRUE(log.joined().contains(QLatin1String(c.socketText))) << log.joined().toStdString();
    }

    // A renderer left without its control address: nothing can steer it.
    LanCastBackend packaged({}, {});
    // Goes to a backend with an empty factory, which falls back on the package's own sessions.
    // Host and port are present, so what stops the connect is the missing control address, and the
    // log must name that key.
    CastDevice bare{QStringLiteral("uuid:bare"), QStringLiteral("Bare"), CastProtocolKind::dlna};
    bare.host = QStringLiteral("10.0.0.10");
    bare.port = 49152;
    test::LogCapture log;
    try {
        runTask(packaged.connect(bare));
        ADD_FAILURE() << "connected";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(castErrorMessage(*l10n, e, false),
                  "Casting failed: This device does not offer the controls Tavro needs to cast to it.");
    }
    EXPECT_TRUE(log.joined().contains(QStringLiteral("avTransportControlUrl"))) << log.joined().toStdString();
    packaged.dispose();
}

// Disconnecting while a connect is under way ends it at once: the session's
// connection is closed and the connect fails.
TEST_F(LanCastBackendTest, DisconnectEndsAConnectUnderWay) {
    CastDevice lounge{QStringLiteral("cc-1"), QStringLiteral("Lounge"), CastProtocolKind::chromecast};
    lounge.host = QStringLiteral("10.0.0.9");
    lounge.port = 8009;
    nextHangs = true;
    // Started without waiting for its end: the connect hangs until the disconnect below, so
    // `runTask` here would never see it finish.
    auto connecting = test::startTask(backend.connect(lounge));
    // Once the factory has filled `last`, the session exists and its connect can be ended.
    // Disconnecting earlier would test a different case.
    ASSERT_TRUE(spinUntil([&] { return last != nullptr; }));
    EXPECT_FALSE(connecting->done);
    runTask(backend.disconnect());
    EXPECT_EQ(last->disconnects, 1);
    // The disconnect completes the session's completer, the waiting connect resumes and throws,
    // and the backend turns that into its own exception. This may take further turns of the event
    // loop, so it is awaited.
    ASSERT_TRUE(spinUntil([&] { return connecting->done; }));
    EXPECT_THROW(connecting->value(), CastBackendException);
    EXPECT_FALSE(backend.connectedDevice());
}

// Follows one session from the missing-session error through load, playback and loss to the final
// disconnect, checking every signal the backend derives from it.
TEST_F(LanCastBackendTest, FollowsTheSessionAndNeedsOneForCommands) {
    try {
        runTask(backend.play());
        FAIL();
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No active cast session."));
        EXPECT_EQ(e.kind(), CastFailureKind::connectionLost);
    }
    CastDevice tv{QStringLiteral("cc-1"), QStringLiteral("Lounge"), CastProtocolKind::chromecast};
    tv.host = QStringLiteral("10.0.0.9");
    tv.port = 8009;
    runTask(backend.connect(tv));
    std::vector<CastPlaybackState> states;
    std::vector<CastFailureKind> failures;
    std::vector<std::chrono::microseconds> durations, positions;
    // Connected right after the connect, with no event loop run in between. A wait added before
    // these lines could deliver the first two states to nobody and break the expected list.
    QObject::connect(&backend, &CastBackend::stateChanged, [&](CastPlaybackState s) { states.push_back(s); });
    QObject::connect(&backend, &CastBackend::failed, [&](CastFailureKind k) { failures.push_back(k); });
    QObject::connect(&backend, &CastBackend::durationChanged, [&](std::chrono::microseconds d) { durations.push_back(d); });
    QObject::connect(&backend, &CastBackend::positionChanged, [&](std::chrono::microseconds p) { positions.push_back(p); });

    CastMediaRequest request{QStringLiteral("http://10.0.0.2:7000/hls/s1/index.m3u8"), CastMediaKind::hls,
                             QStringLiteral("Film"), 90'500ms,
                             {CastSubtitleTrack{QStringLiteral("1"), QStringLiteral("http://s/1.vtt"), QStringLiteral("English"),
                                                QStringLiteral("en")}},
                             std::nullopt};
    runTask(backend.loadMedia(request));
    ASSERT_EQ(last->loads.size(), 1u);
    EXPECT_EQ(last->loads[0].type, beamlane::CastMediaType::hls);
    // The request counts in microseconds and the package in milliseconds. The half second in 90.5
    // s would expose a conversion that cut the start down to whole seconds.
    EXPECT_EQ(last->loads[0].startPosition, 90'500ms);
    ASSERT_EQ(last->loads[0].subtitles.size(), 1);
    EXPECT_EQ(last->loads[0].subtitles[0].language, QStringLiteral("en"));

    last->reach(beamlane::SessionState::loading);
    last->reach(beamlane::SessionState::playing);
    // A zero duration means nothing usable yet, so it must be dropped; 120,000 ms then arrives as
    // the single entry of 120 s.
    last->reportDuration(0ms);
    last->reportDuration(120'000ms);
    last->reportPosition(1'500ms);
    // Here the session drops by itself, without a call to the backend's `disconnect`. That must
    // give both an idle state and a `connectionLost` failure.
    last->reach(beamlane::SessionState::disconnected);
    ASSERT_TRUE(spinUntil([&] { return !failures.empty(); }, 1s));
    // connecting, connected (both posted after the connect), loading, playing, disconnected
    EXPECT_EQ(states, (std::vector<CastPlaybackState>{CastPlaybackState::buffering, CastPlaybackState::idle,
                                                      CastPlaybackState::buffering, CastPlaybackState::playing,
                                                      CastPlaybackState::idle}));
    EXPECT_EQ(failures, std::vector<CastFailureKind>{CastFailureKind::connectionLost});
    EXPECT_EQ(durations, std::vector<std::chrono::microseconds>{120s}) << "a zero duration is not forwarded";
    EXPECT_EQ(positions, std::vector<std::chrono::microseconds>{1'500ms});
    EXPECT_EQ(runTask(backend.probeReceiverContentUrl(tv)), std::nullopt);

    // The loss above did not make the backend close the session: the count is still exactly one
    // after this explicit disconnect, which also clears the device.
    runTask(backend.disconnect());
    EXPECT_FALSE(backend.connectedDevice());
    EXPECT_EQ(last->disconnects, 1);
}

// A receiver that does not answer a command any more has been lost, and the
// controls say so; a receiver that answers with a fault is still there.
TEST_F(LanCastBackendTest, ACommandTheReceiverLeavesUnansweredIsALostConnection) {
    CastDevice kitchen{QStringLiteral("uuid:r1"), QStringLiteral("Kitchen"), CastProtocolKind::dlna};
    kitchen.host = QStringLiteral("10.0.0.9");
    kitchen.port = 49494;
    // One connect serves all the rows, so the test also relies on a failed command leaving the
    // session in place, even when it is reported as a lost connection.
    runTask(backend.connect(kitchen));
    struct Case {
        const char* name;
        std::exception_ptr failure;
        CastFailureKind kind;
    };
    // What matters is whether the receiver answered. The first and last rows have the same HTTP
    // failure kind, but the last carries status 200, so an answer had begun and the receiver is
    // not lost. The fault row mentions 701 only in its text, and a code found in text is not
    // interpreted: it stays `unknown`.
    const std::vector<Case> cases = {
        {"refused",
         std::make_exception_ptr(HttpFailure(HttpFailureKind::unreachable,
                                             QStringLiteral("POST http://10.0.0.9:49494/avt: ConnectionRefusedError"))),
         CastFailureKind::connectionLost},
        {"timed out",
         std::make_exception_ptr(beamlane::DlnaTimeoutException(beamlane::CastProtocol::dlna,
                                                                QStringLiteral("DLNA SOAP Pause timed out after 10s"))),
         CastFailureKind::connectionLost},
        {"answered with a fault",
         std::make_exception_ptr(beamlane::ProtocolException(
             beamlane::CastProtocol::dlna, QStringLiteral("DLNA SOAP Pause error: HTTP 500 \u2014 UPnPError 701"))),
         CastFailureKind::unknown},
        {"an answer cut short", std::make_exception_ptr(HttpFailure(HttpFailureKind::unreachable, QStringLiteral("cut"), 200)),
         CastFailureKind::unknown},
    };
    for (const Case& c : cases) {
        last->pauseFailure = c.failure;
        try {
            runTask(backend.pause());
            ADD_FAILURE() << c.name;
        } catch (const CastBackendException& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            // For these failures the message keeps the original error's text, whatever the kind.
            EXPECT_EQ(e.message(), castErrorText(c.failure)) << c.name;
        }
    }
}

// A renderer that refuses a command says why with a UPnP error: the controls
// tell what it means in their own words, and only the log has the code and
// the renderer's wording.
TEST_F(LanCastBackendTest, ARenderersUpnpErrorIsToldByWhatItMeans) {
    CastDevice kitchen{QStringLiteral("uuid:r1"), QStringLiteral("Kitchen"), CastProtocolKind::dlna};
    kitchen.host = QStringLiteral("10.0.0.9");
    kitchen.port = 49494;
    runTask(backend.connect(kitchen));
    // The description is optional because a renderer may send a bare code; the meaning has to come
    // from the code alone.
    struct Case {
        int code;
        std::optional<QString> description;
        CastFailureKind kind;
        QString shown;  // what the user is told
    };
    const QString nothingPlays = QStringLiteral("Nothing is currently playing on that device.");
    const QString cannotPlay =
        QStringLiteral("The device could not play this file. It may not support the video or audio format.");
    const QString refused = QStringLiteral("Casting failed: The device refused the command.");
    // Two codes for each meaning. The last two have no more specific meaning for the controls, so
    // they end in the general refusal.
    const std::vector<Case> cases = {
        {711, QStringLiteral("Illegal seek target"), CastFailureKind::notPlaying, nothingPlays},
        {701, QStringLiteral("Transition not available"), CastFailureKind::notPlaying, nothingPlays},
        {714, QStringLiteral("Illegal MIME-type"), CastFailureKind::mediaLoadFailed, cannotPlay},
        {716, std::nullopt, CastFailureKind::mediaLoadFailed, cannotPlay},
        {501, QStringLiteral("Action Failed"), CastFailureKind::commandRefused, refused},
        {402, std::nullopt, CastFailureKind::commandRefused, refused},
    };
    setChosenAppLocale(Locale(QStringLiteral("en")));
    const auto l10n = currentAppLocalizations();
    for (const Case& c : cases) {
        // Builds the text a fault carries: 711 gives "UPnPError 711: Illegal seek target", while
        // 716 has no description and ends after the number.
        const QString text = QStringLiteral("DLNA SOAP Seek error: HTTP 500 \u2014 UPnPError ") + QString::number(c.code) +
                             (c.description ? QStringLiteral(": ") + *c.description : QString());
        last->pauseFailure =
            std::make_exception_ptr(beamlane::DlnaSoapFault(text, 500, beamlane::UpnpError{c.code, c.description}));
        test::LogCapture log;
        try {
            runTask(backend.pause());
            ADD_FAILURE() << c.code;
        } catch (const CastBackendException& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.code;
            // Compares the whole sentence, so a code or a renderer's wording that leaked into what
            // the user sees would fail here.
            EXPECT_EQ(castErrorMessage(*l10n, e, false).toStdString(), c.shown.toStdString()) << c.code;
        }
        // The complete fault text must be in the log, since the shown sentence no longer tells 711
        // from 701 or 714 from 716.
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[LanCastBackend] The receiver refused a command: ") +
                                          QStringLiteral("ProtocolException(dlna): ") + text))
            << c.code << log.joined().toStdString();
    }
    // A command the session kept from a renderer that stopped reads as that
    // renderer's 701 would.
    last->pauseFailure = std::make_exception_ptr(beamlane::NotPlayingException(QStringLiteral("stopped")));
    // No fault came from the renderer in this case, so there is no code to read: the exception's
    // type alone must lead to the same kind and sentence as 701 above.
    try {
        runTask(backend.pause());
        ADD_FAILURE() << "a renderer that stopped";
    } catch (const CastBackendException& e) {
        EXPECT_EQ(e.kind(), CastFailureKind::notPlaying);
        EXPECT_EQ(castErrorMessage(*l10n, e, false).toStdString(), nothingPlays.toStdString());
    }
}

}  // namespace
}  // namespace tavro
