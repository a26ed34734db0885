// What a listing costs in memory: a WebDAV multistatus just under the
// backend's 64 MiB limit, listed through WebDavBackend from a server in a
// process of its own (python3's http.server answering PROPFIND with the
// file), and 64 MiB of "<a/>" given to parseXml. For each: this process's
// resident size before, its peak while reading, and after (at once and 2 s
// later, once the heap was trimmed), and the time taken; xmllint --stream
// reading the same file is the reference (its peak and time).
//
//   listing_memory_bench [MiB]   (64 by default)
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/backend/xml_tree.h"
#include "player/foundation/http/http_client.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>

namespace tavro {
namespace {

// A field of /proc/self/status, in MB.
double statusMb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return -1;
}

// Starts counting the peak resident size afresh.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    double before = 0, peak = 0, after = 0, later = 0, seconds = 0;
};

template <typename F>
Figures measure(F&& work) {
    settle(1500);
    Figures f;
    f.before = statusMb("VmRSS:");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    work();
    f.seconds = timer.nsecsElapsed() / 1e9;
    f.peak = statusMb("VmHWM:");
    f.after = statusMb("VmRSS:");
    settle(2000);
    f.later = statusMb("VmRSS:");
    return f;
}

void print(const char* what, const Figures& f, const QString& result) {
    std::printf("%-34s %8.1f %8.1f %8.1f %8.1f %8.2f  %s\n", what, f.before, f.peak, f.after, f.later, f.seconds,
                result.toUtf8().constData());
}

// xmllint streaming the file: its peak (MB) and seconds. Measured by a
// python3 parent of its own: a child forked from here would count this
// process's pages in its peak.
std::pair<double, double> xmllint(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("python3"),
                  {QStringLiteral("-c"),
                   QStringLiteral("import resource, subprocess, sys\n"
                                  "subprocess.run(['xmllint', '--stream', '--noout', sys.argv[1]], check=True)\n"
                                  "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"),
                   path});
    process.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return {process.readAllStandardOutput().trimmed().toDouble() / 1024.0, seconds};
}

int run(int megabytes) {
    QTemporaryDir dir;
    const qint64 limit = qint64(megabytes) * 1024 * 1024 - 4096;
    // Entries of about 400 bytes, as servers send them with these properties.
    const QString listing = dir.filePath(QStringLiteral("listing.xml"));
    int entries = 0;
    {
        QFile out(listing);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        out.write(R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:">)");
        qint64 size = out.size();
        const QByteArray tail = "</d:multistatus>";
        for (;; ++entries) {
            const QByteArray response =
                "<d:response><d:href>/dav/big/Holiday%20film%20number%20" + QByteArray::number(entries) +
                ".mkv</d:href><d:propstat><d:prop><d:resourcetype/><d:getcontentlength>1073741824"
                "</d:getcontentlength><d:getlastmodified>Tue, 15 Nov 1994 08:12:31 GMT</d:getlastmodified>"
                "<d:displayname>Holiday film number " + QByteArray::number(entries) +
                "</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>\n";
            if (size + response.size() + tail.size() > limit) break;
            out.write(response);
            size += response.size();
        }
        out.write(tail);
    }
    const QString empties = dir.filePath(QStringLiteral("empties.xml"));
    {
        QFile out(empties);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        out.write("<r>");
        const QByteArray block = QByteArray("<a/>").repeated(1 << 16);
        for (qint64 size = 3; size + block.size() + 4 <= limit; size += block.size()) out.write(block);
        out.write("</r>");
    }

    // The server: PROPFIND answered with the listing, 207.
    const QString script = QStringLiteral(
        "import http.server, sys\n"
        "body = open(sys.argv[1], 'rb').read()\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "    def do_PROPFIND(self):\n"
        "        self.rfile.read(int(self.headers.get('Content-Length', 0)))\n"
        "        self.send_response(207)\n"
        "        self.send_header('Content-Type', 'application/xml; charset=utf-8')\n"
        "        self.send_header('Content-Length', str(len(body)))\n"
        "        self.end_headers()\n"
        "        self.wfile.write(body)\n"
        "    def log_message(self, *a): pass\n"
        "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
        "print(s.server_address[1], flush=True)\n"
        "s.serve_forever()\n");
    QProcess server;
    server.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, listing});
    if (!server.waitForReadyRead(20000)) {
        std::fprintf(stderr, "the server did not start: %s\n", server.readAllStandardError().constData());
        return 1;
    }
    const int port = server.readLine().trimmed().toInt();

    std::printf("%d entries in %.1f MiB; resident MB before, peak, after, 2 s after; seconds\n", entries,
                QFile(listing).size() / 1048576.0);
    {
        auto client = std::make_shared<HttpClient>();
        WebDavBackend dav(QUrl(QStringLiteral("http://127.0.0.1:%1/dav").arg(port)), client, QStringLiteral("p"),
                          QStringLiteral("u"));
        QString result;
        const Figures f = measure([&] {
            try {
                const QList<FileEntry> listed = test::runTask(dav.list(QStringLiteral("/dav/big")), std::chrono::minutes(5));
                result = QStringLiteral("%1 entries").arg(listed.size());
            } catch (const std::exception& e) {
                result = QString::fromUtf8(e.what());
            }
        });
        print("WebDavBackend::list", f, result);
    }
    {
        QString result;
        const Figures f = measure([&] {
            QFile in(empties);
            in.open(QIODevice::ReadOnly);
            const XmlParse parsed = parseXml(in.readAll());
            result = parsed.error ? *parsed.error : QStringLiteral("%1 elements").arg(parsed.root->children.size());
        });
        print("parseXml of <a/>", f, result);
    }
    const auto [listingPeak, listingSeconds] = xmllint(listing);
    std::printf("%-34s %8s %8.1f %8s %8s %8.2f\n", "xmllint --stream, the listing", "-", listingPeak, "-", "-",
                listingSeconds);
    const auto [emptiesPeak, emptiesSeconds] = xmllint(empties);
    std::printf("%-34s %8s %8.1f %8s %8s %8.2f\n", "xmllint --stream, <a/>", "-", emptiesPeak, "-", "-", emptiesSeconds);
    server.kill();
    server.waitForFinished();
    return 0;
}

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return tavro::run(argc > 1 ? std::atoi(argv[1]) : 64);
}
