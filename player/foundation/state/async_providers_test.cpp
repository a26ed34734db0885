#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

namespace tavro {
namespace {

using namespace std::chrono_literals;

int fetchRuns = 0;

class ServerValue : public Notifier<int> {
public:
    int build() override { return 1; }
    void set(int v) { setState(v); }
};
const NotifierProvider<ServerValue> serverValueProvider{"serverValueProvider"};

// Takes the server's value when it starts, answers 100 ms later; a negative
// value is a server error.
const FutureProvider<int> fetchProvider{"fetchProvider", [](Ref ref) -> QCoro::Task<int> {
    ++fetchRuns;
    const int value = ref.read(serverValueProvider);
    co_await ref.watch(timerFactoryProvider)->sleep(100ms);
    if (value < 0) throw std::runtime_error("server error");
    co_return value;
}};

QString describe(const AsyncValue<int>& v) {
    QString text = v.isLoading() ? QStringLiteral("loading") : v.hasError() ? QStringLiteral("error") : QStringLiteral("data");
    if (v.hasValue()) text += QStringLiteral(" ") + QString::number(v.value());
    return text;
}

struct AsyncProviders : ::testing::Test {
    void SetUp() override { fetchRuns = 0; }
    FakeClock clock;
    ProviderContainer container{{timerFactoryProvider.overrideWithValue(&clock)}};

    template <typename P>
    ProviderSubscription<AsyncValue<int>> record(const P& provider, std::vector<QString>& seen) {
        return container.listen(
            provider, [&seen](const auto&, const AsyncValue<int>& v) { seen.push_back(describe(v)); },
            {.fireImmediately = true});
    }
};

TEST_F(AsyncProviders, InvalidateRerunsAFutureAndKeepsThePreviousValueWhileLoading) {
    std::vector<QString> seen;
    auto sub = record(fetchProvider, seen);
    clock.advance(100ms);
    container.notifier(serverValueProvider)->set(2);
    container.invalidate(fetchProvider);
    EXPECT_TRUE(sub.read().isReloading());
    clock.advance(100ms);
    container.notifier(serverValueProvider)->set(-1);
    container.invalidate(fetchProvider);
    clock.advance(100ms);

    const std::vector<QString> expected{QStringLiteral("loading"),   QStringLiteral("data 1"),
                                        QStringLiteral("loading 1"), QStringLiteral("data 2"),
                                        QStringLiteral("loading 2"), QStringLiteral("error 2")};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(fetchRuns, 3);
    EXPECT_EQ(sub.read().errorText(), QStringLiteral("server error"));
}

TEST_F(AsyncProviders, ASupersededRunDropsItsResult) {
    std::vector<QString> seen;
    auto sub = record(fetchProvider, seen);
    clock.advance(50ms);
    container.notifier(serverValueProvider)->set(2);
    container.invalidate(fetchProvider);  // the first run (value 1) is still going
    clock.advance(200ms);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("loading"), QStringLiteral("data 2")}));
    EXPECT_EQ(fetchRuns, 2);
}

const FutureProvider<int> tripledProvider{"tripledProvider", [](Ref ref) -> QCoro::Task<int> {
    co_return 3 * co_await ref.watchFuture(fetchProvider);
}};

TEST_F(AsyncProviders, AFutureThatAwaitsAnotherFollowsItsNewLoads) {
    std::vector<QString> seen;
    auto sub = record(tripledProvider, seen);
    clock.advance(100ms);
    container.notifier(serverValueProvider)->set(5);
    container.invalidate(fetchProvider);
    clock.advance(100ms);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("loading"), QStringLiteral("data 3"),
                                          QStringLiteral("loading 3"), QStringLiteral("data 15")}));
}

const ProviderFamily<FutureProvider<QString>, QString> greetingProvider{
    "greetingProvider",
    [](Ref ref, QString name) -> QCoro::Task<QString> {
        co_await ref.watch(timerFactoryProvider)->sleep(10ms);
        if (name.isEmpty()) throw std::invalid_argument("no name");
        co_return QStringLiteral("hello ") + name;  // the argument lives in the frame
    },
    {.autoDispose = true}};

TEST_F(AsyncProviders, FutureWaitsForTheSettledValueAndKeepsTheProviderAliveMeanwhile) {
    auto probe = test::startTask(container.future(greetingProvider(QStringLiteral("ada"))));
    auto failed = test::startTask(container.future(greetingProvider(QString())));
    EXPECT_TRUE(container.exists(greetingProvider(QStringLiteral("ada"))));
    clock.advance(10ms);
    ASSERT_TRUE(probe->done);
    EXPECT_EQ(probe->value(), QStringLiteral("hello ada"));
    EXPECT_THROW(failed->value(), std::invalid_argument);
    EXPECT_FALSE(container.exists(greetingProvider(QStringLiteral("ada"))));

    // A plain read does not keep it: it is loading and gone again.
    EXPECT_TRUE(container.read(greetingProvider(QStringLiteral("bo"))).isLoading());
    EXPECT_FALSE(container.exists(greetingProvider(QStringLiteral("bo"))));
    clock.advance(10ms);  // its dropped run ends
}

TEST_F(AsyncProviders, AWaitingFutureFailsWhenTheContainerGoesAway) {
    auto own = std::make_unique<ProviderContainer>(std::vector<Override>{timerFactoryProvider.overrideWithValue(&clock)});
    auto probe = test::startTask(own->future(greetingProvider(QStringLiteral("late"))));
    own.reset();
    ASSERT_TRUE(probe->done);
    EXPECT_THROW(probe->value(), ProviderDisposedError);
    clock.advance(10ms);  // the dropped run ends quietly
}

// A tiny event source standing in for a Qt signal.
struct Bus {
    std::vector<std::pair<int, std::function<void(int)>>> subscribers;
    int nextId = 0;
    void emitValue(int v) {
        auto copy = subscribers;
        for (auto& [id, fn] : copy) fn(v);
    }
} bus;

const StreamProvider<int> busProvider{"busProvider", [](Ref ref, StreamEmitter<int> emit) {
    const int id = bus.nextId++;
    bus.subscribers.emplace_back(id, [emit](int v) { emit.data(v); });
    ref.onDispose([id] { std::erase_if(bus.subscribers, [id](const auto& s) { return s.first == id; }); });
}};

TEST_F(AsyncProviders, StreamAndFutureFamiliesCanBeOverriddenWithValues) {
    const ProviderFamily<StreamProvider<int>, int> ticksProvider{
        "ticksProvider", [](Ref, StreamEmitter<int>, int) {}};  // never emits on its own
    ProviderContainer overridden{{ticksProvider(1).overrideWithValue(11), busProvider.overrideWithValue(5),
                                  fetchProvider.overrideWithValue(9)}};
    EXPECT_EQ(overridden.read(ticksProvider(1)).value(), 11);
    EXPECT_TRUE(overridden.read(ticksProvider(2)).isLoading());
    EXPECT_EQ(overridden.read(busProvider).value(), 5);
    EXPECT_EQ(overridden.read(fetchProvider).value(), 9);  // settles at once
}

TEST_F(AsyncProviders, AStreamProviderPublishesEachDistinctEventAndUnsubscribesWhenRebuilt) {
    std::vector<QString> seen;
    auto sub = record(busProvider, seen);
    bus.emitValue(1);
    bus.emitValue(1);
    bus.emitValue(2);
    container.invalidate(busProvider);
    EXPECT_EQ(bus.subscribers.size(), 1u);  // the old subscription ended
    bus.emitValue(3);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("loading"), QStringLiteral("data 1"),
                                          QStringLiteral("data 2"), QStringLiteral("loading 2"),
                                          QStringLiteral("data 3")}));
}

class ProfileNotifier : public AsyncNotifier<int> {
public:
    QCoro::Task<int> build() override {
        auto* timers = ref().watch(timerFactoryProvider);
        co_await timers->sleep(100ms);
        co_return 10;
    }
    QCoro::Task<void> save(int value) {
        auto self = shared<ProfileNotifier>();
        auto* timers = ref().read(timerFactoryProvider);
        co_await timers->sleep(50ms);
        if (self->mounted()) self->setData(value);
    }
};
const AsyncNotifierProvider<ProfileNotifier> profileProvider{"profileProvider"};

TEST_F(AsyncProviders, AnAsyncNotifierLoadsAndItsOwnWritesWinOverALateBuild) {
    std::vector<QString> seen;
    auto sub = record(profileProvider, seen);
    clock.advance(100ms);
    auto saving = test::startTask(container.notifier(profileProvider)->save(20));
    clock.advance(50ms);
    EXPECT_TRUE(saving->done);

    container.invalidate(profileProvider);     // reload starts (10 in 100 ms)
    container.notifier(profileProvider)->setData(30);  // a direct write drops it
    clock.advance(200ms);
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("loading"), QStringLiteral("data 10"),
                                          QStringLiteral("data 20"), QStringLiteral("loading 20"),
                                          QStringLiteral("data 30")}));
}

TEST_F(AsyncProviders, ARefKeptPastItsBuildThrowsOnUse) {
    std::optional<Ref> kept;
    Provider<int> holderProvider("holderProvider", [&](Ref ref) {
        if (!kept) kept = ref;
        return 1;
    });
    EXPECT_EQ(container.read(holderProvider), 1);
    EXPECT_TRUE(kept->mounted());
    container.invalidate(holderProvider);
    EXPECT_EQ(container.read(holderProvider), 1);
    EXPECT_FALSE(kept->mounted());
    EXPECT_THROW(kept->read(serverValueProvider), ProviderDisposedError);
}

}  // namespace
}  // namespace tavro
