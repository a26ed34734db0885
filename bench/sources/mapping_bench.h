#pragma once

// The harness of the page-mapping benchmarks: one source's mapping of a page
// of JSON text next to a plain nlohmann parse of the same bytes, in one run,
// with both times and their ratio printed at the end.
#include "player/foundation/json/json.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace tavro::bench {

// `map` parses and maps the text once and answers how many items it mapped.
inline int runMappingBench(int argc, char** argv, const char* what, const std::string& text,
                           std::function<std::size_t(const std::string&)> map) {
    QCoreApplication app(argc, argv);
    double mappedNs = 0, parsedNs = 0;
    const auto timed = [&text](double* perIteration, std::function<std::size_t(const std::string&)> once) {
        return [&text, perIteration, once = std::move(once)](benchmark::State& state) {
            const auto start = std::chrono::steady_clock::now();
            for (auto _ : state) benchmark::DoNotOptimize(once(text));
            *perIteration = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                            double(state.iterations());
            state.SetBytesProcessed(state.iterations() * qint64(text.size()));
        };
    };
    benchmark::RegisterBenchmark("BM_MapPage", timed(&mappedNs, map))->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_PlainParseOfTheSamePage", timed(&parsedNs, [](const std::string& bytes) {
                                     return nlohmann::json::parse(bytes).size();
                                 }))->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (parsedNs > 0)
        std::printf("%s: mapped %.1f us, plain nlohmann parse %.1f us, ratio %.2f\n", what, mappedNs / 1000.0,
                    parsedNs / 1000.0, mappedNs / parsedNs);
    return 0;
}

}  // namespace tavro::bench
