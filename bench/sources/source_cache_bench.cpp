// Opening a source cache of 10,000 entries (every value read, parsed and
// checked by the sweep, the 8,000 beyond the bound removed in one batch)
// against `sqlite3 <file> "SELECT key, value FROM entries"` on a copy of the
// same file, measured in the same run.
#include "player/core/sources/source_cache/source_cache.h"
#include "player/foundation/boxes/box_store.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

void BM_OpenSourceCache(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        fillCache(dir.path());
        BoxStore store(dir.path());
        state.ResumeTiming();
        auto box = store.open(QStringLiteral("source_cache"));
        auto cache = PersistentSourceCache::open(box, QDateTime::fromMSecsSinceEpoch(kNow));
        benchmark::DoNotOptimize(cache->swept().size());
    }
}
BENCHMARK(BM_OpenSourceCache)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Sqlite3ScanOfTheSameFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = fillCache(dir.path());
    for (auto _ : state) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {file, QStringLiteral("SELECT key, value FROM entries;")});
        sqlite.waitForFinished(-1);
        if (sqlite.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
        benchmark::DoNotOptimize(sqlite.readAllStandardOutput().size());
    }
}
BENCHMARK(BM_Sqlite3ScanOfTheSameFile)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tavro
