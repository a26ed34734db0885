// Opening a source cache of 10,000 entries (every row loaded, the age of
// every entry read by the sweep, the 8,000 beyond the bound removed in one
// transaction) against the baseline `sqlite3 <file> "SELECT key, value FROM
// entries;"` (the sqlite3 tool's own process start included) on a copy of the
// same file, in alternating rounds of the same run; counters `open_ms`,
// `sqlite3_ms` and their `ratio` = open_ms / sqlite3_ms (medians of nine
// rounds); the label names the baseline.
//
// Figures (taskset -c 10-14 build/ci/bin/source_cache_bench, shared machine,
// load average 3-5): open 14.4-16.6 ms (13.9-15.9 ms CPU), ratio 0.98-1.27,
// where the sweep's removals went through a batch of key copies and SQLite
// wrote back every page the clear freed: 20.4-23.6 ms, ratio 1.30-1.69
// (docs/architecture/sources.md).
#include "player/core/sources/source_cache/source_cache.h"
#include "player/foundation/boxes/box_store.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace tavro {
namespace {

constexpr int kEntries = 10'000;
constexpr qint64 kNow = 1'800'000'000'000;

// A cache box of kEntries summaries-sized answers under `root`.
QString fillCache(const QString& root) {
    BoxStore store(root);
    auto box = store.open(QStringLiteral("source_cache"));
    auto batch = box->batch();
    for (int i = 0; i < kEntries; ++i) {
        const QString key = QStringLiteral("acc:owner:s1/item({\"id\":\"%1\",\"kind\":\"movie\"})").arg(i);
        batch.put(key, QStringLiteral(R"({"v":1,"at":%1,"d":{"title":"Item %2","year":2001,"poster":"/p/%2.jpg"}})")
                           .arg(kNow - i)
                           .arg(i));
    }
    box->apply(batch);
    const QString file = QDir(root).filePath(BoxStore::dataFileName(QStringLiteral("source_cache")));
    box->close();
    return file;
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double threadCpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each round fills two copies of the same cache file, then opens one as the
// application does (box open and load, sweep, one removal of the 8,000 beyond
// the bound) and lets the sqlite3 tool read every row of the other; the two
// alternate, and the medians and their ratio are the counters.
void BM_OpenSourceCacheAgainstSqlite3(benchmark::State& state) {
    std::vector<double> ours;
    std::vector<double> loads;  // the box's open alone
    std::vector<double> oursCpu;
    std::vector<double> theirs;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir mine;
        QTemporaryDir reference;
        fillCache(mine.path());
        const QString file = fillCache(reference.path());
        BoxStore store(mine.path());
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMillis();
        {
            auto box = store.open(QStringLiteral("source_cache"));
            loads.push_back(millisSince(start));
            auto cache = PersistentSourceCache::open(box, QDateTime::fromMSecsSinceEpoch(kNow));
            benchmark::DoNotOptimize(cache->swept().size());
            ours.push_back(millisSince(start));
            oursCpu.push_back(threadCpuMillis() - cpuStart);
            state.PauseTiming();
        }
        state.ResumeTiming();

        start = std::chrono::steady_clock::now();
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {file, QStringLiteral("SELECT key, value FROM entries;")});
        sqlite.waitForFinished(-1);
        if (sqlite.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
        benchmark::DoNotOptimize(sqlite.readAllStandardOutput().size());
        theirs.push_back(millisSince(start));
    }
    if (ours.empty() || theirs.empty()) return;
    state.counters["open_ms"] = median(ours);
    state.counters["box_load_ms"] = median(loads);
    state.counters["open_cpu_ms"] = median(oursCpu);
    state.counters["sqlite3_ms"] = median(theirs);
    state.counters["ratio"] = median(ours) / median(theirs);
    state.SetLabel("baseline: sqlite3 <file> \"SELECT key, value FROM entries;\"; ratio = open_ms / sqlite3_ms");
}
BENCHMARK(BM_OpenSourceCacheAgainstSqlite3)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
}  // namespace tavro
