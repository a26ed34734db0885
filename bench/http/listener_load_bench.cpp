// One client that holds ~1,030 idle connections to a LAN listener and opens
// a new one for each that is closed, while another peer makes 21 ordinary
// requests (2 s each at most). Run twice in one go: with the listener caps of
// before (1,024 connections, no per-address limit, the soft descriptor limit
// left at 1,024) and with today's defaults (per-address limit, the soft limit
// raised to the hard one, the cap a quarter of the budget: what the cast
// bridge listens with). Prints how many
// ordinary requests each served. Needs curl; the hog is this program again.
//
//   listener_load_bench [hog connections, default 1030]
#include "player/foundation/http/http_server.h"
#include "tests/support/loopback_socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Connects with a short send timeout set first, so that a full backlog
// does not stall the hog.
int connectTo(quint16 port) {
    const int fd = tavro::test::connectLoopback(port);
    if (fd < 0) return -1;
    timeval wait{0, 200'000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    return fd;
}

// Holds `count` connections; each one the server answers or closes is closed
// and opened again. Runs until killed.
[[noreturn]] void hog(quint16 port, int count) {
    tavro::raiseDescriptorLimit();
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i)
        if (const int fd = connectTo(port); fd >= 0) fds.push_back({fd, POLLIN, 0});
    for (;;) {
        ::poll(fds.data(), fds.size(), 100);
        for (auto& p : fds) {
            if (p.fd >= 0 && !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (p.fd >= 0) ::close(p.fd);
            p.fd = connectTo(port);
            p.revents = 0;
        }
        while (int(fds.size()) < count) fds.push_back({connectTo(port), POLLIN, 0});
    }
}

// Waits `delayMs`, then makes the 21 ordinary requests from 127.0.0.2 with
// curl and prints how many were answered 200. A process of its own, so that
// the listener's descriptor table (which the hog may fill) does not decide
// whether curl can even be started.
[[noreturn]] void ordinary(quint16 port, int delayMs) {
    ::usleep(useconds_t(delayMs) * 1000);
    int served = 0;
    const std::string command = "curl -s -o /dev/null --max-time 2 --interface 127.0.0.2 -w '%{http_code}' "
                                "http://127.0.0.1:" + std::to_string(port) + "/";
    for (int i = 0; i < 21; ++i) {
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) continue;
        char status[8] = {};
        const std::size_t n = std::fread(status, 1, sizeof status - 1, out);
        ::pclose(out);
        if (std::string_view(status, n) == "200") ++served;
    }
    std::printf("%d\n", served);
    std::exit(0);
}

void spinFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Outcome {
    int served = 0;
    int held = 0;
};

Outcome run(const QString& self, bool before, int hogCount) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);  // a usual desktop session
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // The cast bridge's limits.
    tavro::HttpServerLimits limits = tavro::HttpServerLimits::lan();
    if (before) {
        limits.maxConnections = 1024;
        limits.maxConnectionsPerAddress = 0;
    } else {
        tavro::raiseDescriptorLimit();
    }
    tavro::HttpServer server;
    server.setLimits(limits);
    server.route("/", [](tavro::HttpResponderPtr r) -> QCoro::Task<void> {
        r->respond(200, {}, "ok");
        co_return;
    });
    if (!server.listen(QHostAddress::AnyIPv4, 0)) return {};
    QProcess client;
    client.start(self, {QStringLiteral("--ordinary"), QString::number(server.serverPort()), QStringLiteral("4000")});
    QProcess hogProcess;
    hogProcess.start(self, {QStringLiteral("--hog"), QString::number(server.serverPort()), QString::number(hogCount)});
    Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    while (client.state() != QProcess::NotRunning && clock.elapsed() < 120'000) {
        spinFor(50);
        outcome.held = std::max(outcome.held, server.connectionCount());
    }
    outcome.served = client.readAllStandardOutput().trimmed().toInt();
    hogProcess.kill();
    hogProcess.waitForFinished();
    server.shutdown();
    spinFor(500);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--hog") hog(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    if (argc == 4 && std::string_view(argv[1]) == "--ordinary") ordinary(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    const int hogCount = argc > 1 ? std::atoi(argv[1]) : 1030;
    const QString self = QCoreApplication::applicationFilePath();
    for (const bool before : {true, false}) {
        const Outcome o = run(self, before, hogCount);
        std::printf("%-36s served %2d of 21 ordinary requests; the hog held up to %d connections\n",
                    before ? "caps as before (1024, no per-peer):" : "today's defaults:", o.served, o.held);
        std::fflush(stdout);
    }
    return 0;
}
