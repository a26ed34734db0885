// Poster decoding: 200 ffmpeg-made 1000 x 1500 JPEGs through the warm poster
// cache at poster width (the files already on disk, decoded at the width
// with QImageReader::setScaledSize on a worker thread), beside a full decode
// followed by QImage::scaled and beside QImageReader::setScaledSize on the
// same files, in one run. Prints the three times and the ratios.
//
//   build/ci/bin/artwork_decode_bench
#include "player/foundation/image_cache/artwork_decode_width.h"
#include "player/foundation/image_cache/image_cache.h"
#include "tests/fakes/fake_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <functional>
#include <vector>

using namespace tavro;

namespace {

// Sets the number of frames ffmpeg writes, of routes on the server and of passes in each timing
// loop, so all three measurements cover the same set of pictures.
constexpr int kPosters = 200;

// Keeps the calling thread's event loop turning until the condition holds. The condition is tested
// first, so one already true returns at once; there is no timeout, so one that never turns true
// hangs the run.
void spin(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// One testsrc2 frame per poster, each at another moment so no two are alike.
bool makePosters(const QString& folder) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=1000x1500:rate=25"),
                  QStringLiteral("-frames:v"), QString::number(kPosters), QStringLiteral("-q:v"), QStringLiteral("3"),
                  folder + QStringLiteral("/poster%03d.jpg")});
    // A failed start, or more than five minutes of work, makes the wait return false; the exit
    // code then catches an ffmpeg that ran but reported an error.
    return ffmpeg.waitForFinished(300'000) && ffmpeg.exitCode() == 0;
}

QString posterName(int i) {
    // ffmpeg numbers its output from 1, so index 0 is poster001.jpg and index 199 is
    // poster200.jpg. This must stay in step with the %03d pattern in makePosters.
    return QStringLiteral("poster%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0'));
}

// Starts every request before waiting for any, so the result is the wall time of one overlapping
// batch in milliseconds, whereas the two reference functions take the files one after another.
double timeCache(ImageCache& cache, test::FakeHttpServer& server, int width) {
    int done = 0;
    QElapsedTimer timer;
    timer.start();
    std::vector<QCoro::Task<void>> runs;
    for (int i = 0; i < kPosters; ++i) {
        // The lambda captures nothing because its temporary closure is gone after this statement
        // while the coroutine may still be suspended. The url and width are copied into the
        // coroutine; the cache and the counter are references, so this function must not return
        // before every run has finished.
        runs.push_back([](ImageCache& c, QUrl url, int w, int& count) -> QCoro::Task<void> {
            ImageFetch fetch{url, {}, {}};  // a named local, never a braced temporary argument
            const QImage image = co_await c.image(std::move(fetch), w);
            if (image.isNull()) std::fprintf(stderr, "a poster did not decode\n");
            // Counts failed pictures too, otherwise one null image would leave the wait below
            // without an end.
            ++count;
        }(cache, server.url(QStringLiteral("/art/") + posterName(i)), width, done));
    }
    spin([&] { return done == kPosters; });
    return timer.nsecsElapsed() / 1e6;
}

double timeFullDecodeAndScale(const QString& folder, int width) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPosters; ++i) {
        QImageReader reader(folder + u'/' + posterName(i));
        const QImage full = reader.read();
        // Keeps the aspect ratio: at width 360, 1000 x 1500 becomes 360 x 540. A failed read gives
        // a null image, which stays null when scaled, so one check covers both steps.
        const QImage scaled = full.scaledToWidth(width, Qt::SmoothTransformation);
        if (scaled.isNull()) std::fprintf(stderr, "a poster did not decode\n");
    }
    return timer.nsecsElapsed() / 1e6;
}

double timeScaledRead(const QString& folder, int width) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPosters; ++i) {
        QImageReader reader(folder + u'/' + posterName(i));
        const QSize size = reader.size();
        // Multiplies before dividing because this is integer arithmetic: 1500 * 360 / 1000 is 540,
        // while 360 / 1000 first would give 0.
        reader.setScaledSize(QSize(width, size.height() * width / size.width()));
        if (reader.read().isNull()) std::fprintf(stderr, "a poster did not decode\n");
    }
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // Points the standard writable locations at test folders, so it comes before anything that
    // could look one up.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        std::fprintf(stderr, "ffmpeg is not installed\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!makePosters(folder.path())) {
        std::fprintf(stderr, "ffmpeg could not make the posters\n");
        return 2;
    }
    test::FakeHttpServer server;
    if (!server.start()) return 2;
    // Serves the same bytes from memory that the reference loops read from the folder.
    for (int i = 0; i < kPosters; ++i) {
        QFile file(folder.filePath(posterName(i)));
        if (!file.open(QIODevice::ReadOnly)) return 2;
        test::FakeResponse r;
        r.headers.set("Content-Type", "image/jpeg");
        r.body = file.readAll();
        server.on("GET", (QStringLiteral("/art/") + posterName(i)).toUtf8(), r);
    }
    // A poster 180 logical pixels wide on a 2x screen.
    const int width = artworkDecodeWidth(500, 180, 2.0).value_or(384);
    QTemporaryDir cacheDir;
    ImageCache cache(ImageCacheConfig{QStringLiteral("posterCache"), 1000}, cacheDir.path());
    timeCache(cache, server, width);  // fills the cache: every later round reads from disk
    // The references get an unrecorded pass as well, so no path pays its first-use costs inside
    // the measured rounds.
    timeFullDecodeAndScale(folder.path(), width);
    timeScaledRead(folder.path(), width);
    double warm = 0, full = 0, scaledRead = 0;
    const int rounds = 3;
    // Takes the three in turn within each round, so a change in machine load touches all of them
    // rather than one.
    for (int i = 0; i < rounds; ++i) {
        warm += timeCache(cache, server, width);
        full += timeFullDecodeAndScale(folder.path(), width);
        scaledRead += timeScaledRead(folder.path(), width);
    }
    warm /= rounds;
    full /= rounds;
    scaledRead /= rounds;
    std::printf("%d JPEG posters 1000x1500 decoded %d px wide (mean of %d rounds)\n", kPosters, width, rounds);
    std::printf("  warm poster cache:                   %8.1f ms\n", warm);
    std::printf("  QImageReader full + QImage::scaled:  %8.1f ms\n", full);
    std::printf("  QImageReader::setScaledSize:         %8.1f ms\n", scaledRead);
    // Below 1 the cache is faster: 120 ms against 400 ms prints 0.30. The ratios are only printed
    // and do not affect the exit code.
    std::printf("  ratio cache / full-and-scale:        %8.2f\n", warm / full);
    std::printf("  ratio cache / setScaledSize:         %8.2f\n", warm / scaledRead);
    return 0;
}
