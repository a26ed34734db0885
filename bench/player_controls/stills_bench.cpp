// Episode stills fetched ten at a time: the episode-still cache against
// `curl --parallel --parallel-max 10` on the same 40 images from the same
// local server (each answer held 50 ms, as a server under load would), in
// one run. Prints both times and their ratio.
//
//   build/ci/bin/player_controls_stills_bench
#include "player/foundation/async/clock.h"
#include "player/foundation/image_cache/image_cache.h"
#include "tests/fakes/fake_http_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace tavro;

namespace {

// At ten in parallel, 40 answers held 50 ms each take four rounds, so about 200 ms is the floor
// for curl.
constexpr int kStills = 40;

// Makes a single-colour JPEG whose hue steps by 37 degrees and wraps at 360, so still 10 gets hue
// 10. As 37 and 360 share no factor, the 40 hues all differ.
QByteArray still(int i) {
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

void spin(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// Times one full load through a new cache in an empty folder, so no still can come from an earlier
// round's files. Creating the cache is not timed.
double timeCache(test::FakeHttpServer& server) {
    QTemporaryDir dir;
    ImageCache cache(ImageCacheConfig{QStringLiteral("episodeThumbnailCache"), 1000}, dir.path());
    int done = 0;
    QElapsedTimer timer;
    timer.start();
    std::vector<QCoro::Task<void>> runs;
    for (int i = 0; i < kStills; ++i) {
        // The lambda captures nothing because its closure is gone after this statement, while the
        // coroutine may still be suspended. Parameters live in the coroutine's own frame: the URL
        // as a copy, the cache and counter as references to locals that outlast the wait below.
        runs.push_back([](ImageCache& c, QUrl url, int& count) -> QCoro::Task<void> {
            ImageFetch fetch{url, {}, {}};  // a named local: see "Compiler pitfalls"
            co_await c.bytes(std::move(fetch));
            ++count;
        }(cache, server.url(QStringLiteral("/still/%1.jpg").arg(i)), done));
    }
    spin([&] { return done == kStills; });
    return timer.nsecsElapsed() / 1e6;
}

// Times a whole curl run, process start included, with each still written to its own file in a new
// folder.
double timeCurl(test::FakeHttpServer& server) {
    QTemporaryDir dir;
    QStringList args{QStringLiteral("--silent"), QStringLiteral("--fail"), QStringLiteral("--parallel"),
                     QStringLiteral("--parallel-max"), QStringLiteral("10")};
    for (int i = 0; i < kStills; ++i)
        args << QStringLiteral("-o") << dir.filePath(QStringLiteral("%1.jpg").arg(i))
             << server.url(QStringLiteral("/still/%1.jpg").arg(i)).toString();
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), args);
    bool finished = false;
    // Connecting after start is in time, since the exit is reported from the event loop, which
    // first runs in the spin below.
    QObject::connect(&curl, &QProcess::finished, [&] { finished = true; });
    spin([&] { return finished; });
    const double ms = timer.nsecsElapsed() / 1e6;
    if (curl.exitCode() != 0) std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // Sends standard locations to Qt's test folders, away from the user's own data; it has to come
    // before anything asks for such a path.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    // A process that cannot start never emits finished, and timeCurl waits for that signal, so a
    // missing curl is caught here.
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
        std::fprintf(stderr, "curl is not installed\n");
        return 2;
    }
    test::FakeHttpServer server;
    if (!server.start()) return 2;
    // The images are encoded and registered up front, which keeps JPEG work out of both timings.
    for (int i = 0; i < kStills; ++i) {
        test::FakeResponse r;
        r.headers.set("Content-Type", "image/jpeg");
        r.body = still(i);
        r.delay = std::chrono::milliseconds(50);
        server.on("GET", QStringLiteral("/still/%1.jpg").arg(i).toUtf8(), r);
    }
    timeCache(server);  // warm up both sides once
    timeCurl(server);
    double cache = 0, curl = 0;
    const int rounds = 5;
    // The two sides take turns, so a slow spell on the machine tends to touch both rather than
    // one.
    for (int i = 0; i < rounds; ++i) {
        cache += timeCache(server);
        curl += timeCurl(server);
    }
    cache /= rounds;
    curl /= rounds;
    std::printf("%d stills, 10 at a time, 50 ms per answer (mean of %d rounds)\n", kStills, rounds);
    std::printf("  episode-still cache: %8.1f ms\n", cache);
    std::printf("  curl --parallel:     %8.1f ms\n", curl);
    // Below 1 the cache was faster: 240 ms against 300 ms prints 0.80.
    std::printf("  ratio cache/curl:    %8.2f\n", cache / curl);
    return 0;
}
