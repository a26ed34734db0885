// Reopening a cached listing of 5,000 items, beside sqlite3 reading the same
// row of the same file in the same run:
//   reopen     open the cache's box file, find the row, decode the 5,000
//              summaries   vs  `sqlite3 <file> "SELECT value FROM entries WHERE key = '<key>'"`
//   emission   a dropped children query watched again: the cached answer
//              read and decoded up to its first emission (the box already
//              open, the source's fresh answer held back)
// Counters: "sqlite3_ms" is the reference's time, "ratio" ours (wall time
// per iteration) over it.
#include "player/core/browse/source_queries.h"
#include "player/core/queries/query_key.h"
#include "player/core/sources/source_cache/record_codecs.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/foundation/boxes/box_store.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/run_task.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace tavro {
namespace {

using namespace std::chrono_literals;

constexpr int kItems = 5'000;

struct Cached {
    std::unique_ptr<test::FakeSourcesWorld> world = std::make_unique<test::FakeSourcesWorld>();
    std::shared_ptr<test::FakeMediaSource> source;
    ItemRef show;

    Cached() {
        source = world->addSource(QStringLiteral("acc"));
        show = ItemRef{source->id(), ItemKind::show, QStringLiteral("sh")};
        std::vector<ItemSummary> episodes;
        for (int i = 0; i < kItems; ++i) {
            ItemSummary item = test::summary(source->id(), QStringLiteral("e%1").arg(i), ItemKind::episode);
            item.title = QStringLiteral("Episode %1").arg(i);
            item.showRef = show;
            item.showTitle = QStringLiteral("The Show");
            item.subtitle = QStringLiteral("S%1:E%2").arg(1 + i / 100).arg(1 + i % 100);
            item.durationSeconds = 2400;
            episodes.push_back(item);
        }
        source->childrenById[show.id] = episodes;
        source->childrenPageSize = kItems;
        world->start();
        // Read once from the source, so the answer is in the cache.
        auto sub = world->container().listen(sourceChildrenProvider(show), [](const auto&, const auto&) {});
        test::spinUntil([&] { return sub.read().hasValue(); }, std::chrono::minutes(1));
        world->turn(20);
        // From now on the source answers only long after a figure is taken.
        source->delay(QStringLiteral("children"), std::chrono::hours(1));
    }

    QString key() const { return SourceKeys::children(show).canonical(); }
    // A copy of the cache's box file, which the running store keeps locked.
    const QString& copy() {
        if (copyDir.isEmpty()) {
            copyDir = world->folder() + QStringLiteral("/reopened");
            QDir().mkpath(copyDir);
            const QString prefix = QString::fromLatin1(PersistentSourceCache::boxName);
            for (const QString& name : QDir(world->folder()).entryList(QDir::Files))
                if (name.startsWith(prefix) && !name.endsWith(QStringLiteral(".lock")))
                    QFile::copy(QDir(world->folder()).filePath(name), QDir(copyDir).filePath(name));
        }
        return copyDir;
    }
    QString file() {
        return QDir(copy()).filePath(BoxStore::dataFileName(QString::fromLatin1(PersistentSourceCache::boxName)));
    }
    QString copyDir;
};

Cached& cached() {
    static Cached c;
    return c;
}

double sqlite3Ms(const QString& file, const QString& key) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("sqlite3"),
                  {file, QStringLiteral("SELECT length(value) FROM entries WHERE key = '%1';").arg(QString(key).replace(u'\'', QStringLiteral("''")))});
    process.waitForFinished(-1);
    process.readAllStandardOutput();
    return timer.nsecsElapsed() / 1e6;
}

void BM_ReopenCachedListing(benchmark::State& state) {
    Cached& c = cached();
    const QueryKey key = SourceKeys::children(c.show);
    std::size_t decoded = 0;
    QElapsedTimer ours;
    ours.start();
    for (auto _ : state) {
        // A store of its own reads the box file anew.
        BoxStore store(c.copy());
        auto box = store.open(QString::fromLatin1(PersistentSourceCache::boxName));
        auto cache = PersistentSourceCache::open(box, QDateTime::currentDateTimeUtc());
        const auto entry = cache->read(key);
        if (!entry) {
            state.SkipWithError("the listing is not in the cache");
            return;
        }
        decoded = decodeSummaries(entry->data).size();
        benchmark::DoNotOptimize(decoded);
    }
    const double oursMs = ours.nsecsElapsed() / 1e6 / static_cast<double>(state.iterations());
    const double sqlite = sqlite3Ms(c.file(), c.key());
    state.counters["items"] = static_cast<double>(decoded);
    state.counters["sqlite3_ms"] = sqlite;
    state.counters["ratio"] = oursMs / sqlite;
}
BENCHMARK(BM_ReopenCachedListing)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FirstEmissionFromTheCache(benchmark::State& state) {
    Cached& c = cached();
    std::size_t items = 0;
    QElapsedTimer ours;
    ours.start();
    for (auto _ : state) {
        auto sub = c.world->container().listen(sourceChildrenProvider(c.show), [](const auto&, const auto&) {});
        test::spinUntil([&] { return sub.read().hasValue(); }, std::chrono::minutes(1));
        items = sub.read().value().size();
        sub.close();
        c.world->turn(2);  // the query is dropped, so the next round rebuilds it
    }
    const double oursMs = ours.nsecsElapsed() / 1e6 / static_cast<double>(state.iterations());
    const double sqlite = sqlite3Ms(c.file(), c.key());
    state.counters["items"] = static_cast<double>(items);
    state.counters["sqlite3_ms"] = sqlite;
    state.counters["ratio"] = oursMs / sqlite;
}
BENCHMARK(BM_FirstEmissionFromTheCache)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace tavro
