#include "player/core/sources/connection/racing_connection.h"

#include "player/domain/source_exception.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace tavro {
namespace {

struct Script {
    std::chrono::milliseconds delay;
    std::optional<QString> answer;  // none: the probe fails
};

ServerConnection conn(const char* uri, bool local = false, bool relay = false) {
    return ServerConnection{QUrl(QString::fromLatin1(uri)), local, relay};
}

std::vector<ServerConnection> byRank(const std::vector<ServerConnection>& in) {
    auto out = in;
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return connectionRank(a) < connectionRank(b); });
    return out;
}

class Racing : public ::testing::Test {
protected:
    std::shared_ptr<RacingConnection> make(std::vector<ServerConnection> candidates,
                                           RacingConnection::Rediscover rediscover = {}) {
        auto probe = [this](QUrl address, std::chrono::milliseconds limit) -> QCoro::Task<std::optional<QString>> {
            ++probes[address.toString()];
            limits[address.toString()] = limit;
            const Script s = scripts.at(address.toString());
            co_await clock.sleep(s.delay);
            if (!s.answer) throw std::runtime_error("HTTP 500");
            co_return s.answer;
        };
        connection = RacingConnection::create(std::move(candidates), QStringLiteral("server-1"), probe, byRank,
                                              std::move(rediscover), clock);
        return connection;
    }
    SourceConnectionStatus status() const { return connection->status()->value(); }

    FakeClock clock;
    std::map<QString, Script> scripts;
    std::map<QString, int> probes;
    std::map<QString, std::chrono::milliseconds> limits;
    std::shared_ptr<RacingConnection> connection;
};

const QString kLocal = QStringLiteral("https://127.0.0.2:8920");
const QString kRemote = QStringLiteral("https://127.0.0.3:443");
const QString kRelay = QStringLiteral("https://127.0.0.4:443");

TEST_F(Racing, TheFirstCorrectAnswerIsAdoptedAndABetterRankedOneReplacesIt) {
    scripts[kLocal] = {500ms, QStringLiteral("server-1")};
    scripts[kRemote] = {100ms, QStringLiteral("server-1")};
    scripts[kRelay] = {50ms, QStringLiteral("server-2")};  // another server at that address
    make({conn("https://127.0.0.3:443"), conn("https://127.0.0.4:443", false, true), conn("https://127.0.0.2:8920", true)});
    auto first = test::startTask(connection->base());
    auto second = test::startTask(connection->base());
    EXPECT_EQ(status(), SourceConnectionStatus::connecting);
    clock.advance(100ms);
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(first->value().toString(), kRemote);
    EXPECT_EQ(status(), SourceConnectionStatus::remote);
    clock.advance(400ms);
    EXPECT_EQ(connection->adopted()->uri.toString(), kLocal);
    EXPECT_EQ(status(), SourceConnectionStatus::local);
    EXPECT_EQ(probes[kLocal], 1);  // both waiters shared one race
    EXPECT_EQ(limits[kRelay], 6s);
    EXPECT_EQ(limits[kLocal], 3s);
    // Once adopted, every caller gets the address, and it stays adopted.
    for (int i = 0; i < 3; ++i) {
        auto again = test::startTask(connection->base());
        ASSERT_TRUE(again->done);
        EXPECT_EQ(again->value().toString(), kLocal) << i;
    }
    EXPECT_EQ(connection->adopted()->uri.toString(), kLocal);
}

TEST_F(Racing, ProbeLimitsAreThreeSecondsDirectAndSixRelay) {
    scripts[kRemote] = {4s, QStringLiteral("server-1")};
    scripts[kRelay] = {5s, QStringLiteral("server-1")};
    make({conn("https://127.0.0.3:443"), conn("https://127.0.0.4:443", false, true)});
    auto base = test::startTask(connection->base());
    clock.advance(5s);
    ASSERT_TRUE(base->done);
    EXPECT_EQ(base->value().toString(), kRelay);
    clock.advance(10s);
    EXPECT_EQ(status(), SourceConnectionStatus::relay);  // the late direct answer never won
}

TEST_F(Racing, NoWinnerMeansUnreachableAndStaysSoThroughTheNextRace) {
    scripts[kRemote] = {10ms, std::nullopt};
    scripts[kLocal] = {10ms, QStringLiteral("other")};
    make({conn("https://127.0.0.3:443"), conn("https://127.0.0.2:8920", true)});
    auto base = test::startTask(connection->base());
    clock.advance(10ms);
    ASSERT_TRUE(base->failed());
    try {
        base->value();
    } catch (const SourceException& e) {
        EXPECT_EQ(e.kind(), SourceErrorKind::unreachable);
    }
    EXPECT_EQ(status(), SourceConnectionStatus::unreachable);

    std::vector<SourceConnectionStatus> seen;
    QObject::connect(connection->status(), &SourceStatusNotifier::changed, [&](auto s) { seen.push_back(s); });
    scripts[kRemote] = {10ms, QStringLiteral("server-1")};
    auto again = test::startTask(connection->refresh(false));
    EXPECT_EQ(status(), SourceConnectionStatus::unreachable);  // no flicker to connecting
    clock.advance(10ms);
    EXPECT_TRUE(again->done);
    EXPECT_EQ(seen, std::vector<SourceConnectionStatus>{SourceConnectionStatus::remote});

    auto empty = make({});
    auto none = test::startTask(empty->base());
    EXPECT_TRUE(none->failed());
    EXPECT_EQ(status(), SourceConnectionStatus::unreachable);
}

TEST_F(Racing, ReRacesEvery900SecondsKeepingAnAdoptedAddressThatStillAnswers) {
    scripts[kLocal] = {10ms, std::nullopt};
    scripts[kRemote] = {10ms, QStringLiteral("server-1")};
    int rediscoveries = 0;
    make({conn("https://127.0.0.3:443"), conn("https://127.0.0.2:8920", true)},
         [&rediscoveries]() -> QCoro::Task<std::vector<ServerConnection>> {
             ++rediscoveries;
             co_return std::vector<ServerConnection>{};  // an empty answer keeps the old list
         });
    test::startTask(connection->base());
    clock.advance(10ms);
    EXPECT_EQ(status(), SourceConnectionStatus::remote);
    clock.advance(899s);
    EXPECT_EQ(probes[kRemote], 1);
    clock.advance(1s);
    clock.advance(10ms);
    EXPECT_EQ(probes[kRemote], 2);
    EXPECT_EQ(rediscoveries, 1);
    EXPECT_EQ(connection->adopted()->uri.toString(), kRemote);

    scripts[kLocal] = {10ms, QStringLiteral("server-1")};
    scripts[kRemote] = {10ms, std::nullopt};
    clock.advance(900s);
    clock.advance(10ms);
    EXPECT_EQ(connection->adopted()->uri.toString(), kLocal);
}

TEST_F(Racing, FailureReportsAndDisposal) {
    scripts[kRemote] = {10ms, QStringLiteral("server-1")};
    make({conn("https://127.0.0.3:443")});
    test::startTask(connection->base());
    clock.advance(10ms);
    connection->reportFailure(QUrl(kLocal));
    EXPECT_EQ(status(), SourceConnectionStatus::remote);
    EXPECT_EQ(probes[kRemote], 1);
    connection->reportFailure(QUrl(kRemote));
    EXPECT_EQ(status(), SourceConnectionStatus::connecting);
    EXPECT_FALSE(connection->adopted());
    auto waiting = test::startTask(connection->base());
    connection->dispose();
    EXPECT_TRUE(waiting->failed());
    EXPECT_TRUE(test::startTask(connection->base())->failed());
    clock.advance(1h);
    EXPECT_FALSE(connection->adopted());  // the late probe finished unseen
}

// A disposed connection lets its running probes finish unseen; a probe that
// overruns its limit must still find what its function captured once the
// connection itself is gone.
TEST(RacingLifetime, AProbeOutlivingTheConnectionKeepsItsCaptures) {
    FakeClock clock;
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = captured;
    RacingConnection::Probe probe = [captured, &clock](QUrl, std::chrono::milliseconds)
        -> QCoro::Task<std::optional<QString>> {
        co_await clock.sleep(10s);  // ignores its limit
        ++*captured;
        co_return QStringLiteral("server-1");
    };
    captured.reset();
    auto connection = RacingConnection::create({conn("https://127.0.0.3:443")}, QStringLiteral("server-1"),
                                               std::move(probe), byRank, {}, clock);
    auto base = test::startTask(connection->base());
    connection->dispose();
    connection.reset();
    clock.advance(3s);  // the race gives up on the probe and lets go of the connection
    EXPECT_TRUE(base->failed());
    ASSERT_FALSE(watch.expired()) << "the probe's captures died while it still runs";
    clock.advance(7s);
    EXPECT_TRUE(watch.expired());
}

TEST(ConnectionRanking, RanksAndPrivateHosts) {
    EXPECT_EQ(connectionRank(conn("https://a", true)), 0);
    EXPECT_EQ(connectionRank(conn("http://a", true)), 1);
    EXPECT_EQ(connectionRank(conn("https://a")), 2);
    EXPECT_EQ(connectionRank(conn("http://a")), 3);
    EXPECT_EQ(connectionRank(conn("https://a", true, true)), 4);
    EXPECT_EQ(connectionRank(conn("http://a", false, true)), 5);

    const std::pair<const char*, bool> hosts[] = {
        {"localhost", true},   {"NAS.LOCAL", true},     {"box.tail1.ts.net", true}, {"::1", true},
        {"fd00::1", true},     {"fdroid.example", false}, {"fe80::2", true},        {"[fd00::1]", true},
        {"10.1.2.3", true},    {"127.0.0.2", true},     {"172.16.0.1", true},      {"172.32.0.1", false},
        {"192.168.1.1", true}, {"169.254.3.3", true},   {"100.64.0.1", true},      {"100.128.0.1", false},
        {"10.0.0", false},     {"8.8.8.8", false},      {"example.com", false},
    };
    for (const auto& [host, isPrivate] : hosts) EXPECT_EQ(isPrivateHost(QString::fromLatin1(host)), isPrivate) << host;
}

}  // namespace
}  // namespace tavro
