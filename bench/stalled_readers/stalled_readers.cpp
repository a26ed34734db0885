// The two sides of bench/stalled_readers/run.sh.
//
//   stalled_readers serve file PATH        the cast proxy's /file route
//   stalled_readers serve stream URL       the cast proxy's /stream route
//   stalled_readers serve bridge PATH|URL  the files cast bridge (a local
//                                          file, or a URL it relays)
//   stalled_readers serve local-proxy ORIGIN
//                                          the local streaming proxy's
//                                          direct-play route over the peer
//                                          link: tavro-relay, a tavro-peer as
//                                          the node of the own server at
//                                          ORIGIN (its file "film"), LAN
//                                          access on
//   stalled_readers serve alt-audio URL    the cast proxy's /alt-audio route
//                                          over the master playlist at URL
//   stalled_readers serve playlist URL PATH
//                                          the cast proxy's /stream route
//                                          over the playlist at URL, and
//                                          its /file route of PATH for the
//                                          receiver
//       runs the server as the app does (descriptor limit raised, listening
//       on 127.0.0.1 or every IPv4 address), prints "url <URL>" (and
//       "receiver <URL>" where the receiver asks for another one), and
//       serves until killed.
//   stalled_readers make-alt FOLDER MEGABYTES
//       writes an alternate-audio source into FOLDER: master.m3u8, a video
//       playlist of a segment of MEGABYTES (v0.ts) and a small one (v1.ts),
//       an audio playlist of one small segment (a0.ts).
//   stalled_readers stall URL COUNT ADDRESSES
//       COUNT connections from ADDRESSES loopback addresses (127.0.0.2 and
//       up, in turn), each asking for URL once with a 4 KiB receive buffer
//       and then reading nothing; prints "open <n> of <COUNT>" every second
//       (those the server has not closed) until its input ends.
#include "native/peer_endpoint/test_relay_process.h"
#include "packages/beamlane/src/core/media_proxy.h"
#include "player/core/p2p/local_proxy_service.h"
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/core/sources/files/cast/files_cast_bridge.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/http/descriptor_budget.h"
#include "player/native_client/native_core.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: stalled_readers serve file PATH | serve stream URL | serve bridge PATH|URL | "
                 "serve local-proxy ORIGIN | serve alt-audio URL | serve playlist URL PATH\n"
                 "       stalled_readers make-alt FOLDER MEGABYTES\n"
                 "       stalled_readers stall URL COUNT ADDRESSES\n");
    return 2;
}

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int quitPipe[2] = {-1, -1};

// The script ends a server with SIGTERM: this one quits its event loop then,
// so that the relay and the node it started go with it.
void quitOnTerm(QCoreApplication& app) {
    if (::pipe2(quitPipe, O_CLOEXEC) != 0) return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, [](int) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &byte, 1);
    });
}

// The local proxy as the app runs it for receivers, over a real peer link to
// the own server's node in front of `origin`.
int serveLocalProxy(QCoreApplication& app, const QString& origin) {
    quitOnTerm(app);
    using namespace std::chrono_literals;
    tavro::raiseDescriptorLimit();
    if (!qEnvironmentVariableIsSet("TAVRO_BINARY_DIR")) qputenv("TAVRO_BINARY_DIR", TAVRO_BINARY_DIR);
    // The peers meet on 127.0.0.1 directly, as on one LAN.
    qputenv("TAVRO_PEER_LOOPBACK_ONLY", "1");
    if (!qEnvironmentVariableIsSet("SPDLOG_LEVEL")) qputenv("SPDLOG_LEVEL", "warn");
    tavro::test::runTask(tavro::NativeCore::instance().init());
    tavro_p2p::test::TrustedTestRelay relay("tavro-stalled-readers");
    if (!relay.process()) {
        std::fprintf(stderr, "the relay did not start (is the openssl tool installed?)\n");
        return 1;
    }
    const QString relayUrl = QString::fromStdString(relay.url());
    tavro::test::TavroPeerProcess node;
    const QString nodeAddr = node.start({QStringLiteral("--relay"), relayUrl, QStringLiteral("--node-of"), origin});
    if (nodeAddr.isEmpty()) {
        std::fprintf(stderr, "tavro-peer was not ready: %s\n", node.output().constData());
        return 1;
    }
    tavro::NativeP2pServiceDeps deps;
    deps.identity = nullptr;
    deps.resolveRelays = [relayUrl]() -> QCoro::Task<tavro::RelayListResult> { co_return tavro::RelayListResult{{relayUrl}}; };
    auto p2p = std::make_shared<tavro::NativeP2pService>(deps);
    auto proxy = std::make_shared<tavro::LocalProxyService>(
        p2p, tavro::RangeSpoolSettings{}, [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); });
    int owner = 0;
    tavro::test::runTask(proxy->start(&owner, QStringLiteral("bench"), nodeAddr, std::nullopt), 120s);
    tavro::test::runTask(proxy->setLanAccess(true));
    const QString url = proxy->buildDirectStreamUrl(QStringLiteral("film"), QStringLiteral("bench"));
    say("url " + url);
    const int code = app.exec();
    tavro::test::runTask(proxy->shutdown());
    p2p->dispose();
    return code;
}

int serve(QCoreApplication& app, const QString& kind, const QString& target, const QString& file = {}) {
    if (kind == QLatin1String("local-proxy")) return serveLocalProxy(app, target);
    tavro::raiseDescriptorLimit();
    const auto loopback = [](const std::optional<QString>&) { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    beamlane::MediaProxy proxy(loopback);
    tavro::FilesCastBridge bridge([] { return std::optional<QString>(QStringLiteral("127.0.0.1")); });
    if (kind == QLatin1String("file") || kind == QLatin1String("stream")) {
        proxy.start(QStringLiteral("127.0.0.1"));
        say("url " + (kind == QLatin1String("file") ? proxy.registerFile(QFileInfo(target).absoluteFilePath())
                                                    : proxy.registerMedia(target)));
        return app.exec();
    }
    if (kind == QLatin1String("playlist")) {
        // The readers ask for a playlist through /stream; the receiver for
        // a range of a film on /file, from the same event loop.
        proxy.start(QStringLiteral("127.0.0.1"));
        say("receiver " + proxy.registerFile(QFileInfo(file).absoluteFilePath()));
        say("url " + proxy.registerMedia(target));
        return app.exec();
    }
    if (kind == QLatin1String("alt-audio")) {
        proxy.start(QStringLiteral("127.0.0.1"));
        tavro::spawnGuarded(QStringLiteral("alternate-audio route"), [&proxy, target]() -> QCoro::Task<void> {
            const std::optional<QString> master = co_await proxy.registerAltAudioMuxed(target);
            if (!master) {
                std::fprintf(stderr, "stalled_readers: %s is no alternate-audio source\n", target.toUtf8().constData());
                QCoreApplication::exit(1);
                co_return;
            }
            const QString prefix = master->left(master->size() - QStringLiteral("master.m3u8").size());
            say("receiver " + prefix + "seg1.ts");
            say("url " + prefix + "seg0.ts");
        });
        return app.exec();
    }
    if (kind != QLatin1String("bridge")) return usage();
    const QString url = QFileInfo(target).isFile() ? QFileInfo(target).absoluteFilePath() : target;
    tavro::spawnGuarded(QStringLiteral("cast bridge session"), [&bridge, url]() -> QCoro::Task<void> {
        const tavro::FilesCastSession session =
            co_await bridge.openSession(tavro::PlayableFile{url, {}}, QStringLiteral("video/mp2t"), {});
        say("url " + session.mediaUrl());
    });
    return app.exec();
}

// One transport-stream packet of `pid`: a PES start timed at `pts`, or
// payload.
QByteArray tsPacket(int pid, std::optional<std::int64_t> pts) {
    QByteArray p(188, char(0xFF));
    p[0] = char(0x47);
    p[1] = char((pts ? 0x40 : 0) | ((pid >> 8) & 0x1F));
    p[2] = char(pid & 0xFF);
    p[3] = char(0x10);
    if (pts) {
        const QByteArray pes = QByteArray::fromHex("000001E0000080800521") ;
        p.replace(4, pes.size(), pes);
        const std::int64_t t = *pts;
        p[13] = char(((t >> 29) & 0x0E) | 0x21);
        p[14] = char((t >> 22) & 0xFF);
        p[15] = char(((t >> 14) & 0xFE) | 1);
        p[16] = char((t >> 7) & 0xFF);
        p[17] = char(((t << 1) & 0xFE) | 1);
    }
    return p;
}

// A PAT naming program 1 at `pmtPid`, and its PMT of one stream.
QByteArray tables(int pmtPid, int streamType, int pid) {
    QByteArray pat(188, char(0xFF));
    const QByteArray patHead = QByteArray::fromHex("474000100000b00d0001c100000001") +
                               QByteArray(1, char(0xE0 | (pmtPid >> 8))) + QByteArray(1, char(pmtPid & 0xFF)) +
                               QByteArray(4, 0);
    pat.replace(0, patHead.size(), patHead);
    QByteArray pmt(188, char(0xFF));
    const QByteArray pmtHead = QByteArray(1, char(0x47)) + QByteArray(1, char(0x40 | (pmtPid >> 8))) +
                               QByteArray(1, char(pmtPid & 0xFF)) + QByteArray::fromHex("10000002b0120001c10000") +
                               QByteArray(1, char(0xE0 | (pid >> 8))) + QByteArray(1, char(pid & 0xFF)) +
                               QByteArray::fromHex("f000") + QByteArray(1, char(streamType)) +
                               QByteArray(1, char(0xE0 | (pid >> 8))) + QByteArray(1, char(pid & 0xFF)) +
                               QByteArray::fromHex("f000") + QByteArray(4, 0);
    pmt.replace(0, pmtHead.size(), pmtHead);
    return pat + pmt;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int makeAlternateAudio(const QString& folder, int megabytes) {
    QDir().mkpath(folder);
    const QDir dir(folder);
    // Video: a PES start each 3,000 ticks, payload between.
    QFile large(dir.filePath(QStringLiteral("v0.ts")));
    if (!large.open(QIODevice::WriteOnly)) return 1;
    large.write(tables(0x40, 0x1B, 0x41));
    const QByteArray payload = tsPacket(0x41, std::nullopt);
    const qint64 packets = qint64(megabytes) * 1024 * 1024 / 188;
    for (qint64 k = 0; k < packets; ++k) large.write(k % 100 == 0 ? tsPacket(0x41, 90000 + k / 100 * 3000) : payload);
    large.close();
    QByteArray small = tables(0x40, 0x1B, 0x41);
    for (int k = 0; k < 100; ++k) small += tsPacket(0x41, 90000 * 5 + k * 3000);
    QByteArray audio = tables(0x50, 0x0F, 0x51);
    for (int k = 0; k < 400; ++k) audio += tsPacket(0x51, 90000 + k * 1920);
    const bool written =
        writeFile(dir.filePath(QStringLiteral("v1.ts")), small) && writeFile(dir.filePath(QStringLiteral("a0.ts")), audio) &&
        writeFile(dir.filePath(QStringLiteral("master.m3u8")),
                  "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"en\",URI=\"a.m3u8\"\n"
                  "#EXT-X-STREAM-INF:BANDWIDTH=900000,AUDIO=\"aud\"\nv.m3u8\n") &&
        writeFile(dir.filePath(QStringLiteral("v.m3u8")),
                  "#EXTM3U\n#EXTINF:4.0,\nv0.ts\n#EXTINF:4.0,\nv1.ts\n#EXT-X-ENDLIST\n") &&
        writeFile(dir.filePath(QStringLiteral("a.m3u8")), "#EXTM3U\n#EXTINF:8.0,\na0.ts\n#EXT-X-ENDLIST\n");
    return written ? 0 : 1;
}

int connectFrom(const std::string& from, const QUrl& url) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before connecting, so that the window offered stays small.
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(quint16(url.port()));
    ::inet_pton(AF_INET, url.host().toLatin1().constData(), &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    const QByteArray request = "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                               " HTTP/1.1\r\nHost: " + url.authority().toLatin1() + "\r\n\r\n";
    ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    return fd;
}

int stall(const QUrl& url, int count, int addresses) {
    tavro::raiseDescriptorLimit();
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % std::max(addresses, 1));
        const int fd = connectFrom(from, url);
        if (fd < 0) {
            std::fprintf(stderr, "stalled_readers: connection %d from %s failed\n", i, from.c_str());
            continue;
        }
        fds.push_back({fd, POLLRDHUP, 0});
    }
    // The input (the script) going away ends the run.
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (;;) {
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), 1000);
        if (ready < 0 && errno != EINTR) break;
        if (fds.back().revents) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
        int open = 0;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if (fds[i].fd < 0) continue;
            if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            ++open;
        }
        std::printf("open %d of %d\n", open, count);
        std::fflush(stdout);
    }
    for (std::size_t i = 0; i + 1 < fds.size(); ++i)
        if (fds[i].fd >= 0) ::close(fds[i].fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("serve")) return serve(app, args[1], args[2]);
    if (args.size() == 4 && args[0] == QLatin1String("serve") && args[1] == QLatin1String("playlist"))
        return serve(app, args[1], args[2], args[3]);
    if (args.size() == 3 && args[0] == QLatin1String("make-alt")) return makeAlternateAudio(args[1], args[2].toInt());
    if (args.size() == 4 && args[0] == QLatin1String("stall"))
        return stall(QUrl(args[1]), args[2].toInt(), args[3].toInt());
    return usage();
}
