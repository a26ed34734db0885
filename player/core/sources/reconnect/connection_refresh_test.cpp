#include "player/core/sources/reconnect/app_foreground.h"
#include "player/core/sources/reconnect/connection_refresh_bus.h"
#include "player/core/sources/reconnect/connectivity_changes.h"

#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tavro {
namespace {

using Reason = ConnectionRefreshReason;
using State = AppLifecycleState;

void deliverPosted() { QCoreApplication::sendPostedEvents(); }

// Records what a bus delivers.
struct Listener {
    explicit Listener(ConnectionRefreshBus& bus) {
        connection = QObject::connect(&bus, &ConnectionRefreshBus::events, [this](Reason r) { seen.push_back(r); });
    }
    ~Listener() { QObject::disconnect(connection); }
    std::vector<Reason> seen;
    QMetaObject::Connection connection;
};

TEST(ConnectionRefreshBus, DeliversLaterInSendingOrder) {
    ConnectionRefreshBus bus;
    Listener listener(bus);
    bus.ping(Reason::network);
    bus.ping(Reason::resume);
    bus.ping(Reason::network);
    EXPECT_TRUE(listener.seen.empty());  // never inside ping
    deliverPosted();
    EXPECT_EQ(listener.seen, (std::vector<Reason>{Reason::network, Reason::resume, Reason::network}));

    EXPECT_EQ(toString(Reason::network), QStringLiteral("ConnectionRefreshReason.network"));
    EXPECT_EQ(toString(Reason::resume), QStringLiteral("ConnectionRefreshReason.resume"));
}

TEST(ConnectionRefreshBus, PingsWithoutListenersOrAfterCloseAreLost) {
    ConnectionRefreshBus bus;
    bus.ping(Reason::resume);  // nobody listens yet
    Listener listener(bus);
    deliverPosted();
    EXPECT_TRUE(listener.seen.empty());

    bus.ping(Reason::network);
    bus.close();
    bus.ping(Reason::resume);
    deliverPosted();
    EXPECT_EQ(listener.seen, (std::vector<Reason>{Reason::network}));  // sent before the close
}

TEST(ConnectionRefreshBus, ProviderClosesTheBusWhenDisposed) {
    std::shared_ptr<ConnectionRefreshBus> bus;
    {
        ProviderContainer container;
        bus = container.read(connectionRefreshBusProvider);
        EXPECT_EQ(container.read(connectionRefreshBusProvider), bus);
        EXPECT_FALSE(bus->isClosed());
    }
    EXPECT_TRUE(bus->isClosed());
}

TEST(AppForeground, LifecycleMovesForegroundAndEpoch) {
    struct Row {
        const char* name;
        std::vector<State> states;
        bool foreground;
        int epoch;
    };
    const std::vector<Row> rows{
        {"created", {}, true, 0},
        {"inactive changes nothing", {State::inactive}, true, 0},
        {"paused twice counts once", {State::paused, State::paused}, false, 1},
        {"hidden then detached", {State::hidden, State::detached}, false, 1},
        {"away and back", {State::hidden, State::resumed}, true, 1},
        {"away twice", {State::paused, State::resumed, State::inactive, State::detached}, false, 2},
        {"resumed while in the foreground", {State::resumed, State::resumed}, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppForeground app;
        for (auto state : row.states) app.onLifecycle(state);
        EXPECT_EQ(app.foreground(), row.foreground);
        EXPECT_EQ(app.epoch(), row.epoch);
    }
}

TEST(AppForeground, WaitersCompleteAtTheNextReturn) {
    AppForeground app;
    app.onLifecycle(State::paused);
    auto first = test::startTask(app.whenForeground());
    auto second = test::startTask(app.whenForeground());
    app.onLifecycle(State::inactive);
    EXPECT_FALSE(first->done);
    app.onLifecycle(State::resumed);
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(second->done);

    // The waiter was forgotten: the next absence gets a new one.
    app.onLifecycle(State::hidden);
    auto third = test::startTask(app.whenForeground());
    EXPECT_FALSE(third->done);
    app.onLifecycle(State::resumed);
    EXPECT_TRUE(third->done);
}

// ---------------------------------------------------------------------------
// Network change refresh.

struct RefreshFixture {
    explicit RefreshFixture(std::vector<Override> overrides) : container(std::move(overrides)) {
        bus = container.read(connectionRefreshBusProvider);
        listener = std::make_unique<Listener>(*bus);
        container.read(networkChangeRefreshProvider);
    }
    ProviderContainer container;
    std::shared_ptr<ConnectionRefreshBus> bus;
    std::unique_ptr<Listener> listener;
};

TEST(NetworkChangeRefresh, EveryConnectivityEventPingsNetwork) {
    auto changes = std::make_shared<ConnectivityChanges>();
    test::LogCapture log;
    RefreshFixture f({connectivityChangesProvider.overrideWithValue(changes)});
    Q_EMIT changes->changed();
    Q_EMIT changes->failed(QStringLiteral("socket closed"));  // logged; the subscription stays
    Q_EMIT changes->changed();
    deliverPosted();
    EXPECT_EQ(f.listener->seen, (std::vector<Reason>{Reason::network, Reason::network}));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Sources] Connectivity events unavailable: socket closed")});

    f.container.refresh(networkChangeRefreshProvider);  // the old subscription ends
    Q_EMIT changes->changed();
    deliverPosted();
    EXPECT_EQ(f.listener->seen.size(), 3u);
}

TEST(NetworkChangeRefresh, StreamThatCannotBeReadIsLoggedAndLeavesNoSubscription) {
    test::LogCapture log;
    RefreshFixture f({connectivityChangesProvider.overrideWith(
        [](Ref) -> std::shared_ptr<ConnectivityChanges> { throw std::runtime_error("no service"); })});
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[Sources] Connectivity events unavailable: no service")});
}

// The real service: on this machine it may load the NetworkManager backend,
// the GLib backend or none; in every case the stream builds, and at most one
// line says that no backend could be loaded, however often it is asked for.
TEST(NetworkChangeRefresh, PlatformStreamBuildsWithOrWithoutABackend) {
    test::LogCapture log;
    auto first = platformConnectivityChanges();
    auto second = platformConnectivityChanges();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_LE(log.lines().size(), 1);
    for (const auto& line : log.lines()) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("[Sources] Connectivity events unavailable: "))) << line.toStdString();
    }
}

}  // namespace
}  // namespace tavro
