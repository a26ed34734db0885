// Mapping a 200-item Jellyfin page (parse, then every item to a summary)
// against a plain parse of the same bytes, in one run; both times and their
// ratio are printed at the end.
#include "bench/sources/mapping_bench.h"
#include "player/core/sources/jellyfin/jellyfin_source.h"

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

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    const tavro::SourceId sid{QStringLiteral("acc:user:srv")};
    return tavro::bench::runMappingBench(argc, argv, "200-item page", tavro::pageText(), [&sid](const std::string& text) {
        return tavro::jellyfinPage(sid, tavro::parseJson(text), 0).items.size();
    });
}
