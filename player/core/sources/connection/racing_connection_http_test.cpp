// Connection racing against real HTTP servers: fake identity servers on
// 127.0.0.2 .. 127.0.0.6 answer the identity request with scripted delays,
// ids and statuses; the probe asks them through SourceHttp. Timers are real.
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/connection/source_http.h"

#include "player/domain/source_exception.h"
#include "tests/fakes/fake_identity_server.h"
#include "tests/support/run_task.h"

#include <QHostAddress>

#include <gtest/gtest.h>

#include <array>

using namespace std::chrono_literals;

namespace tavro {
namespace {

using test::FakeIdentityServer;
using test::runTask;
using test::spinUntil;

const QString kServerId = QStringLiteral("server-1");

// The identity probe of a server address: the "Id" its public information
// reports.
QCoro::Task<std::optional<QString>> askIdentity(std::shared_ptr<SourceHttp> http, QUrl address,
                                                std::chrono::milliseconds limit) {
    QUrl url = address;
    url.setPath(address.path() + QString::fromLatin1(FakeIdentityServer::identityPath));
    const Json info = co_await http->json("GET", url, {}, std::nullopt, limit);
    co_return jsonText(info, "Id");
}

std::vector<ServerConnection> byRank(const std::vector<ServerConnection>& in) {
    auto out = in;
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return connectionRank(a) < connectionRank(b); });
    return out;
}

class RacingOverHttp : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < int(servers.size()); ++i) {
            servers[i] = std::make_unique<FakeIdentityServer>();
            ASSERT_TRUE(servers[i]->start(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2))));
            servers[i]->script({kServerId});
        }
    }
    void TearDown() override {
        if (connection) connection->dispose();
    }

    // The address of server `i` (127.0.0.<i + 2>) as a candidate.
    ServerConnection at(int i, bool local = false, bool relay = false) const {
        return ServerConnection{servers[i]->address(), local, relay};
    }
    FakeIdentityServer& server(int i) { return *servers[i]; }

    void make(std::vector<ServerConnection> candidates, RacingConnection::Rediscover rediscover = {}) {
        RacingConnection::Probe probe = [http = http](QUrl address, std::chrono::milliseconds limit) {
            return askIdentity(http, std::move(address), limit);
        };
        connection = RacingConnection::create(std::move(candidates), kServerId, std::move(probe), byRank,
                                              std::move(rediscover));
        QObject::connect(connection->status(), &SourceStatusNotifier::changed, &context,
                         [this](SourceConnectionStatus s) { statuses.push_back(s); });
    }
    QUrl adopted() const { return connection->adopted() ? connection->adopted()->uri : QUrl(); }
    // Waits until every server has answered or lost its client `n` times in all.
    bool settled(int i, int n) {
        return spinUntil([&] { return server(i).answered() + server(i).abandoned() == n; });
    }

    std::array<std::unique_ptr<FakeIdentityServer>, 5> servers;
    std::shared_ptr<SourceHttp> http = std::make_shared<SourceHttp>(std::make_shared<HttpClient>());
    std::shared_ptr<RacingConnection> connection;
    std::vector<SourceConnectionStatus> statuses;
    QObject context;
};

using Status = SourceConnectionStatus;

TEST_F(RacingOverHttp, TheFastestCorrectAnswerIsAdoptedAtOnceAndOnlyABetterRankedOneReplacesIt) {
    server(0).script({QStringLiteral("server-2")});  // another server now answers at this address
    server(1).script({kServerId, 500});
    server(2).script({kServerId, 401});
    // Slow enough that the relay's answer is taken and seen first even in a
    // sanitizer build on a busy machine.
    server(3).script({kServerId, 200, 1500ms});
    // Stored order: relay, remote, then three local addresses that fail.
    make({at(4, false, true), at(3), at(2, true), at(1, true), at(0, true)});

    auto first = connection->base();
    auto second = connection->base();
    EXPECT_EQ(runTask(std::move(first)), server(4).address());
    EXPECT_EQ(runTask(std::move(second)), server(4).address());
    EXPECT_EQ(connection->status()->value(), Status::relay);

    ASSERT_TRUE(spinUntil([&] { return adopted() == server(3).address(); }));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(settled(i, 1)) << i;
        EXPECT_EQ(server(i).requests(), 1) << "both callers share one race";
    }
    EXPECT_EQ(adopted(), server(3).address());
    EXPECT_EQ(statuses, (std::vector<Status>{Status::relay, Status::remote}));
}

TEST_F(RacingOverHttp, WithoutACorrectAnswerTheSourceIsUnreachableUntilARefreshFindsOne) {
    server(0).script({QStringLiteral("server-2")});
    server(1).script({kServerId, 500});
    server(2).script({kServerId, 404});
    server(3).script({kServerId, 403});
    std::vector<ServerConnection> candidates{at(0, true), at(1, true), at(2), at(3), at(4, false, true)};
    server(4).stop();  // nothing listens there any more
    make(candidates);

    try {
        runTask(connection->base());
        FAIL() << "adopted an address without a correct answer";
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::unreachable);
    }
    EXPECT_FALSE(connection->adopted());
    EXPECT_EQ(statuses, std::vector<Status>{Status::unreachable});

    server(2).script({kServerId});
    runTask(connection->refresh(false));
    EXPECT_EQ(runTask(connection->base()), server(2).address());
    // Still unreachable while re-raced, no flicker to connecting.
    EXPECT_EQ(statuses, (std::vector<Status>{Status::unreachable, Status::remote}));
}

TEST_F(RacingOverHttp, RefreshKeepsAnAddressThatStillAnswersAndLeavesOneThatNowBelongsToAnotherServer) {
    server(1).script({kServerId, 200, 200ms});
    make({at(1), at(0, true)});
    EXPECT_EQ(runTask(connection->base()), server(0).address());
    ASSERT_TRUE(settled(1, 1));

    runTask(connection->refresh(false));
    EXPECT_EQ(server(0).requests(), 2);
    EXPECT_EQ(server(1).requests(), 2);
    EXPECT_EQ(adopted(), server(0).address());

    server(0).script({QStringLiteral("server-2")});
    runTask(connection->refresh(false));
    EXPECT_EQ(adopted(), server(1).address());
    EXPECT_EQ(statuses, (std::vector<Status>{Status::local, Status::remote}));

    // A request to the adopted address failed: race again at once.
    server(0).script({kServerId});
    connection->reportFailure(server(0).address());  // not the adopted one: nothing happens
    EXPECT_EQ(adopted(), server(1).address());
    connection->reportFailure(server(1).address());
    EXPECT_EQ(connection->status()->value(), Status::connecting);
    EXPECT_EQ(runTask(connection->base()), server(0).address());
    EXPECT_EQ(statuses, (std::vector<Status>{Status::local, Status::remote, Status::connecting, Status::local}));
}

TEST_F(RacingOverHttp, RefreshRacesTheRediscoveredAddresses) {
    std::vector<ServerConnection> discovered;
    int rediscoveries = 0;
    make({at(0, true)}, [&discovered, &rediscoveries]() -> QCoro::Task<std::vector<ServerConnection>> {
        ++rediscoveries;
        co_return std::vector<ServerConnection>(discovered);
    });
    EXPECT_EQ(runTask(connection->base()), server(0).address());

    // The server moved: its old address now answers for another one.
    server(0).script({QStringLiteral("server-2")});
    discovered = {at(2), at(3, true)};
    runTask(connection->refresh(true));
    EXPECT_EQ(rediscoveries, 1);
    EXPECT_EQ(adopted(), server(3).address());
    EXPECT_EQ(server(0).requests(), 1) << "the old list is not raced";
    EXPECT_EQ(connection->connections().size(), 2u);

    // An empty rediscovery keeps the list it has.
    discovered.clear();
    runTask(connection->refresh(true));
    EXPECT_EQ(rediscoveries, 2);
    EXPECT_EQ(server(3).requests(), 2);
    EXPECT_EQ(adopted(), server(3).address());
}

// The real limits: 3 s for a direct address, 6 s for a relay. A probe past
// its limit does not win, and its request is aborted, so the server sees its
// client go away before it would have answered.
TEST_F(RacingOverHttp, ProbesGiveUpAfterThreeSecondsDirectAndSixRelayAndAbortTheirRequests) {
    server(0).script({kServerId, 200, 4s});  // direct: too late
    server(1).script({kServerId, 200, 5s});  // relay: in time
    server(2).script({kServerId, 200, 7s});  // relay: too late
    make({at(1, false, true), at(2, false, true), at(0)});

    EXPECT_EQ(runTask(connection->base()), server(1).address());
    EXPECT_EQ(server(0).abandoned(), 1) << "the direct request outlived its limit";
    EXPECT_EQ(server(0).answered(), 0);

    ASSERT_TRUE(settled(2, 1));
    EXPECT_EQ(server(2).abandoned(), 1) << "the relay request outlived its limit";
    EXPECT_EQ(server(2).answered(), 0);
    EXPECT_EQ(server(1).answered(), 1);
    EXPECT_EQ(adopted(), server(1).address());
    EXPECT_EQ(statuses, std::vector<Status>{Status::relay});
}

}  // namespace
}  // namespace tavro
