// A hostile server's chunked answer that never ends, asked ten times through
// HttpClient::send (the whole-answer exchange every source's first check
// uses) with its 64 MiB cap: each try's time, the bytes the server got out,
// and this process's resident memory after each try, at its peak and 2 s
// after the last. The server runs on threads of its own, as fast as the
// client reads (or at --rate MiB/s). The reference is curl reading the
// first 64 MiB of the same answer and stopping: its peak resident memory
// and its time.
//
//   endless_answer_bench [--rate MiB/s] [--tries N]
#include "player/foundation/http/http_client.h"
#include "tests/support/endless_http_server.h"
#include "tests/support/resident_memory.h"
#include "tests/support/run_task.h"
#include "tests/support/tool_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

using namespace std::chrono_literals;

constexpr double kMiB = 1 << 20;

// This process's peak resident size so far (VmHWM).
qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

// curl taking the first 64 MiB of the answer at `url` and stopping (the pipe
// closes after them): "<peak MiB> MiB, <seconds> s".
QString curlReference(const QUrl& url) {
    const tavro::test::ToolRun run = tavro::test::runTool(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("f=$(mktemp); /usr/bin/time -f '%M %e' -o \"$f\" curl -s '%1' | "
                                              "head -c 67108864 > /dev/null; cat \"$f\"; rm -f \"$f\"")
                                   .arg(url.toString())},
        90s);
    const QList<QByteArray> figures = run.out.trimmed().split('\n').last().split(' ');
    if (figures.size() != 2) return QStringLiteral("no figures (") + QString::fromUtf8(run.out) + u')';
    return QStringLiteral("peak resident %1 MiB, %2 s").arg(figures[0].toDouble() / 1024, 0, 'f', 0).arg(figures[1].toDouble());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 rate = 0;
    int tries = 10;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rate")) rate = args[i + 1].toLongLong() << 20;
        else if (args[i] == QLatin1String("--tries")) tries = args[i + 1].toInt();
    }
    tavro::test::EndlessHttpServer endless(rate);
    const QUrl url = endless.url(QStringLiteral("/System/Info/Public"));
    tavro::HttpClient client;
    tavro::HttpClientRequest request;
    request.url = url;
    request.timeout = 120s;

    const qint64 start = tavro::test::residentBytes();
    std::printf("%d tries of a chunked answer that never ends (server %s), cap %lld MiB\n", tries,
                rate ? qPrintable(QStringLiteral("at %1 MiB/s").arg(rate >> 20)) : "as fast as read",
                static_cast<long long>(request.maxBodyBytes >> 20));
    std::printf("%-5s %9s %14s %14s  %s\n", "try", "ms", "server sent", "resident MiB", "failure");
    for (int i = 0; i < tries; ++i) {
        const qint64 before = endless.sent();
        QElapsedTimer watch;
        watch.start();
        QString failure = QStringLiteral("none");
        try {
            tavro::test::runTask(client.send(request), 180s);
        } catch (const tavro::HttpFailure& e) {
            failure = e.message();
        }
        const qint64 ms = watch.elapsed();
        tavro::test::spinUntil([&] { return endless.open() == 0; }, 10s);
        std::printf("%-5d %9lld %10.0f MiB %14.0f  %s\n", i + 1, static_cast<long long>(ms),
                    double(endless.sent() - before) / kMiB, double(tavro::test::residentBytes()) / kMiB,
                    qPrintable(failure));
    }
    tavro::test::spinUntil([] { return false; }, 2s);
    const qint64 end = tavro::test::residentBytes();
    std::printf("\nresident: %.0f MiB at the start, %.0f MiB at the peak, %.0f MiB 2 s after the last try (%+.0f MiB)\n",
                double(start) / kMiB, double(peakResidentBytes()) / kMiB, double(end) / kMiB,
                double(end - start) / kMiB);
    std::printf("reference, curl reading 64 MiB of it: %s\n", qPrintable(curlReference(url)));
    return 0;
}
