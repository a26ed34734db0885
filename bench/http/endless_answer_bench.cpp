// A hostile server's chunked answer that never ends, asked ten times through
// HttpClient::send (the whole-answer exchange every source's first check
// uses) with its 64 MiB cap: each try's time, the bytes the server got out,
// this process's peak resident memory while the try ran and its resident
// memory after it, and 2 s after the last. Then the same answer opened as an
// HttpClient::stream that nobody reads for a few seconds: what the server
// got out to it and what this process grew by meanwhile. The server runs on
// threads of its own, as fast as the client reads (or at --rate MiB/s). The
// references are curl reading the first 64 MiB of the answer and stopping
// (its peak resident memory and its time), and curl writing the answer into
// a pipe nobody reads for as long (what the server got out to it, its peak).
//
//   endless_answer_bench [--rate MiB/s] [--tries N] [--unread seconds]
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

// Starts the count of the peak resident size (VmHWM) anew.
void resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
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

// curl writing the answer at `url` into a pipe that nobody reads for
// `seconds`: "<MiB the server sent> MiB sent, peak resident <MiB> MiB".
QString curlUnreadReference(const QUrl& url, int seconds, const tavro::test::EndlessHttpServer& endless) {
    const qint64 before = endless.sent();
    const tavro::test::ToolRun run = tavro::test::runTool(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("f=$(mktemp); (/usr/bin/time -f '%M' -o \"$f\" curl -s '%1' | sleep %2) 2>/dev/null; "
                                              "cat \"$f\"; rm -f \"$f\"")
                                   .arg(url.toString())
                                   .arg(seconds)},
        90s);
    const double sent = double(endless.sent() - before) / kMiB;
    const QByteArray peak = run.out.trimmed().split('\n').last();
    return QStringLiteral("%1 MiB sent, peak resident %2 MiB").arg(sent, 0, 'f', 0).arg(peak.toDouble() / 1024, 0, 'f', 0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 rate = 0;
    int tries = 10;
    int unreadSeconds = 3;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rate")) rate = args[i + 1].toLongLong() << 20;
        else if (args[i] == QLatin1String("--tries")) tries = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--unread")) unreadSeconds = args[i + 1].toInt();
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
    std::printf("%-5s %9s %14s %10s %14s  %s\n", "try", "ms", "server sent", "peak MiB", "resident MiB", "failure");
    for (int i = 0; i < tries; ++i) {
        const qint64 before = endless.sent();
        resetPeakResident();
        QElapsedTimer watch;
        watch.start();
        QString failure = QStringLiteral("none");
        try {
            tavro::test::runTask(client.send(request), 180s);
        } catch (const tavro::HttpFailure& e) {
            failure = e.message();
        }
        const qint64 ms = watch.elapsed();
        const qint64 peak = peakResidentBytes();
        tavro::test::spinUntil([&] { return endless.open() == 0; }, 10s);
        std::printf("%-5d %9lld %10.0f MiB %10.0f %14.0f  %s\n", i + 1, static_cast<long long>(ms),
                    double(endless.sent() - before) / kMiB, double(peak) / kMiB,
                    double(tavro::test::residentBytes()) / kMiB, qPrintable(failure));
    }
    tavro::test::spinUntil([] { return false; }, 2s);
    const qint64 end = tavro::test::residentBytes();
    std::printf("\nresident: %.0f MiB at the start, %.0f MiB 2 s after the last try (%+.0f MiB)\n",
                double(start) / kMiB, double(end) / kMiB, double(end - start) / kMiB);
    std::printf("reference, curl reading 64 MiB of it: %s\n", qPrintable(curlReference(url)));

    {
        const qint64 before = endless.sent();
        const qint64 resident = tavro::test::residentBytes();
        resetPeakResident();
        tavro::HttpClientRequest streamed;
        streamed.url = url;
        std::unique_ptr<tavro::HttpStream> stream = tavro::test::runTask(client.stream(streamed), 30s);
        tavro::test::spinUntil([] { return false; }, std::chrono::seconds(unreadSeconds));
        std::printf("\na stream nobody reads, after %d s: %.0f MiB sent to it, resident %+.0f MiB, peak %.0f MiB\n",
                    unreadSeconds, double(endless.sent() - before) / kMiB,
                    double(tavro::test::residentBytes() - resident) / kMiB, double(peakResidentBytes()) / kMiB);
    }
    tavro::test::spinUntil([&] { return endless.open() == 0; }, 10s);
    std::printf("reference, curl into a pipe nobody reads for %d s: %s\n", unreadSeconds,
                qPrintable(curlUnreadReference(url, unreadSeconds, endless)));
    return 0;
}
