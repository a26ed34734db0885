// parse_batch over 100,000 generated library paths (films and episodes).
#include "native/tavro_media_names/batch.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> generated_paths(std::size_t count) {
    static const char* titles[] = {"Some.Movie", "Another Film", "Amélie", "Крёстный отец", "The.Long.Title.Of.Things",
                                   "Show Name", "Série Noire", "千と千尋"};
    static const char* tails[] = {".1080p.BluRay.x264.mkv", ".2160p.WEB-DL.mkv", " (2010).mkv", ".720p.HDTV.mkv"};
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string title = titles[i % 8];
        switch (i % 4) {
            case 0:
                paths.push_back("Library/" + title + "." + std::to_string(1950 + i % 70) + tails[i % 4]);
                break;
            case 1:
                paths.push_back("Library/" + title + "/Season " + std::to_string(1 + i % 9) + "/" + title + ".S0" +
                                std::to_string(1 + i % 9) + "E" + std::to_string(10 + i % 80) + tails[i % 4]);
                break;
            case 2:
                paths.push_back("Library/" + title + " (" + std::to_string(1990 + i % 30) + ")/Season 2/" +
                                std::to_string(1 + i % 24) + " - Episode.mkv");
                break;
            default:
                paths.push_back("Library/[Group] " + title + " - " + std::to_string(100 + i % 900) + " [1080p].mkv");
        }
    }
    return paths;
}

void BM_ParseBatch(benchmark::State& state) {
    const std::vector<std::string> paths = generated_paths(100'000);
    std::size_t parsed = 0;
    for (auto _ : state) {
        auto results = tavro_p2p::media_names::parse_batch("Library", paths, tavro_p2p::media_names::ParseMode::mixed);
        parsed = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
    state.counters["parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_ParseBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
