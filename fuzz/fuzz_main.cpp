// Writes a target's seeds when asked to (see fuzz_target.h).
#include "fuzz/fuzz_target.h"

#include <fstream>

// libFuzzer calls this once before the first input: it returns so that fuzzing goes on, or writes
// the seeds and ends the process.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("TAVRO_FUZZ_SEEDS");
    if (!dir || !*dir) return 0;
    const auto seeds = tavro::fuzz::fuzzSeeds();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(dir) + "/seed-" + std::to_string(i);
        std::ofstream out(path, std::ios::binary);
        // The length is passed explicitly because a seed may hold NUL bytes.
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    std::fprintf(stderr, "%zu seeds written to %s\n", seeds.size(), dir);
    std::exit(0);
}
