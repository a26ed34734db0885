// Mapping a 200-item Jellyfin page (parse, then every item to a summary)
// against a plain parse of the same bytes, in one run; both times and their
// ratio are printed at the end.
#include "player/core/sources/jellyfin/jellyfin_source.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

namespace tavro {
namespace {

std::string pageText() {
    Json items = Json::array();
    for (int i = 0; i < 200; ++i) {
        const std::string id = "0a1b2c3d4e5f60718293a4b5c6d7e8f" + std::to_string(i % 10);
        items.push_back(Json{
            {"Name", "Film number " + std::to_string(i)},
            {"ServerId", "f00dfeedf00dfeedf00dfeedf00dfeed"},
            {"Id", id + std::to_string(i)},
            {"SortName", "film number " + std::to_string(i)},
            {"PremiereDate", "2019-05-03T00:00:00.0000000Z"},
            {"DateCreated", "2023-01-02T10:20:30.1234567Z"},
            {"ProductionYear", 2019},
            {"RunTimeTicks", 72000000000LL},
            {"ProviderIds", {{"Tmdb", "12345"}, {"Imdb", "tt0012345"}}},
            {"Type", "Movie"},
            {"UserData", {{"PlaybackPositionTicks", 45000000}, {"Played", false}, {"IsFavorite", i % 7 == 0},
                          {"LastPlayedDate", "2024-03-04T05:06:07.8900000Z"}}},
            {"ImageTags", {{"Primary", "9f8e7d6c5b4a39281706f5e4d3c2b1a0"}}},
            {"BackdropImageTags", {"0a1b2c3d4e5f60718293a4b5c6d7e8f9"}},
        });
    }
    return dumpJson(Json{{"Items", items}, {"TotalRecordCount", 4000}, {"StartIndex", 0}});
}

const std::string& page() {
    static const std::string text = pageText();
    return text;
}

double mappedNs = 0, parsedNs = 0;

void BM_MapJellyfinPage(benchmark::State& state) {
    const SourceId sid{QStringLiteral("acc:user:srv")};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const Page<ItemSummary> mapped = jellyfinPage(sid, parseJson(page()), 0);
        benchmark::DoNotOptimize(mapped.items.size());
    }
    mappedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
               double(state.iterations());
    state.SetBytesProcessed(state.iterations() * qint64(page().size()));
}
BENCHMARK(BM_MapJellyfinPage)->Unit(benchmark::kMicrosecond);

void BM_PlainParseOfTheSamePage(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const nlohmann::json parsed = nlohmann::json::parse(page());
        benchmark::DoNotOptimize(parsed.size());
    }
    parsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
               double(state.iterations());
    state.SetBytesProcessed(state.iterations() * qint64(page().size()));
}
BENCHMARK(BM_PlainParseOfTheSamePage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (tavro::parsedNs > 0)
        std::printf("200-item page: mapped %.1f us, plain nlohmann parse %.1f us, ratio %.2f\n",
                    tavro::mappedNs / 1000.0, tavro::parsedNs / 1000.0, tavro::mappedNs / tavro::parsedNs);
    return 0;
}
