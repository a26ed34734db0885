// The first check of a Jellyfin server (its public information) against a
// server on a LAN address that redirects: to this machine it is refused and
// the service there is never asked; to another host of the LAN it is
// followed. The test runs again inside a network namespace of its own
// (tests/support/lan_netns.sh), where 10.77.4.1 is an address of a LAN.
#include "player/core/sources/jellyfin/jellyfin_client.h"
#include "player/foundation/http/http_client.h"
#include "tests/fakes/fake_jellyfin_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeJellyfinServer;
using test::FakeResponse;
using test::runTask;

bool inside() { return qEnvironmentVariable("TAVRO_LAN_NETNS") == u"inside"; }

TEST(JellyfinRedirects, InANetworkNamespace) {
    if (inside()) GTEST_SKIP() << "the inner run";
    if (auto missing = test::missingNamespaceTools({})) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("lan_netns.sh"), QStringLiteral("InsideLan.*"),
                                       std::chrono::seconds(60)),
              0);
}

TEST(InsideLan, TheFirstCheckFollowsNoRedirectToThisMachine) {
    if (!inside()) GTEST_SKIP() << "runs inside the namespace only";
    const QHostAddress lan(qEnvironmentVariable("TAVRO_LAN_ADDRESS"));
    // What only this machine reaches: a service on loopback that would
    // answer as a Jellyfin server does.
    FakeJellyfinServer local(QStringLiteral("local"));
    ASSERT_TRUE(local.start());
    FakeJellyfinServer elsewhere(QStringLiteral("elsewhere"));
    ASSERT_TRUE(elsewhere.start(lan));
    test::FakeHttpServer hostile;
    ASSERT_TRUE(hostile.start(lan));
    auto http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());

    for (const QString& target : {local.url(QStringLiteral("/System/Info/Public")).toString(),
                                  QStringLiteral("http://localhost:%1/System/Info/Public").arg(local.url().port())}) {
        SCOPED_TRACE(target.toStdString());
        hostile.on("GET", "/System/Info/Public", FakeResponse::redirect(target.toUtf8(), 302));
        try {
            runTask(jellyfinPublicInfo(http, hostile.url(QStringLiteral("/"))));
            ADD_FAILURE() << "the redirect was followed";
        } catch (const SourceException& e) {
            EXPECT_EQ(e.kind(), SourceErrorKind::unreachable);
        }
    }
    EXPECT_EQ(local.http().count("/System/Info/Public"), 0);

    // Another host of the LAN is followed as before.
    hostile.on("GET", "/System/Info/Public",
               FakeResponse::redirect(elsewhere.url(QStringLiteral("/System/Info/Public")).toEncoded(), 302));
    const JellyfinServerInfo info = runTask(jellyfinPublicInfo(http, hostile.url(QStringLiteral("/"))));
    EXPECT_EQ(info.id, QStringLiteral("elsewhere"));
}

}  // namespace
}  // namespace tavro
