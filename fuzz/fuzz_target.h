#pragma once

// What every fuzz target shares. A target defines LLVMFuzzerTestOneInput and
// fuzzSeeds(): the inputs its corpus starts from, taken from the unit tests'
// vectors. Started with TAVRO_FUZZ_SEEDS=<dir>, a target writes its seeds
// into <dir> and exits instead of fuzzing (fuzz/run.sh does this first).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::fuzz {

using Seeds = std::vector<std::string>;

Seeds fuzzSeeds();

inline std::string bytesOf(const void* data, std::size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    std::abort();
}

}  // namespace tavro::fuzz

// A property of the code under test; a violation is a finding, like a crash.
#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) ::tavro::fuzz::fail(#cond, __FILE__, __LINE__); \
    } while (0)
