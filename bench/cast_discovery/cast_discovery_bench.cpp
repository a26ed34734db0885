// From the start of a Chromecast browse to the list holding every receiver
// announced on the network (TAVRO_BENCH_RECEIVERS of them, published by
// run.sh with avahi-publish in a namespace of its own): the application's
// discovery over the avahi session, one browse per iteration. run.sh times
// `avahi-browse -rtp _googlecast._tcp` resolving the same receivers in the
// same run.
//
// Figures (bench/cast_discovery/run.sh, ci build, 8 shared cores): 20 of 20
// listed in 27.6 ms per browse (mean of five, in process, the daemon's cache
// warm) against avahi-browse resolving the same 20 in 48 ms with its process
// start; ratio 0.57.
#include "player/core/cast/mdns_chromecast_discovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace tavro;

int receivers() { return qEnvironmentVariableIntValue("TAVRO_BENCH_RECEIVERS"); }

void BM_ListAllReceivers(benchmark::State& state) {
    const int expected = receivers();
    if (expected <= 0) {
        state.SkipWithError("run it through bench/cast_discovery/run.sh");
        return;
    }
    for (auto _ : state) {
        MdnsChromecastDiscovery discovery;
        QEventLoop loop;
        int listed = 0;
        QObject::connect(&discovery, &beamlane::DeviceDiscoveryProvider::devicesFound,
                         [&](const QList<beamlane::CastDevice>& devices) {
                             listed = int(devices.size());
                             if (listed >= expected) loop.quit();
                         });
        QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
        discovery.startDiscovery();
        loop.exec();
        discovery.stopDiscovery();
        if (listed < expected) {
            state.SkipWithError("not every receiver was listed within 20 s");
            return;
        }
        state.counters["receivers"] = listed;
    }
}
BENCHMARK(BM_ListAllReceivers)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
