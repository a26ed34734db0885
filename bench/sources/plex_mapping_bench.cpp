// Mapping a 200-item Plex container (parse, then every entry to a summary)
// against a plain parse of the same bytes, in one run; both times and their
// ratio are printed at the end.
#include "bench/sources/mapping_bench.h"
#include "player/core/sources/plex/plex_source.h"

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

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    const tavro::SourceId sid{QStringLiteral("acc:owner:srv")};
    return tavro::bench::runMappingBench(argc, argv, "200-item container", tavro::containerText(), [&sid](const std::string& text) {
        return tavro::plexPage(sid, tavro::parseJson(text), 0).items.size();
    });
}
