// Cost of logging one line (redaction, cut, record) and of compressing one
// upload batch. Each line is also handed, in alternating rounds, to an spdlog
// logger whose sink formats the line and drops it (the reference: a logger
// that formats without redacting); the counters give both latencies and
// their ratio. The adversarial lines come in shapes, each at two lengths.
// run.sh compares the batch with `gzip -6` on the same bytes.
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
#include <string>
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

// A line of one of the shapes below at `length` characters: `head`, then
// `unit` over and over, then `tail`.
QString repeated(const char* head, const char* unit, const char* tail, int length) {
    const QString u = QString::fromLatin1(unit), t = QString::fromLatin1(tail);
    QString line = QString::fromLatin1(head);
    const qsizetype body = length - line.size() - t.size();
    line += u.repeated(body / u.size()) + u.left(body % u.size());
    return line + t;
}

// Lines that make a rule work hardest for their length, each at 2,000 and
// 16,000 characters: the cost must grow with the length, not faster.
struct Shape {
    const char* name;
    QString (*line)(int length);
};
const Shape kAdversarial[] = {
    // A URL that never reaches its host.
    {"hostless_url", [](int n) { return repeated("http://", "a", "", n); }},
    // "password=" over and over: one value taken whole after each key.
    {"password_repeated", [](int n) { return repeated("", "password=", "", n); }},
    // One long token-like run.
    {"digit_run", [](int n) { return repeated("", "7", "", n); }},
    // A query separator, a parameter name of one keyword over and over, an "=" far away.
    {"query_name_run", [](int n) { return repeated("?", "token", " =", n); }},
    // The same for a header name, and for a name hidden percent-encoded in a parameter's value.
    {"header_name_run", [](int n) { return repeated("X-", "api-key", " =", n); }},
    {"encoded_name_run", [](int n) { return repeated("GET /cb?state=%3D", "token", " =", n); }},
    // Words where a rule could start over and over: "eyJ", "-U".
    {"jwt_starts", [](int n) { return repeated("", "eyJ", " .", n); }},
    {"smb_user_options", [](int n) { return repeated("", "-U", " %", n); }},
    // A quoted value of escaped quotes that never closes.
    {"escaped_quotes_value", [](int n) { return repeated("{\"password\":\"", "\\\"", "}", n); }},
    // Letters, then "://" and "@": each letter may begin a URL's scheme.
    {"letters_before_scheme", [](int n) { return repeated("", "a", "://@", n); }},
};

const QString kTypical =
    QStringLiteral("[SourceCache] Refreshed a:b:c/home({\"row\":\"continue\"}) in 182 ms; 24 items, next cursor 24, stale false");
const QString kWithSecret =
    QStringLiteral("[Http] GET https://media.example.org/Items?api_key=tok9f8e7d6c5b4a39281706f5e4d3c2b1a0&limit=5 200 in 82 ms");

double percentile(std::vector<double>& micros, double q) {
    std::sort(micros.begin(), micros.end());
    return micros[std::min(micros.size() - 1, size_t(q * double(micros.size())))];
}

void BM_LogLine(benchmark::State& state, const QString& line) {
    LogSink sink(QStringLiteral("0aff0007"), [](const QString&) {});
    NullStore store;
    sink.attach(&store);
    spdlog::logger reference("bench", std::make_shared<FormatAndDropSink>());
    const std::string utf8 = line.toStdString();
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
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
BENCHMARK_CAPTURE(BM_LogLine, typical_120_chars, kTypical);
BENCHMARK_CAPTURE(BM_LogLine, secret_120_chars, kWithSecret);

// Each adversarial shape at both lengths ("BM_LogLine/query_name_run/16000").
const bool kAdversarialRegistered = [] {
    for (const Shape& shape : kAdversarial) {
        for (const int length : {2000, 16000}) {
            const std::string name = std::string("BM_LogLine/") + shape.name + "/" + std::to_string(length);
            benchmark::RegisterBenchmark(name.c_str(), BM_LogLine, shape.line(length))->Iterations(length == 2000 ? 2400 : 300);
        }
    }
    return true;
}();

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
