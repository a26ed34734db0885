// One run of the local streaming proxy over the peer link beside curl
// straight from the origin: nginx serves a file (1 GiB by default) at the own
// server's paths, a tavro-peer is the server's node before it (both on
// 127.0.0.1, through tavro-relay), and this program's peer service and proxy
// read it back. curl fetches the whole file
//   - from nginx,
//   - through the proxy with read-ahead into the spool (a direct-play read),
//   - through the proxy passed through (a download job's file),
// and prints MB/s and the ratio to nginx; then the time to the first byte of
// a 1 MiB range starting at 90 % of the file, from nginx and through the
// proxy.
//
//   peer_proxy_bench [MiB]     (default 1024)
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

#include <cstdio>

namespace {

using namespace tavro;
using namespace std::chrono_literals;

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

int run(qint64 size) {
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
    if (!writeFile(media, size) || !QFile::link(media, root + QStringLiteral("/api/v1/download/job/big/file"))) {
        std::fprintf(stderr, "could not write the %lld-byte file\n", static_cast<long long>(size));
        return 2;
    }

    test::runTask(NativeCore::instance().init());
    tavro_p2p::test::TrustedTestRelay relay("tavro-peer-proxy-bench");
    if (!relay.process()) {
        std::fprintf(stderr, "the relay did not start (is the openssl tool installed?)\n");
        return 2;
    }
    const QString relayUrl = QString::fromStdString(relay.url());
    test::TavroPeerProcess node;
    const QString nodeAddr = node.start({QStringLiteral("--relay"), relayUrl, QStringLiteral("--node-of"), nginx.url(QString())});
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
    const QString target = QStringLiteral("bench");
    test::runTask(proxy->start(&owner, target, nodeAddr, std::nullopt), 120s);
    const QString base = proxy->targetBaseUrl(target);

    // A first small read makes the connection, so that no figure holds the dial.
    fetch(MediaRoutes::directStream(base, QStringLiteral("big")), QStringLiteral("0-0"));

    const Fetch origin = fetch(nginx.url(QStringLiteral("/api/v1/stream/file/big")));
    const Fetch spooled = fetch(MediaRoutes::directStream(base, QStringLiteral("big")));
    const Fetch passed = fetch(MediaRoutes::download(base, QStringLiteral("big")));
    const qint64 at = size / 10 * 9;
    const QString range = QStringLiteral("%1-%2").arg(at).arg(qMin(size - 1, at + (1 << 20) - 1));
    const Fetch originRange = fetch(nginx.url(QStringLiteral("/api/v1/stream/file/big")), range);
    const Fetch proxyRange = fetch(MediaRoutes::directStream(base, QStringLiteral("big")), range);

    auto line = [&](const char* what, const Fetch& f) {
        if (!f.ok || f.bytes != double(size)) {
            std::printf("%-34s failed (%.0f of %lld bytes)\n", what, f.bytes, static_cast<long long>(size));
            return;
        }
        std::printf("%-34s %9.1f MB/s  ratio %.2f\n", what, f.bytesPerSecond / 1e6,
                    origin.bytesPerSecond > 0 ? f.bytesPerSecond / origin.bytesPerSecond : 0.0);
    };
    std::printf("%lld bytes, one run\n", static_cast<long long>(size));
    line("curl from nginx", origin);
    line("curl through the proxy, spooled", spooled);
    line("curl through the proxy, passed", passed);
    std::printf("%-34s %9.1f ms (nginx) %9.1f ms (proxy)\n", "first byte of a range at 90 %",
                originRange.firstByteSeconds * 1e3, proxyRange.firstByteSeconds * 1e3);

    test::runTask(proxy->shutdown());
    p2p->dispose();
    return origin.ok && spooled.ok && passed.ok && originRange.ok && proxyRange.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The run is on this machine's own network: every peer endpoint (this
    // program's and tavro-peer's) offers and uses loopback addresses only.
    qputenv("TAVRO_PEER_LOOPBACK_ONLY", "1");
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    if (mib <= 0) {
        std::fprintf(stderr, "usage: peer_proxy_bench [MiB]\n");
        return 2;
    }
    return run(mib << 20);
}
