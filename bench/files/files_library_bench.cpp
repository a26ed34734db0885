// The file library at 20,000 files, each figure beside a reference tool in the
// same run:
//   cold scan and unchanged rescan of a local folder  vs  `find <dir> -type f`
//   loading the index from its box file             vs  `sqlite3 <file> "SELECT key, value FROM entries"`
//   building the catalog and browsing a library      (counter: items)
// Counters: "<tool>_ms" is the reference's time, "ours_ms" ours, "ratio" ours
// over it; every benchmark alternates with its reference round by round and
// reports medians. Wall time: the scan lists folders and parses names on
// worker threads, find works alone.
//
// Figures: see docs/architecture/files_library.md ("Tests and benchmark").
#include "player/core/sources/files/backend/local_path_backend.h"
#include "player/core/sources/files/files_catalog.h"
#include "player/core/sources/files/files_listing.h"
#include "player/core/sources/files/scan/file_scanner.h"
#include "player/foundation/boxes/box_store.h"
#include "player/l10n/localizations.h"
#include "player/native_client/native_core.h"
#include "tests/support/run_task.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

namespace tavro {
namespace {

constexpr int kFiles = 20'000;

template <typename T>
T wait(QCoro::Task<T> task) {
    return test::runTask(std::move(task), std::chrono::minutes(10));
}

// 20,000 empty videos: films in folders of their own and episodes of 200 shows.
QString library() {
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        for (int i = 0; i < kFiles; ++i) {
            QString path = i % 2 ? QStringLiteral("%1/Show %2/Season %3/Show %2.S0%3E%4.mkv")
                                       .arg(dir.path())
                                       .arg(i % 200)
                                       .arg(1 + i % 5)
                                       .arg(i / 200)
                                 : QStringLiteral("%1/Films/Film %2 (%3)/Film.%2.%3.1080p.mkv").arg(dir.path()).arg(i).arg(1950 + i % 70);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile(path).open(QIODevice::WriteOnly);
        }
        made = true;
    }
    return dir.path();
}

double referenceMs(const QString& program, const QStringList& arguments) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    process.readAllStandardOutput();
    return timer.nsecsElapsed() / 1e6;
}

struct Scanned {
    std::shared_ptr<Box> box;
    std::shared_ptr<FileLibraryIndex> index;
    LibraryRoot root;
};

Scanned scanInto(std::shared_ptr<Box> box) {
    Scanned s{box, std::make_shared<FileLibraryIndex>(box, QStringLiteral("flocal")),
              LibraryRoot{QStringLiteral("r1"), library(), FilesLibraryKind::mixed, QStringLiteral("Library")}};
    s.index->putRoot(s.root);
    FileScanner scanner(std::make_shared<LocalPathBackend>(), std::make_shared<NativeMediaNames>(), s.index, nullptr);
    wait(scanner.scan(s.root));
    return s;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `ours` and a reference command in alternating rounds and reports the
// medians ("ours_ms", "<name>_ms") and their ratio.
template <typename Ours>
void againstReference(benchmark::State& state, Ours ours, const char* name, const QString& program,
                      const QStringList& arguments) {
    std::vector<double> oursMs;
    std::vector<double> referenceMsList;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ours();
        oursMs.push_back(timer.nsecsElapsed() / 1e6);
        referenceMsList.push_back(referenceMs(program, arguments));
    }
    state.counters["ours_ms"] = median(oursMs);
    state.counters[std::string(name) + "_ms"] = median(referenceMsList);
    state.counters["ratio"] = median(oursMs) / median(referenceMsList);
}

template <typename Ours>
void againstFind(benchmark::State& state, Ours ours) {
    againstReference(state, ours, "find", QStringLiteral("find"), {library(), QStringLiteral("-type"), QStringLiteral("f")});
}

void BM_ColdScan(benchmark::State& state) {
    library();
    againstFind(state, [] {
        benchmark::DoNotOptimize(scanInto(Box::inMemory(QStringLiteral("files_index"))).index->files()->size());
    });
}
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_UnchangedRescan(benchmark::State& state) {
    Scanned s = scanInto(Box::inMemory(QStringLiteral("files_index")));
    FileScanner scanner(std::make_shared<LocalPathBackend>(), std::make_shared<NativeMediaNames>(), s.index, nullptr);
    againstFind(state, [&] { benchmark::DoNotOptimize(wait(scanner.scan(s.root)).added.size()); });
}
BENCHMARK(BM_UnchangedRescan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Both sides read every entry of the same box file: ours opens the box and
// builds the index (records decoded), sqlite3 prints every key and value.
void BM_IndexLoad(benchmark::State& state) {
    QTemporaryDir dir;
    {
        BoxStore store(dir.path());
        scanInto(store.open(QStringLiteral("files_index")));
        store.closeAll();
    }
    BoxStore store(dir.path());
    const QString file = QDir(dir.path()).filePath(BoxStore::dataFileName(QStringLiteral("files_index")));
    againstReference(
        state,
        [&] {
            auto box = store.open(QStringLiteral("files_index"));
            FileLibraryIndex index(box, QStringLiteral("flocal"));
            benchmark::DoNotOptimize(index.files()->size());
            store.close(QStringLiteral("files_index"));
        },
        "sqlite3", QStringLiteral("sqlite3"), {file, QStringLiteral("SELECT key, value FROM entries;")});
}
BENCHMARK(BM_IndexLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CatalogBuildAndBrowse(benchmark::State& state) {
    Scanned s = scanInto(Box::inMemory(QStringLiteral("files_index")));
    auto progress = std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(QStringLiteral("playback_progress")));
    auto sync = std::make_shared<InMemoryPeerSyncStore>();
    std::shared_ptr<const AppLocalizations> l10n = currentAppLocalizations();
    const SourceId id = SourceId::of(QStringLiteral("flocal"), QStringLiteral("owner"), QStringLiteral("local"));
    std::size_t items = 0;
    for (auto _ : state) {
        const FilesCatalog catalog = FilesCatalog::read(QStringLiteral("flocal"), *s.index, l10n, progress, id, sync);
        const auto page = filesPage(sortFilesItems(catalog.itemsUnder(QStringLiteral("r1")), QStringLiteral("title")), 60, std::nullopt);
        items = static_cast<std::size_t>(*page.total);
        benchmark::DoNotOptimize(page.items.size());
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_CatalogBuildAndBrowse)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tavro::test::runTask(tavro::NativeCore::instance().init());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
