// The background reading of file details (the media-info probe) of a large
// local folder, with the library grid open or with the source's home page
// shown: the whole application started as a fresh user starts it, in its
// window, the pointer resting in the window's corner; a folder of FILES
// films (made once under DIR) added as the add-folder screen adds it; the
// page is shown, and once the scan has ended the program waits until every
// file has been read. It prints the CPU time of the whole process in that
// phase (every thread: the engine's, the renderer's and the software
// rasterizer's), its wall time, the frames drawn and the grid model's
// updates:
//
//   library_probe_bench --grid|--home DIR [FILES]
//   prints "probe_cpu_s=<x> probe_wall_s=<x> frames=<n> model_updates=<n> files=<n>"
//
// run.sh runs it both ways beside ffprobe reading the same files.
#include "bench/support/films_window.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_probe_queue.h"
#include "tests/support/event_wait.h"
#include "tests/support/quick_find.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <optional>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

int fail(const char* message) {
    std::fprintf(stderr, "library_probe_bench: %s\n", message);
    return 2;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || (args[1] != q("--grid") && args[1] != q("--home")))
        return fail("usage: library_probe_bench --grid|--home DIR [FILES]");
    const bool grid = args[1] == q("--grid");
    const QString dir = QDir(args[2]).absolutePath();
    const int files = args.size() > 3 ? args[3].toInt() : 8000;
    if (files <= 0 || !bench::writeFilmsFolder(dir, files)) return fail("cannot write the folder");

    const auto shown = bench::FilmsWindow::open(dir, "library_probe_bench");
    if (!shown) return 2;
    QQuickWindow* window = shown->window;
    ProviderContainer* container = shown->container;
    std::atomic<int> frames{0};
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);
    const SourceId id = shown->id;
    shown->go(grid ? sourceLibraryLocation(shown->libraryOf(dir)) : sourceHomeLocation(id));

    // The scan ends; the probe then reads every file.
    auto probing = [&] { return container->read(filesProbeQueueProvider(id)).running; };
    if (!test::spinUntil([&] { return !container->read(filesScanProvider(id)).running && probing(); }, 300s))
        return fail("the details were never read");
    int updates = 0;
    if (grid) {
        QQuickItem* view = test::findQuickItem(window->contentItem(), q("source-library-grid"));
        auto* model = view ? view->property("model").value<QAbstractItemModel*>() : nullptr;
        if (!model) return fail("no grid");
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++updates; });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++updates; });
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++updates; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++updates; });
    }
    const double cpuBefore = cpuSeconds();
    const int framesBefore = frames;
    QElapsedTimer wall;
    wall.start();
    if (!test::spinUntil([&] { return !probing(); }, 900s)) return fail("the details were not read in time");
    const double cpu = cpuSeconds() - cpuBefore;
    const ProbeProgress progress = container->read(filesProbeQueueProvider(id));
    std::printf("probe_cpu_s=%.2f probe_wall_s=%.2f frames=%d model_updates=%d files=%d\n", cpu,
                wall.elapsed() / 1000.0, frames - framesBefore, updates, progress.done);
    std::fflush(stdout);
    return 0;
}
