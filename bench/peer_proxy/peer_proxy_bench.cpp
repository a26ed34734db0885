// A film read through the peer link, beside the peer endpoint itself on the
// same link. nginx serves a file (1 GiB by default) at the own server's
// paths, a tavro-peer is the server's node before it, and this program's
// peer service and local proxy read it back with curl:
//   - spooled: read ahead into the spool (a direct-play read),
//   - passed: passed through (a download job's file).
// The reference is our QUIC endpoint moving as many bytes on one stream
// over the same link (peer_bench --transfer, two endpoints and the same
// relay), in rounds that alternate which goes first. Each path prints its
// rate, the reference's and their ratio (ours / reference) as the median
// with the spread over the rounds, each round's ratio taken between figures
// of that round.
//
// Direct: the proxy's connection once it reports direct, the reference's
// two endpoints on 127.0.0.1. Relayed: UDP between the peers is dropped, so
// the proxy's second node is reached only through tavro-relay, and the
// reference runs its relayed transfer (one endpoint on ::1, one on
// 127.0.0.1). Everything runs in a network namespace of the bench's own
// (root only; without it the relayed rows are left out and the direct ones
// run on the host's loopback). Then the time to the first byte of a 1 MiB
// range at 90 % of the file, from nginx and through the proxy, and the load.
//
//   peer_proxy_bench [MiB direct] [MiB relayed] [rounds]     (default 1024, 256, 3)
#include "bench/peer/bench_figures.h"
#include "native/peer_endpoint/test_relay_process.h"
#include "player/core/p2p/local_proxy_service.h"
#include "player/core/p2p/media_routes.h"
#include "player/core/p2p/native_p2p_service.h"
#include "player/core/p2p/peer_link_test_support.h"
#include "player/native_client/native_core.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_task.h"
#include "tests/support/tool_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>

namespace {

using namespace tavro;
using namespace std::chrono_literals;

constexpr double kMiB = 1 << 20;

struct Fetch {
    bool ok = false;
    double bytes = 0;
    double bytesPerSecond = 0;
    double firstByteSeconds = 0;
};

// curl's own figures for one fetch of `url` (of `range`, when given).
Fetch fetch(const QString& url, const QString& range = {}) {
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                     QStringLiteral("%{http_code} %{size_download} %{speed_download} %{time_starttransfer}")};
    if (!range.isEmpty()) args << QStringLiteral("-r") << range;
    args << url;
    const test::ToolRun run = test::runTool(QStringLiteral("curl"), args, 1200s);
    const QList<QByteArray> fields = run.out.split(' ');
    Fetch f;
    if (run.exitCode != 0 || fields.size() != 4) return f;
    const int status = fields[0].toInt();
    f.ok = status == 200 || status == 206;
    f.bytes = fields[1].toDouble();
    f.bytesPerSecond = fields[2].toDouble();
    f.firstByteSeconds = fields[3].toDouble();
    return f;
}

// The reference: our endpoints moving `size` bytes on one stream, direct or
// through `relay`; MiB/s, none when it failed.
std::optional<double> referenceRate(qint64 size, const tavro_p2p::test::TrustedTestRelay* relay) {
    QStringList args{QStringLiteral("--transfer"), QString::number(size >> 20)};
    if (relay)
        args << QStringLiteral("--relay") << QString::fromStdString(relay->url()) << QStringLiteral("--ca")
             << qEnvironmentVariable("SSL_CERT_FILE") << QStringLiteral("--probe-port")
             << QString::number(relay->process()->udp_port());
    const test::ToolRun run =
        test::runTool(qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/bin/peer_bench"), args, 600s);
    const QList<QByteArray> fields = run.out.trimmed().split(' ');
    if (run.exitCode != 0 || fields.size() != 3 || fields[0] != "moved") {
        std::fprintf(stderr, "peer_bench --transfer failed: %s\n", run.err.constData());
        return std::nullopt;
    }
    const double seconds = fields[2].toDouble();
    return seconds > 0 ? fields[1].toDouble() / kMiB / seconds : std::optional<double>();
}

bool writeFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        for (qsizetype i = 0; i < block.size(); ++i) block[i] = char((written / block.size() * 31 + i * 7) & 0xff);
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0) return false;
    }
    return true;
}

// Each path's rates over the rounds, ours and the reference's of the same
// round.
struct Rows {
    struct Row {
        std::vector<double> ours, reference, ratios;
        int failures = 0;
    };
    std::vector<std::pair<std::string, Row>> rows;
    Row& operator[](const std::string& name) {
        for (auto& [n, r] : rows)
            if (n == name) return r;
        return rows.emplace_back(name, Row{}).second;
    }
};

// Alternating rounds of the proxy's two reads of `size` bytes from `base`
// and the reference on the same link.
void measure(Rows& rows, const std::string& link, const QString& base, qint64 size, int rounds,
             const tavro_p2p::test::TrustedTestRelay* relay) {
    for (int round = 0; round < rounds; ++round) {
        std::optional<double> reference;
        if (round % 2 == 1) reference = referenceRate(size, relay);
        std::map<std::string, Fetch> ours;
        ours["spooled (direct play)"] = fetch(MediaRoutes::directStream(base, QStringLiteral("big")));
        ours["passed (download)"] = fetch(MediaRoutes::download(base, QStringLiteral("big")));
        if (round % 2 == 0) reference = referenceRate(size, relay);
        for (const auto& [mode, f] : ours) {
            Rows::Row& row = rows[link + ", " + mode];
            if (!f.ok || f.bytes != double(size) || !reference) {
                row.failures += 1;
                continue;
            }
            const double rate = f.bytesPerSecond / kMiB;
            row.ours.push_back(rate);
            row.reference.push_back(*reference);
            row.ratios.push_back(rate / *reference);
        }
    }
}

// A proxy target over the node at `nodeAddr`, its connection made by a
// first small read so that no figure holds the dial.
QString openTarget(LocalProxyService& proxy, int& owner, const QString& name, const QString& nodeAddr) {
    test::runTask(proxy.start(&owner, name, nodeAddr, std::nullopt), 120s);
    const QString base = proxy.targetBaseUrl(name);
    fetch(MediaRoutes::directStream(base, QStringLiteral("big")), QStringLiteral("0-0"));
    return base;
}

int run(qint64 size, qint64 relayedSize, int rounds, const std::optional<QString>& noNamespace) {
    const std::string loadBefore = tavro_bench::machine_load();
    if (!qEnvironmentVariableIsSet("TAVRO_BINARY_DIR")) qputenv("TAVRO_BINARY_DIR", TAVRO_BINARY_DIR);
    test::NginxServer nginx;
    if (!nginx.running()) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.error()));
        return 2;
    }
    // The own server's paths of a direct-play file and of a download job's file.
    const QString root = nginx.root();
    QDir().mkpath(root + QStringLiteral("/api/v1/stream/file"));
    QDir().mkpath(root + QStringLiteral("/api/v1/download/job/big"));
    const QString media = root + QStringLiteral("/api/v1/stream/file/big");
    const qint64 fileSize = qMax(size, relayedSize);
    if (!writeFile(media, fileSize) || !QFile::link(media, root + QStringLiteral("/api/v1/download/job/big/file"))) {
        std::fprintf(stderr, "could not write the %lld-byte file\n", static_cast<long long>(fileSize));
        return 2;
    }

    test::runTask(NativeCore::instance().init());
    tavro_p2p::test::TrustedTestRelay relay("tavro-peer-proxy-bench");
    if (!relay.process()) {
        std::fprintf(stderr, "the relay did not start (is the openssl tool installed?)\n");
        return 2;
    }
    const QString relayUrl = QString::fromStdString(relay.url());
    const QStringList nodeArgs{QStringLiteral("--relay"), relayUrl, QStringLiteral("--node-of"), nginx.url(QString())};
    test::TavroPeerProcess node;
    const QString nodeAddr = node.start(nodeArgs);
    if (nodeAddr.isEmpty()) {
        std::fprintf(stderr, "tavro-peer was not ready: %s\n", node.output().constData());
        return 2;
    }
    NativeP2pServiceDeps deps;
    deps.identity = nullptr;
    deps.resolveRelays = [relayUrl]() -> QCoro::Task<RelayListResult> { co_return RelayListResult{{relayUrl}}; };
    auto p2p = std::make_shared<NativeP2pService>(deps);
    auto proxy = std::make_shared<LocalProxyService>(p2p);
    int owner = 0;

    // The file is reduced to the sizes measured by reading ranges of it:
    // a read of the whole file takes `size` bytes only when it has them.
    const auto sized = [&](qint64 bytes) {
        QFile file(media);
        return file.resize(bytes);
    };

    Rows rows;
    const QString base = openTarget(*proxy, owner, QStringLiteral("bench"), nodeAddr);
    // The direct path opens alongside the relay and carries everything on
    // its own a few seconds later.
    const bool direct = test::spinUntil(
        [&] { return p2p->status().peerConnectionType == P2pConnectionType::direct; }, 30s);
    if (!direct) std::fprintf(stderr, "the proxy's connection did not become direct; measured as it was\n");
    sized(size);
    const Fetch origin = fetch(nginx.url(QStringLiteral("/api/v1/stream/file/big")));
    measure(rows, "direct", base, size, rounds, nullptr);

    char firstByte[160];
    {
        const qint64 at = size / 10 * 9;
        const QString range = QStringLiteral("%1-%2").arg(at).arg(qMin(size - 1, at + (1 << 20) - 1));
        const Fetch fromNginx = fetch(nginx.url(QStringLiteral("/api/v1/stream/file/big")), range);
        const Fetch proxied = fetch(MediaRoutes::directStream(base, QStringLiteral("big")), range);
        std::snprintf(firstByte, sizeof firstByte,
                      "first byte of a 1 MiB range at 90 %%: %.1f ms from nginx, %.1f ms through the proxy%s\n",
                    fromNginx.firstByteSeconds * 1e3, proxied.firstByteSeconds * 1e3,
                    fromNginx.ok && proxied.ok ? "" : " (a read failed)");
    }

    std::optional<QString> relayedSkipped = noNamespace;
    std::unique_ptr<test::TavroPeerProcess> relayedNode;
    if (!relayedSkipped) {
        // Only the relay's reflector keeps UDP; the peers' own datagrams go.
        const auto probe = QString::number(relay.process()->udp_port());
        const QStringList rule{QStringLiteral("add"),   QStringLiteral("rule"),  QStringLiteral("inet"),
                               QStringLiteral("tavro_bench"), QStringLiteral("out"), QStringLiteral("udp"),
                               QStringLiteral("dport"), QStringLiteral("!="),    probe,
                               QStringLiteral("udp"),   QStringLiteral("sport"), QStringLiteral("!="),
                               probe,                   QStringLiteral("drop")};
        const bool dropped =
            test::runTool(QStringLiteral("nft"), {QStringLiteral("add"), QStringLiteral("table"), QStringLiteral("inet"),
                                                  QStringLiteral("tavro_bench")})
                    .exitCode == 0 &&
            test::runTool(QStringLiteral("nft"), {QStringLiteral("add chain inet tavro_bench out { type filter hook "
                                                                 "output priority 0 ; }")
                                                      .split(QLatin1Char(' '))})
                    .exitCode == 0 &&
            test::runTool(QStringLiteral("nft"), rule).exitCode == 0;
        if (!dropped) relayedSkipped = QStringLiteral("nft could not drop the peers' UDP");
    }
    if (!relayedSkipped) {
        relayedNode = std::make_unique<test::TavroPeerProcess>();
        const QString relayedAddr = relayedNode->start(nodeArgs);
        if (relayedAddr.isEmpty()) {
            relayedSkipped = QStringLiteral("the second tavro-peer was not ready");
        } else {
            const QString relayedBase = openTarget(*proxy, owner, QStringLiteral("relayed"), relayedAddr);
            sized(relayedSize);
            measure(rows, "relayed", relayedBase, relayedSize, rounds, &relay);
        }
    }

    std::printf("%lld MiB direct, %lld MiB relayed, %d rounds alternating the proxy and the reference\n",
                static_cast<long long>(size >> 20), static_cast<long long>(relayedSize >> 20), rounds);
    std::printf("curl straight from nginx, for scale: %.0f MiB/s\n\n", origin.bytesPerSecond / kMiB);
    std::printf("%-36s %20s %24s %20s\n", "through the proxy", "ours MiB/s", "reference MiB/s", "ratio ours/ref");
    for (const auto& [name, row] : rows.rows) {
        if (row.ratios.empty()) {
            std::printf("%-36s failed in every round\n", name.c_str());
            continue;
        }
        const auto ours = tavro_bench::spread(row.ours);
        const auto reference = tavro_bench::spread(row.reference);
        const auto ratio = tavro_bench::spread(row.ratios);
        std::printf("%-36s %6.0f (%4.0f-%4.0f) %10.0f (%4.0f-%4.0f) %8.2f (%.2f-%.2f)%s\n", name.c_str(), ours.median,
                    ours.min, ours.max, reference.median, reference.min, reference.max, ratio.median, ratio.min,
                    ratio.max, row.failures ? "  (some rounds failed)" : "");
    }
    if (relayedSkipped) std::printf("relayed: left out (%s)\n", qPrintable(*relayedSkipped));
    std::printf("\n%s", firstByte);
    std::printf("\nload: %s at the start, %s at the end\n", loadBefore.c_str(), tavro_bench::machine_load().c_str());

    test::runTask(proxy->shutdown());
    p2p->dispose();
    bool ok = !rows.rows.empty();
    for (const auto& [name, row] : rows.rows) ok = ok && row.failures == 0;
    return ok ? 0 : 1;
}

// A network namespace of this process's own, with its loopback up and one
// other local address; why not when it cannot be made. Before any thread starts: the namespace is the
// calling thread's, and the threads and programs started later inherit it.
std::optional<QString> enterOwnNamespace() {
    if (::geteuid() != 0) return QStringLiteral("a network namespace of its own needs root");
    if (::unshare(CLONE_NEWNET) != 0) return QStringLiteral("unshare failed");
    // The endpoints offer interface addresses other than loopback as their
    // direct candidates: one on a veth link whose other end stays here too
    // (traffic to it is local, as on loopback).
    if (std::system("ip link set lo up && ip link add tavro0 type veth peer name tavro1 && "
                    "ip addr add 10.77.0.1/24 dev tavro0 && ip link set tavro0 up && ip link set tavro1 up") != 0)
        return QStringLiteral("ip could not set up the namespace's links");
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<QString> noNamespace = enterOwnNamespace();
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 relayedMib = argc > 2 ? QByteArray(argv[2]).toLongLong() : 256;
    const int rounds = argc > 3 ? QByteArray(argv[3]).toInt() : 3;
    if (mib <= 0 || relayedMib <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: peer_proxy_bench [MiB direct] [MiB relayed] [rounds]\n");
        return 2;
    }
    // Everything the run writes to the temporary folder (the proxy's spool,
    // the servers' files) goes into one folder of its own, removed at the end.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "could not make a temporary folder\n");
        return 2;
    }
    qputenv("TMPDIR", QFile::encodeName(scratch.path()));
    return run(mib << 20, relayedMib << 20, rounds, noNamespace);
}
