// Fetching one large file over loopback with the download fetch and with
// curl, in the same run; wall-clock rates. The script beside it serves the
// file with nginx and prints both rates and their ratio.
//
//   TAVRO_BENCH_URL=<url>   the file (required)
//   TAVRO_BENCH_DIR=<dir>   where the copies go (required)
#include "bench/support/curl.h"
#include "player/core/downloads/range_fetch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Blocks until the coroutine has ended and returns the bytes held, or -1 when the fetch threw. The
// client is created per call, so no connection carries over from one iteration to the next.
qint64 fetchWithUs(const QString& url, const QString& path) {
    QFile::remove(path);
    tavro::HttpClient client;
    auto cancel = std::make_shared<tavro::HttpCancellation>();
    tavro::RangeProgress progress = [](qint64, std::optional<qint64>) -> QCoro::Task<void> { co_return; };
    QEventLoop loop;
    qint64 held = -1;
    // The lambda is a named local because the coroutine reaches its captures through it after
    // every suspension; a temporary would be gone by then.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            const qint64 offset = 0;
            QMap<QString, QString> headers;
            const tavro::RangeFetchResult r =
                co_await tavro::fetchRange(client, cancel, path, offset, headers, progress, url);
            held = r.heldBytes;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fetch failed: %s\n", e.what());
        }
        loop.quit();
    };
    auto task = run();
    if (held < 0) loop.exec();
    return held;
}

qint64 fetchWithCurl(const QString& url, const QString& path) { return tavro::bench::curlDownload(url, path); }

void fetch(benchmark::State& state, qint64 (*how)(const QString&, const QString&), QString url, QString path) {
    qint64 size = 0;
    for (auto _ : state) {
        size = how(url, path);
        // Catches both the -1 of a failed fetch and an empty result, neither of which gives a
        // usable rate.
        if (size <= 0) {
            state.SkipWithError("the fetch failed");
            return;
        }
    }
    // Uses the size from the last iteration for all of them, which holds as long as the served
    // file does not change: 3 iterations of 1 GiB count as 3 GiB.
    state.SetBytesProcessed(state.iterations() * size);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString url = qEnvironmentVariable("TAVRO_BENCH_URL");
    const QString dir = qEnvironmentVariable("TAVRO_BENCH_DIR");
    if (url.isEmpty() || dir.isEmpty()) {
        std::fprintf(stderr, "set TAVRO_BENCH_URL and TAVRO_BENCH_DIR (bench/downloads/compare_with_curl does)\n");
        return 2;
    }
    // Registered at run time because the URL and folder come from the environment. UseRealTime
    // bases the rate on elapsed time; CPU time would leave out waiting for the socket. The two
    // benchmarks write to different file names, so neither replaces the other's copy.
    benchmark::RegisterBenchmark("fetch/tavro_fetch_range", fetch, &fetchWithUs, url, dir + QStringLiteral("/ours.bin"))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fetch/curl", fetch, &fetchWithCurl, url, dir + QStringLiteral("/curl.bin"))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
