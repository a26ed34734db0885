// The LAN backend against a cast receiver on a real TLS socket
// (tests/fakes/cast_receiver) playing a clip that nginx serves; the
// session's proxy listens on loopback.
#include "player/core/cast/lan_cast_backend.h"

#include "packages/beamlane/src/protocols/chromecast/chromecast_session.h"
#include "packages/beamlane/tests/cast_clips.h"

#include "tests/fakes/cast_receiver/cast_receiver.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

// Runs the whole cast path in one pass: connect, load, play, seek, stop, disconnect. Each step
// relies on the state the one before it left, so the order of the calls is part of the test.
TEST(LanCastBackendReceiver, CastsAClipSeeksStopsAndDisconnects) {
    if (auto m = test::CastReceiverProcess::missing()) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
    if (auto m = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
    test::NginxServer nginx;
    ASSERT_TRUE(nginx.running()) << nginx.error().toStdString();
    QFile::copy(test::MediaFixtures::make(QStringLiteral("lan-backend-30.mp4"), beamlane::test::smallAv(30)),
                nginx.root() + QStringLiteral("/clip.mp4"));
    test::CastReceiverProcess receiver(QStringLiteral("127.0.0.31"));
    ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();

    // With no discovery providers the backend has never seen this device, so the connect below has
    // to work from the host and port set on the record. The factory makes the package's real
    // Chromecast session and changes nothing but its proxy address.
    LanCastBackend backend({}, [](const beamlane::CastDevice& device) -> std::shared_ptr<beamlane::CastSession> {
        beamlane::ChromecastSessionOptions options;
        options.proxyAddress = [](const std::optional<QString>&) { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        return beamlane::CastService::makeSession<beamlane::ChromecastSession>(device, std::move(options));
    });
    // Empty until the backend first reports, so a state that never arrived cannot pass for one
    // that did.
    std::optional<CastPlaybackState> state;
    std::chrono::microseconds position{0}, duration{0};
    QObject::connect(&backend, &CastBackend::stateChanged, [&](CastPlaybackState s) { state = s; });
    QObject::connect(&backend, &CastBackend::positionChanged, [&](std::chrono::microseconds p) { position = p; });
    QObject::connect(&backend, &CastBackend::durationChanged, [&](std::chrono::microseconds d) { duration = d; });

    CastDevice device{QStringLiteral("rx"), QStringLiteral("Receiver"), CastProtocolKind::chromecast};
    device.host = receiver.host();
    device.port = receiver.port();
    runTask(backend.connect(device));
    EXPECT_EQ(backend.connectedDevice()->id, QStringLiteral("rx"));

    CastMediaRequest request{nginx.url(QStringLiteral("/clip.mp4")), CastMediaKind::progressive, QStringLiteral("Clip"),
                             0us, {}, std::nullopt};
    runTask(backend.loadMedia(request), 40s);
    ASSERT_TRUE(spinUntil([&] { return state == CastPlaybackState::playing; }, 10s));
    // The limits are compared in microseconds, so the clip's 30 s must arrive as exactly
    // 30,000,000.
    EXPECT_TRUE(spinUntil([&] { return duration == 30s; }, 5s)) << duration.count();
    // Waiting for one second of progress shows that the clip really advances, not merely that a
    // playing state was announced.
    ASSERT_TRUE(spinUntil([&] { return position >= 1s; }, 10s)) << position.count();

    runTask(backend.seek(20s));
    // Plain playback from about 1 s could not reach 20 s within the 5 s allowed, so passing here
    // needs the seek. The target also leaves 10 s of clip, which keeps the stop below from meeting
    // an ended one.
    EXPECT_TRUE(spinUntil([&] { return position >= 20s; }, 5s)) << position.count();
    runTask(backend.stop());
    EXPECT_TRUE(spinUntil([&] { return state == CastPlaybackState::idle; }, 5s));
    runTask(backend.disconnect());
    EXPECT_FALSE(backend.connectedDevice());
    // The receiver is a process of its own, so its record of the closing message may appear after
    // the disconnect has returned; hence the polling.
    EXPECT_TRUE(spinUntil(
        [&] { return !receiver.linesStartingWith(QStringLiteral("recv urn:x-cast:com.google.cast.tp.connection CLOSE")).isEmpty(); },
        5s));
    backend.dispose();
}

}  // namespace
}  // namespace tavro
