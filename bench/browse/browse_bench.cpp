// Reopening a cached listing of 5,000 items, beside sqlite3 reading the same
// row of the same file in the same run:
//   reopen     open the cache's box file, find the row, decode the 5,000
//              summaries   vs  `sqlite3 <file> "SELECT value FROM entries WHERE key = '<key>'"`
//   emission   a dropped children query watched again: the cached answer
//              read and decoded up to its first emission (the box already
//              open, the source's fresh answer held back)
// Each round times ours (up to the answer dropped again), then the sqlite3
// tool on the same row (its process start included); counters: "ours_ms" and "sqlite3_ms" are the medians of
// the rounds, "ratio" the first over the second, and the label names the
// baseline.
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

#include <algorithm>
#include <optional>
#include <vector>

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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One round of the baseline, outside the benchmark's own time.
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

// Runs the rounds: `ours` timed (it answers the number of items, or none
// when it failed), then the baseline outside the benchmark's time. Sets the
// counters from the medians and names the baseline.
template <typename Ours>
void alternate(benchmark::State& state, Cached& c, Ours ours) {
    std::size_t items = 0;
    std::vector<double> oursMs;
    std::vector<double> theirsMs;
    for (auto _ : state) {
        QElapsedTimer round;
        round.start();
        const std::optional<std::size_t> answered = ours();
        if (!answered) {
            state.SkipWithError("the listing is not in the cache");
            return;
        }
        items = *answered;
        oursMs.push_back(round.nsecsElapsed() / 1e6);
        state.PauseTiming();
        theirsMs.push_back(sqlite3Ms(c.file(), c.key()));
        state.ResumeTiming();
    }
    if (oursMs.empty()) return;
    state.counters["items"] = static_cast<double>(items);
    state.counters["ours_ms"] = median(oursMs);
    state.counters["sqlite3_ms"] = median(theirsMs);
    state.counters["ratio"] = median(oursMs) / median(theirsMs);
    state.SetLabel("baseline: sqlite3 <file> \"SELECT length(value) FROM entries WHERE key = '<key>'\"");
}

void BM_ReopenCachedListing(benchmark::State& state) {
    Cached& c = cached();
    const QueryKey key = SourceKeys::children(c.show);
    alternate(state, c, [&]() -> std::optional<std::size_t> {
        // A store of its own reads the box file anew; the round ends once it
        // is closed and the answer dropped.
        BoxStore store(c.copy());
        auto box = store.open(QString::fromLatin1(PersistentSourceCache::boxName));
        auto cache = PersistentSourceCache::open(box, QDateTime::currentDateTimeUtc());
        const auto entry = cache->read(key);
        if (!entry) return std::nullopt;
        return decodeSummaries(entry->data).size();
    });
}
BENCHMARK(BM_ReopenCachedListing)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

void BM_FirstEmissionFromTheCache(benchmark::State& state) {
    Cached& c = cached();
    alternate(state, c, [&]() -> std::optional<std::size_t> {
        auto sub = c.world->container().listen(sourceChildrenProvider(c.show), [](const auto&, const auto&) {});
        test::spinUntil([&] { return sub.read().hasValue(); }, std::chrono::minutes(1));
        const std::size_t items = sub.read().value().size();
        sub.close();
        c.world->turn(2);  // the query is dropped, so the next round rebuilds it
        return items;
    });
}
BENCHMARK(BM_FirstEmissionFromTheCache)->Unit(benchmark::kMillisecond)->Iterations(9)->UseRealTime();

}  // namespace
}  // namespace tavro
