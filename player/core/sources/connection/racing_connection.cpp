#include "player/core/sources/connection/racing_connection.h"

#include "player/core/logging/log_redaction.h"
#include "player/domain/source_exception.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/async/timeout.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace tavro {

int connectionRank(const ServerConnection& connection) {
    int rank = connection.relay ? 4 : (connection.local ? 0 : 2);
    if (connection.uri.scheme() != QStringLiteral("https")) rank += 1;
    return rank;
}

bool isPrivateHost(const QString& rawHost) {
    QString host = rawHost.toLower();
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    if (host == QStringLiteral("localhost")) return true;
    if (host.endsWith(QStringLiteral(".local")) || host.endsWith(QStringLiteral(".ts.net"))) return true;
    if (host == QStringLiteral("::1")) return true;
    if (host.startsWith(QStringLiteral("fc")) || host.startsWith(QStringLiteral("fd")) ||
        host.startsWith(QStringLiteral("fe80:"))) {
        if (host.contains(u':')) return true;
    }
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4) return false;
    int octets[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        octets[i] = parts[i].toInt(&ok);
        if (!ok) return false;
    }
    const int a = octets[0];
    const int b = octets[1];
    return a == 10 || a == 127 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
           (a == 169 && b == 254) || (a == 100 && b >= 64 && b <= 127);
}

// One caller of base() waiting for an adoption.
struct RacingConnection::Waiter {
    std::optional<QUrl> address;
    std::exception_ptr error;
    std::coroutine_handle<> handle;
    bool done = false;

    void settle() {
        done = true;
        if (auto h = std::exchange(handle, {})) h.resume();
    }
};

// The probes of one race.
struct RacingConnection::Race {
    int pending = 0;
    std::vector<ServerConnection> winners;
    std::coroutine_handle<> handle;

    void finishOne() {
        if (--pending == 0) {
            if (auto h = std::exchange(handle, {})) h.resume();
        }
    }
};

namespace {

class WaiterAwaiter {
public:
    explicit WaiterAwaiter(std::shared_ptr<RacingConnection::Waiter> waiter) : waiter_(std::move(waiter)) {}
    bool await_ready() const { return waiter_->done; }
    void await_suspend(std::coroutine_handle<> h) { waiter_->handle = h; }
    QUrl await_resume() {
        if (waiter_->error) std::rethrow_exception(waiter_->error);
        return *waiter_->address;
    }

private:
    std::shared_ptr<RacingConnection::Waiter> waiter_;
};

class RaceAwaiter {
public:
    explicit RaceAwaiter(std::shared_ptr<RacingConnection::Race> race) : race_(std::move(race)) {}
    bool await_ready() const { return race_->pending == 0; }
    void await_suspend(std::coroutine_handle<> h) { race_->handle = h; }
    void await_resume() {}

private:
    std::shared_ptr<RacingConnection::Race> race_;
};

// A probe past its limit is abandoned, not stopped, and may outlive the
// connection; its coroutine refers to the captures of the probe function, so
// the running probe keeps a copy of that function of its own.
QCoro::Task<std::optional<QString>> runProbe(RacingConnection::Probe probe, QUrl address,
                                             std::chrono::milliseconds limit) {
    co_return co_await probe(std::move(address), limit);
}

std::exception_ptr unreachable() {
    return std::make_exception_ptr(SourceException(SourceErrorKind::unreachable));
}

}  // namespace

std::shared_ptr<RacingConnection> RacingConnection::create(std::vector<ServerConnection> connections,
                                                           QString expectedId, Probe probe, Rank rank,
                                                           Rediscover rediscover, TimerFactory& timers) {
    return std::shared_ptr<RacingConnection>(new RacingConnection(std::move(connections), std::move(expectedId),
                                                                  std::move(probe), std::move(rank),
                                                                  std::move(rediscover), timers));
}

RacingConnection::RacingConnection(std::vector<ServerConnection> connections, QString expectedId, Probe probe,
                                   Rank rank, Rediscover rediscover, TimerFactory& timers)
    : connections_(std::move(connections)),
      expectedId_(std::move(expectedId)),
      probe_(std::move(probe)),
      rank_(std::move(rank)),
      rediscover_(std::move(rediscover)),
      timers_(timers),
      status_(std::make_unique<SourceStatusNotifier>()) {}

RacingConnection::~RacingConnection() = default;

void RacingConnection::setStatus(SourceConnectionStatus value) {
    if (status_) status_->setValue(value);
}

void RacingConnection::startTimer() {
    if (timer_) return;
    std::weak_ptr<RacingConnection> weak = shared_from_this();
    timer_ = timers_.periodic(refreshEvery, [weak] {
        auto self = weak.lock();
        if (!self || self->disposed_) return;
        spawnGuarded(QStringLiteral("connection refresh"), self->refresh(true));
    });
}

QCoro::Task<QUrl> RacingConnection::base() {
    if (disposed_) throw SourceException(SourceErrorKind::unreachable);
    startTimer();
    if (adopted_) {
        // A const copy: co_return of a non-const lvalue moves from it (the
        // task's promise takes any U&& by std::move), which emptied the
        // adopted address for every later caller.
        const QUrl uri = adopted_->uri;
        co_return uri;
    }
    auto waiter = std::make_shared<Waiter>();
    waiters_.push_back(waiter);
    if (!racing_) startRace();
    co_return co_await WaiterAwaiter(waiter);
}

void RacingConnection::reportFailure(const QUrl& address) {
    if (disposed_ || !adopted_ || adopted_->uri != address) return;
    adopted_.reset();
    setStatus(SourceConnectionStatus::connecting);
    startRace();
}

QCoro::Task<void> RacingConnection::refresh(bool refetch) {
    if (disposed_) co_return;
    auto self = shared_from_this();
    startTimer();
    if (refetch && rediscover_) {
        try {
            auto fresh = co_await rediscover_();
            if (self->disposed_) co_return;
            if (!fresh.empty()) self->connections_ = std::move(fresh);
        } catch (...) {
            if (self->disposed_) co_return;
            qWarning().noquote() << QStringLiteral("[RacingConnection] Could not re-fetch connections: ") +
                                        redactLogMessage(describeException(std::current_exception()));
        }
    }
    co_await self->race();
}

void RacingConnection::startRace() {
    spawnGuarded(QStringLiteral("connection race"), race());
}

QCoro::Task<void> RacingConnection::race() {
    if (disposed_) co_return;
    auto self = shared_from_this();
    const int generation = ++generation_;
    racing_ = true;
    const auto ranked = rank_(connections_);
    order_.clear();
    for (std::size_t i = 0; i < ranked.size(); ++i) order_[ranked[i].uri.toString()] = static_cast<int>(i);
    if (!adopted_ && status_->value() != SourceConnectionStatus::unreachable) {
        setStatus(SourceConnectionStatus::connecting);
    }
    auto state = std::make_shared<Race>();
    state->pending = static_cast<int>(ranked.size()) + 1;  // +1 until every probe has started
    for (const auto& connection : ranked) spawnGuarded(QStringLiteral("connection probe"), _probeOne(connection, generation, state));
    state->finishOne();
    co_await RaceAwaiter(state);
    if (self->disposed_ || generation != self->generation_) co_return;
    self->racing_ = false;
    if (self->adopted_) {
        const auto& current = self->adopted_->uri;
        const bool stillAnswers = std::any_of(state->winners.begin(), state->winners.end(),
                                              [&current](const ServerConnection& c) { return c.uri == current; });
        if (stillAnswers) co_return;
    }
    if (state->winners.empty()) {
        self->adopted_.reset();
        self->setStatus(SourceConnectionStatus::unreachable);
        self->failWaiters();
        co_return;
    }
    auto winners = state->winners;
    std::stable_sort(winners.begin(), winners.end(), [&self](const auto& a, const auto& b) {
        return self->_orderOf(a) < self->_orderOf(b);
    });
    self->_adopt(winners.front());
}

QCoro::Task<void> RacingConnection::_probeOne(ServerConnection connection, int generation, std::shared_ptr<Race> state) {
    auto self = shared_from_this();
    const std::chrono::milliseconds limit = connection.relay ? relayProbeLimit : directProbeLimit;
    std::optional<QString> answer;
    try {
        answer = co_await withTimeout(runProbe(probe_, connection.uri, limit), limit, timers_);
    } catch (...) {
        answer.reset();
    }
    if (!self->disposed_ && generation == self->generation_ && answer && *answer == self->expectedId_) {
        state->winners.push_back(connection);
        if (!self->adopted_ || self->_orderOf(connection) < self->_orderOf(*self->adopted_)) self->_adopt(connection);
    }
    state->finishOne();
}

int RacingConnection::_orderOf(const ServerConnection& connection) const {
    auto it = order_.find(connection.uri.toString());
    return it == order_.end() ? 1048576 : it->second;
}

void RacingConnection::_adopt(const ServerConnection& connection) {
    adopted_ = connection;
    setStatus(connection.relay   ? SourceConnectionStatus::relay
              : connection.local ? SourceConnectionStatus::local
                                 : SourceConnectionStatus::remote);
    auto waiters = std::exchange(waiters_, {});
    for (auto& waiter : waiters) {
        waiter->address = connection.uri;
        waiter->settle();
    }
}

void RacingConnection::failWaiters() {
    auto waiters = std::exchange(waiters_, {});
    for (auto& waiter : waiters) {
        waiter->error = unreachable();
        waiter->settle();
    }
}

void RacingConnection::dispose() {
    if (disposed_) return;
    disposed_ = true;
    timer_.reset();
    failWaiters();
}

}  // namespace tavro
