#pragma once

// Reaching a server over the best of its addresses: every candidate is probed
// at once for the server's identity (3 s direct, 6 s relay), the first correct
// answer is adopted at once and replaced only by a better-ranked one, and the
// race is run again every 900 s, on a failure report and on refresh.
#include "player/domain/media_source.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// Preference of an address, lower first: local 0, remote 2, relay 4; one more
// when the scheme is not https.
int connectionRank(const ServerConnection& connection);
// Whether a host is on a local network (loopback, private and link-local
// ranges, ".local" and ".ts.net" names, IPv6 unique-local and link-local).
bool isPrivateHost(const QString& host);

class RacingConnection : public std::enable_shared_from_this<RacingConnection> {
public:
    using Probe = std::function<QCoro::Task<std::optional<QString>>(QUrl address, std::chrono::milliseconds limit)>;
    using Rank = std::function<std::vector<ServerConnection>(const std::vector<ServerConnection>&)>;
    using Rediscover = std::function<QCoro::Task<std::vector<ServerConnection>>()>;

    static constexpr std::chrono::seconds directProbeLimit{3};
    static constexpr std::chrono::seconds relayProbeLimit{6};
    static constexpr std::chrono::seconds refreshEvery{900};

    static std::shared_ptr<RacingConnection> create(std::vector<ServerConnection> connections, QString expectedId,
                                                    Probe probe, Rank rank, Rediscover rediscover = {},
                                                    TimerFactory& timers = TimerFactory::system());
    ~RacingConnection();

    QCoro::Task<QUrl> base();
    void reportFailure(const QUrl& address);
    QCoro::Task<void> refresh(bool refetch = true);
    void dispose();

    SourceStatusNotifier* status() const { return status_.get(); }
    const std::optional<ServerConnection>& adopted() const { return adopted_; }
    const std::vector<ServerConnection>& connections() const { return connections_; }

    struct Waiter;
    struct Race;

private:
    RacingConnection(std::vector<ServerConnection> connections, QString expectedId, Probe probe, Rank rank,
                     Rediscover rediscover, TimerFactory& timers);

    void startTimer();
    void startRace();
    QCoro::Task<void> race();
    QCoro::Task<void> _probeOne(ServerConnection connection, int generation, std::shared_ptr<Race> state);
    int _orderOf(const ServerConnection& connection) const;
    void _adopt(const ServerConnection& connection);
    void failWaiters();
    void setStatus(SourceConnectionStatus value);

    std::vector<ServerConnection> connections_;
    QString expectedId_;
    Probe probe_;
    Rank rank_;
    Rediscover rediscover_;
    TimerFactory& timers_;
    std::unique_ptr<SourceStatusNotifier> status_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
    std::unique_ptr<Timer> timer_;
    std::optional<ServerConnection> adopted_;
    std::map<QString, int> order_;
    int generation_ = 0;
    bool racing_ = false;
    bool disposed_ = false;
};

}  // namespace tavro
