// Discovery against a real avahi-daemon: the test runs again inside a network
// namespace of its own (tests/support/avahi_netns.sh) with a private system
// bus, and a server published there with avahi-publish is found and lost.
#include "player/core/sources/files/smb_discovery.h"

#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>


namespace tavro {
namespace {

// Tells the inner run, inside the namespace, from the outer one that starts it.
bool inside() {
    return qEnvironmentVariable("TAVRO_AVAHI_NETNS") == u"inside";
}

TEST(AvahiDiscovery, InANetworkNamespace) {
    // Without this skip the inner run could start yet another one.
    if (inside()) GTEST_SKIP() << "the inner run";
    if (auto m = test::missingNamespaceTools({"dbus-daemon", "avahi-daemon", "avahi-publish"})) TAVRO_SKIP_MISSING_TOOL() << m->toStdString();
    // The inner run is limited to the InsideAvahi tests, and its exit code is the result of this
    // test.
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("avahi_netns.sh"), QStringLiteral("InsideAvahi.*"), std::chrono::seconds(90)), 0);
}

TEST(InsideAvahi, FindsAndLosesAPublishedServer) {
    if (!inside()) GTEST_SKIP() << "runs inside the namespace only";
    QProcess publish;
    publish.start(QStringLiteral("avahi-publish"), {QStringLiteral("-s"), QStringLiteral("NAS"), QStringLiteral("_smb._tcp"),
                                                    QStringLiteral("1445")});
    ASSERT_TRUE(publish.waitForStarted());

    MdnsSmbDiscovery discovery;
    auto browse = discovery.browse();
    QList<DiscoveredSmbServer> last;
    // Each signal carries the complete list, so keeping the latest one is enough.
    QObject::connect(browse.get(), &SmbBrowse::serversChanged, [&last](const QList<DiscoveredSmbServer>& servers) { last = servers; });
    ASSERT_TRUE(test::spinUntil([&] { return !last.isEmpty(); }, std::chrono::seconds(5)));
    ASSERT_EQ(last.size(), 1);
    // Name and port come from the avahi-publish call above. Address and host name are those of the
    // namespace.
    EXPECT_EQ(last[0].name, QStringLiteral("NAS"));
    EXPECT_EQ(last[0].host, QStringLiteral("10.77.0.1"));
    EXPECT_EQ(last[0].port, 1445);
    EXPECT_EQ(last[0].hostname, QStringLiteral("tavro-test.local"));

    // Ending avahi-publish withdraws the service. The removal travels through lost() and must
    // leave an empty list.
    publish.terminate();
    publish.waitForFinished();
    EXPECT_TRUE(test::spinUntil([&] { return last.isEmpty(); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tavro
