// Mapping a 200-item Plex container (parse, then every entry to a summary)
// against a plain parse of the same bytes, in one run; both times and their
// ratio are printed at the end.
#include "player/core/sources/plex/plex_source.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

namespace tavro {
namespace {

std::string containerText() {
    Json items = Json::array();
    for (int i = 0; i < 200; ++i) {
        items.push_back(Json{
            {"ratingKey", std::to_string(1000 + i)},
            {"key", "/library/metadata/" + std::to_string(1000 + i)},
            {"type", "movie"},
            {"title", "Film number " + std::to_string(i)},
            {"titleSort", "film number " + std::to_string(i)},
            {"summary", "A film about the number " + std::to_string(i) + "."},
            {"year", 2019},
            {"thumb", "/library/metadata/" + std::to_string(1000 + i) + "/thumb/1700000000"},
            {"art", "/library/metadata/" + std::to_string(1000 + i) + "/art/1700000000"},
            {"duration", 7200000},
            {"viewOffset", 4500},
            {"viewCount", i % 3},
            {"addedAt", 1700000000},
            {"lastViewedAt", 1710000000},
            {"originallyAvailableAt", "2019-05-03"},
            {"Guid", Json::array({Json{{"id", "imdb://tt0012345"}}, Json{{"id", "tmdb://12345"}}})},
            {"Media", Json::array({Json{{"id", i}, {"duration", 7200000}, {"container", "mkv"},
                                        {"Part", Json::array({Json{{"id", 5000 + i},
                                                                   {"key", "/library/parts/" + std::to_string(5000 + i) + "/file.mkv"}}})}}})},
        });
    }
    return dumpJson(Json{{"size", 200}, {"totalSize", 4000}, {"offset", 0}, {"Metadata", items}});
}

const std::string& container() {
    static const std::string text = containerText();
    return text;
}

double mappedNs = 0, parsedNs = 0;

void BM_MapPlexContainer(benchmark::State& state) {
    const SourceId sid{QStringLiteral("acc:owner:srv")};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const Page<ItemSummary> mapped = plexPage(sid, parseJson(container()), 0);
        benchmark::DoNotOptimize(mapped.items.size());
    }
    mappedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
               double(state.iterations());
    state.SetBytesProcessed(state.iterations() * qint64(container().size()));
}
BENCHMARK(BM_MapPlexContainer)->Unit(benchmark::kMicrosecond);

void BM_PlainParseOfTheSameContainer(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const nlohmann::json parsed = nlohmann::json::parse(container());
        benchmark::DoNotOptimize(parsed.size());
    }
    parsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
               double(state.iterations());
    state.SetBytesProcessed(state.iterations() * qint64(container().size()));
}
BENCHMARK(BM_PlainParseOfTheSameContainer)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tavro::parsedNs > 0)
        std::printf("200-item container: mapped %.1f us, plain nlohmann parse %.1f us, ratio %.2f\n",
                    tavro::mappedNs / 1000.0, tavro::parsedNs / 1000.0, tavro::mappedNs / tavro::parsedNs);
    return 0;
}
