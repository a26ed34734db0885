// Benchmarks of the native bridge, against the bridge's test library.
//   BM_AsyncRoundTrip    one async call: App writes, the library answers from
//                        its runtime, the reply reaches the Qt loop; p50/p99 in
//                        nanoseconds are reported as counters.
//   BM_Stream64KiB       items of 64 KiB streamed to App (bytes/s), and
//   BM_Memcpy64KiB       the reference: memcpy of the same bytes in 64 KiB pieces.
#include "player/native_client/native_core.h"
#include "player/native_client/native_library.h"

#include "tests/support/run_task.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using namespace tavro;

NativeCoreApiImpl& api() {
    static NativeCore* core = [] {
        auto* c = new NativeCore([](QString* error) { return NativeLibrary::openFile(QStringLiteral(TAVRO_BRIDGE_TEST_LIB), error); });
        test::runTask(c->init());
        return c;
    }();
    return core->api();
}

constexpr int kItemBytes = 64 * 1024;

void BM_AsyncRoundTrip(benchmark::State& state) {
    auto [host, nodeId] = api().p2pHostInit({QStringLiteral("items:0")}, std::nullopt);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QString addr = test::runTask(host->getNodeAddr());
        samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(addr);
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_ns"] = samples[samples.size() / 2];
        state.counters["p99_ns"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
}
BENCHMARK(BM_AsyncRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(20000);

QCoro::Task<qint64> drain(BridgeStream<BridgePeerFileGrantRequest> stream) {
    qint64 bytes = 0;
    while (auto item = co_await stream.next()) bytes += item->path.size();
    co_return bytes;
}

void BM_Stream64KiB(benchmark::State& state) {
    const int items = int(state.range(0));
    auto [host, nodeId] = api().p2pHostInit({QStringLiteral("items:%1").arg(items)}, std::nullopt);
    for (auto _ : state) {
        const qint64 bytes = test::runTask(drain(host->peerFileGrantStream()));
        if (bytes != qint64(items) * kItemBytes) state.SkipWithError("bytes lost");
    }
    state.SetBytesProcessed(state.iterations() * qint64(items) * kItemBytes);
}
BENCHMARK(BM_Stream64KiB)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_Memcpy64KiB(benchmark::State& state) {
    const int items = int(state.range(0));
    std::vector<char> source(kItemBytes, 'p');
    std::vector<char> target(kItemBytes);
    for (auto _ : state) {
        for (int i = 0; i < items; ++i) {
            std::memcpy(target.data(), source.data(), kItemBytes);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * qint64(items) * kItemBytes);
}
BENCHMARK(BM_Memcpy64KiB)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The hosts' peer endpoints keep to loopback on this machine's network.
    qputenv("TAVRO_PEER_LOOPBACK_ONLY", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
