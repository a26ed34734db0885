// File and folder names as a share lists them, through the release-name
// parser in each mode. The first byte picks the mode; the rest is a path
// whose part before the first newline is the library's base.
#include "fuzz/fuzz_target.h"

#include "native/tavro_media_names/batch.h"

using namespace tavro_p2p::media_names;

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    // The first value of each row is the raw mode number, not a digit character, so it becomes the
    // leading byte unchanged and passes through the % 3 below as itself.
    const std::vector<std::pair<char, std::string>> rows = {
        {0, "Movies\nMovies/Inception (2010)/movie.mkv"},
        {0, "/srv/Movies\n/srv/Movies/Some.Movie.2010.1080p.BluRay.x264.mkv"},
        {0, "Movies\nMovies/Amélie (2001)/amelie.1080p.mkv"},
        {1, "TV\nTV/Show.Name.S02E05.720p.mkv"},
        {1, "TV\nTV/Show s01 e03 - e04.mkv"},
        {1, "TV\nTV/Show Season 2 Episode 4.mkv"},
        {1, "TV\nTV/[Group] Show Name - 012v2 [1080p].mkv"},
        {1, "TV\nTV/Show Name/Season 3/07 - Title.mkv"},
        {1, "TV\nTV/Show Name (2015)/Season 1/Show.S01E02.mkv"},
        {2, "TV\nTV/Heat.1995.mkv"},
        {2, "TV\nTV/Крёстный.отец.1972.BDRip.mkv"},
        {2, "TV\nTV/Film.١٩٩٩.x265.mkv"},
        {2, "Library\nLibrary/[G]" + std::string(300, ' ') + "-x.mkv"},
        {2, "Library\nLibrary/Show.S01" + std::string(300, '.') + "E02.mkv"},
    };
    Seeds seeds;
    for (const auto& [mode, text] : rows) seeds.push_back(std::string(1, mode) + text);
    return seeds;
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // Any leading byte selects one of the three modes; a byte of 7, for example, gives mode 1.
    const auto mode = static_cast<ParseMode>(data[0] % 3);
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view base;
    // Only the first newline separates. For "TV\nTV/x.mkv" the base is "TV" and the name
    // "TV/x.mkv"; with no newline the base stays empty and the whole text is the name.
    if (const auto newline = text.find('\n'); newline != std::string_view::npos) {
        base = text.substr(0, newline);
        text.remove_prefix(newline + 1);
    }
    const std::vector<std::string> names = {std::string(text)};
    const auto results = parse_batch(base, names, mode);
    // One name goes in, so one result at most may come out; none at all is accepted too.
    FUZZ_CHECK(results.size() <= 1);
    for (const auto& result : results) FUZZ_CHECK(result.group_key == group_key(result.parsed));
    // The results are dropped: these calls only exercise the helpers directly on arbitrary text.
    parser::title_and_year(text);
    parser::episode::split_year(text);
    parser::episode::show_folder_name(text, base);
    return 0;
}
