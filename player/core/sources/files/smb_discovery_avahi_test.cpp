// Discovery against a real avahi-daemon: the test runs again inside a network
// namespace of its own (tests/support/avahi_netns.sh) with a private system
// bus, and a server published there with avahi-publish is found and lost.
#include "player/core/sources/files/smb_discovery.h"

#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavro {
namespace {

bool inside() {
    return qEnvironmentVariable("TAVRO_AVAHI_NETNS") == u"inside";
}

TEST(AvahiDiscovery, InANetworkNamespace) {
    if (inside()) GTEST_SKIP() << "the inner run";
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    for (const char* tool : {"unshare", "ip", "dbus-daemon", "avahi-daemon", "avahi-publish"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                                       QStringLiteral("/sbin"), QStringLiteral("/bin")})
                .isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/tests/support/avahi_netns.sh"),
                {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=InsideAvahi.*")});
    ASSERT_TRUE(child.waitForFinished(90'000));
    EXPECT_EQ(child.exitCode(), 0);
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
    QObject::connect(browse.get(), &SmbBrowse::serversChanged, [&last](const QList<DiscoveredSmbServer>& servers) { last = servers; });
    ASSERT_TRUE(test::spinUntil([&] { return !last.isEmpty(); }, std::chrono::seconds(5)));
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].name, QStringLiteral("NAS"));
    EXPECT_EQ(last[0].host, QStringLiteral("10.77.0.1"));
    EXPECT_EQ(last[0].port, 1445);
    EXPECT_EQ(last[0].hostname, QStringLiteral("tavro-test.local"));

    publish.terminate();
    publish.waitForFinished();
    EXPECT_TRUE(test::spinUntil([&] { return last.isEmpty(); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tavro
