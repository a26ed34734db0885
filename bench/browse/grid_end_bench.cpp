// End on the library grid of a large local folder, and the wheel through the
// same grid as the reference: the whole application started as a fresh user
// starts it, in its window; a folder of FILES films (made once under DIR)
// added as the add-folder screen adds it, the library grid shown, and once
// the scan and the reading of file details have ended, the first poster
// takes the focus. Then either End is pressed (--end) or the wheel turns
// (--wheel) until the last film of the library is on screen (and, for End,
// has the focus). It prints the time that took, the longest the event loop
// did not answer meanwhile (a 5 ms timer's longest gap), the longest gap
// between two drawn frames, the frames drawn, and the resident memory it
// added (measured once the window has settled a second after):
//
//   grid_end_bench --end|--wheel DIR [FILES]
//   prints "reach_ms=<n> stall_ms=<n> frame_gap_ms=<n> frames=<n> rss_mib=<x> items=<n>"
//
// run.sh runs both ways at 2,000 and 8,000 films.
#include "bench/support/films_window.h"
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_probe_queue.h"
#include "tests/support/event_wait.h"
#include "tests/support/quick_find.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace tavro;
using namespace std::chrono_literals;

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

int fail(const char* message) {
    std::fprintf(stderr, "grid_end_bench: %s\n", message);
    return 2;
}

double residentMiB() {
    QFile status(q("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The longest gap between two calls of `tick`, in milliseconds.
struct Gaps {
    QElapsedTimer clock;
    std::atomic<qint64> last{-1};
    std::atomic<qint64> longest{0};
    std::atomic<int> ticks{0};
    void start() {
        clock.start();
        last = 0;
        longest = 0;
        ticks = 0;
    }
    void tick() {
        if (last < 0) return;
        const qint64 now = clock.nsecsElapsed();
        const qint64 gap = now - last.exchange(now);
        qint64 seen = longest;
        while (gap > seen && !longest.compare_exchange_weak(seen, gap)) {}
        ++ticks;
    }
    qint64 longestMs() const { return longest / 1000000; }
};

QString itemIdAt(QAbstractItemModel* model, int row) {
    const int role = model->roleNames().key("itemId", -1);
    return model->data(model->index(row, 0), role).toString();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || (args[1] != q("--end") && args[1] != q("--wheel")))
        return fail("usage: grid_end_bench --end|--wheel DIR [FILES]");
    const bool end = args[1] == q("--end");
    const QString dir = QDir(args[2]).absolutePath();
    const int files = args.size() > 3 ? args[3].toInt() : 8000;
    if (files <= 0 || !bench::writeFilmsFolder(dir, files)) return fail("cannot write the folder");

    const auto shown = bench::FilmsWindow::open(dir, "grid_end_bench");
    if (!shown) return 2;
    QQuickWindow* window = shown->window;
    ProviderContainer* container = shown->container;
    Gaps frames;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { frames.tick(); }, Qt::DirectConnection);
    const SourceId id = shown->id;
    shown->go(sourceLibraryLocation(shown->libraryOf(dir)));

    // The scan and the reading of details end first: neither is measured.
    const auto busy = [&] {
        return container->read(filesScanProvider(id)).running || container->read(filesProbeQueueProvider(id)).running;
    };
    test::spinUntil([&] { return container->read(filesScanProvider(id)).running; }, 30s);
    if (!test::spinUntil([&] { return !busy(); }, 900s)) return fail("the folder was not read in time");
    QQuickItem* grid = nullptr;
    QAbstractItemModel* model = nullptr;
    QQuickItem* first = nullptr;
    if (!test::spinUntil([&] {
            grid = test::findQuickItem(window->contentItem(), q("source-library-grid"));
            model = grid ? grid->property("model").value<QAbstractItemModel*>() : nullptr;
            first = model && model->rowCount() > 0
                        ? test::findQuickItem(grid, q("source-poster-") + itemIdAt(model, 0))
                        : nullptr;
            return first && test::isShownOnScreen(first);
        }, 60s))
        return fail("no grid");
    // End goes from the first poster; the wheel turns under a resting pointer.
    if (end) first->forceActiveFocus();
    // GRID_END_BENCH_PAUSE=<s>: waits that long first, to attach a profiler.
    if (const QByteArray pause = qgetenv("GRID_END_BENCH_PAUSE"); !pause.isEmpty()) {
        std::fprintf(stderr, "grid_end_bench: measuring in %s s\n", pause.constData());
        test::turnEventLoop(std::chrono::seconds(pause.toInt()));
    }
    test::turnEventLoop(1s);

    const double rssBefore = residentMiB();
    Gaps loop;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { loop.tick(); });
    ticker.start(5);
    loop.start();
    frames.start();
    QElapsedTimer wall;
    wall.start();
    const auto lastShown = [&] {
        if (model->rowCount() < files || grid->property("complete").toBool() == false) return false;
        QQuickItem* last = test::findQuickItem(grid, q("source-poster-") + itemIdAt(model, model->rowCount() - 1));
        return last && test::isShownOnScreen(last) &&
               (!end || test::focusedNameStartingWith(window, q("source-poster-")) == last->objectName());
    };
    qint64 reached = -1;
    if (end) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &press);
        QGuiApplication::sendEvent(window, &release);
        if (test::spinUntil(lastShown, 300s)) reached = wall.elapsed();
    } else {
        const QPointF at(640, 500);
        const auto turned = [&] {
            QWheelEvent wheel(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -1200), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // The view's wheel speed follows the time between events.
            wheel.setTimestamp(static_cast<quint64>(wall.elapsed()));
            QGuiApplication::sendEvent(window, &wheel);
            test::turnEventLoop(16ms);
            if (std::getenv("GRID_END_BENCH_TRACE"))
                std::fprintf(stderr, "contentY=%.0f contentHeight=%.0f rows=%d\n", grid->property("contentY").toDouble(),
                             grid->property("contentHeight").toDouble(), model->rowCount());
            return lastShown();
        };
        if (test::spinUntil(turned, 600s)) reached = wall.elapsed();
    }
    ticker.stop();
    if (reached < 0) return fail("the last film was not reached");
    const qint64 stall = loop.longestMs();
    const qint64 frameGap = frames.longestMs();
    const int drawn = frames.ticks;
    test::turnEventLoop(1s);
    std::printf("reach_ms=%lld stall_ms=%lld frame_gap_ms=%lld frames=%d rss_mib=%.1f items=%d\n",
                static_cast<long long>(reached), static_cast<long long>(stall), static_cast<long long>(frameGap), drawn,
                residentMiB() - rssBefore, model->rowCount());
    std::fflush(stdout);
    return 0;
}
