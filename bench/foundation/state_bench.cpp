// Provider container and shared-future overhead against plain baselines:
//   read of a built provider       vs  an unordered_map lookup
//   family member read             vs  an unordered_map lookup by the same key
//   change through a chain of N    vs  recomputing the N functions by hand
//   awaiting a kept SharedFuture   vs  awaiting a ready QCoro::Task
#include "player/foundation/async/shared_future.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <unordered_map>
#include <vector>

namespace tavro {
namespace {

// set() hands its value to setState, which gives BM_RebuildChain a way to change the state from
// outside through container.notifier.
class CounterNotifier : public Notifier<int> {
public:
    int build() override { return 0; }
    void set(int v) { setState(v); }
};

const NotifierProvider<CounterNotifier> counterProvider{"counterProvider"};
const Provider<int> doubledProvider{"doubledProvider", [](Ref ref) { return ref.watch(counterProvider) * 2; }};
const ProviderFamily<Provider<int>, int> squareProvider{"squareProvider", [](Ref, const int& n) { return n * n; }};

void BM_ReadBuiltProvider(benchmark::State& state) {
    ProviderContainer container;
    // This read happens before the timed loop, so the cost of the first build stays out of the
    // result.
    container.read(doubledProvider);
    for (auto _ : state) benchmark::DoNotOptimize(container.read(doubledProvider));
}
BENCHMARK(BM_ReadBuiltProvider);

void BM_Baseline_MapLookup(benchmark::State& state) {
    std::unordered_map<const void*, int> values{{&doubledProvider, 0}};
    for (auto _ : state) benchmark::DoNotOptimize(values.find(&doubledProvider)->second);
}
BENCHMARK(BM_Baseline_MapLookup);

void BM_ReadFamilyMember(benchmark::State& state) {
    ProviderContainer container;
    // All 1000 members are read once up front. The timed loop still calls squareProvider(i) on
    // each pass, so making the member's key counts towards the result.
    for (int i = 0; i < 1000; ++i) container.read(squareProvider(i));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(container.read(squareProvider(i)));
        i = (i + 1) % 1000;
    }
}
BENCHMARK(BM_ReadFamilyMember);

void BM_Baseline_FamilyMapLookup(benchmark::State& state) {
    std::unordered_map<int, int> values;
    for (int i = 0; i < 1000; ++i) values[i] = i * i;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(values.find(i)->second);
        // The index wraps from 999 to 0 and so stays within the filled keys; find() on a missing
        // key would return end(), which must not be dereferenced.
        i = (i + 1) % 1000;
    }
}
BENCHMARK(BM_Baseline_FamilyMapLookup);

// A chain counter -> p1 -> ... -> pN with a listener at the end; each
// iteration changes the counter, so every link rebuilds once.
void BM_RebuildChain(benchmark::State& state) {
    const int length = int(state.range(0));
    std::vector<Provider<int>> chain;
    // Later links keep pointers to earlier elements, so the vector must not reallocate while it
    // grows. Without this reserve those pointers would dangle.
    chain.reserve(length);
    for (int i = 0; i < length; ++i) {
        if (i == 0) {
            chain.emplace_back("link", [](Ref ref) { return ref.watch(counterProvider) + 1; });
        } else {
            const Provider<int>* previous = &chain[i - 1];
            chain.emplace_back("link", [previous](Ref ref) { return ref.watch(*previous) + 1; });
        }
    }
    // Declared after chain and so destroyed before it, which keeps the providers alive for the
    // container's whole life.
    ProviderContainer container;
    int last = 0;
    auto sub = container.listen(chain.back(), [&](const auto&, const int& v) { last = v; });
    auto counter = container.notifier(counterProvider);
    int value = 0;
    for (auto _ : state) {
        // Incrementing first means no pass sets the value already held: the counter builds as 0
        // and the first set is 1. With three links, that 1 should reach the listener as 4.
        counter->set(++value);
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(state.iterations() * length);
}
// Lengths must be at least 1, because chain.back() needs an element.
BENCHMARK(BM_RebuildChain)->Arg(1)->Arg(10)->Arg(100);

void BM_Baseline_RecomputeChain(benchmark::State& state) {
    const int length = int(state.range(0));
    std::vector<std::function<int(int)>> chain(length, [](int v) { return v + 1; });
    int value = 0;
    for (auto _ : state) {
        int v = ++value;
        for (auto& f : chain) v = f(v);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_Baseline_RecomputeChain)->Arg(1)->Arg(10)->Arg(100);

QCoro::Task<int> ready(int v) { co_return v; }

// Returns the result by way of a reference to the local out, so the task from make must finish
// without suspending; a later resume would write to a dead stack slot. The callable is passed as a
// parameter, not captured, so the coroutine frame holds its own copy.
template <typename Make>
int drive(Make make) {
    int out = 0;
    [](Make m, int& o) -> QCoro::Task<void> { o = co_await m(); }(make, out);
    return out;
}

void BM_SharedFutureKeptValue(benchmark::State& state) {
    SharedFuture<int> shared([] { return ready(7); });
    // The first get() comes before timing, leaving the loop to measure repeat awaits only.
    drive([&] { return shared.get(); });
    for (auto _ : state) benchmark::DoNotOptimize(drive([&] { return shared.get(); }));
}
BENCHMARK(BM_SharedFutureKeptValue);

void BM_Baseline_ReadyTask(benchmark::State& state) {
    // Goes through drive() as well, so both results carry the same wrapper coroutine cost.
    for (auto _ : state) benchmark::DoNotOptimize(drive([] { return ready(7); }));
}
BENCHMARK(BM_Baseline_ReadyTask);

}  // namespace
}  // namespace tavro

BENCHMARK_MAIN();
