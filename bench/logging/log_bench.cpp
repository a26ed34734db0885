// Cost of logging one line (redaction, cut, record) and of compressing one
// upload batch. run.sh compares the batch with `gzip -6` on the same bytes.
#include "player/core/logging/log_record.h"
#include "player/core/logging/log_sink.h"
#include "player/core/logging/log_store.h"
#include "player/core/logging/relay_post.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using tavro::LogSink;

// A store that drops what it gets: the bench measures the sink, not the disk.
class NullStore : public tavro::LogStore {
public:
    void add(const tavro::LogRecord&) override {}
    QCoro::Task<void> flush() override { co_return; }
    QCoro::Task<tavro::LogBatch> read(std::optional<tavro::LogCursor>, std::int64_t, std::optional<std::int64_t>) override {
        co_return tavro::LogBatch{};
    }
    QCoro::Task<std::optional<tavro::LogCursor>> loadCursor() override { co_return std::nullopt; }
    QCoro::Task<void> saveCursor(tavro::LogCursor) override { co_return; }
    QCoro::Task<tavro::LogCursor> endCursor() override { co_return tavro::LogCursor{}; }
    void setFlushedBytesListener(std::function<void(std::int64_t)>) override {}
};

QString typicalLine() {
    return QStringLiteral("[SourceCache] Refreshed a:b:c/home({\"row\":\"continue\"}) in 182 ms; 24 items, next cursor 24, stale false");
}

QString adversarialLine(int which) {
    switch (which % 3) {
        case 0: return QStringLiteral("http://") + QString(16000, 'a');  // a URL that never reaches its host
        case 1: return QString(1600, 'x').replace(QLatin1Char('x'), QStringLiteral("password=")).left(16000);
        default: return QString(16000, '7');  // one long token-like run
    }
}

// Per-line latency percentiles as counters.
void reportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, size_t(q * double(micros.size())))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

void BM_LogLine(benchmark::State& state, bool adversarial) {
    LogSink sink(QStringLiteral("0aff0007"), [](const QString&) {});
    NullStore store;
    sink.attach(&store);
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        const QString line = adversarial ? adversarialLine(n++) : typicalLine();
        const auto start = std::chrono::steady_clock::now();
        sink.recordLine(line);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
    reportPercentiles(state, micros);
}
BENCHMARK_CAPTURE(BM_LogLine, typical_120_chars, false);
BENCHMARK_CAPTURE(BM_LogLine, adversarial_16000_chars, true)->Iterations(300);

QByteArray uploadBatch() {
    QByteArray batch;
    int i = 0;
    while (batch.size() < 2 * 1024 * 1024) {
        tavro::LogRecord record{1'700'000'000'000'000LL + i * 1000, tavro::LogLevel::info, QStringLiteral("Player"),
                                QStringLiteral("Position %1 of item %2, buffer %3 ms").arg(i * 10).arg(i % 97).arg(i % 5000),
                                QStringLiteral("0aff0007"), tavro::LogSource::appcode};
        batch += record.toNdjsonLine();
        ++i;
    }
    return batch;
}

void BM_GzipUploadBatch(benchmark::State& state) {
    const QByteArray batch = uploadBatch();
    if (const QByteArray path = qgetenv("TAVRO_BENCH_SAMPLE"); !path.isEmpty()) {
        QFile file(QString::fromLocal8Bit(path));
        if (file.open(QIODevice::WriteOnly)) file.write(batch);
    }
    for (auto _ : state) benchmark::DoNotOptimize(tavro::gzipCompress(batch));
    state.SetBytesProcessed(state.iterations() * batch.size());
}
BENCHMARK(BM_GzipUploadBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
