// Cost of logging one line (redaction, cut, record) and of compressing one
// upload batch. Each line is also handed, in alternating rounds, to an spdlog
// logger whose sink formats the line and drops it (the reference: a logger
// that formats without redacting); the counters give both latencies and
// their ratio. run.sh compares the batch with `gzip -6` on the same bytes.
//
// Figures: docs/architecture/logging.md.
#include "player/core/logging/log_record.h"
#include "player/core/logging/log_sink.h"
#include "player/core/logging/log_store.h"
#include "player/core/logging/relay_post.h"
#include "player/foundation/gzip/gzip.h"

#include <QFile>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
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

// Formats every message as a file sink would, then drops it.
class FormatAndDropSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        benchmark::DoNotOptimize(formatted.data());
    }
    void flush_() override {}
};

enum class Line { typical, withSecret, adversarial, shortAdversarial };

QString lineOf(Line kind, int n) {
    switch (kind) {
        case Line::typical:
            return QStringLiteral("[SourceCache] Refreshed a:b:c/home({\"row\":\"continue\"}) in 182 ms; 24 items, next cursor 24, stale false");
        case Line::withSecret:
            return QStringLiteral("[Http] GET https://media.example.org/Items?api_key=tok9f8e7d6c5b4a39281706f5e4d3c2b1a0&limit=5 200 in 82 ms");
        case Line::adversarial:
        case Line::shortAdversarial: break;
    }
    // The same lines at an eighth of the length show how the cost grows with it.
    const int length = kind == Line::adversarial ? 16000 : 2000;
    switch (n % 3) {
        case 0: return QStringLiteral("http://") + QString(length - 7, 'a');  // a URL that never reaches its host
        case 1: return QString(length / 9 + 1, 'x').replace(QLatin1Char('x'), QStringLiteral("password=")).left(length);
        default: return QString(length, '7');  // one long token-like run
    }
}

double percentile(std::vector<double>& micros, double q) {
    std::sort(micros.begin(), micros.end());
    return micros[std::min(micros.size() - 1, size_t(q * double(micros.size())))];
}

void BM_LogLine(benchmark::State& state, Line kind) {
    LogSink sink(QStringLiteral("0aff0007"), [](const QString&) {});
    NullStore store;
    sink.attach(&store);
    spdlog::logger reference("bench", std::make_shared<FormatAndDropSink>());
    std::vector<double> ours;
    std::vector<double> theirs;
    int n = 0;
    for (auto _ : state) {
        const QString line = lineOf(kind, n++);
        const std::string utf8 = line.toStdString();
        auto start = std::chrono::steady_clock::now();
        sink.recordLine(line);
        auto middle = std::chrono::steady_clock::now();
        reference.info(utf8);
        auto end = std::chrono::steady_clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
        theirs.push_back(std::chrono::duration<double, std::micro>(end - middle).count());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["p50_us"] = percentile(ours, 0.50);
    state.counters["p99_us"] = percentile(ours, 0.99);
    state.counters["max_us"] = ours.back();
    state.counters["ref_p50_us"] = percentile(theirs, 0.50);
    state.counters["ref_p99_us"] = percentile(theirs, 0.99);
    state.counters["p99_ratio"] = percentile(ours, 0.99) / std::max(percentile(theirs, 0.99), 1e-3);
}
BENCHMARK_CAPTURE(BM_LogLine, typical_120_chars, Line::typical);
BENCHMARK_CAPTURE(BM_LogLine, secret_120_chars, Line::withSecret);
BENCHMARK_CAPTURE(BM_LogLine, adversarial_16000_chars, Line::adversarial)->Iterations(300);
BENCHMARK_CAPTURE(BM_LogLine, adversarial_2000_chars, Line::shortAdversarial)->Iterations(2400);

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
    for (auto _ : state) benchmark::DoNotOptimize(tavro::gzipEncode(batch));
    state.SetBytesProcessed(state.iterations() * batch.size());
}
BENCHMARK(BM_GzipUploadBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
