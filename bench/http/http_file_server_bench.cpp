// Serving a large file over loopback to curl: our server, and (when the
// comparison script passes its URL) a reference server on the same file in
// the same run. Wall-clock rates; the script prints both and their ratio.
//
//   TAVRO_BENCH_FILE=<file>            the file to serve (required)
//   TAVRO_BENCH_REFERENCE_URL=<url>    the same file from the reference server
#include "bench/support/curl.h"
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void serveToCurl(benchmark::State& state, const QString& url, qint64 size) {
    for (auto _ : state) {
        const qint64 got = tavro::bench::curlDownload(url);
        if (got != size) {
            state.SkipWithError("curl did not receive the whole file");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QString path = qEnvironmentVariable("TAVRO_BENCH_FILE");
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        std::fprintf(stderr, "set TAVRO_BENCH_FILE to the file to serve (bench/http/compare_with_nginx makes one)\n");
        return 2;
    }
    const qint64 size = QFileInfo(path).size();

    tavro::HttpServer server;
    server.route("/", [path](tavro::HttpResponderPtr r) -> QCoro::Task<void> { co_await tavro::serveFile(r, path); });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString ours = QStringLiteral("http://127.0.0.1:%1/file").arg(server.serverPort());
    benchmark::RegisterBenchmark("serve_file/tavro_http_server", serveToCurl, ours, size)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    const QString reference = qEnvironmentVariable("TAVRO_BENCH_REFERENCE_URL");
    if (!reference.isEmpty()) {
        benchmark::RegisterBenchmark("serve_file/reference", serveToCurl, reference, size)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
