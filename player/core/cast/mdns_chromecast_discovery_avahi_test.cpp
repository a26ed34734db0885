// Chromecast discovery against a real avahi-daemon: the test runs again in a
// network namespace of its own (tests/support/avahi_netns.sh); the cast
// receiver of tests/fakes/cast_receiver listens there and avahi-publish
// announces it as "_googlecast._tcp" with its TXT attributes. The receiver
// found is the one the LAN backend then connects to; unpublished, it goes.
#include "player/core/cast/lan_cast_backend.h"
#include "player/core/cast/mdns_chromecast_discovery.h"

#include "tests/fakes/cast_receiver/cast_receiver.h"
#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/run_task.h"

#include <QProcess>

#include <gtest/gtest.h>


namespace tavro {
namespace {

using namespace std::chrono_literals;

bool inside() { return qEnvironmentVariable("TAVRO_AVAHI_NETNS") == u"inside"; }

TEST(CastMdnsReceiver, InANetworkNamespace) {
    if (inside()) GTEST_SKIP() << "the inner run";
    if (auto m = test::missingNamespaceTools({"dbus-daemon", "avahi-daemon", "avahi-publish"})) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
    if (auto m = test::CastReceiverProcess::missing()) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("avahi_netns.sh"), QStringLiteral("InsideAvahiCast.*")), 0);
}

TEST(InsideAvahiCast, FindsTheReceiverConnectsAndLosesIt) {
    if (!inside()) GTEST_SKIP() << "runs inside the namespace only";
    test::CastReceiverProcess receiver(QStringLiteral("10.77.0.1"));
    ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
    QProcess publish;
    publish.start(QStringLiteral("avahi-publish"),
                  {QStringLiteral("-s"), QStringLiteral("Chromecast-c50"), QStringLiteral("_googlecast._tcp"),
                   QString::number(receiver.port()), QStringLiteral("id=c50kitchen"), QStringLiteral("fn=Kitchen"),
                   QStringLiteral("md=Chromecast Ultra")});
    ASSERT_TRUE(publish.waitForStarted());

    MdnsChromecastDiscovery discovery;
    QList<beamlane::CastDevice> last;
    bool listed = false;
    QObject::connect(&discovery, &beamlane::DeviceDiscoveryProvider::devicesFound,
                     [&](const QList<beamlane::CastDevice>& devices) {
                         last = devices;
                         listed = true;
                     });
    QStringList errors;
    QObject::connect(&discovery, &beamlane::DeviceDiscoveryProvider::discoveryError,
                     [&](const QString& e) { errors << e; });
    discovery.startDiscovery();
    ASSERT_TRUE(test::spinUntil([&] { return !last.isEmpty(); }, 10s)) << errors.join(u'\n').toStdString();
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].id, QStringLiteral("c50kitchen"));
    EXPECT_EQ(last[0].name, QStringLiteral("Kitchen"));
    EXPECT_EQ(last[0].address, QHostAddress(QStringLiteral("10.77.0.1")));
    EXPECT_EQ(last[0].port, receiver.port());

    // The application's record carries the model; the LAN backend reaches
    // the receiver through the announced address.
    const CastDevice device = LanCastBackend::toAppDevice(last[0]);
    EXPECT_EQ(device.model, QStringLiteral("Chromecast Ultra"));
    LanCastBackend backend({});
    test::runTask(backend.connect(device), 20s);
    EXPECT_TRUE(test::spinUntil(
        [&] { return !receiver.linesStartingWith(QStringLiteral("recv urn:x-cast:com.google.cast.tp.connection CONNECT")).isEmpty(); },
        10s))
        << receiver.lines().join(u'\n').toStdString();
    test::runTask(backend.disconnect());

    listed = false;
    publish.terminate();
    publish.waitForFinished();
    EXPECT_TRUE(test::spinUntil([&] { return listed && last.isEmpty(); }, 15s));
    discovery.stopDiscovery();
}

}  // namespace
}  // namespace tavro
