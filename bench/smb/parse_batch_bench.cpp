// parse_batch over 100,000 generated library paths (films and episodes), and
// single hostile names of 10,000 characters, each of which must parse in well
// under 5 ms (a share can hold any name, and parsing runs on the UI thread).
#include "native/tavro_media_names/batch.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Index i alone decides each path, so runs are repeatable: i % 8 picks the title, i % 4 the naming
// form. The paths repeat, the year form every 280 indices, so a parser that remembered names would
// look faster here.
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
                // Years run from 1950 to 2019; i = 0 gives
                // Library/Some.Movie.1950.1080p.BluRay.x264.mkv.
                paths.push_back("Library/" + title + "." + std::to_string(1950 + i % 70) + tails[i % 4]);
                break;
            case 1:
                // The ranges keep both numbers at two digits: season 1 to 9 after a literal 0,
                // episode 10 to 89. For i = 5 the file is Show Name.S06E15.2160p.WEB-DL.mkv in
                // Season 6.
                paths.push_back("Library/" + title + "/Season " + std::to_string(1 + i % 9) + "/" + title + ".S0" +
                                std::to_string(1 + i % 9) + "E" + std::to_string(10 + i % 80) + tails[i % 4]);
                break;
            case 2:
                // Title and year stand only in the folder; the file name has just a number, as in
                // Amélie (1992)/Season 2/3 - Episode.mkv for i = 2.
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
    // Built before the loop, so generating the paths is not timed; freeing each result is, as it
    // happens inside the loop.
    const std::vector<std::string> paths = generated_paths(100'000);
    std::size_t parsed = 0;
    for (auto _ : state) {
        auto results = tavro_p2p::media_names::parse_batch("Library", paths, tavro_p2p::media_names::ParseMode::mixed);
        parsed = results.size();
        benchmark::DoNotOptimize(results);
    }
    // Counts paths, not batches, so the reported rate is paths per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
    state.counters["parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_ParseBatch)->Unit(benchmark::kMillisecond);

// Runs of one character where a backtracking matcher would try every split.
std::string hostile_name(int64_t form) {
    constexpr std::size_t n = 10'000;
    switch (form) {
        // No digit follows the dash, so the name fails as a numbered episode only after the whole
        // run; form 1 does end in a number.
        case 0: return "Library/[G]" + std::string(n, ' ') + "-x.mkv";
        case 1: return "Library/[G] Show" + std::string(n, ' ') + "- 012.mkv";
        case 2: return "Library/Show.S01" + std::string(n, '.') + "E02.mkv";
        case 3: return "Library/Film" + std::string(n / 2, '.') + "2010" + std::string(n / 2, '.') + "x.mkv";
        // Form 4 lands here, with 20,000 opening brackets and no closing one. A new form needs its
        // own case above and a wider DenseRange below, or it repeats this one.
        default: return "Library/" + std::string(n, '[') + std::string(n, '{') + ".mkv";
    }
}

void BM_ParseHostileName(benchmark::State& state) {
    // One name per batch, so the time per iteration is the time for that name.
    const std::vector<std::string> names = {hostile_name(state.range(0))};
    for (auto _ : state) {
        auto results = tavro_p2p::media_names::parse_batch("Library", names, tavro_p2p::media_names::ParseMode::mixed);
        benchmark::DoNotOptimize(results);
    }
}
BENCHMARK(BM_ParseHostileName)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
