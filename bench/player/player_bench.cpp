// The player's side of bench/player/run.sh, one measurement per process so
// that the script can time it exactly as it times mpv and ffprobe:
//
//   player_bench first-frame FILE   open, draw the first frame in a window, quit
//   player_bench play FILE SECONDS [WxH]
//                                   play that long in a window (1280x720
//                                   unless given), quit
//   player_bench probe FILE [COUNT] probe the file six (or COUNT) times
//                                   with the application's probe, quit
//
// Each prints one line "<mode> <milliseconds in process>" on standard output;
// "play" adds "dropped <frames the engine dropped>", "probe" gives the median
// of the warm probes and adds "cold <the first probe's milliseconds>".
#include "bench/support/video_window.h"
#include "player/core/playback/media_probe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavro;

namespace {

int fail(const char* message) { return bench::fail("player_bench", message); }

// A figure's line, written out at once: into a pipe the standard output is
// buffered, and a process the engine forks would write the buffered line
// again when it exits.
template <typename... Args>
void report(const char* format, Args... args) {
    std::printf(format, args...);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bench::useOpenGl();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) return fail("usage: player_bench first-frame|play|probe FILE [SECONDS]");
    const QString mode = args[1];
    const QString file = args[2];
    QElapsedTimer clock;
    clock.start();

    if (mode == QLatin1String("probe")) {
        // As the running application probes: its one serialised probe, whose
        // engine instance stays warm between files. The first probe starts
        // the instance; the figure is the median of the probes after it.
        const auto probe = std::make_shared<SerializedMediaProbe>(createPlatformMediaProbe());
        std::vector<qint64> warm;
        qint64 cold = 0;
        std::optional<ProbeResult> result;
        const int count = std::max(1, args.value(3, QStringLiteral("6")).toInt());
        for (int i = 0; i < count; ++i) {
            QEventLoop loop;
            bool finished = false;
            QElapsedTimer one;
            one.start();
            [](std::shared_ptr<MediaProbe> p, QString path, std::optional<ProbeResult>& out, QEventLoop& done,
               bool& over) -> QCoro::Task<void> {
                const PlayableFile playable{path, {}};
                out = co_await p->probe(playable);
                over = true;
                done.quit();
            }(probe, file, result, loop, finished);
            // Idle until the probe is done, so that the engine's threads have
            // the cores to themselves.
            if (!finished) loop.exec();
            if (!result) return fail("the probe gave nothing");
            (i == 0 ? cold : warm.emplace_back()) = one.elapsed();
        }
        std::sort(warm.begin(), warm.end());
        report("probe %lld cold %lld %s\n", warm.empty() ? cold : warm[warm.size() / 2], cold,
                    qPrintable(result->resolution().value_or(QStringLiteral("?"))));
        return 0;
    }

    QSize size(1280, 720);
    if (mode == QLatin1String("play") && args.size() > 4) {
        const QStringList sides = args[4].split(u'x');
        if (sides.size() == 2) size = QSize(sides[0].toInt(), sides[1].toInt());
        if (size.isEmpty()) return fail("the window size reads WIDTHxHEIGHT");
    }
    auto window = bench::openVideoWindow(bench::kVideoOnlyScene, size);
    if (!window->error.isEmpty()) return fail("the view did not load");
    QQuickView& view = window->view;
    MpvVideoItem* item = window->video;
    auto player = bench::playOn(*window, file);

    if (mode == QLatin1String("first-frame")) {
        // The first frame is on screen once the engine rendered into the item
        // and the window swapped it.
        QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&, told = false]() mutable {
            if (told || !player->renderMode()) return;
            told = true;
            report("first-frame %lld\n", clock.elapsed());
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    } else if (mode == QLatin1String("play")) {
        const int seconds = args.value(3, QStringLiteral("10")).toInt();
        auto finishing = std::make_shared<bool>(false);
        QObject::connect(player.get(), &VideoPlayer::positionChanged, &app,
                         [&, seconds, finishing](std::chrono::milliseconds at) {
            if (at < std::chrono::seconds(seconds) || *finishing) return;
            *finishing = true;
            [](VideoPlayer& played, qint64 elapsed) -> QCoro::Task<void> {
                const std::optional<QString> dropped =
                    co_await readEngineProperty(played, QStringLiteral("frame-drop-count"));
                report("play %lld dropped %s\n", elapsed, qPrintable(dropped.value_or(QStringLiteral("0"))));
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }(*player, clock.elapsed());
        });
    } else {
        return fail("unknown mode");
    }
    QTimer::singleShot(60000, &app, [] { std::exit(3); });
    const int code = app.exec();
    item->setPlayer(nullptr);
    return code;
}
